// Many units answer a scan at once, or a host floods it. The flow and the
// wizard window (in this process, offscreen) take in replies written to the
// reply port on loopback, by the unit simulator or by a sender thread of
// this test: every unit listed once, in whole rows in the order of arrival;
// what waits in the socket when the scan ends is taken in, what comes later
// is not; and while a flood goes on, timers and clicks are still served and
// the scan still ends.
#include "wizard/flow.h"

#include "platform/clock.h"
#include "support/reply_sender.h"
#include "tests/support/free_port.h"
#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

constexpr int kUnits = 1000;
constexpr int kWaitMs = 30000;  // bound on every wait; nothing is timed

using ui::Main;

class SilentPrompter : public wizard::Prompter {
public:
    QStringList messages;
    int confirmations = 0;
    void message(const QString& text, std::function<void()>) override { messages << text; }
    void confirm(const wizard::Confirmation&, std::function<void(bool)>) override { ++confirmations; }
    void beep() override {}
    bool openUrl(const QUrl&) override { return true; }
};

using testsupport::freeUdpPort;

int systemValue(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

// The "IP Value" text of generated unit i (10.x.y.z as a signed number).
QString ipValue(std::uint32_t i)
{
    const std::uint32_t low = (i & 0xFF) ? (i & 0xFF) : 1;
    return QString::number(std::int32_t(10u << 24 | (i & 0xFFFF00) | low));
}

class DiscoveryBurst : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    SilentPrompter prompter;
    QUdpSocket unitPort;  // the probes go here
    std::unique_ptr<wizard::Flow> flow;
    wizard::Network net;

    void SetUp() override
    {
        platform::setClock(&clock);
        ASSERT_TRUE(unitPort.bind(QHostAddress::LocalHost, 0));
        net.broadcast = QHostAddress::LocalHost;
        net.unit_port = unitPort.localPort();
        net.wizard_port = freeUdpPort();
        net.wizard_ip = QStringLiteral("127.0.0.1");
        ASSERT_NE(net.wizard_port, 0);
    }

    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        platform::setClock(nullptr);
    }

    // Opens the wizard window: its opening scan listens for 3000 ms of the
    // virtual clock.
    Main& open()
    {
        flow = std::make_unique<wizard::Flow>(net, prompter);
        flow->install();
        Main& main = Main::instance();  // binds the sockets and sends the probe
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
        return main;
    }

    ui::ListView* units() { return Main::instance().ListBox1; }

    // Writes the replies of units first .. first + count - 1 and waits until
    // all are sent; nothing is read meanwhile, so they wait in the socket.
    void sendAll(std::uint32_t first, int count)
    {
        unitsim::ReplySender sender;
        ASSERT_TRUE(sender.start({net.wizard_port, first, count, 0, kWaitMs}));
        sender.join();
        ASSERT_EQ(sender.sent(), count);
    }

    // Runs the event loop until the flow has read every waiting datagram.
    void drain()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !flow->UDPR.hasPendingDatagrams(); }, kWaitMs));
    }

    void endScan()
    {
        clock.advance(3000);
        clock.settle();
    }
};

TEST_F(DiscoveryBurst, EveryUnitIsListedWhenAllRepliesWaitInTheSocket)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("sim.jsonl"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(UNIT_SIM),
              {QStringLiteral("--generate"), QString::number(kUnits), QStringLiteral("--listen"),
               QStringLiteral("127.0.0.1"), QStringLiteral("--unicast"), QStringLiteral("--port"), QStringLiteral("0"),
               QStringLiteral("--reply-port"), QString::number(net.wizard_port), QStringLiteral("--log"), log,
               QStringLiteral("--log-replies"), QStringLiteral("--max-runtime"), QStringLiteral("120")});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs));
    const auto stopSim = qScopeGuard([&] {
        sim.kill();
        sim.waitForFinished(kWaitMs);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; }, kWaitMs));
    const QRegularExpressionMatch ready =
        QRegularExpression(QStringLiteral(R"("port":\s*(\d+))")).match(QString::fromUtf8(sim.readLine()));
    ASSERT_TRUE(ready.hasMatch()) << "simulator not ready";
    net.unit_port = quint16(ready.captured(1).toUInt());

    open();
    // The flow asked for more room than the system gives by default.
    const int granted = flow->UDPR.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    EXPECT_GT(granted, systemValue("/proc/sys/net/core/rmem_default"));

    // No event is handled until the simulator has sent every reply (it logs
    // each after sending it): they all wait in the socket's receive buffer.
    const auto repliesSent = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\"event\": \"reply\"")) : 0;
    };
    QDeadlineTimer deadline(kWaitMs);
    while (repliesSent() < kUnits && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(repliesSent(), kUnits);

    // Every waiting datagram is read, and every unit listed, before the scan
    // ends. (A small buffer loses some: then the wait ends at its bound.)
    drain();
    const bool small = granted < 1024 * 1024;
    const bool all = QTest::qWaitFor([&] { return units()->rowCount() >= kUnits; }, small ? 1000 : kWaitMs);
    if (!all && small)
        GTEST_SKIP() << "the system grants a receive buffer of " << granted << " bytes only (net.core.rmem_max "
                     << systemValue("/proc/sys/net/core/rmem_max") << "); " << units()->rowCount() << " listed";
    EXPECT_EQ(units()->rowCount(), kUnits);

    // The scan ends with every row there and the list usable.
    endScan();
    EXPECT_TRUE(units()->isEnabled());
    EXPECT_EQ(units()->rowCount(), kUnits);
}

