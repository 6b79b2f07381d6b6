// One discovery scan of the real flow and wizard window (offscreen) answered
// by many simulated units; see README.md. Run by hand, not by ctest.
#include "wizard/flow.h"

#include "platform/clock.h"
#include "support/unit_sim.h"
#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class QuietPrompter : public wizard::Prompter {
public:
    QStringList messages;
    void message(const QString& text, std::function<void()> dismissed) override
    {
        messages << text;
        if (dismissed)
            QTimer::singleShot(0, qApp, std::move(dismissed));
    }
    void confirm(const wizard::Confirmation&, std::function<void(bool)> answered) override
    {
        QTimer::singleShot(0, qApp, [answered = std::move(answered)] { answered(false); });
    }
    void beep() override {}
    void openUrl(const QUrl&) override {}
};

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Datagrams the kernel dropped on the UDP socket bound to `port` (the last
// column of /proc/net/udp); -1 when unknown.
long long kernelDrops(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray hex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields[1].endsWith(":" + hex))
            return fields.last().toLongLong();
    }
    return -1;
}

// Reply lines the simulator has logged (it logs each one after sending it).
int repliesSent(const QString& log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count("\"event\": \"reply\""));
}

struct Round {
    int listed = 0;
    long long drops = -1;
    int rcvbuf = 0;
    double wall_ms = 0;      // probe written to the last row listed
    double usable_ms = 0;    // last reply in to the list usable (see below)
    double scan_end_ms = 0;  // Timer1's scan end alone
    QStringList messages;
};

// burst: the replies all wait in the socket before the flow reads one (the
// event loop is held until the simulator has sent them all), the worst case
// for the receive buffer and for the time to a usable list. live: the event
// loop runs while they arrive, as in the program.
Round runRound(int units, bool burst, QString& error)
{
    Round out;
    platform::VirtualClock clock;
    platform::setClock(&clock);
    QuietPrompter prompter;
    const quint16 wizard_port = freeUdpPort();
    unitsim::SimProcess sim(QStringLiteral(UNIT_SIM_PATH), QStringLiteral(UNIT_SIM_PYTHON));
    error = sim.start({}, wizard_port, {QStringLiteral("--generate"), QString::number(units),
                                        QStringLiteral("--log-replies")});
    if (!error.isEmpty())
        return out;

    wizard::Network net;
    net.broadcast = QHostAddress::LocalHost;
    net.unit_port = sim.port();
    net.wizard_port = wizard_port;
    net.wizard_ip = QStringLiteral("127.0.0.1");
    auto flow = std::make_unique<wizard::Flow>(net, prompter);
    flow->install();

    QElapsedTimer since_probe;
    qint64 last_row_ns = 0;
    since_probe.start();
    ui::Main& main = ui::Main::instance();  // opens, binds and sends the probe
    ui::ListView* list = main.ListBox1();
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list,
                     [&] { last_row_ns = since_probe.nsecsElapsed(); });

    QElapsedTimer sending;
    sending.start();
    qint64 last_reply_ns = 0;
    if (burst) {
        // Nothing is read until the simulator has sent every reply (or has
        // stopped sending for three seconds), so they all wait in the socket.
        int sent = 0;
        QElapsedTimer quiet;
        quiet.start();
        while (sent < units && quiet.elapsed() < 3000 && sending.elapsed() < 60000) {
            QThread::msleep(5);
            const int now = repliesSent(sim.logPath());
            if (now != sent) {
                sent = now;
                quiet.restart();
            }
        }
        last_reply_ns = since_probe.nsecsElapsed();
        // Every datagram waiting is read in one go; then nothing is pending.
        unitsim::waitUntil([&] { return list->rowCount() >= units || !flow->UDPR.hasPendingDatagrams(); }, 60000);
    } else {
        // Until all are listed, or none came for two seconds (some lost).
        int seen = -1;
        QElapsedTimer quiet;
        quiet.start();
        unitsim::waitUntil([&] {
            if (list->rowCount() != seen) {
                seen = list->rowCount();
                quiet.restart();
            }
            return seen >= units || quiet.elapsed() > 2000;
        }, 60000);
    }
    QCoreApplication::processEvents();
    out.listed = list->rowCount();
    out.drops = kernelDrops(wizard_port);
    out.rcvbuf = flow->UDPR.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    out.wall_ms = double(last_row_ns) / 1e6;

    // Timer1's scan end, on the virtual clock: the list is usable once it is
    // enabled again.
    QElapsedTimer scan_end;
    scan_end.start();
    clock.advance(3000);
    clock.settle();
    QCoreApplication::processEvents();
    out.scan_end_ms = double(scan_end.nsecsElapsed()) / 1e6;
    // burst: every row taken in after the last reply, then the scan end.
    // live: each row was listed as its reply came; what is left after the
    // last one is the scan end.
    out.usable_ms = burst ? double(since_probe.nsecsElapsed() - last_reply_ns) / 1e6 : out.scan_end_ms;
    if (!list->isEnabled() || flow->protocol().waitfor() != proto::wait_none)
        error = QStringLiteral("the scan did not end");
    out.messages = prompter.messages;

    main.close();
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    flow.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    platform::setClock(nullptr);
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int units = 1000;
    int rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--units"))
            units = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    if (units <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_scan [--units N] [--rounds R]\n");
        return 2;
    }

    bool ok = true;
    for (const bool burst : {false, true}) {
        std::printf("%d units, %s\n", units, burst ? "burst (all replies queued before the first is read)"
                                                   : "live (read as they arrive)");
        std::printf("round  listed  lost  kernel drops  rcvbuf   wall ms  usable ms  scan-end ms\n");
        std::vector<double> usable;
        int worst_lost = 0;
        for (int r = 1; r <= rounds; ++r) {
            QString error;
            const Round round = runRound(units, burst, error);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "round %d: %s\n", r, qPrintable(error));
                return 1;
            }
            for (const QString& m : round.messages)
                std::printf("  message: %s\n", qPrintable(m));
            const int lost = units - round.listed;
            worst_lost = std::max(worst_lost, lost);
            usable.push_back(round.usable_ms);
            std::printf("%5d  %6d  %4d  %12lld  %6d  %8.1f  %9.2f  %11.2f\n", r, round.listed, lost, round.drops,
                        round.rcvbuf, round.wall_ms, round.usable_ms, round.scan_end_ms);
        }
        const double m = median(usable);
        std::printf("median last reply to usable list %.2f ms, worst loss %d of %d\n\n", m, worst_lost, units);
        ok = ok && worst_lost == 0 && m < 100.0;
    }
    std::printf("target (none lost, median under 100 ms): %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
