/*
 * Provides support for end-to-end tests against a simulator process. ensureApp makes sure a
 * QCoreApplication exists, and waitUntil runs a nested event loop until a condition holds or a
 * deadline passes. SimProcess starts the simulator under a Python interpreter, reads the port it
 * listens on from a JSON "ready" line on stdout, and later reads its JSON-lines log. WizardSide
 * plays the wizard: open() binds a receive and a send socket on loopback and prepares `pp`; send()
 * sets what is awaited and writes to sim_port; replies arrive through take_in(), which feeds them
 * to `pp` and keeps one unit per MAC.
 */
#include "support/unit_sim.h"

#include "protocol/addresses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkDatagram>

namespace unitsim {

// Everything is static because QCoreApplication keeps references to argc and argv, and the
// application must outlive every test that uses it.
void ensureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "unit-sim-support";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Checks `done` every 2 ms inside a nested event loop, so sockets and timers keep working while it
// waits. The result is a final call to done(), so a condition met just at the deadline still
// counts. With ms 0 the deadline fires at once.
bool waitUntil(const std::function<bool()>& done, int ms)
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

// ---- simulator process ----------------------------------------------------------

SimProcess::SimProcess(QString program, QString python) : program_(std::move(program)), python_(std::move(python)) {}

// Returns an empty string on success and an error message otherwise. The simulator listens on a
// port it picks itself (--port 0), and that port is taken from the first stdout line. Startup gets
// 15 s in all.
QString SimProcess::start(const QByteArray& units_json, quint16 reply_port, const QStringList& extra)
{
    if (!dir_.isValid())
        return "no temporary directory";
    QStringList args{program_};
    if (!units_json.isEmpty()) {
        QFile f(dir_.filePath("units.json"));
        if (!f.open(QIODevice::WriteOnly) || f.write(units_json) != units_json.size())
            return "cannot write the units file";
        args << "--units" << f.fileName();
    }
    args << "--listen" << "127.0.0.1" << "--port" << "0" << "--unicast" << "--reply-port"
         << QString::number(reply_port) << "--log" << logPath() << "--max-runtime" << "120" << extra;
    proc_.setProgram(python_);
    proc_.setArguments(args);
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.start();
    if (!proc_.waitForStarted(5000))
        return "cannot start the simulator: " + proc_.errorString();
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < 15000) {
        // Waits for more output only when no complete line is buffered yet. If the process has
        // exited, it gives up and returns stderr.
        if (!out.contains('\n') && !proc_.waitForReadyRead(200)) {
            if (proc_.state() == QProcess::NotRunning)
                break;
            continue;
        }
        out += proc_.readAllStandardOutput();
        const int nl = int(out.indexOf('\n'));
        if (nl < 0)
            continue;
        // Anything other than a ready event on the first line fails start(), including a line that
        // is not JSON.
        const QJsonObject ready = QJsonDocument::fromJson(out.left(nl)).object();
        if (ready.value("event").toString() != "ready")
            return "unexpected first line: " + QString::fromUtf8(out.left(nl));
        ready_ = ready;
        port_ = quint16(ready.value("port").toInt());
        // A ready line without a usable port counts as failure.
        return port_ ? QString() : "no port in the ready line";
    }
    return "simulator not ready: " + QString::fromUtf8(proc_.readAllStandardError());
}

void SimProcess::stop()
{
    if (proc_.state() == QProcess::NotRunning)
        return;
    // Asked to end, the simulator closes its servers and removes the units'
    // FTP folders (--serve); killed only when it does not end.
    proc_.terminate();
    if (!proc_.waitForFinished(10000)) {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
}

// Re-reads the whole log on each call. A missing log yields nothing, and lines that are not JSON
// objects parse to empty objects, which never match.
QList<QJsonObject> SimProcess::events(const QString& event) const
{
    QList<QJsonObject> out;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == event)
            out << o;
    }
    return out;
}

// An empty kind returns every request.
QList<QJsonObject> SimProcess::requests(const QString& kind) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& o : events(QStringLiteral("request")))
        if (kind.isEmpty() || o.value("kind").toString() == kind)
            out << o;
    return out;
}

// ---- wizard side ------------------------------------------------------------------

