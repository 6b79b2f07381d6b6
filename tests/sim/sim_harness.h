// Runs the unit simulator (tools/unit-sim) as a separate process on
// 127.0.0.1 and drives the protocol module against it over real UDP sockets:
// requests go out through a QUdpSocket to the simulator's port, replies come
// back by unicast to a socket on a free port and take the wizard's receive
// path (valid_response, then ProcessPKT, while a reply is awaited).
//
// Every wait is bounded; the simulator is killed when the harness goes.
#pragma once

#include "protocol/addresses.h"
#include "protocol/packet_process.h"
#include "support/fake_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <memory>

#ifndef UNIT_SIM_PATH
#error "UNIT_SIM_PATH must name tools/unit-sim/unit-sim"
#endif
#ifndef UNIT_SIM_PYTHON
#define UNIT_SIM_PYTHON "/usr/bin/python3"
#endif

namespace simtest {

// Makes sure that a QCoreApplication exists (sockets and timers need one).
inline void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "sim-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Runs the event loop until done() holds or ms milliseconds have passed.
inline bool waitUntil(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.start(ms);
    poll.start();
    loop.exec();
    return done();
}

// Runs the event loop for ms milliseconds.
inline void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

// The simulator process, listening on 127.0.0.1 at a port of its own choice
// and answering by unicast to the given reply port.
class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { stop(); }

    // Starts the simulator with the units of the given JSON text (or with
    // generated units when `extra` holds --generate) and waits for its ready
    // line. Returns an explanation on failure, empty on success.
    QString start(const QByteArray& units_json, quint16 reply_port, QStringList extra = {})
    {
        if (!dir_.isValid())
            return "no temporary directory";
        QStringList args{QStringLiteral(UNIT_SIM_PATH)};
        if (!units_json.isEmpty()) {
            QFile f(dir_.filePath("units.json"));
            if (!f.open(QIODevice::WriteOnly) || f.write(units_json) != units_json.size())
                return "cannot write the units file";
            args << "--units" << f.fileName();
        }
        args << "--listen" << "127.0.0.1" << "--port" << "0" << "--unicast"
             << "--reply-port" << QString::number(reply_port) << "--log" << logPath()
             << "--max-runtime" << "120" << extra;
        proc_.setProgram(QStringLiteral(UNIT_SIM_PYTHON));
        proc_.setArguments(args);
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start();
        if (!proc_.waitForStarted(5000))
            return "cannot start the simulator: " + proc_.errorString();
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < 15000) {
            if (!out.contains('\n') && !proc_.waitForReadyRead(200)) {
                if (proc_.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            out += proc_.readAllStandardOutput();
            const int nl = int(out.indexOf('\n'));
            if (nl < 0)
                continue;
            const QJsonObject ready = QJsonDocument::fromJson(out.left(nl)).object();
            if (ready.value("event").toString() != "ready")
                return "unexpected first line: " + QString::fromUtf8(out.left(nl));
            port_ = quint16(ready.value("port").toInt());
            return port_ ? QString() : "no port in the ready line";
        }
        return "simulator not ready: " + QString::fromUtf8(proc_.readAllStandardError());
    }

    void stop()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

    quint16 port() const { return port_; }
    QString logPath() const { return dir_.filePath("requests.jsonl"); }

    // The request lines of the log, optionally of one kind
    // ("discover", "login", "config", "upgrade").
    QList<QJsonObject> requests(const QString& kind = {}) const
    {
        QList<QJsonObject> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("event").toString() == "request" && (kind.isEmpty() || o.value("kind").toString() == kind))
                out << o;
        }
        return out;
    }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    quint16 port_ = 0;
};

// The recording fake window, whose datagrams really go out: to the
// simulator's port on 127.0.0.1 (the wizard broadcasts to port 11000).
class UdpWindow : public testing_support::FakeWindow {
public:
    QUdpSocket* tx = nullptr;
    quint16 sim_port = 0;
    QStringList pg2_texts;       // every text of the progress line, in order
    QList<int> timer1_periods;   // every period given to Timer1, in order

