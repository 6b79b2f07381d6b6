// Discovery under load, as the user sees it: the real flow and wizard window
// (offscreen) take in the discovery replies of many units, written from a
// thread of this process to the flow's reply port on 127.0.0.1. See
// README.md for the modes, the columns and the goals.
//
// Usage: bench_scan [--units 1000,4000,10000] [--rounds 3]
//                   [--modes burst,spread,flood] [--flood-rate 50000]
//                   [--flood-seconds 20] [--reply-buffer BYTES] [--smoke]
//   --reply-buffer: the receive buffer the flow asks for (default: what the
//   system allows); 212992 plays a machine with Debian's stock rmem_max.
//   --smoke: report only; the exit status says whether every round ran,
//   not whether the goals were met (for the ctest that keeps it building).
#include "wizard/flow.h"

#include "platform/clock.h"
#include "support/reply_sender.h"
#include "tests/support/free_port.h"
#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using unitsim::monotonicNs;

constexpr int kScanMs = 4000;  // a Rescan listens this long

double ms(std::int64_t ns)
{
    return double(ns) / 1e6;
}

std::int64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Heap bytes in use (glibc).
std::int64_t heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return std::int64_t(m.uordblks + m.hblkhd);
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
std::int64_t statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key) && line.size() > qsizetype(strlen(key)) && line[qsizetype(strlen(key))] == ':')
            return line.mid(qsizetype(strlen(key)) + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a fresh peak-RSS count (VmHWM) for this process.
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

long long sysctlValue(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
}

// The longest wait of the GUI thread: another thread posts a call to it
// every millisecond, one at a time, and keeps the longest time from the post
// to the call. A click or a timer waits as long.
class StallProbe {
public:
    ~StallProbe() { stop(); }

    void start(QObject* target)
    {
        target_ = target;
        stop_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // While paused nothing is posted, and a post already waiting is not
    // counted: the benchmark holds the loop on purpose.
    void pause()
    {
        paused_ = true;
        ++epoch_;
    }
    void resume()
    {
        ++epoch_;
        max_ns_ = 0;
        paused_ = false;
    }
    // The longest wait since the last call, in ms.
    double takeMaxMs()
    {
        const std::int64_t m = max_ns_.exchange(0);
        return ms(m);
    }

private:
    void note(std::int64_t wait, int epoch)
    {
        if (epoch != epoch_.load())
            return;
        std::int64_t cur = max_ns_.load();
        while (wait > cur && !max_ns_.compare_exchange_weak(cur, wait)) {
        }
    }

    void run()
    {
        while (!stop_) {
            if (paused_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const int epoch = epoch_.load();
            const int seq = ++seq_;
            const std::int64_t posted = monotonicNs();
            QMetaObject::invokeMethod(
                target_, [this, seq] { answered_.store(seq); }, Qt::QueuedConnection);
            while (answered_.load() != seq && !stop_) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                note(monotonicNs() - posted, epoch);
            }
            note(monotonicNs() - posted, epoch);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    QObject* target_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> epoch_{0};
    std::atomic<int> seq_{0};
    std::atomic<int> answered_{0};
    std::atomic<std::int64_t> max_ns_{0};
};

StallProbe* g_probe = nullptr;

class QuietPrompter : public wizard::Prompter {
public:
    QStringList messages;
    std::int64_t confirm_ns = 0;
    void message(const QString& text, std::function<void()> dismissed) override
    {
        messages << text;
        if (dismissed)
            QTimer::singleShot(0, qApp, std::move(dismissed));
    }
    void confirm(const wizard::Confirmation&, std::function<void(bool)> answered) override
    {
        if (!confirm_ns)
            confirm_ns = monotonicNs();
        // Cancel: the wizard goes on.
        QTimer::singleShot(0, qApp, [answered = std::move(answered)] { answered(false); });
    }
    void beep() override {}
    bool openUrl(const QUrl&) override { return true; }
};

using testsupport::freeUdpPort;

// Runs the event loop until done() holds or `limit_ms` have passed.
bool runUntil(const std::function<bool()>& done, int limit_ms)
{
    const std::int64_t end = monotonicNs() + std::int64_t(limit_ms) * 1000000;
    while (!done()) {
        if (monotonicNs() > end)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

enum class Mode { Burst, Spread, Flood };

struct Options {
    std::vector<int> units{1000, 4000, 10000};
    int rounds = 3;
    std::vector<Mode> modes{Mode::Burst, Mode::Spread, Mode::Flood};
    double flood_rate = 50000;
    int flood_seconds = 20;
    int reply_buffer = 0;
    bool smoke = false;
};

struct Round {
    int sent = 0;
    int listed = 0;           // rows when the scan ended
    long long drops = -1;     // kernel drops on the reply socket
    int rcvbuf = 0;           // receive buffer granted
    double take_in_ms = 0;    // burst: first reply readable -> last row listed
    double usable_ms = 0;     // burst: first reply readable -> list complete and the loop free again
    double per_1000_ms = 0;   // burst: take-in per 1,000 rows listed; spread: GUI-thread CPU per 1,000
    double cpu_ms = 0;        // burst: GUI-thread CPU of the take-in
    double lag_ms = 0;        // spread: last reply sent -> last row listed
    double stall_ms = 0;      // longest wait of the GUI thread
    double scan_end_ms = 0;   // Rescan -> scan ended (Timer1's action done)
    double exit_ms = -1;      // flood: Exit clicked -> its confirmation asked
    double heap_per_row = 0;  // bytes of heap per listed row at the scan's end
    double peak_per_row = 0;  // bytes of peak RSS growth per listed row
    QStringList messages;
};

// One round: a fresh flow and window, the opening scan ended on a virtual
// clock, then a Rescan on the real clock answered as the mode says.
Round runRound(Mode mode, int units, const Options& opt, QString& error)
{
    Round out;
    platform::VirtualClock opening_clock;
    platform::setClock(&opening_clock);
    QuietPrompter prompter;
    QUdpSocket unit_port;  // the probes go here; nobody answers them
    unit_port.bind(QHostAddress::LocalHost, 0);

    wizard::Network net;
    net.broadcast = QHostAddress::LocalHost;
    net.unit_port = unit_port.localPort();
    net.wizard_port = freeUdpPort();
    net.wizard_ip = QStringLiteral("127.0.0.1");
    net.reply_buffer = opt.reply_buffer;
    auto flow = std::make_unique<wizard::Flow>(net, prompter);
    flow->install();
    ui::Main& main = ui::Main::instance();
    main.show();
    opening_clock.advance(3000);
    opening_clock.settle();
    QCoreApplication::processEvents();
    platform::setClock(nullptr);  // the Rescan runs on real time

    ui::ListView* list = main.ListBox1;
    const int expected = mode == Mode::Flood ? -1 : units;
    std::int64_t last_row_ns = 0, complete_ns = 0, usable_ns = 0, scan_end_ns = 0;
    int rows_at_end = -1;
    std::int64_t complete_cpu_ns = 0;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&] {
        last_row_ns = monotonicNs();
        if (expected > 0 && !complete_ns && list->rowCount() >= expected) {
            complete_ns = last_row_ns;
            complete_cpu_ns = threadCpuNs();
            QTimer::singleShot(0, list, [&] { usable_ns = monotonicNs(); });
        }
    });
    QObject::connect(&flow->Timer1, &platform::Timer::action, list, [&] {
        if (!scan_end_ns) {
            scan_end_ns = monotonicNs();
            rows_at_end = list->rowCount();
        }
    });

    QCoreApplication::processEvents();
    malloc_trim(0);
    const std::int64_t heap_before = heapInUse();
    const std::int64_t rss_before_kb = statusKb("VmRSS");
    resetPeakRss();

    unitsim::ReplySender sender;
    unitsim::ReplySender::Plan plan;
    plan.port = net.wizard_port;
    plan.count = units;

    const std::int64_t rescan_ns = monotonicNs();
    flow->ReloadBTN_Action();  // phase 0: a 4 s scan
    std::int64_t t0 = 0;
    std::int64_t cpu0 = threadCpuNs();
    std::int64_t exit_posted_ns = 0;
    std::thread exit_click;

    switch (mode) {
    case Mode::Burst:
        // Every reply waits in the socket before the flow may read the first.
        g_probe->pause();
        plan.rate = 0;
        sender.start(plan);
        sender.join();
        t0 = monotonicNs();
        cpu0 = threadCpuNs();
        g_probe->resume();
        break;
    case Mode::Spread:
        // Evenly over 3 s of the 4 s scan.
        plan.rate = units / 3.0;
        g_probe->resume();
        sender.start(plan);
        break;
    case Mode::Flood:
        plan.count = int(opt.flood_rate * opt.flood_seconds);
        plan.rate = opt.flood_rate;
        plan.limit_ms = opt.flood_seconds * 1000 + 5000;
        g_probe->resume();
        sender.start(plan);
        // The user clicks Exit 1.5 s into the flood.
        exit_click = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            exit_posted_ns = monotonicNs();
            QMetaObject::invokeMethod(
                main.EndBTN, [&] { main.EndBTN->click(); }, Qt::QueuedConnection);
        });
        break;
    }

    const int limit_ms = (mode == Mode::Flood ? opt.flood_seconds * 1000 : kScanMs) + 90000;
    const bool ended = runUntil(
        [&] {
            if (!scan_end_ns)
                return false;
            if (mode == Mode::Flood)
                return !sender.running() && prompter.confirm_ns != 0;
            return !sender.running() && (complete_ns == 0 || usable_ns != 0);
        },
        limit_ms);
    out.stall_ms = g_probe->takeMaxMs();
    const std::int64_t cpu_ns = threadCpuNs() - cpu0;
    g_probe->pause();
    sender.stop();
    sender.join();
    if (exit_click.joinable())
        exit_click.join();
    if (!ended)
        error = QStringLiteral("the round did not end in time");

    out.sent = sender.sent();
    out.listed = rows_at_end >= 0 ? rows_at_end : list->rowCount();
    out.drops = unitsim::kernelDrops(net.wizard_port);
    out.rcvbuf = flow->UDPR.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    out.scan_end_ms = scan_end_ns ? ms(scan_end_ns - rescan_ns) : -1;
    const std::int64_t heap_after = heapInUse();
    const std::int64_t peak_kb = statusKb("VmHWM");
    if (out.listed > 0) {
        out.heap_per_row = double(heap_after - heap_before) / out.listed;
        out.peak_per_row = double(peak_kb - rss_before_kb) * 1024.0 / out.listed;
    }
    const std::int64_t last = complete_ns ? complete_ns : last_row_ns;
    switch (mode) {
    case Mode::Burst:
        out.take_in_ms = last ? ms(last - t0) : -1;
        out.usable_ms = usable_ns ? ms(usable_ns - t0) : (last ? ms(last - t0) : -1);
        out.per_1000_ms = out.listed > 0 ? out.take_in_ms / (out.listed / 1000.0) : -1;
        out.cpu_ms = complete_cpu_ns ? ms(complete_cpu_ns - cpu0) : -1;
        break;
    case Mode::Spread:
        out.lag_ms = last && sender.lastSentNs() ? ms(last - sender.lastSentNs()) : -1;
        out.per_1000_ms = out.listed > 0 ? ms(cpu_ns) / (out.listed / 1000.0) : -1;
        break;
    case Mode::Flood:
        out.exit_ms = prompter.confirm_ns && exit_posted_ns ? ms(prompter.confirm_ns - exit_posted_ns) : -1;
        break;
    }
    out.messages = prompter.messages;

    main.close();
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    flow.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return out;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double worst(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

std::vector<int> parseInts(const QString& text)
{
    std::vector<int> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(part.toInt());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    StallProbe probe;  // outlives the application: posted calls may still name it
    g_probe = &probe;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Options opt;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--units"))
            opt.units = parseInts(v), ++i;
        else if (a == QLatin1String("--rounds"))
            opt.rounds = v.toInt(), ++i;
        else if (a == QLatin1String("--flood-rate"))
            opt.flood_rate = v.toDouble(), ++i;
        else if (a == QLatin1String("--flood-seconds"))
            opt.flood_seconds = v.toInt(), ++i;
        else if (a == QLatin1String("--reply-buffer"))
            opt.reply_buffer = v.toInt(), ++i;
        else if (a == QLatin1String("--smoke"))
            opt.smoke = true;
        else if (a == QLatin1String("--modes")) {
            opt.modes.clear();
            for (const QString& m : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (m == QLatin1String("burst"))
                    opt.modes.push_back(Mode::Burst);
                else if (m == QLatin1String("spread"))
                    opt.modes.push_back(Mode::Spread);
                else if (m == QLatin1String("flood"))
                    opt.modes.push_back(Mode::Flood);
            }
            ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    if (opt.units.empty() || opt.rounds <= 0 || opt.modes.empty() || opt.flood_rate <= 0 || opt.flood_seconds <= 0) {
        std::fprintf(stderr,
                     "usage: bench_scan [--units 1000,4000,10000] [--rounds 3] [--modes burst,spread,flood]\n"
                     "                  [--flood-rate 50000] [--flood-seconds 20] [--reply-buffer BYTES]\n"
                     "                  [--smoke]\n");
        return 2;
    }
    probe.start(&app);
    probe.pause();

    std::printf("net.core.rmem_max %lld, rmem_default %lld\n\n", sysctlValue("/proc/sys/net/core/rmem_max"),
                sysctlValue("/proc/sys/net/core/rmem_default"));

    // Medians by mode and unit count, for the goals.
    std::map<int, double> burst_per_1000, burst_heap_row;
    std::map<int, double> burst_stall, burst_lost;
    double flood_stall = -1, flood_late = -1;
    bool ran = true;

    for (const Mode mode : opt.modes) {
        const std::vector<int> counts = mode == Mode::Flood ? std::vector<int>{0} : opt.units;
        for (const int units : counts) {
            if (mode == Mode::Flood)
                std::printf("flood: %.0f distinct replies a second for %d s into a %d ms scan; Exit clicked at 1.5 s\n",
                            opt.flood_rate, opt.flood_seconds, kScanMs);
            else
                std::printf("%d units, %s\n", units,
                            mode == Mode::Burst ? "burst (all replies wait in the socket before the first is read)"
                                                : "spread (evenly over 3 s of the scan)");
            if (mode == Mode::Burst)
                std::printf("round   sent listed  drops    rcvbuf  take-in ms  cpu ms  usable ms  ms/1000  stall ms  "
                            "scan-end ms  heap B/row  peak B/row\n");
            else if (mode == Mode::Spread)
                std::printf("round   sent listed  drops    rcvbuf  lag ms  cpu ms/1000  stall ms  scan-end ms  "
                            "heap B/row  peak B/row\n");
            else
                std::printf("round     sent listed   drops    rcvbuf  stall ms  scan-end ms  exit ms  heap B/row  "
                            "peak B/row\n");
            std::vector<double> per1000, heap, stall, lost, late;
            for (int r = 1; r <= opt.rounds; ++r) {
                QString error;
                const Round x = runRound(mode, units, opt, error);
                for (const QString& m : x.messages)
                    std::printf("  message: %s\n", qPrintable(m));
                if (!error.isEmpty()) {
                    std::printf("  round %d: %s\n", r, qPrintable(error));
                    ran = false;
                }
                switch (mode) {
                case Mode::Burst:
                    std::printf("%5d  %5d  %5d  %5lld  %8d  %10.1f  %6.1f  %9.1f  %7.1f  %8.1f  %11.1f  %10.0f  %10.0f\n",
                                r, x.sent, x.listed, x.drops, x.rcvbuf, x.take_in_ms, x.cpu_ms, x.usable_ms, x.per_1000_ms,
                                x.stall_ms, x.scan_end_ms, x.heap_per_row, x.peak_per_row);
                    break;
                case Mode::Spread:
                    std::printf("%5d  %5d  %5d  %5lld  %8d  %6.1f  %11.1f  %8.1f  %11.1f  %10.0f  %10.0f\n", r, x.sent,
                                x.listed, x.drops, x.rcvbuf, x.lag_ms, x.per_1000_ms, x.stall_ms, x.scan_end_ms,
                                x.heap_per_row, x.peak_per_row);
                    break;
                case Mode::Flood:
                    std::printf("%5d  %7d  %5d  %6lld  %8d  %8.1f  %11.1f  %7.1f  %10.0f  %10.0f\n", r, x.sent,
                                x.listed, x.drops, x.rcvbuf, x.stall_ms, x.scan_end_ms, x.exit_ms, x.heap_per_row,
                                x.peak_per_row);
                    break;
                }
                std::fflush(stdout);
                per1000.push_back(x.per_1000_ms);
                heap.push_back(x.heap_per_row);
                stall.push_back(x.stall_ms);
                lost.push_back(double(x.sent - x.listed));
                late.push_back(x.scan_end_ms - kScanMs);
            }
            if (mode == Mode::Burst) {
                burst_per_1000[units] = median(per1000);
                burst_heap_row[units] = median(heap);
                burst_stall[units] = worst(stall);
                burst_lost[units] = worst(lost);
                std::printf("median %.1f ms per 1,000, worst stall %.1f ms, worst loss %.0f\n\n", median(per1000),
                            worst(stall), worst(lost));
            } else if (mode == Mode::Spread) {
                std::printf("median %.1f ms of GUI-thread CPU per 1,000, worst stall %.1f ms, worst loss %.0f\n\n",
                            median(per1000), worst(stall), worst(lost));
            } else {
                flood_stall = worst(stall);
                flood_late = worst(late);
                std::printf("worst stall %.1f ms, scan end at worst %.1f ms late\n\n", flood_stall, flood_late);
            }
        }
    }
    probe.stop();

    // The goals, where this run measured what they need.
    bool met = true;
    const auto goal = [&](bool ok, const QString& text) {
        std::printf("  %-4s %s\n", ok ? "met" : "NOT", qPrintable(text));
        met = met && ok;
    };
    std::printf("goals:\n");
    if (burst_per_1000.count(1000) && burst_per_1000.count(10000)) {
        const double a = burst_per_1000[1000], b = burst_per_1000[10000];
        goal(b <= 1.3 * a, QStringLiteral("linear: %1 ms per 1,000 at 10,000 within 1.3x of %2 at 1,000 (%3x)")
                               .arg(b, 0, 'f', 1).arg(a, 0, 'f', 1).arg(b / a, 0, 'f', 2));
        goal(b < 30, QStringLiteral("under 30 ms per 1,000 at 10,000: %1").arg(b, 0, 'f', 1));
    }
    if (burst_stall.count(10000))
        goal(burst_stall[10000] < 100,
             QStringLiteral("no stall over 100 ms in a burst of 10,000: %1 ms").arg(burst_stall[10000], 0, 'f', 1));
    if (flood_stall >= 0) {
        goal(flood_stall < 100, QStringLiteral("no stall over 100 ms in the flood: %1 ms").arg(flood_stall, 0, 'f', 1));
        goal(flood_late < 100, QStringLiteral("scan ends within 100 ms of its 4 s in the flood: %1 ms late")
                                   .arg(flood_late, 0, 'f', 1));
    }
    if (burst_lost.count(10000))
        goal(burst_lost[10000] == 0,
             QStringLiteral("no reply lost in a burst of 10,000: %1 lost").arg(burst_lost[10000], 0, 'f', 0));
    if (!burst_heap_row.empty()) {
        const int n = burst_heap_row.rbegin()->first;
        const double b = burst_heap_row.rbegin()->second;
        goal(b < 1536, QStringLiteral("under 1.5 KiB per listed row (%1 units): %2 bytes").arg(n).arg(b, 0, 'f', 0));
    }
    if (opt.smoke) {
        std::printf("smoke run: %s\n", ran ? "every round ran" : "a round failed");
        return ran ? 0 : 1;
    }
    return ran && met ? 0 : 1;
}
