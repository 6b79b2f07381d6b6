// The active-mode data connection against a scripted server:
// file sizes and their progress values, the two moments a server may connect
// and its two preliminary replies, the data port search, foreign and second
// connections, and the failures of the file and of the connection.
#include "ftp_test_support.h"

#include <QTemporaryDir>

using namespace ftptest;
using ftp::FTPUploadSocket;

namespace {

// Fixture that gives each test a temporary folder and a client with a 10 s timeout and a data port
// taken from the test's name, so that test processes running side by side do not compete for data
// ports.
struct DataConnection : ClientTest {

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        make(10000, portForThisTest());
    }
    // Lets a test rebuild the client with its own timeout and data port; makeClient also replaces
    // the recorder and resets the count of connection attempts.
    void make(int timeoutMs, int dataPort)
    {
        makeClient(timeoutMs, dataPort);
    }
    void run(int ms = 20000)
    {
        // run starts the client and waits for done; on a timeout the whole event trail is printed,
        // so that a hang shows how far the run got.
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(rec->waitDone(ms)) << rec->events.join("\n").toStdString();
    }
};

// The percentages of a file of `size` bytes: one per 65,536-byte chunk,
// truncated; 100 once for an empty file.
QList<int> expectedProgress(qint64 size)
{
    // An empty file never enters the loop below, yet the client reports 100 once, so that case is
    // returned directly.
    if (size == 0)
        return {100};
    QList<int> out;
    for (qint64 sent = 0; sent < size;) {
        sent = qMin<qint64>(sent + 65536, size);
        // Truncation by int: for 65537 bytes the first chunk gives 6553600/65537 = 99.998, which
        // becomes 99, and the rest gives 100.
        out << int(double(sent) * 100.0 / double(size));
    }
    return out;
}

}  // namespace

// Sizes sit around the 65,536-byte chunk boundary, where an off-by-one in the chunking would show
// up.
struct SizeCase {
    const char* name;  // the case's name in the test's name
    qint64 size;       // bytes of the file
};

// gtest uses this to print the parameter in failure messages instead of raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name << " (" << c.size << " bytes)"; }

class Sizes : public DataConnection, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Sizes, FileArrivesByteExactWithOneProgressPerChunk)
{
    const qint64 size = GetParam().size;
    // The seed is derived from the size, so each case sends different content.
    const QString f = makeFile(dir, "upgrade.rom", size, quint32(size + 11));
    client->appendFile(f);
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_TRUE(rec->errors.isEmpty());
    ASSERT_EQ(server.storedFiles.size(), 1);
    EXPECT_EQ(server.storedFiles[0].size(), size);
    EXPECT_TRUE(server.storedFiles[0] == readAllOf(f));
    EXPECT_EQ(rec->progress, expectedProgress(size));
    EXPECT_EQ(rec->progress.last(), 100);
    // Progress comes between "Sending file" and the 226's next step.
    const qsizetype sending = rec->events.indexOf("status:Sending file: upgrade.rom");
    const qsizetype quitting = rec->events.indexOf("status:Quitting...");
    // The first progress value must come after the "Sending file" status, and the last 100 must
    // come before "Quitting...".
    EXPECT_LT(sending, rec->events.indexOf("progress:" + QString::number(rec->progress[0])));
    EXPECT_GT(quitting, rec->events.lastIndexOf("progress:100"));
}

