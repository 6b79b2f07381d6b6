// The time-out, the failures of the control connection, the end of a run
// around QUIT and the bound on received replies.
#include "ftp_test_support.h"

#include "ftp/timeout_timer.h"

#include <QTemporaryDir>

using namespace ftptest;
using ftp::FTPUploadSocket;

namespace {

// The period of the tests that wait for a time-out, and of those where a
// time-out must not end the run first (the run ends by an event long before
// it, however busy the machine).
constexpr int period = 1000;
constexpr int longPeriod = 10 * 60 * 1000;

ftp::FTPTimeoutTimer* timerOf(FTPUploadSocket& c)
{
    return c.findChild<ftp::FTPTimeoutTimer*>();
}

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
    qint64 run(int ms = 30000)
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
    ASSERT_NE(timerOf(c), nullptr);
    EXPECT_FALSE(timerOf(c)->isActive());
    c.CallTimeout();  // an idle client ignores a stray firing
    EXPECT_TRUE(rec.events.isEmpty());
}

TEST_F(Timeouts, SilentGreetingTimesOutAfterTheWholePeriod)
{
    server.silentGreeting = true;
    const qint64 took = run();
    EXPECT_EQ(rec->errors, QStringList({"Connection Timeout"}));
    EXPECT_EQ(rec->events.mid(rec->events.size() - 3),
              QStringList({"status:Idle", "error:Connection Timeout", "done"}));
    EXPECT_FALSE(client->isSuccess());
    EXPECT_EQ(client->errorText(), "Connection Timeout");
    // Never early: a coarse timer may fire up to 5% before its time. (Late
    // is what a busy machine does: there is no upper bound.)
    EXPECT_EQ(timerOf(*client)->timerType(), Qt::PreciseTimer);
    EXPECT_GE(took, period);
}

TEST_F(Timeouts, SilenceAfterACommandTimesOutAndTheTimerStaysOff)
{
    server.replies["TYPE"] = QByteArray();
    run();
    EXPECT_EQ(rec->errors, QStringList({"Connection Timeout"}));
    EXPECT_EQ(server.commands.last(), "TYPE I");
    EXPECT_FALSE(timerOf(*client)->isActive());
}

TEST_F(Timeouts, SteadyServerSlowerThanOnePeriodInAllNeverTimesOut)
{
    server.replyDelayMs = period / 4;  // 7 delayed replies: well over one period in all
    const qint64 took = run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_GT(took, period);
}

TEST_F(Timeouts, StalledDataConnectionTimesOut)
{
    server.stallData = true;
    client->setFiles({makeFile(dir, "big.rom", 64 * 1024 * 1024)});
    run();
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
    EXPECT_GE(took, period);  // it was the time-out that ended the run
}

// With a period far longer than the wait, only the event itself can end
// these runs in time.
TEST_F(Timeouts, ServerClosingInsteadOfAnsweringQuitSucceedsAtOnce)
{
    make(longPeriod);
    server.quitReply = QByteArray();
    server.closeAfterQuit = true;
    run();
    EXPECT_TRUE(rec->errors.isEmpty()) << rec->allText().toStdString();
    EXPECT_TRUE(client->isSuccess());
}

TEST_F(Timeouts, RefusedConnectionReportsTheSocketError)
{
    int closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    make(longPeriod);
    client->setPort(closedPort);
    run();
    EXPECT_EQ(rec->errors, QStringList({"ControlSocket - Internal Error: " +
                                        QString::number(int(QAbstractSocket::ConnectionRefusedError))}));
    EXPECT_EQ(rec->events.last(), "done");
}

TEST_F(Timeouts, RefusedReconnectionAfterAFinishedRunIsReportedAtOnce)
{
    make(longPeriod);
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
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(rec->waitDone(30000, 2));
    EXPECT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors.value(0).startsWith("ControlSocket - Internal Error: "));
    EXPECT_FALSE(client->isSuccess());
}

