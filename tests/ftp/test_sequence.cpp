// The FTP command sequence against a scripted in-process server: the exact
// transcript, the reply codes of each stage, multi-line replies, replies split
// across receptions, folders, unsafe settings and the start and end of runs.
#include "ftp_test_support.h"

#include "ftp/timeout_timer.h"

#include <QTemporaryDir>

using namespace ftptest;
using ftp::FTPUploadSocket;

namespace {

// Uses the dir, server, client, rec and connectAttempts members of ClientTest; server is the
// scripted server whose commands, replies and stored files the tests script and inspect.
struct Sequence : ClientTest {
    QString file;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GT(server.port(), 0);
        // The same 1000-byte file is appended by every call to make.
        file = makeFile(dir, "upgrade.rom", 1000);
        make(10000, portForThisTest());
    }
    // Replaces the client built in SetUp, so a test can choose its own time-out or first data
    // port; the list is cleared first so it holds exactly this one file.
    void make(int timeoutMs, int dataPort)
    {
        makeClient(timeoutMs, dataPort);
        client->ClearFiles();
        client->appendFile(file);
    }
    // Runs one upload to its end (bounded).
    void run(int ms = 10000)
    {
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(rec->waitDone(ms)) << rec->events.join("\n").toStdString();
    }
    // Builds the PORT line the client is expected to send for port p: high byte p / 256, low byte
    // p % 256, so 12345 gives 48,57.
    QString port(int p) const
    {
        return QString("PORT 127,0,0,1,%1,%2").arg(p / 256).arg(p % 256);
    }
};

}  // namespace

TEST_F(Sequence, ExactTranscriptStatusesAndOutcome)
{
    // The transcript below spells out the PORT bytes for 12345, so this fixed port is needed, and
    // the test skips when it is in use.
    if (!portIsFree(12345))
        GTEST_SKIP() << "port 12345 is taken on this machine just now";
    make(10000, 12345);  // a new client with the default first data port
    EXPECT_EQ(client->dataPort(), 12345);
    run();
    EXPECT_EQ(server.commands,
              QStringList({"USER admin", "PASS secret", "CWD /mnt/tmp", "TYPE I",
                           "PORT 127,0,0,1,48,57", "STOR upgrade.rom", "QUIT"}));
    // The statuses end with Idle only after "The file has been saved.", which follows the QUIT
    // status.
    EXPECT_EQ(rec->statuses,
              QStringList({"Connecting", "Connected", "Sending your name...",
                           "Sending your password...", "Changing directory to /mnt/tmp",
                           "Changing type to binary.", "Setting data port to 12345",
                           "Sending file: upgrade.rom", "Quitting...",
                           "The file has been saved.", "Idle"}));
    EXPECT_EQ(rec->events.first(), "starting");
    EXPECT_EQ(rec->events.last(), "done");
    EXPECT_TRUE(rec->errors.isEmpty());
    EXPECT_EQ(rec->dones, 1);
    // These are captured when done is emitted, so the finished and success flags must already be
    // set by then.
    EXPECT_TRUE(rec->finishedAtDone);
    EXPECT_TRUE(rec->successAtDone);
    EXPECT_TRUE(client->isSuccess());
    EXPECT_FALSE(client->isRunning());
    ASSERT_EQ(server.storedFiles.size(), 1);
    EXPECT_EQ(server.storedFiles[0], readAllOf(file));
    EXPECT_EQ(server.storedNames, QStringList({"upgrade.rom"}));
    EXPECT_EQ(client->stage(), "QUIT");
}

TEST_F(Sequence, EmptyDirectoryGoesStraightToTypeI)
{
    client->setDirectory(QString());
    run();
    // The data port comes from portForThisTest(), so the expected PORT line is built from the
    // client after the run.
    const int p = client->dataPort();
    EXPECT_EQ(server.commands, QStringList({"USER admin", "PASS secret", "TYPE I", port(p),
                                            "STOR upgrade.rom", "QUIT"}));
    EXPECT_TRUE(client->isSuccess());
}

TEST_F(Sequence, LocalhostAnnouncesLoopbackAddress)
{
    client->setAddress("localhost");
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    // Without a folder, the fifth command is PORT; value() gives an empty string if fewer commands
    // came, so the check fails instead of crashing.
    EXPECT_TRUE(server.commands.value(4).startsWith("PORT 127,0,0,1,"));
}