// The name generator makes each case's name part of the test name, for example
// Table/Sizes.FileArrivesByteExactWithOneProgressPerChunk/Empty.
INSTANTIATE_TEST_SUITE_P(
    Table, Sizes,
    ::testing::Values(SizeCase{"Empty", 0}, SizeCase{"ShorterThanAChunk", 100},
                      SizeCase{"OneWholeChunk", 65536}, SizeCase{"OneChunkAndOneByte", 65537},
                      SizeCase{"TwoWholeChunks", 131072},
                      SizeCase{"FiveMebibytesAndThreeBytes", 5 * 1024 * 1024 + 3}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(Progress, KnownValues)
{
    // Checks the helper itself against hand-worked values: 131072 bytes gives 50 after the first
    // chunk and 100 after the second.
    EXPECT_EQ(expectedProgress(65537), QList<int>({99, 100}));
    EXPECT_EQ(expectedProgress(131072), QList<int>({50, 100}));
    EXPECT_EQ(expectedProgress(100), QList<int>({100}));
}

TEST_F(DataConnection, ServerThatConnectsAtPortAndAnswers125Works)
{
    // In this mode the server connects as soon as it reads PORT and replies 200 only once that
    // connection is up, so STOR finds the data connection already open and gets 125.
    server.connectMode = ScriptedServer::Connect::AtPort;
    server.storPreliminary = "125 Data connection already open. Transfer starting.\r\n";
    const QString f = makeFile(dir, "upgrade.rom", 300000);
    client->appendFile(f);
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    ASSERT_EQ(server.storedFiles.size(), 1);
    EXPECT_TRUE(server.storedFiles[0] == readAllOf(f));
}

TEST_F(DataConnection, ServerThatConnectsAtStorAndAnswers150AfterTheConnectionWorks)
{
    // The server connects only after STOR and sends 150 once connected; exactly one data
    // connection must be made.
    server.connectMode = ScriptedServer::Connect::AtStor;  // 150 once connected
    const QString f = makeFile(dir, "upgrade.rom", 300000);
    client->appendFile(f);
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_EQ(server.dataConnections, 1);
}

TEST_F(DataConnection, TwoFilesEachCountTheirOwnProgress)
{
    const QString a = makeFile(dir, "a.rom", 131072, 1);
    const QString b = makeFile(dir, "b.rom", 65537, 2);
    client->setFiles({a, b});
    run();
    EXPECT_TRUE(client->isSuccess());
    // Progress starts over for each file: 50, 100 for a's 131072 bytes, then 99, 100 for b's 65537
    // bytes.
    EXPECT_EQ(rec->progress, QList<int>({50, 100, 99, 100}));
    ASSERT_EQ(server.storedFiles.size(), 2);
    EXPECT_TRUE(server.storedFiles[0] == readAllOf(a));
    EXPECT_TRUE(server.storedFiles[1] == readAllOf(b));
    EXPECT_EQ(server.announcedPorts.size(), 2);
    // The second file's PORT announces the port one above the first.
    EXPECT_EQ(server.announcedPorts[1], server.announcedPorts[0] + 1);
}

TEST_F(DataConnection, TakenDataPortMovesToTheNextFreeOneAndAnnouncesIt)
{
    const int p = 15200;
    QTcpServer squatter;
    // The test needs port p held by the squatter and p+1 free; if either fails, the expected
    // announced port would differ, so the test is skipped.
    if (!squatter.listen(QHostAddress::LocalHost, quint16(p)) || !portIsFree(p + 1))
        GTEST_SKIP() << "data ports taken on this machine just now";
    make(10000, p);
    client->appendFile(makeFile(dir, "upgrade.rom", 1000));
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_EQ(server.announcedPorts, QList<int>({p + 1}));
    // PORT carries the port as high and low bytes: 15201 is 59*256+97, so the command ends in
    // 59,97.
    EXPECT_TRUE(server.commands.contains(QString("PORT 127,0,0,1,%1,%2").arg((p + 1) / 256).arg((p + 1) % 256)));
    EXPECT_TRUE(rec->statuses.contains("Setting data port to " + QString::number(p + 1)));
    EXPECT_EQ(client->dataPort(), p + 1);
}

TEST_F(DataConnection, ForeignDataConnectionIsRejectedAndTheServersOwnIsTaken)
{
    // Before the server answers PORT, a socket from 127.0.0.2 (the control
    // connection's peer is 127.0.0.1) connects to the announced data port.
    QTcpSocket foreign;
    QByteArray foreignGot;
    bool foreignClosed = false;
    // Both disconnected and errorOccurred may arrive for one close; the flag makes sure the
    // held-back PORT reply is sent only once.
    const auto closed = [&] {
        if (foreignClosed)
            return;
        foreignClosed = true;
        server.send("200 PORT command successful\r\n");
    };
    QHostAddress foreignFrom;
    QObject::connect(&foreign, &QTcpSocket::connected, [&] { foreignFrom = foreign.localAddress(); });
    QObject::connect(&foreign, &QTcpSocket::readyRead, [&] { foreignGot += foreign.readAll(); });
    QObject::connect(&foreign, &QTcpSocket::disconnected, closed);
    QObject::connect(&foreign, &QTcpSocket::errorOccurred, closed);
    // An empty override keeps the server silent on PORT, so the client sees the foreign socket
    // before it gets any reply.
    server.replies["PORT"] = QByteArray();  // answered once the foreign socket is closed
    server.onCommand = [&](const QString& verb, const QString& arg) {
        if (verb != "PORT")
            return;
        const QStringList f = arg.split(',');
        ASSERT_EQ(f.size(), 6);
        ASSERT_TRUE(foreign.bind(QHostAddress("127.0.0.2"), 0));
        foreign.connectToHost(QHostAddress::LocalHost, quint16(f[4].toInt() * 256 + f[5].toInt()));
    };
    const QString f = makeFile(dir, "upgrade.rom", 200000);
    client->appendFile(f);
    run();
    EXPECT_TRUE(foreignClosed);
    // Not one byte of the file may reach the foreign socket.
    EXPECT_TRUE(foreignGot.isEmpty());
    EXPECT_EQ(foreignFrom, QHostAddress("127.0.0.2"));
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    ASSERT_EQ(server.storedFiles.size(), 1);
    EXPECT_TRUE(server.storedFiles[0] == readAllOf(f));
}

TEST_F(DataConnection, SecondDataConnectionIsNotTaken)
{
    // While the server's own data connection is open, a second one from the
    // same address gets nothing.
    QTcpSocket second;
    QByteArray secondGot;
    bool secondEnded = false;
    QObject::connect(&second, &QTcpSocket::readyRead, [&] { secondGot += second.readAll(); });
    QObject::connect(&second, &QTcpSocket::disconnected, [&] { secondEnded = true; });
    QObject::connect(&second, &QTcpSocket::errorOccurred, [&] { secondEnded = true; });
    server.onDataConnected = [&](QTcpSocket* s) {
        // The peer port of the server's data socket is the client's listening data port, so the
        // second socket aims at the same listener during the transfer.
        second.connectToHost(QHostAddress::LocalHost, s->peerPort());
    };
    // 4 MiB keeps the transfer going while the second socket tries to connect.
    const QString f = makeFile(dir, "upgrade.rom", 4 * 1024 * 1024);
    client->appendFile(f);
    run();
    // The second socket must be closed or refused within 5 s.
    EXPECT_TRUE(waitUntil([&] { return secondEnded; }, 5000));
    EXPECT_TRUE(secondGot.isEmpty());
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    ASSERT_EQ(server.storedFiles.size(), 1);
    EXPECT_TRUE(server.storedFiles[0] == readAllOf(f));
}

TEST_F(DataConnection, MissingFileFailsWithCantOpen)
{
    client->appendFile(dir.filePath("missing.rom"));
    run();
    // The error names the file only, not its full path.
    EXPECT_EQ(rec->errors, QStringList({"Can't open file: missing.rom"}));
    EXPECT_FALSE(client->isSuccess());
}

TEST_F(DataConnection, ReadErrorOfTheLocalFileFailsTheRun)
{
    // Reading /proc/self/mem at offset 0 fails with EIO: a real read error.
    client->appendFile("/proc/self/mem");
    run();
    ASSERT_EQ(rec->errors.size(), 1) << rec->allText().toStdString();
    EXPECT_TRUE(rec->errors[0].startsWith("Error while reading the file: mem")) << rec->errors[0].toStdString();
    EXPECT_FALSE(client->isSuccess());
    // After a local read error the run ends without sending QUIT.
    EXPECT_FALSE(server.commands.contains("QUIT"));
}

TEST_F(DataConnection, FileThatShrinksWhileSentIsNotReportedDone)
{
    const QString f = makeFile(dir, "upgrade.rom", 1024 * 1024);
    client->appendFile(f);
    QObject::connect(client.get(), &FTPUploadSocket::progress, client.get(), [&](int) {
        // Runs at every progress signal; after the first chunk the file is cut to 100000 bytes, so
        // it ends well before the 1 MiB the client expects to send.
        QFile(f).resize(100000);
    });
    run();
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors[0].startsWith("Error while reading the file: upgrade.rom"));
    EXPECT_FALSE(client->isSuccess());
    EXPECT_FALSE(server.commands.contains("QUIT"));
}

TEST_F(DataConnection, ServerResettingTheDataConnectionFailsTheRun)
{
    // The server aborts the data connection after 65536 bytes; with a 64 MiB file the client is
    // still sending at that moment.
    server.resetDataAfter = 65536;
    client->appendFile(makeFile(dir, "upgrade.rom", 64 * 1024 * 1024));
    run();
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors[0].startsWith("Error while receiving the file: "))
        << rec->errors[0].toStdString();
    EXPECT_FALSE(client->isSuccess());
}

TEST_F(DataConnection, OwnerMayStopFromAProgressHandler)
{
    client->appendFile(makeFile(dir, "upgrade.rom", 2 * 1024 * 1024));
    QObject::connect(client.get(), &FTPUploadSocket::progress, client.get(), [&](int p) {
        // 2 MiB is 32 chunks, and after the 8th chunk the progress is 8*65536*100/2097152 = 25, so
        // Stop is called at the eighth progress value.
        if (p >= 25 && client->isRunning())
            client->Stop();
    });
    run();
    // Both connections closed: nothing more of the file can go out.
    ASSERT_TRUE(waitUntil([&] { return !server.control() && !server.data(); }, 10000));
    // A stop by the owner reports no error and no success, and done still comes exactly once.
    EXPECT_TRUE(rec->errors.isEmpty());
    EXPECT_EQ(rec->dones, 1);
    EXPECT_FALSE(client->isSuccess());
    EXPECT_LT(rec->progress.last(), 100);
    EXPECT_EQ(rec->progress.size(), 8);  // 8 of 32 chunks, then nothing
}
