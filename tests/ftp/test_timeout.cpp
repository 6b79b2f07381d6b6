// The time-out with a short period, the failures of the control connection
// and the end of a run around QUIT.
#include "ftp_test_support.h"

#include <QTemporaryDir>

using namespace ftptest;
using ftp::FTPUploadSocket;

namespace {

constexpr int period = 300;

struct Timeouts : ClientTest {
    QElapsedTimer clock;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        make(period);
    }
    void make(int timeoutMs)
    {
        makeClient(timeoutMs, portForThisTest());
        client->appendFile(makeFile(dir, "upgrade.rom", 1000));
    }
    qint64 run(int ms = 10000)
    {
        clock.start();
        EXPECT_TRUE(client->Start());
        EXPECT_TRUE(rec->waitDone(ms)) << rec->events.join("\n").toStdString();
        return clock.elapsed();
    }
};

}  // namespace

TEST(TimeoutDefaults, PeriodAndFirstDataPort)
{
    FTPUploadSocket c;
    EXPECT_EQ(c.timeoutPeriod(), 10000);
    EXPECT_EQ(c.dataPort(), 12345);
    EXPECT_EQ(c.port(), 21);
    FTPUploadSocket zero(0, 0);
    EXPECT_EQ(zero.timeoutPeriod(), 10000);
    EXPECT_EQ(zero.dataPort(), 12345);
    FTPUploadSocket set(250, 40000);
    EXPECT_EQ(set.timeoutPeriod(), 250);
    EXPECT_EQ(set.dataPort(), 40000);
    set.setTimeoutPeriod(0);
    EXPECT_EQ(set.timeoutPeriod(), 10000);
}

TEST(TimeoutDefaults, NeverFiresBeforeTheFirstStart)
{
    FTPUploadSocket c(50, 0);
    Recorder rec(c);
    spin(300);
    EXPECT_TRUE(rec.events.isEmpty());
    c.CallTimeout();  // an idle client ignores a stray firing
    EXPECT_TRUE(rec.events.isEmpty());
}

TEST_F(Timeouts, SilentGreetingTimesOut)
{
    server.silentGreeting = true;
    const qint64 took = run();
    EXPECT_EQ(rec->errors, QStringList({"Connection Timeout"}));
    EXPECT_EQ(rec->events.mid(rec->events.size() - 3),
              QStringList({"status:Idle", "error:Connection Timeout", "done"}));
    EXPECT_GE(took, period - 50);
    EXPECT_LT(took, 5000);
    EXPECT_FALSE(client->isSuccess());
    EXPECT_EQ(client->errorText(), "Connection Timeout");
}

TEST_F(Timeouts, SilenceAfterACommandTimesOutAndTheTimerStaysOff)
{
    server.replies["TYPE"] = QByteArray();
    run();
    EXPECT_EQ(rec->errors, QStringList({"Connection Timeout"}));
    EXPECT_EQ(server.commands.last(), "TYPE I");
    const qsizetype n = rec->events.size();
    spin(3 * period);
    EXPECT_EQ(rec->events.size(), n);
}

TEST_F(Timeouts, SteadyServerSlowerThanOnePeriodInAllNeverTimesOut)
{
    server.replyDelayMs = period / 3;  // 8 replies: well over one period in all
    const qint64 took = run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_GT(took, 2 * period);
}

TEST_F(Timeouts, StalledDataConnectionTimesOut)
{
    server.stallData = true;
    client->setFiles({makeFile(dir, "big.rom", 64 * 1024 * 1024)});
    run(20000);
    EXPECT_EQ(rec->errors, QStringList({"Connection Timeout"}));
    EXPECT_FALSE(rec->progress.isEmpty());
    EXPECT_LT(rec->progress.last(), 100);
}

TEST_F(Timeouts, SilentAfterQuitStillSucceeds)
{
    server.quitReply = QByteArray();
    server.closeAfterQuit = false;
    const qint64 took = run();
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->allText().toStdString();
    EXPECT_TRUE(client->isSuccess());
    EXPECT_TRUE(rec->statuses.contains("The file has been saved."));
    EXPECT_GE(took, period - 50);
}