// ---- reply codes per stage ------------------------------------------------------

struct StageCase {
    const char* name;     // the case's name in the test's name
    const char* verb;     // the command whose reply is replaced ("" for the greeting)
    const char* reply;    // what the server answers instead
    const char* lastCmd;  // the last command the client sent
    const char* message;  // the error text
};

// Lets googletest print a parameter by its case name in failure messages.
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class ReplyCodes : public Sequence, public ::testing::WithParamInterface<StageCase> {};

TEST_P(ReplyCodes, UnexpectedCodeEndsTheRunWithErrorBeforeDone)
{
    const StageCase c = GetParam();
    // An empty verb stands for the greeting, which is replaced instead of a command's reply.
    if (QByteArray(c.verb).isEmpty())
        server.greeting = c.reply;
    else
        server.replies[c.verb] = c.reply;
    // MKD is only sent for a folder entry, so the list is replaced by the temporary directory
    // itself.
    if (QByteArray(c.verb) == "MKD") {
        client->ClearFiles();
        client->appendFile(dir.path());  // a folder entry
    }
    // The server never connects to the data port, so no data goes out and the run's end depends
    // only on the scripted STOR reply.
    if (QByteArray(c.verb) == "STOR")
        server.connectMode = ScriptedServer::Connect::Never;
    run();
    const QStringList sent = server.commands;
    EXPECT_FALSE(sent.contains("QUIT"));
    // The verb of the last command sent; with nothing sent it is empty, which matches the "" of
    // the greeting cases.
    EXPECT_EQ(sent.isEmpty() ? QString() : sent.last().section(' ', 0, 0), QString(c.lastCmd));
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_EQ(rec->errors[0], QString(c.message));
    // The owner learns of the failure before the end of the run.
    const qsizetype e = rec->events.indexOf("error:" + QString(c.message));
    // The error must be the second-last event, after the Idle status and before done.
    EXPECT_EQ(e, rec->events.size() - 2);
    EXPECT_EQ(rec->events.last(), "done");
    EXPECT_EQ(rec->events[e - 1], "status:Idle");
    EXPECT_TRUE(rec->finishedAtDone);
    EXPECT_FALSE(rec->successAtDone);
    EXPECT_EQ(rec->errorTextAtDone, QString(c.message));
    EXPECT_EQ(rec->dones, 1);
}