TEST_F(Timeouts, ServerClosingMidRunIsAControlSocketError)
{
    make(longPeriod);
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
    make(longPeriod);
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
    make(longPeriod);
    server.silentGreeting = true;
    ASSERT_TRUE(client->Start());
    client->CallProgress(37);
    EXPECT_EQ(rec->progress, QList<int>({37}));
    client->CallTimeout();
    EXPECT_EQ(rec->errors, QStringList({"Connection Timeout"}));
    EXPECT_EQ(rec->dones, 1);
}

// A hostile or broken server cannot make the client hold more than a bounded
// amount of a reply that never ends, whether it never ends a line or never
// ends a multi-line reply; either way the run ends as failed.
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
        make(longPeriod);
        server.greeting = c.greeting;
        run();
        EXPECT_EQ(rec->errors, QStringList({"Error: The server's reply is too long"})) << c.what;
        EXPECT_FALSE(client->isSuccess()) << c.what;
        EXPECT_LE(client->buffer().size(), FTPUploadSocket::MaxBuffered) << c.what;
    }
}

// Only an unfinished reply is bounded: a reply longer than the bound that is
// whole when it arrives, and many short lines that come faster than they
// are handled, are read.
TEST_F(Timeouts, LongRepliesThatEndAreReadInOneBurst)
{
    QByteArray banner;
    while (banner.size() < FTPUploadSocket::MaxBuffered + 8 * 1024)
        banner += " This server keeps a long banner " + QByteArray::number(banner.size()) + "\r\n";
    QByteArray skipped = "220 Ready\r\n";
    while (skipped.size() < 400 * 1024)
        skipped += " a line on its own, skipped\r\n";
    const struct {
        const char* what;
        const char* verb;  // the command whose reply it is ("" for the greeting)
        QByteArray reply;
    } cases[] = {
        {"a multi-line greeting", "", "220-Welcome\r\n" + banner + "220 Ready\r\n"},
        {"a multi-line answer to PASS", "PASS", "230-Welcome\r\n" + banner + "230 Logged in\r\n"},
        {"400 KiB of lines after the greeting", "", skipped},
    };
    const QByteArray plainGreeting = server.greeting;
    for (const auto& c : cases) {
        make(longPeriod);
        server.greeting = QByteArray(c.verb).isEmpty() ? c.reply : plainGreeting;
        server.replies.clear();
        if (!QByteArray(c.verb).isEmpty())
            server.replies[c.verb] = c.reply;
        server.storedFiles.clear();
        run();
        EXPECT_TRUE(client->isSuccess()) << c.what << ": " << rec->allText().toStdString();
        EXPECT_EQ(server.storedFiles.size(), 1) << c.what;
    }
}

// An owner's handler that runs the event loop while a reply line is handled
// lets the server's next bytes pile up in the socket unannounced. Whatever
// follows the answer to QUIT is bounded like any other reply.
TEST_F(Timeouts, BytesAfterTheAnswerToQuitAreBoundedToo)
{
    make(longPeriod);
    server.storFinal = "226 Transfer complete\r\n221 Goodbye\r\n";
    server.quitReply = QByteArray();
    server.closeAfterQuit = false;
    const QByteArray junk(1024 * 1024, 'x');
    QTcpSocket* control = controlSocketOf(*client);
    QObject::connect(client.get(), &FTPUploadSocket::statusChange, client.get(),
                     [&](const QString& s) {
                         if (s != "Quitting...")
                             return;
                         server.send(junk);
                         waitUntil([&] { return control->bytesAvailable() >= junk.size(); }, 20000);
                     });
    run();
    EXPECT_EQ(rec->dones, 1);
    EXPECT_EQ(rec->errors, QStringList({"Error: The server's reply is too long"}));
    EXPECT_LE(client->buffer().size(), FTPUploadSocket::MaxBuffered);
}