TEST_F(DiscoveryBurst, EachUnitIsListedOnceInWholeRowsInTheOrderOfArrival)
{
    open();
    QSignalSpy inserted(units()->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(units()->model(), &QAbstractItemModel::dataChanged);
    // One burst: units 0 to 299, then 100 to 149 a second time.
    sendAll(0, 300);
    sendAll(100, 50);
    drain();
    // Later: 250 to 299 again, and 300 to 349 new.
    sendAll(250, 100);
    drain();
    endScan();

    ui::ListView* list = units();
    ASSERT_EQ(list->rowCount(), 350);
    for (int r = 0; r < 350; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(list->cell(r, Main::col_no), QString::number(r + 1));
        EXPECT_EQ(list->cell(r, Main::col_mac), QString::fromLatin1(unitsim::discoveryMac(std::uint32_t(r))));
        EXPECT_EQ(list->cell(r, Main::col_host), QStringLiteral("unit-%1").arg(r));
        EXPECT_EQ(list->cell(r, Main::col_ip_value), ipValue(std::uint32_t(r)));
        EXPECT_EQ(list->cell(r, Main::col_index_value), QString::number(100 + r));
        EXPECT_EQ(list->cell(r, Main::col_lan_port), QStringLiteral("LAN1"));
        EXPECT_EQ(list->cell(r, Main::col_mode), QStringLiteral("FixedIP"));
        EXPECT_EQ(list->cellBorder(r, 0, ui::ListView::Edge::Bottom), 2);
        EXPECT_EQ(list->cellBorder(r, Main::col_index_value, ui::ListView::Edge::Right), 2);
    }
    EXPECT_EQ(list->lastAddedRow(), 349);
    // Rows come whole: inserted with their texts and borders, never filled
    // in cell by cell afterwards, and many to an insertion.
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_LT(inserted.size(), 350);
    EXPECT_TRUE(list->isEnabled());

    // The heading sorts act on every row: "IP" descending by the numbers.
    list->sortBy(Main::col_ip_value, Qt::DescendingOrder);
    for (int r = 1; r < 350; ++r)
        ASSERT_GE(list->sortKey(r - 1, Main::col_ip_value).toLongLong(), list->sortKey(r, Main::col_ip_value).toLongLong());
    EXPECT_EQ(list->cell(0, Main::col_ip), QStringLiteral("10.0.1.93"));  // unit 349
}

TEST_F(DiscoveryBurst, TheScanEndTakesInWhatWaitsAndNothingThatComesLater)
{
    open();
    sendAll(0, 500);
    // The time runs out before the flow has read one of them.
    endScan();
    EXPECT_EQ(units()->rowCount(), 500);
    EXPECT_EQ(units()->cell(499, Main::col_no), QStringLiteral("500"));
    EXPECT_TRUE(units()->isEnabled());
    EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);

    // Replies after the scan's end are read and dropped.
    sendAll(500, 100);
    drain();
    EXPECT_EQ(units()->rowCount(), 500);
}

TEST_F(DiscoveryBurst, AFloodLeavesTimersAndClicksServedAndTheScanEnds)
{
    open();
    // The flood goes to no port but this test's own.
    ASSERT_EQ(flow->UDPR.state(), QAbstractSocket::BoundState);
    ASSERT_EQ(flow->UDPR.localPort(), net.wizard_port);
    // Distinct replies as fast as three threads can write them, more than
    // the flow can read, until stopped.
    std::array<unitsim::ReplySender, 3> flood;
    for (std::size_t k = 0; k < flood.size(); ++k)
        ASSERT_TRUE(flood[k].start({net.wizard_port, std::uint32_t(k) * 5'000'000, 5'000'000, 0, kWaitMs}));
    const auto stopFlood = qScopeGuard([&] {
        for (auto& sender : flood)
            sender.stop();
        for (auto& sender : flood)
            sender.join();
    });
    const auto flooding = [&] {
        return std::all_of(flood.begin(), flood.end(), [](const unitsim::ReplySender& s) { return s.running(); });
    };
    const auto sent = [&] {
        int n = 0;
        for (const auto& sender : flood)
            n += sender.sent();
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return units()->rowCount() > 0; }, kWaitMs));

    // The flood is still coming, and a timer fires and a click is served.
    bool fired = false;
    QTimer::singleShot(0, qApp, [&] { fired = true; });
    QPushButton* exit = Main::instance().EndBTN;
    QMetaObject::invokeMethod(exit, [exit] { exit->click(); }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired && prompter.confirmations == 1; }, kWaitMs));
    ASSERT_TRUE(flooding());

    // The scan ends, flood or not, and lists no more.
    endScan();
    ASSERT_TRUE(flooding());
    EXPECT_TRUE(units()->isEnabled());
    EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
    const int listed = units()->rowCount();
    EXPECT_LE(listed, wizard::max_listed_units);
    const int before = sent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent() > before + 10000 || !flooding(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(units()->rowCount(), listed);
}

}  // namespace
