// The time-out, the failures of the control connection, the end of a run
// around QUIT and the bound on received replies.
#include "ftp_test_support.h"

#include "ftp/timeout_timer.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A port of 127.0.0.1 that refuses connections for as long as this lives: a
// TCP socket bound to it that does not listen. (A port merely let go could
// meanwhile be given to another test's server, which would answer.)
class RefusingPort {
public:
    RefusingPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~RefusingPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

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
    // 7 replies each a quarter of the period late: well over one period in
    // all. The period is twice the usual one, so that each reply still has
    // 1.5 s to spare when this process gets the processor back late (the
    // server's reply and the time-out are timers of the same thread).
    make(2 * period);
    server.replyDelayMs = period / 2;
    const qint64 took = run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_GT(took, 2 * period);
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
    const RefusingPort closed;
    ASSERT_GT(closed.port(), 0);
    make(longPeriod);
    client->setPort(closed.port());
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
    const RefusingPort closed;
    ASSERT_GT(closed.port(), 0);
    client->setPort(closed.port());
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

// ---- the bound on received replies -------------------------------------------------

namespace {

struct ReplyCase {
    const char* name;     // the case's name in the test's name
    const char* verb;     // the command whose reply it is ("" for the greeting)
    QByteArray reply;     // sent at once
    QByteArray lastLine;  // greeting only: sent once the client has read all of `reply`
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const ::testing::TestParamInfo<ReplyCase>& info)
{
    return info.param.name;
}

// Bytes that the kernel holds for `s` (`request` SIOCOUTQ: written and not
// yet acknowledged by the peer; SIOCINQ: received and not yet read); -1 when
// `s` is closed.
qint64 kernelQueue(const QTcpSocket* s, unsigned long request)
{
    int n = 0;
    if (!s || s->socketDescriptor() < 0 || ::ioctl(int(s->socketDescriptor()), request, &n) != 0)
        return -1;
    return n;
}

// True once the client has read every byte that the server has written on
// the control connection: all of it has left the server's socket and been
// acknowledged by the client's kernel, and none waits unread at the client.
bool clientHasReadAll(ScriptedServer& server, FTPUploadSocket& client)
{
    QTcpSocket* out = server.control();
    QTcpSocket* in = controlSocketOf(client);
    return out && out->bytesToWrite() == 0 && kernelQueue(out, SIOCOUTQ) == 0 &&
           kernelQueue(in, SIOCINQ) == 0 && in->bytesAvailable() == 0;
}

// Lines that begin with a space, `atLeast` bytes in all.
QByteArray banner(qsizetype atLeast)
{
    QByteArray out;
    while (out.size() < atLeast)
        out += " This server keeps a long banner " + QByteArray::number(out.size()) + "\r\n";
    return out;
}

// `count` lines of 66 bytes each that begin with "220-".
QByteArray greetingLines(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "220-" + QByteArray("Line " + QByteArray::number(i) + " of a long greeting")
                            .leftJustified(60, '.') + "\r\n";
    return out;
}

class OversizedReplies : public Timeouts, public ::testing::WithParamInterface<ReplyCase> {};
class LongReplies : public Timeouts, public ::testing::WithParamInterface<ReplyCase> {};

}  // namespace

// A hostile or broken server cannot make the client hold more than a bounded
// amount of a reply that never ends, whether it never ends a line or never
// ends a multi-line reply; either way the run ends as failed.
TEST_P(OversizedReplies, EndTheRunInsteadOfGrowingWithoutBound)
{
    make(longPeriod);
    server.greeting = GetParam().reply;
    run();
    EXPECT_EQ(rec->errors, QStringList({"Error: The server's reply is too long"}));
    EXPECT_FALSE(client->isSuccess());
    EXPECT_LE(client->buffer().size(), FTPUploadSocket::MaxBuffered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OversizedReplies,
    ::testing::Values(
        ReplyCase{"LineThatNeverEnds", "", QByteArray(200 * 1024, 'x'), {}},
        ReplyCase{"MultiLineReplyThatNeverEnds", "",
                  "220-hello\r\n" + QByteArray("1\r\n").repeated(100000), {}},
        ReplyCase{"LineOfAMultiLineReplyThatNeverEnds", "",
                  "220-hello\r\n an inner line\r\n" + QByteArray(200 * 1024, 'x'), {}}),
    caseName);

// Only an unfinished reply is bounded: a reply longer than the bound that is
// whole when it arrives, a long multi-line reply whose last line comes only
// after the client has read all the rest, and many short lines that come
// faster than they are handled, are read.
TEST_P(LongReplies, AreReadOnceTheyEnd)
{
    const ReplyCase& c = GetParam();
    make(longPeriod);
    if (QByteArray(c.verb).isEmpty())
        server.greeting = c.reply;
    else
        server.replies[c.verb] = c.reply;
    ASSERT_TRUE(client->Start());
    if (!c.lastLine.isEmpty()) {
        ASSERT_TRUE(QByteArray(c.verb).isEmpty()) << "a late last line ends the greeting only";
        ASSERT_TRUE(
            waitUntil([&] { return rec->dones > 0 || clientHasReadAll(server, *client); }, 30000));
        server.send(c.lastLine);
    }
    ASSERT_TRUE(rec->waitDone(30000)) << rec->events.join("\n").toStdString();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_EQ(server.storedFiles.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongReplies,
    ::testing::Values(
        ReplyCase{"MultiLineGreeting", "",
                  "220-Welcome\r\n" + banner(FTPUploadSocket::MaxBuffered + 8 * 1024) +
                      "220 Ready\r\n",
                  {}},
        ReplyCase{"MultiLineAnswerToPass", "PASS",
                  "230-Welcome\r\n" + banner(FTPUploadSocket::MaxBuffered + 8 * 1024) +
                      "230 Logged in\r\n",
                  {}},
        ReplyCase{"ManyShortLinesAfterTheGreeting", "",
                  "220 Ready\r\n" + QByteArray(" a line on its own, skipped\r\n").repeated(14200),
                  {}},
        ReplyCase{"GreetingOf1500LinesInOneWrite", "", greetingLines(1500) + "220 hi\r\n", {}},
        ReplyCase{"GreetingOf1500LinesWithTheLastLineLate", "", greetingLines(1500),
                  "220 hi\r\n"}),
    caseName);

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