bool WizardSide::open()
{
    ensureApp();
    // Each socket gets its own ephemeral loopback port; if either bind fails, no connection is
    // made and open() returns false.
    if (!rx.bind(QHostAddress(QHostAddress::LocalHost), 0) || !tx.bind(QHostAddress(QHostAddress::LocalHost), 0))
        return false;
    QObject::connect(&rx, &QUdpSocket::readyRead, &rx, [this] { take_in(); });
    timer1.setSingleShot(true);
    QObject::connect(&timer1, &QTimer::timeout, &timer1, [this] { on_timeout(); });
    pp.init();
    pp.setLittleEndian(true);
    // The wizard address matches the one discoveryReply writes by default.
    pp.setWizard_IP("127.0.0.1");
    return true;
}

// Drains every pending datagram. Each one counts in `received`, but it is dropped unchecked while
// nothing is awaited. `protocol_ns` covers validation, processing and the unit-list update;
// `take_in_ns` covers the whole drain, including socket reads.
void WizardSide::take_in()
{
    QElapsedTimer busy;
    busy.start();
    while (rx.hasPendingDatagrams()) {
        const QNetworkDatagram d = rx.receiveDatagram();
        ++received;
        const QByteArray data = d.data();
        if (pp.waitfor() == proto::wait_none)
            continue;
        QElapsedTimer work;
        work.start();
        std::optional<proto::Reply> reply;
        if (pp.valid_response(data, std::int32_t(data.size()))) {
            ++accepted;
            reply = pp.ProcessPKT(data);
        }
        // The unit list keeps one row per MAC.
        if (reply) {
            // A repeated MAC keeps its first row, but the reply is still recorded in `replies`
            // below.
            if (const auto* unit = std::get_if<proto::DiscoveredUnit>(&*reply); unit && rowOf(unit->mac) < 0) {
                row_of_mac_.insert(unit->mac, int(units.size()));
                units.push_back(*unit);
            }
        }
        protocol_ns += work.nsecsElapsed();
        if (!reply)
            continue;
        replies.push_back(*reply);
        const auto* upgrade = std::get_if<proto::UpgradeOutcome>(&*reply);
        // A login outcome or an upgrade that was not refused stops timer1, so a late timeout
        // cannot mark the exchange as timed out.
        if (std::holds_alternative<proto::LoginOutcome>(*reply) || (upgrade && !upgrade->refused))
            timer1.stop();
        if (on_reply)
            on_reply(*reply);
    }
    take_in_ns += busy.nsecsElapsed();
}

void WizardSide::write(const QByteArray& datagram)
{
    tx.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), sim_port);
}

// What is awaited is set before writing, so a reply arriving right away is not discarded. A
// timeout of 0 or less leaves timer1 as it was.
void WizardSide::send(const QByteArray& datagram, std::uint16_t waitfor, int timeout_ms)
{
    pp.setWaitfor(waitfor);
    timed_out = false;
    if (timeout_ms > 0)
        timer1.start(timeout_ms);
    write(datagram);
}

// Does nothing if the awaited reply already arrived and reset waitfor; otherwise it stops waiting
// and marks the target's result as failed with result_flag 0.
void WizardSide::on_timeout()
{
    if (pp.waitfor() == proto::wait_none)
        return;
    pp.setWaitfor(proto::wait_none);
    pp.current_target().result_flag = 0;
    timed_out = true;
}

// Makes the unit with this MAC the current target. For an unlisted MAC, list_row becomes -1 and
// the target's IP is left unchanged. A MAC text that does not parse leaves byte_mac unchanged.
// Each call draws a fresh key.
void WizardSide::choose(const QString& mac)
{
    auto& t = pp.current_target();
    t.list_row = rowOf(mac);
    if (t.list_row >= 0)
        t.str_IP.Set(units[std::size_t(t.list_row)].ip);
    if (const auto raw = proto::str_to_mac(mac))
        t.byte_mac.Set(*raw);
    t.byte_key.Set(proto::PacketProcess::gen_key());
    t.result_flag = 1;
}

int WizardSide::rowOf(const QString& mac) const
{
    // The index is rebuilt whenever its size differs from `units`, for example after a test pushes
    // to `units` directly.
    if (row_of_mac_.size() != qsizetype(units.size())) {
        row_of_mac_.clear();
        for (std::size_t r = 0; r < units.size(); ++r)
            row_of_mac_.insert(units[r].mac, int(r));
    }
    return row_of_mac_.value(mac, -1);
}

// Clears both so the MAC index stays in step with the list.
void WizardSide::clearUnits()
{
    units.clear();
    row_of_mac_.clear();
}

}  // namespace unitsim