// Each case's name becomes the test name's suffix. An error is "Error: " followed by the reply
// line without its LF, so the CR stays. A 120 greeting, a 230 to USER and codes that are not three
// digits followed by a space all end the run.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyCodes,
    ::testing::Values(
        StageCase{"GreetingRefused", "", "421 Too many users\r\n", "",
                  "Error: 421 Too many users\r"},
        StageCase{"GreetingDelayed", "", "120 Ready in 5 minutes\r\n", "",
                  "Error: 120 Ready in 5 minutes\r"},
        StageCase{"UserAcceptedWithoutPassword", "USER", "230 No password needed\r\n", "USER",
                  "Error: 230 No password needed\r"},
        StageCase{"UserRefused", "USER", "530 Not allowed\r\n", "USER",
                  "Error: 530 Not allowed\r"},
        StageCase{"UserAnsweredWithoutCode", "USER", "hello there\r\n", "USER",
                  "Error: hello there\r"},
        StageCase{"PassRefused", "PASS", "530 Login incorrect.\r\n", "PASS",
                  "Error: 530 Login incorrect.\r"},
        StageCase{"PassWantsAccount", "PASS", "332 Need account\r\n", "PASS",
                  "Error: 332 Need account\r"},
        StageCase{"PassAnsweredWithEmptyLine", "PASS", "\r\n", "PASS", "Error: \r"},
        // The rest of the reception is quoted with the first and the last
        // line of a multi-line reply in it: its inner lines are not kept.
        StageCase{"PassRefusedBeforeAMultiLineReply", "PASS",
                  "530 No\r\n221-Closing\r\n an inner line\r\n221 Bye\r\n", "PASS",
                  "Error: 530 No\r221-Closing\r\n221 Bye\r\n"},
        StageCase{"CwdRefused", "CWD", "550 No such directory.\r\n", "CWD",
                  "Error: 550 No such directory.\r"},
        StageCase{"TypeRefused", "TYPE", "504 Type not implemented\r\n", "TYPE",
                  "Error: 504 Type not implemented\r"},
        StageCase{"PortSyntaxError", "PORT", "501 Syntax error\r\n", "PORT",
                  "Error: 501 Syntax error\r"},
        StageCase{"PortCannotOpenDataConnection", "PORT", "425 Can't open data connection\r\n",
                  "PORT", "Error: 425 Can't open data connection\r"},
        StageCase{"StorRefused", "STOR", "553 Not allowed\r\n", "STOR",
                  "Error: 553 Not allowed\r"},
        StageCase{"StorFailsAfterOpening", "STOR", "150 Opening\r\n451 Local error\r\n", "STOR",
                  "Error: 451 Local error\r"},
        StageCase{"MkdRefused", "MKD", "550 Folder exists\r\n", "MKD",
                  "Error: 550 Folder exists\r"},
        // A reply code is exactly three digits.
        StageCase{"FourDigitGreetingCode", "", "0220 Ready\r\n", "", "Error: 0220 Ready\r"},
        StageCase{"UserCodeWithoutSpace", "USER", "331Password required\r\n", "USER",
                  "Error: 331Password required\r"},
        StageCase{"FourDigitPassCode", "PASS", "2300 Logged in\r\n", "PASS",
                  "Error: 2300 Logged in\r"},
        StageCase{"TwoDigitPassCode", "PASS", "23 Logged in\r\n", "PASS",
                  "Error: 23 Logged in\r"},
        StageCase{"NineDigitTypeCode", "TYPE", "000000200 Type set to I\r\n", "TYPE",
                  "Error: 000000200 Type set to I\r"}),
    [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

TEST_F(Sequence, ErrorTextCarriesTheRestOfTheBufferAndLaterLinesAreIgnored)
{
    // A 500 to PASS and, in the same reception, another line: the error holds
    // both; the second line is not acted on, nothing else is sent.
    server.replies["PASS"] = "500 Bad\r\n230 Logged in anyway\r\n";
    // Only USER and PASS reach the server once the control connection is closed, so the later 230
    // line is never acted on.
    run();
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_EQ(rec->errors[0], "Error: 500 Bad\r230 Logged in anyway\r\n");
    ASSERT_TRUE(server.waitControlClosed());
    EXPECT_EQ(server.commands, QStringList({"USER admin", "PASS secret"}));
    EXPECT_EQ(rec->dones, 1);
}

TEST_F(Sequence, StorAcceptsTwoFiftyAsCompletion)
{
    // The final reply after the data, normally scripted by the server, is replaced by 250, which
    // must also count as success.
    server.storFinal = "250 Requested file action okay, completed\r\n";
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
}

TEST_F(Sequence, CompletionBeforeTheFileHasGoneOutIsAnError)
{
    // A 226 with no data connection at all: the file did not go out.
    server.connectMode = ScriptedServer::Connect::Never;
    server.replies["STOR"] = "150 Opening\r\n226 Transfer complete\r\n";
    run();
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_EQ(rec->errors[0], "Error: 226 Transfer complete\r");
    EXPECT_FALSE(client->isSuccess());
}

// ---- multi-line replies --------------------------------------------------------

TEST_F(Sequence, MultiLineGreetingIsAnsweredOnceAtItsLastLine)
{
    // The continuation lines do not trigger USER; only the closing "220 " line does, so USER is
    // sent exactly once.
    server.greeting = "220-Welcome\r\n to the scripted server\r\n220 Ready\r\n";
    run();
    EXPECT_EQ(server.commands.count("USER admin"), 1);
    EXPECT_TRUE(client->isSuccess());
}

TEST_F(Sequence, MultiLineReplyWithUnprefixedInnerLinesFollowsRfc959)
{
    // In a multi-line reply, inner lines without a prefix, inner lines with the code and a hyphen,
    // and even a line starting with another code and a space do not end it; only the opening code
    // followed by a space does.
    server.greeting = "220-Welcome\r\nThis inner line has no prefix\r\n220-Another\r\n"
                      "221 looks like a code but is inside\r\n220 Ready\r\n";
    server.replies["PASS"] = "230-Welcome, admin\r\n230-Quota: none\r\n230 Logged in\r\n";
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_EQ(server.commands.count("CWD /mnt/tmp"), 1);
}

TEST_F(Sequence, MultiLineRefusalReportsItsLastLine)
{
    // The refusal is reported with the closing line of the reply, not its first line.
    server.replies["PASS"] = "530-Login incorrect.\r\n530 Go away.\r\n";
    run();
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_EQ(rec->errors[0], "Error: 530 Go away.\r");
}

TEST_F(Sequence, EachLineOfAMultiLineReplyRestartsTheTimeOut)
{
    make(2000, portForThisTest());
    // Five lines 600 ms apart: 2.4 s in all, longer than the 2 s period, and
    // each line well within it.
    server.greetingPieces = {"220-a\r\n", " b\r\n", " c\r\n", " d\r\n", "220 ok\r\n"};
    server.greetingGapMs = 600;
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
}

// ---- receptions ----------------------------------------------------------------

TEST_F(Sequence, ReplyLineSplitAcrossReceptionsIsHandledOnce)
{
    // The greeting is split inside the code, inside the text and between CR and LF, 40 ms apart.
    server.greetingPieces = {"22", "0 Rea", "dy\r", "\n"};
    server.greetingGapMs = 40;
    // An empty scripted reply makes the server send nothing by itself; onCommand then answers PASS
    // one character at a time, 15 ms apart.
    server.replies["PASS"] = QByteArray();  // answered in pieces below
    server.onCommand = [this](const QString& verb, const QString&) {
        if (verb == "PASS")
            server.sendPieces({"2", "3", "0", " ", "O", "K", "\r", "\n"}, 15);
    };
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    // Each split reply is handled once: USER follows the greeting once, and CWD follows the reply
    // to PASS once.
    EXPECT_EQ(server.commands.count("USER admin"), 1);
    EXPECT_EQ(server.commands.count("CWD /mnt/tmp"), 1);
}

TEST_F(Sequence, SeveralLinesInOneReceptionAreHandledInOrder)
{
    // The answers to PASS and (ahead of time) to CWD come in one reception:
    // the first line sends CWD, the second is then handled in the CWD stage.
    server.replies["PASS"] = "230 Logged in\r\n250 Directory changed\r\n";
    // The CWD reply already arrived with the PASS reply, so the server sends nothing more when CWD
    // comes.
    server.replies["CWD"] = QByteArray();
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_EQ(server.commands.mid(0, 4),
              QStringList({"USER admin", "PASS secret", "CWD /mnt/tmp", "TYPE I"}));
}

// ---- folders and several entries --------------------------------------------------

TEST_F(Sequence, FoldersAreCreatedWithMkdAndFilesUseOnePortMoreEach)
{
    // With a folder first, the first file already takes p + 1, and the second folder takes no
    // port, so b takes p + 2; these are the two ports checked.
    const int p = 15000;
    if (!portIsFree(p + 1) || !portIsFree(p + 2))
        GTEST_SKIP() << "data ports taken on this machine just now";
    make(10000, p);
    ASSERT_TRUE(QDir(dir.path()).mkdir("fw"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("logs"));
    const QString a = makeFile(dir, "a.bin", 70000, 2);
    const QString b = makeFile(dir, "b.bin", 5, 3);
    // The trailing slash on "logs" is dropped: the server sees "MKD logs".
    client->setFiles({dir.filePath("fw"), a, dir.filePath("logs") + "/", b});
    run();
    EXPECT_EQ(server.commands,
              QStringList({"USER admin", "PASS secret", "CWD /mnt/tmp", "TYPE I", "MKD fw",
                           port(p + 1), "STOR a.bin", "MKD logs", port(p + 2), "STOR b.bin",
                           "QUIT"}));
    EXPECT_TRUE(rec->statuses.contains("Creating directory: fw"));
    EXPECT_TRUE(rec->statuses.contains("Creating directory: logs"));
    ASSERT_EQ(server.storedFiles.size(), 2);
    EXPECT_EQ(server.storedFiles[0], readAllOf(a));
    EXPECT_EQ(server.storedFiles[1], readAllOf(b));
    EXPECT_TRUE(client->isSuccess());
}

TEST_F(Sequence, ThreeFilesUseThreeSuccessivePorts)
{
    const int p = 15100;
    if (!portIsFree(p) || !portIsFree(p + 1) || !portIsFree(p + 2))
        GTEST_SKIP() << "data ports taken on this machine just now";
    make(10000, p);
    const QString a = makeFile(dir, "one.bin", 10, 4);
    const QString b = makeFile(dir, "two.bin", 20, 5);
    const QString c = makeFile(dir, "three.bin", 30, 6);
    client->setFiles({a, b, c});
    run();
    EXPECT_EQ(server.announcedPorts, QList<int>({p, p + 1, p + 2}));
    EXPECT_EQ(server.commands.filter("PORT "),
              QStringList({port(p), port(p + 1), port(p + 2)}));
    EXPECT_EQ(server.storedNames, QStringList({"one.bin", "two.bin", "three.bin"}));
    // Each small file fits in one block, so each gives a single report of 100.
    EXPECT_EQ(rec->progress, QList<int>({100, 100, 100}));
    // After the run, the data port stays at the last one used.
    EXPECT_EQ(client->dataPort(), p + 2);
}

TEST_F(Sequence, FolderFirstWithoutDirectoryStillSetsTypeFirst)
{
    client->setDirectory(QString());
    ASSERT_TRUE(QDir(dir.path()).mkdir("fw"));
    client->setFiles({dir.filePath("fw"), file});
    run();
    EXPECT_EQ(server.commands.mid(0, 5),
              QStringList({"USER admin", "PASS secret", "TYPE I", "MKD fw",
                           port(client->dataPort())}));
    EXPECT_TRUE(client->isSuccess());
}

TEST_F(Sequence, RefusedFolderChangeEndsTheRunEvenBeforeAFolder)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("fw"));
    client->setFiles({dir.filePath("fw")});
    // With only a folder entry, the refused CWD is the last command sent, and no MKD follows.
    server.replies["CWD"] = "550 No such directory\r\n";
    run();
    EXPECT_EQ(server.commands.last(), "CWD /mnt/tmp");
    EXPECT_EQ(rec->errors, QStringList({"Error: 550 No such directory\r"}));
}

