// The upload client against a real FTP server: Debian's python3-pyftpdlib,
// started by each test on 127.0.0.1 (a free port) with a temporary root, and
// killed at the end of the test whatever happens. pyftpdlib connects to the
// data port as soon as it reads PORT and answers STOR with 125.
#include "ftp_test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace ftptest;
using ftp::FTPUploadSocket;

#ifndef FTP_SERVER_SCRIPT
#error "FTP_SERVER_SCRIPT must name tests/ftp/ftp_server.py"
#endif

namespace {

// SetUp asserts that this interpreter exists before any server is started, so a machine without it
// fails with the install hint instead of a process error.
const char* const python = "/usr/bin/python3";  // Debian's, which has pyftpdlib
// The same value reaches the server through its environment and the client through setPassword,
// and the upload test checks that it never shows up in the recorded texts.
const QString password = "pw-for-tests";

// One pyftpdlib process; killed by the destructor (and by the kernel when
// this process dies: the script asks for it), every wait bounded.
class ServerProcess {
public:
    // Starts the script and waits up to 10 s for the process to start, then up to 15 s for a first
    // line on standard output, which is read as the listening port; on any failure m_port stays 0,
    // and SetUp asserts against that.
    explicit ServerProcess(const QString& root)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FTP_TEST_PASSWORD", password);
        // Keeps Python from writing compiled bytecode files while the script runs.
        env.insert("PYTHONDONTWRITEBYTECODE", "1");
        m_proc.setProcessEnvironment(env);
        // Standard error is kept apart, so standard output carries only the port line and
        // diagnostics() can still return the server's messages.
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start(python, {FTP_SERVER_SCRIPT, "--root", root, "--user", "admin",
                              "--lifetime", "120"});
        if (!m_proc.waitForStarted(10000))
            return;
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        // The line may arrive in pieces, so output is gathered until a newline comes; each wait is
        // at most 200 ms, so the 15 s clock and an early exit of the process are noticed quickly.
        while (!out.contains('\n') && clock.elapsed() < 15000 &&
               m_proc.state() == QProcess::Running) {
            m_proc.waitForReadyRead(200);
            out += m_proc.readAllStandardOutput();
        }
        // A missing or non-numeric line makes toInt return 0.
        m_port = out.trimmed().toInt();
    }
    ~ServerProcess()
    {
        // The wait is bounded at 5 s, so a server that ignores the kill cannot hang the test
        // teardown.
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    int port() const { return m_port; }
    QString diagnostics() { return QString::fromUtf8(m_proc.readAllStandardError()); }

private:
    QProcess m_proc;
    int m_port = 0;
};

// root is declared before server, so the server's directory outlives the server process even
// without TearDown.
struct PyFtpdLib : ::testing::Test {
    QTemporaryDir root;   // the server's files
    QTemporaryDir local;  // the files to upload
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<FTPUploadSocket> client;
    std::unique_ptr<Recorder> rec;

    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(python)) << "needs Debian's python3 (scripts/install-deps.sh)";
        ASSERT_TRUE(root.isValid() && local.isValid());
        // The client is pointed at /mnt/tmp below, so that path must exist under the server's root
        // before the server starts.
        ASSERT_TRUE(QDir(root.path()).mkpath("mnt/tmp"));
        server = std::make_unique<ServerProcess>(root.path());
        ASSERT_GT(server->port(), 0) << "pyftpdlib did not start: "
                                     << server->diagnostics().toStdString();
        client = std::make_unique<FTPUploadSocket>(10000, portForThisTest());
        rec = std::make_unique<Recorder>(*client);
        client->setAddress("127.0.0.1");
        client->setPort(server->port());
        client->setUsername("admin");
        client->setPassword(password);
        client->setDirectory("/mnt/tmp");
    }
    void TearDown() override
    {
        // The recorder is built on a reference to the client, so it goes first, then the client,
        // then the server.
        rec.reset();
        client.reset();
        server.reset();  // kills the server
    }
    // Start must accept the run, and done must follow within 60 s; on a timeout everything
    // recorded is printed.
    void run()
    {
        ASSERT_TRUE(client->Start());
        ASSERT_TRUE(rec->waitDone(60000)) << rec->allText().toStdString();
    }
};

}  // namespace

TEST_F(PyFtpdLib, MultiMebibyteUploadIntoMntTmpIsByteExact)
{
    // 7 MiB plus 4321 bytes, 7344353 in all, so the last block is partial.
    const qint64 size = 7 * 1024 * 1024 + 4321;
    const QString f = makeFile(local, "upgrade.rom", size, 99);
    client->appendFile(f);
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_TRUE(rec->errors.isEmpty());
    const QString stored = root.filePath("mnt/tmp/upgrade.rom");
    ASSERT_TRUE(QFileInfo::exists(stored));
    EXPECT_EQ(QFileInfo(stored).size(), size);
    EXPECT_TRUE(readAllOf(stored) == readAllOf(f));
    // One progress report is expected per 65536-byte block, rounded up: 112 full blocks cover
    // 7340032 bytes, and the remaining 4321 make a 113th report.
    EXPECT_EQ(rec->progress.size(), int((size + 65535) / 65536));
    EXPECT_EQ(rec->progress.last(), 100);
    EXPECT_TRUE(rec->statuses.contains("The file has been saved."));
    EXPECT_FALSE(rec->allText().contains(password));
}

TEST_F(PyFtpdLib, FoldersAndSeveralFiles)
{
    ASSERT_TRUE(QDir(local.path()).mkdir("fw"));
    const QString a = makeFile(local, "a.bin", 0, 1);
    // a.bin is empty and b.bin is one byte past a single 65536-byte block, so both edge sizes are
    // sent next to a folder entry.
    const QString b = makeFile(local, "b.bin", 65537, 2);
    client->setFiles({a, local.filePath("fw"), b});
    run();
    EXPECT_TRUE(client->isSuccess()) << rec->allText().toStdString();
    EXPECT_TRUE(QFileInfo(root.filePath("mnt/tmp/fw")).isDir());
    EXPECT_EQ(QFileInfo(root.filePath("mnt/tmp/a.bin")).size(), 0);
    EXPECT_TRUE(readAllOf(root.filePath("mnt/tmp/b.bin")) == readAllOf(b));
}

TEST_F(PyFtpdLib, WrongPasswordIs530)
{
    // pyftpdlib refuses the login with 530; the wrong password must not be echoed in any recorded
    // text, and no file may appear on the server.
    client->setPassword("not-the-password");
    client->appendFile(makeFile(local, "upgrade.rom", 1000));
    run();
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors[0].startsWith("Error: 530")) << rec->errors[0].toStdString();
    EXPECT_FALSE(rec->allText().contains("not-the-password"));
    EXPECT_FALSE(client->isSuccess());
    EXPECT_FALSE(QFileInfo::exists(root.filePath("mnt/tmp/upgrade.rom")));
}

TEST_F(PyFtpdLib, MissingFolderIs550)
{
    // This folder does not exist under the server's root, so the folder change is answered with
    // 550.
    client->setDirectory("/mnt/missing");
    client->appendFile(makeFile(local, "upgrade.rom", 1000));
    run();
    ASSERT_EQ(rec->errors.size(), 1);
    EXPECT_TRUE(rec->errors[0].startsWith("Error: 550")) << rec->errors[0].toStdString();
    EXPECT_FALSE(client->isSuccess());
}
