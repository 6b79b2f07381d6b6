#include "ftp/timeout_timer.h"

#include "ftp/upload_socket.h"

namespace ftp {

FTPTimeoutTimer::FTPTimeoutTimer(FTPUploadSocket* socket, int period)
    : QTimer(socket), SocketHandle(socket)
{
    // A coarse timer may fire up to 5% early: the period is a promise to
    // the server, so it is kept to the millisecond.
    setTimerType(Qt::PreciseTimer);
    setPeriod(period);
    connect(this, &QTimer::timeout, this, &FTPTimeoutTimer::Event_Action);
}

void FTPTimeoutTimer::setPeriod(int period)
{
    setInterval(period > 0 ? period : DefaultPeriodMs);
}

void FTPTimeoutTimer::Event_Action()
{
    SocketHandle->CallTimeout();
}

}  // namespace ftp