// ---- unsafe settings and the password -------------------------------------------------

TEST_F(Sequence, LineBreaksAndNulInSettingsAreRefusedBeforeConnecting)
{
    // A NUL in the middle of the user name must be refused like CR and LF.
    const QString nul = QString("ad") + QChar(0) + "min";
    struct Case {
        std::function<void()> set;
        QString message;
    };
    // A local file whose name holds CR LF followed by a command; makeFile must have produced a
    // path for it.
    const QString evil = makeFile(dir, "evil\r\nDELE x", 10);
    ASSERT_FALSE(evil.isEmpty());
    const QList<Case> cases = {
        {[&] { client->setUsername("admin\r\nDELE upgrade.rom"); },
         "Error: The user name holds a CR, LF or NUL character"},
        {[&] { client->setUsername(nul); }, "Error: The user name holds a CR, LF or NUL character"},
        {[&] { client->setPassword("pw\nSITE EXEC x"); },
         "Error: The password holds a CR, LF or NUL character"},
        {[&] { client->setDirectory("/mnt/tmp\rRMD /"); },
         "Error: The folder name holds a CR, LF or NUL character"},
        {[&] { client->setFiles({evil}); },
         "Error: A file or folder name holds a CR, LF or NUL character"},
    };
    // Each case gets a fresh client, so an earlier bad setting cannot leak into the next; every
    // refusal must end the run with done and without a single connect attempt.
    for (const Case& c : cases) {
        make(10000, portForThisTest());
        c.set();
        run();
        EXPECT_EQ(rec->errors, QStringList({c.message}));
        EXPECT_EQ(rec->events.last(), "done");
        EXPECT_FALSE(rec->allText().contains("SITE EXEC"));
        EXPECT_EQ(connectAttempts, 0) << c.message.toStdString();
    }
}

