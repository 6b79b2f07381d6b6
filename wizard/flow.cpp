// The flow's construction, its binding to the windows and the two helpers
// every sender uses: writing a request and arming the reply time-out.
#include "wizard/flow.h"

#include "ui/main_window.h"
#include "ui/progress_dialogs.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFlow, "wizard.flow", QtInfoMsg)

namespace wizard {

Flow::Flow(Network network, Prompter& prompter, QObject* parent)
    : QObject(parent)
    , UDPR(this)
    , UDPS(this)
    , Timer1(this)
    , upg_timer(this)
    , pg_thread([this] { return pg_thread_Run(); }, this)
    , Exec_Thread([this] { return Exec_Thread_Run(); }, this)
    , CFG_Thread([this] { return CFG_Thread_Run(); }, this)
    , FTP1(ftp::FTPUploadSocket::DefaultTimeoutMs, network.ftp_data_port, this)
    , net_(std::move(network))
    , prompter_(prompter)
{
    // Design values: Timer1 off with 1000 ms, upg_timer repeating with 500 ms
    // but not counting until a firmware step starts it.
    Timer1.setMode(platform::Timer::ModeOff);
    Timer1.setPeriod(1000);
    upg_timer.setEnabled(false);
    upg_timer.setMode(platform::Timer::ModeMultiple);
    upg_timer.setPeriod(500);

    // The protocol module tells replies to this computer by it.
    pp_.setWizard_IP(net_.wizard_ip);

    connect(&UDPR, &QUdpSocket::readyRead, this, &Flow::UDPR_DataAvailable);
    connect(&Timer1, &platform::Timer::action, this, &Flow::Timer1_Action);
    connect(&upg_timer, &platform::Timer::action, this, &Flow::upg_timer_Action);
    connect(&FTP1, &ftp::FTPUploadSocket::error, this, &Flow::FTP1_Error);
    connect(&FTP1, &ftp::FTPUploadSocket::progress, this, &Flow::FTP1_Progress);
    connect(&FTP1, &ftp::FTPUploadSocket::done, this, &Flow::FTP1_Done);
}

Flow::~Flow()
{
    pg_thread.Kill();
    Exec_Thread.Kill();
    CFG_Thread.Kill();
    // Windows made after the flow has gone run no handler of it.
    ui::Main::open_handler() = nullptr;
    ui::Main::close_handler() = nullptr;
    ui::Set_Window::open_handler() = nullptr;
    ui::FW_Window::open_handler() = nullptr;
}

bool Flow::workerRunning() const
{
    return Exec_Thread.isRunning() || CFG_Thread.isRunning();
}

bool Flow::send(const QByteArray& datagram)
{
    if (UDPS.state() != QAbstractSocket::BoundState && !UDPS.bind(QHostAddress::AnyIPv4, 0)) {
        qCWarning(lcFlow) << "send socket cannot be bound:" << UDPS.errorString();
        return false;
    }
    if (UDPS.writeDatagram(datagram, net_.broadcast, net_.unit_port) < 0) {
        qCWarning(lcFlow) << "request not sent:" << UDPS.errorString();
        return false;
    }
    return true;
}

void Flow::arm_timer1(int ms)
{
    Timer1.setEnabled(true);
    Timer1.setMode(platform::Timer::ModeSingle);
    Timer1.setPeriod(ms);
    Timer1.Reset();
}

}  // namespace wizard