    void setPG2_Text(const QString& t) override
    {
        FakeWindow::setPG2_Text(t);
        pg2_texts << t;
    }
    void timerSetPeriod(proto::TimerId t, int ms) override
    {
        FakeWindow::timerSetPeriod(t, ms);
        if (t == proto::TimerId::Timer1)
            timer1_periods << ms;
    }
    void sendDatagram(const QByteArray& d) override
    {
        FakeWindow::sendDatagram(d);
        if (tx && sim_port)
            tx->writeDatagram(d, QHostAddress(QHostAddress::LocalHost), sim_port);
    }
};

// The wizard's side: sockets, protocol module, fake window and the receive
// path, with the caller's time-out played by a QTimer.
class WizardSide {
public:
    QUdpSocket rx;  // UDPR: replies arrive here
    QUdpSocket tx;  // UDPS: requests leave from here
    UdpWindow window;
    proto::PacketProcess pp{&window};
    int received = 0;  // datagrams read
    int accepted = 0;  // datagrams that valid_response took
    qint64 take_in_ns = 0;   // time spent in the receive path, reading included
    qint64 protocol_ns = 0;  // of which in valid_response and ProcessPKT
    bool timed_out = false;
    QTimer timer1;     // the caller's reply time-out

    // Binds both sockets to free ports on 127.0.0.1; false when that fails.
    bool open()
    {
        ensureApp();
        window.wizard_ip = "127.0.0.1";
        window.tx = &tx;
        if (!rx.bind(QHostAddress(QHostAddress::LocalHost), 0) || !tx.bind(QHostAddress(QHostAddress::LocalHost), 0))
            return false;
        QObject::connect(&rx, &QUdpSocket::readyRead, &rx, [this] { take_in(); });
        timer1.setSingleShot(true);
        QObject::connect(&timer1, &QTimer::timeout, &timer1, [this] { on_timeout(); });
        pp.init(512);
        pp.LittleEndian = true;
        return true;
    }

    // The receive path: every waiting datagram is read; while a reply is
    // awaited it goes through valid_response and, when taken, ProcessPKT.
    void take_in()
    {
        QElapsedTimer busy;
        busy.start();
        while (rx.hasPendingDatagrams()) {
            const QNetworkDatagram d = rx.receiveDatagram();
            ++received;
            const QByteArray data = d.data();
            if (pp.waitfor == proto::wait_none)
                continue;
            QElapsedTimer work;
            work.start();
            if (pp.valid_response(data, std::int32_t(data.size()))) {
                ++accepted;
                pp.ProcessPKT(data);
            }
            protocol_ns += work.nsecsElapsed();
        }
        take_in_ns += busy.nsecsElapsed();
    }

    // Sends a request as the flow does: awaited code, time-out armed (when
    // timeout_ms > 0), datagram written.
    void send(const QByteArray& datagram, std::uint16_t waitfor, int timeout_ms)
    {
        pp.waitfor = waitfor;
        timed_out = false;
        if (timeout_ms > 0) {
            window.timers[proto::TimerId::Timer1].enabled = true;
            window.timers[proto::TimerId::Timer1].mode = proto::TimerMode::SingleShot;
            timer1.start(timeout_ms);
        }
        window.sendDatagram(datagram);
    }

    // The caller's time-out: ends the wait unless a processor has switched
    // Timer1 off in the meantime.
    void on_timeout()
    {
        if (!window.timers[proto::TimerId::Timer1].enabled || pp.waitfor == proto::wait_none)
            return;
        window.timers[proto::TimerId::Timer1].enabled = false;
        pp.waitfor = proto::wait_none;
        pp.current_target.result_flag = 0;
        timed_out = true;
    }

    // Confirms a unit as the discovery page does, from its MAC text (and its
    // row of the unit list when it has one).
    void choose(const QString& mac)
    {
        auto& t = pp.current_target;
        t.list_row = -1;
        for (int r = 0; r < window.unitRowCount(); ++r)
            if (window.unitCell(r, 3) == mac) {
                t.list_row = r;
                t.str_IP.Set(window.unitCell(r, 2));
            }
        const auto raw = proto::str_to_mac(mac);
        if (raw)
            t.byte_mac.Set(*raw);
        t.byte_key.Set(proto::PacketProcess::gen_key());
        t.result_flag = 1;
    }
};

}  // namespace simtest