// A setting changed in the middle of a run is checked when its command is
// written: the smuggled command never reaches the server.
TEST_F(Sequence, LineBreakSetDuringARunIsNeverWritten)
{
    // The password is changed only after USER has reached the server, so the check has to happen
    // when PASS is written, not at Start.
    server.onCommand = [&](const QString& verb, const QString&) {
        if (verb == "USER")
            client->setPassword("pw\r\nDELE upgrade.rom");
    };
    run();
    EXPECT_EQ(rec->errors, QStringList({"Error: A command holds a CR, LF or NUL character"}));
    ASSERT_TRUE(server.waitControlClosed());
    // PASS is never written, so the server sees USER alone.
    EXPECT_EQ(server.commands, QStringList({"USER admin"}));
}

TEST_F(Sequence, PasswordNeverAppearsInStatusOrErrorTexts)
{
    const QString pw = "S3cr3t-Pw!";
    client->setPassword(pw);
    run();
    EXPECT_TRUE(client->isSuccess());
    EXPECT_TRUE(server.commands.contains("PASS " + pw));
    EXPECT_FALSE(rec->allText().contains(pw));

    // A second client, with the same password refused by 530, checks the error path as well.
    make(10000, portForThisTest());
    client->setPassword(pw);
    server.replies["PASS"] = "530 Login incorrect.\r\n";
    run();
    EXPECT_EQ(rec->errors.size(), 1);
    EXPECT_FALSE(rec->allText().contains(pw));
    EXPECT_FALSE(client->errorText().contains(pw));
}

