// A large network answers a scan all at once. The flow and the wizard window
// (in this process, offscreen) against 1,000 simulated units on loopback:
// every reply is sent before the flow reads the first one, as when the window
// is busy, and still every unit is listed.
#include "wizard/flow.h"

#include "platform/clock.h"
#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

constexpr int kUnits = 1000;
constexpr int kWaitMs = 30000;  // bound on every wait; nothing is timed

class SilentPrompter : public wizard::Prompter {
public:
    QStringList messages;
    void message(const QString& text, std::function<void()>) override { messages << text; }
    void confirm(const wizard::Confirmation&, std::function<void(bool)>) override {}
    void beep() override {}
    void openUrl(const QUrl&) override {}
};

quint16 freeUdpPort()
{
    QUdpSocket s;
    return s.bind(QHostAddress::LocalHost, 0) ? s.localPort() : 0;
}

int systemValue(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

class DiscoveryBurst : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    SilentPrompter prompter;
    QTemporaryDir dir;
    QProcess sim;
    std::unique_ptr<wizard::Flow> flow;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        platform::setClock(&clock);
    }

    void TearDown() override
    {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(kWaitMs);
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        platform::setClock(nullptr);
    }

    QString logPath() const { return dir.filePath(QStringLiteral("sim.jsonl")); }

    // Reply lines the simulator has logged; it logs each after sending it.
    int repliesSent() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\"event\": \"reply\"")) : 0;
    }
};

TEST_F(DiscoveryBurst, EveryUnitIsListedWhenAllRepliesWaitInTheSocket)
{
    const quint16 wizard_port = freeUdpPort();
    ASSERT_NE(wizard_port, 0);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(UNIT_SIM),
              {QStringLiteral("--generate"), QString::number(kUnits), QStringLiteral("--listen"),
               QStringLiteral("127.0.0.1"), QStringLiteral("--unicast"), QStringLiteral("--port"), QStringLiteral("0"),
               QStringLiteral("--reply-port"), QString::number(wizard_port), QStringLiteral("--log"), logPath(),
               QStringLiteral("--log-replies"), QStringLiteral("--max-runtime"), QStringLiteral("120")});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; }, kWaitMs));
    const QRegularExpressionMatch ready =
        QRegularExpression(QStringLiteral(R"("port":\s*(\d+))")).match(QString::fromUtf8(sim.readLine()));
    ASSERT_TRUE(ready.hasMatch()) << "simulator not ready";

    wizard::Network net;
    net.broadcast = QHostAddress::LocalHost;
    net.unit_port = quint16(ready.captured(1).toUInt());
    net.wizard_port = wizard_port;
    net.wizard_ip = QStringLiteral("127.0.0.1");
    flow = std::make_unique<wizard::Flow>(net, prompter);
    flow->install();
    ui::Main& main = ui::Main::instance();  // binds the sockets and sends the probe
    ASSERT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();

    // The flow asked for more room than the system gives by default.
    const int granted = flow->UDPR.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    EXPECT_GT(granted, systemValue("/proc/sys/net/core/rmem_default"));

    // No event is handled until the simulator has sent every reply: they all
    // wait in the socket's receive buffer.
    QDeadlineTimer deadline(kWaitMs);
    while (repliesSent() < kUnits && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(repliesSent(), kUnits);

    ui::ListView* units = main.ListBox1();
    // The receive handler reads every waiting datagram in one go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return units->rowCount() > 0 && !flow->UDPR.hasPendingDatagrams(); }, kWaitMs));
    if (units->rowCount() < kUnits && granted < 1024 * 1024)
        GTEST_SKIP() << "the system grants a receive buffer of " << granted << " bytes only (net.core.rmem_max "
                     << systemValue("/proc/sys/net/core/rmem_max") << "); " << units->rowCount() << " listed";
    EXPECT_EQ(units->rowCount(), kUnits);

    // The scan ends with every row there and the list usable.
    clock.advance(3000);
    clock.settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(units->isEnabled());
    EXPECT_EQ(units->rowCount(), kUnits);
}

}  // namespace
