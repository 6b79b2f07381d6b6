// The upload client's watchdog: a repeating timer that calls the
// client back when neither connection has shown activity for one period.
#pragma once

#include <QTimer>

namespace ftp {

class FTPUploadSocket;

class FTPTimeoutTimer : public QTimer {
    Q_OBJECT
public:
    static constexpr int DefaultPeriodMs = 10000;

    // `period` in milliseconds; 0 (or less) gives 10,000 ms. The timer is not
    // started here: it runs only from the client's Start to the end of the run.
    FTPTimeoutTimer(FTPUploadSocket* socket, int period);

    // Sets the period, 0 (or less) giving 10,000 ms.
    void setPeriod(int period);

protected:
    void Event_Action();

    FTPUploadSocket* const SocketHandle;
};

}  // namespace ftp