// A server may quote the password back; the error text that quotes the
// reply shows "****" in its place, and no part of it where the quote is cut.
TEST_F(Sequence, PasswordEchoedByTheServerIsMaskedInTheErrorText)
{
    const QByteArray pw = "S3cr3t-Pw!";
    // "530 " plus MaxShown - 7 x's puts the password at MaxShown - 3, so only its first three
    // characters fall within the length quoted.
    const QByteArray longLine = "530 " + QByteArray(FTPUploadSocket::MaxShown - 4 - 3, 'x') + pw;
    // Before masking, the second password starts at 4 + 10 + 1 + MaxShown - 14 = MaxShown + 1;
    // after the first becomes "****" it starts at MaxShown - 5, and its four stars end within the
    // quote.
    const QByteArray echoedTwice =
        "530 " + pw + " " + QByteArray(FTPUploadSocket::MaxShown - 14, 'x') + pw;
    const struct {
        const char* what;
        QByteArray reply;
        QString error;
    } cases[] = {
        {"in the reply line", "530 Bad password " + pw + " for admin\r\n",
         "Error: 530 Bad password **** for admin\r"},
        {"twice, in the rest of the reception", "530 No\r\n500 'PASS " + pw + "': " + pw + "\r\n",
         "Error: 530 No\r500 'PASS ****': ****\r\n"},
        {"across the end of the quote", longLine + "\r\n",
         "Error: " + QString::fromLatin1(longLine.left(FTPUploadSocket::MaxShown - 3)) + "***\r"},
        // Masking the first occurrence shortens the text, which brings the
        // second, first found just beyond the length quoted, into the quote.
        {"twice, the second just beyond the length quoted", echoedTwice + "\r\n",
         "Error: 530 **** " + QString(FTPUploadSocket::MaxShown - 14, 'x') + "****\r"},
    };
    for (const auto& c : cases) {
        make(10000, portForThisTest());
        client->setPassword(QString::fromUtf8(pw));
        server.replies["PASS"] = c.reply;
        run();
        EXPECT_EQ(rec->errors, QStringList({c.error})) << c.what;
        EXPECT_EQ(client->errorText(), c.error) << c.what;
        // Not even the first three characters of the password may appear, so a cut quote cannot
        // leak a prefix.
        EXPECT_FALSE(rec->allText().contains(pw.left(3))) << c.what;
    }
}

// ---- start, stop and the end of a run -------------------------------------------------

TEST_F(Sequence, EmptyListFailsAtOnceWithoutConnecting)
{
    // A 100 ms time-out: if the timer were left running, a time-out could fire after done.
    make(100, portForThisTest());
    client->ClearFiles();
    EXPECT_TRUE(client->files().isEmpty());
    run();
    EXPECT_EQ(rec->events, QStringList({"starting", "status:Idle",
                                        "error:Error: No files specified", "done"}));
    // Nothing more can come: the time-out is off and nothing was connected.
    EXPECT_FALSE(client->findChild<ftp::FTPTimeoutTimer*>()->isActive());
    EXPECT_EQ(connectAttempts, 0);
}

