// The real program against the unit simulator on loopback: with the
// discovery logging turned on, its log shows every unit of the simulator
// listed by its opening scan, a unit answering twice listed once, and the
// scan ending with all of them.
#include "tests/support/free_port.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kWaitMs = 30000;  // bound on every wait; nothing is timed

using testsupport::freeUdpPort;

class DiscoveryLog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    void TearDown() override
    {
        for (QProcess* p : {&wizard_, &sim_}) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGKILL);
                p->waitForFinished(kWaitMs);
            }
        }
    }

    // Starts the simulator on a port of its own choice and waits for its
    // ready line; the port it listens on, 0 on failure.
    quint16 startSimulator(quint16 reply_port)
    {
        sim_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim_.start(QStringLiteral(UNIT_SIM),
                   {QStringLiteral("--units"), QStringLiteral(UNIT_SIM_UNITS), QStringLiteral("--listen"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("--unicast"), QStringLiteral("--port"),
                    QStringLiteral("0"), QStringLiteral("--reply-port"), QString::number(reply_port),
                    QStringLiteral("--log"), dir_.filePath(QStringLiteral("requests.jsonl")),
                    QStringLiteral("--max-runtime"), QStringLiteral("120")});
        if (!sim_.waitForStarted(kWaitMs))
            return 0;
        if (!QTest::qWaitFor([&] { return sim_.canReadLine() || sim_.state() == QProcess::NotRunning; }, kWaitMs))
            return 0;
        const QRegularExpressionMatch port =
            QRegularExpression(QStringLiteral(R"("port":\s*(\d+))")).match(QString::fromUtf8(sim_.readLine()));
        return port.hasMatch() ? quint16(port.captured(1).toUInt()) : 0;
    }

    QTemporaryDir dir_;
    QProcess sim_;
    QProcess wizard_;
};

TEST_F(DiscoveryLog, OpeningScanListsTheSimulatorsThreeUnits)
{
    const quint16 wizard_port = freeUdpPort();
    ASSERT_NE(wizard_port, 0);
    // The simulator listens before the program starts, so the opening probe
    // (the only one: nobody clicks Rescan) finds it.
    const quint16 unit_port = startSimulator(wizard_port);
    ASSERT_NE(unit_port, 0) << "simulator not ready";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("WIZARD_MESSAGES_TO_STDERR", "1");
    env.insert("QT_LOGGING_RULES", "wizard.discovery.debug=true");
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    wizard_.setProcessEnvironment(env);
    wizard_.setProcessChannelMode(QProcess::MergedChannels);
    wizard_.start(QStringLiteral(WIZARD_BINARY),
                  {QStringLiteral("--broadcast"), QStringLiteral("127.0.0.1"), QStringLiteral("--unit-port"),
                   QString::number(unit_port), QStringLiteral("--wizard-port"), QString::number(wizard_port),
                   QStringLiteral("--wizard-ip"), QStringLiteral("127.0.0.1"), QStringLiteral("--runtime-dir"),
                   dir_.path()});
    ASSERT_TRUE(wizard_.waitForStarted(kWaitMs));

    QString log;
    const auto scanEnded = [&] {
        log += QString::fromLocal8Bit(wizard_.readAll());
        return log.contains(QStringLiteral("scan ended")) || wizard_.state() == QProcess::NotRunning;
    };
    ASSERT_TRUE(QTest::qWaitFor(scanEnded, kWaitMs)) << log.toStdString();
    scanEnded();  // whatever came with the last read

    EXPECT_TRUE(log.contains(QStringLiteral("wizard.discovery: scan ended: 3 rows\n"))) << log.toStdString();
    for (const char* listed : {"unit listed: MAC 00-1A-2B-3C-4D-01 address 127.0.30.1",
                               "unit listed: MAC 00-1A-2B-3C-4D-02 address 127.0.30.2",
                               "unit listed: MAC 00-1A-2B-3C-4D-03 address 127.0.30.3"}) {
        EXPECT_TRUE(log.contains(QLatin1String(listed))) << listed << "\n" << log.toStdString();
    }
    EXPECT_EQ(log.count(QStringLiteral("wizard.discovery: unit listed:")), 3) << log.toStdString();
    // The third unit answers the probe twice: its second reply is dropped.
    EXPECT_EQ(log.count(QStringLiteral("wizard.discovery: unit dropped:")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("unit dropped: MAC 00-1A-2B-3C-4D-03 (127.0.30.3) already listed")))
        << log.toStdString();
    // Nothing was shown to the user (a refused bind, a time-out): every
    // line is a logging category's.
    const QRegularExpression logLine(QStringLiteral(R"(^[\w.]+: )"));
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_TRUE(logLine.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(wizard_.state(), QProcess::Running);
}

}  // namespace