TEST_F(Timeouts, ServerClosingInsteadOfAnsweringQuitSucceedsAtOnce)
{
    make(5000);
    server.quitReply = QByteArray();
    server.closeAfterQuit = true;
    const qint64 took = run();
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->allText().toStdString();
    EXPECT_TRUE(client->isSuccess());
    EXPECT_LT(took, 4000);  // not the 5 s time-out
}

TEST_F(Timeouts, RefusedConnectionReportsTheSocketError)
{
    int closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    make(5000);
    client->setPort(closedPort);
    const qint64 took = run();
    EXPECT_EQ(rec->errors, QStringList({"ControlSocket - Internal Error: " +
                                        QString::number(int(QAbstractSocket::ConnectionRefusedError))}));
    EXPECT_LT(took, 4000);
    EXPECT_EQ(rec->events.last(), "done");
}

TEST_F(Timeouts, RefusedReconnectionAfterAFinishedRunIsReportedAtOnce)
{
    make(5000);
    run();
    ASSERT_TRUE(client->isSuccess());
    ASSERT_EQ(client->stage(), "QUIT");
    int closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    client->setPort(closedPort);
    clock.start();
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(rec->waitDone(10000, 2));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors.value(0).startsWith("ControlSocket - Internal Error: "));
    EXPECT_FALSE(client->isSuccess());
}

TEST_F(Timeouts, ServerClosingMidRunIsAControlSocketError)
{
    make(5000);
    server.replies["PASS"] = QByteArray();
    server.onCommand = [&](const QString& verb, const QString&) {
        if (verb == "PASS")
            QTimer::singleShot(20, &server, [&] { server.control()->disconnectFromHost(); });
    };
    run();
    EXPECT_EQ(rec->errors, QStringList({"ControlSocket - Internal Error: " +
                                        QString::number(int(QAbstractSocket::RemoteHostClosedError))}));
}

TEST_F(Timeouts, ServerThatSaysWhyBeforeClosingIsReportedWithItsReason)
{
    make(5000);
    server.replies["PASS"] = "421-Shutting down\r\n421 Service not available\r\n";
    server.onCommand = [&](const QString& verb, const QString&) {
        if (verb == "PASS")
            QTimer::singleShot(0, &server, [&] { server.control()->disconnectFromHost(); });
    };
    run();
    EXPECT_EQ(rec->errors, QStringList({"Error: 421 Service not available\r"}));
}

TEST_F(Timeouts, CallTimeoutEndsARunAndCallProgressRaisesProgress)
{
    make(5000);
    server.silentGreeting = true;
    ASSERT_TRUE(client->Start());
    client->CallProgress(37);
    EXPECT_EQ(rec->progress, QList<int>({37}));
    client->CallTimeout();
    EXPECT_EQ(rec->errors, QStringList({"Connection Timeout"}));
    EXPECT_EQ(rec->dones, 1);
}

// A hostile or broken server cannot make the client hold more than a bounded
// amount of its reply, whether it never ends a line or floods it with lines
// faster than they are taken off; either way the run ends as failed.
TEST_F(Timeouts, OversizedRepliesEndTheRunInsteadOfGrowingWithoutBound)
{
    QByteArray flood = "220-hello\r\n";
    for (int i = 0; i < 100000; ++i)
        flood += "1\r\n";
    const struct {
        const char* what;
        QByteArray greeting;
    } cases[] = {
        {"a line that never ends", QByteArray(200 * 1024, 'x')},
        {"a multi-line reply that never ends", flood},
    };
    for (const auto& c : cases) {
        make(period);
        server.greeting = c.greeting;
        run();
        EXPECT_EQ(rec->errors, QStringList({"Error: The server's reply is too long"})) << c.what;
        EXPECT_FALSE(client->isSuccess()) << c.what;
        EXPECT_LE(client->buffer().size(), FTPUploadSocket::MaxBuffered) << c.what;
    }
}