TEST_F(Sequence, ClearFilesEmptiesTheList)
{
    // Clearing an already empty list keeps it empty.
    client->setFiles({"a", "b", "c"});
    client->ClearFiles();
    EXPECT_TRUE(client->files().isEmpty());
    client->ClearFiles();
    EXPECT_TRUE(client->files().isEmpty());
}

TEST_F(Sequence, StopEndsTheRunWithoutErrorAndAgainWhenIdle)
{
    // With PASS unanswered, the run waits at the PASS stage until it is stopped.
    server.replies["PASS"] = QByteArray();  // silent
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(waitUntil([&] { return client->stage() == "PASS"; }, 5000));
    client->Stop();
    // Stop reports "User cancelled", then Idle, then done, with no error.
    EXPECT_EQ(rec->events.mid(rec->events.size() - 3),
              QStringList({"status:User cancelled", "status:Idle", "done"}));
    EXPECT_TRUE(rec->errors.isEmpty());
    EXPECT_TRUE(client->isFinished());
    EXPECT_FALSE(client->isSuccess());
    EXPECT_TRUE(client->errorText().isEmpty());
    // Stop when idle emits done again but reports no error.
    client->Stop();
    EXPECT_EQ(rec->dones, 2);
    EXPECT_TRUE(rec->errors.isEmpty());
}

TEST_F(Sequence, StopAfterASuccessfulRunKeepsTheSuccess)
{
    run();
    ASSERT_TRUE(client->isSuccess());
    // Stopping after success emits a second done but keeps isSuccess true.
    client->Stop();
    EXPECT_EQ(rec->dones, 2);
    EXPECT_TRUE(client->isSuccess());
    EXPECT_TRUE(rec->errors.isEmpty());
}

TEST_F(Sequence, StartDuringARunIsRefused)
{
    // USER goes unanswered, so the run is still going when the second Start is refused; Stop then
    // ends it.
    server.replies["USER"] = QByteArray();
    ASSERT_TRUE(client->Start());
    EXPECT_FALSE(client->Start());
    client->Stop();
    EXPECT_EQ(rec->events.count("starting"), 1);
}

TEST_F(Sequence, EverySecondRunIsCleanAndUsesTheSameClient)
{
    run();
    ASSERT_TRUE(client->isSuccess());
    const int usedPort = client->dataPort();
    const qsizetype before = server.commands.size();
    ASSERT_TRUE(client->Start());
    // Waits for the second done of the same recorder.
    ASSERT_TRUE(rec->waitDone(10000, 2));
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_EQ(server.commands.mid(before).first(), "USER admin");
    EXPECT_EQ(server.storedFiles.size(), 2);
    EXPECT_EQ(client->dataPort(), usedPort);  // DataPort is never set back
}

TEST_F(Sequence, OwnerMayStartTheNextRunFromDone)
{
    int runs = 0;
    // The handler runs inside done; a Start from there must be accepted, and the second run must
    // store a second file.
    QObject::connect(client.get(), &FTPUploadSocket::done, client.get(), [&] {
        if (++runs == 1) {
            EXPECT_TRUE(client->Start());
        }
    });
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(waitUntil([&] { return runs >= 2; }, 10000));
    EXPECT_EQ(server.storedFiles.size(), 2);
    EXPECT_TRUE(client->isSuccess());
}

TEST_F(Sequence, OwnerMayStopFromAStatusHandler)
{
    QObject::connect(client.get(), &FTPUploadSocket::statusChange, client.get(),
                     [&](const QString& s) {
                         if (s == "Changing type to binary.")
                             client->Stop();
                     });
    run();
    ASSERT_TRUE(server.waitControlClosed());
    EXPECT_FALSE(server.commands.contains("TYPE I"));
    EXPECT_TRUE(rec->errors.isEmpty());
    EXPECT_EQ(rec->dones, 1);
}

TEST_F(Sequence, DestroyingTheClientDuringARunIsQuiet)
{
    server.replies["PASS"] = QByteArray();
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(waitUntil([&] { return client->stage() == "PASS"; }, 5000));
    // The recorder holds a reference to the client, so it is dropped first; destroying the client
    // mid-run must close the control connection.
    rec.reset();
    client.reset();
    EXPECT_TRUE(server.waitControlClosed());
}
