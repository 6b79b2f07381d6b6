// The firmware upload driver against a real FTP server (pyftpdlib on
// loopback) and a refusing one, and its progress handler.
#include "workers_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace workers_test;

namespace {

// Starts the FTP helper script under python3 and reads its listening port from the first line it
// prints. The password travels in the environment, not on the command line. If the script exits or
// prints nothing within 20 s, port_ stays at toInt's 0, which each test rejects with ASSERT_GT.
class FtpServer {
public:
    FtpServer(const QString& root, const QString& password)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("FTP_TEST_PASSWORD", password);
        proc_.setProcessEnvironment(env);
        proc_.start("/usr/bin/python3", {FTP_SERVER_SCRIPT, "--root", root, "--user", "admin", "--lifetime", "120"});
        // Stops early when the process has ended, so a failed start does not wait out the whole 20
        // s.
        pump_until([&] { return proc_.canReadLine() || proc_.state() == QProcess::NotRunning; }, 20'000);
        port_ = proc_.readLine().trimmed().toInt();
    }
    ~FtpServer()
    {
        // The process is stopped first and then given up to 5 s to exit, so the server is gone
        // before the temporary root is removed.
        proc_.terminate();
        proc_.waitForFinished(5000);
    }
    int port() const { return port_; }

private:
    QProcess proc_;
    int port_ = 0;
};

// SetUp here only builds the ROM image and does not call FlowFixture::SetUp. That call waits for
// make_flow, because tweak must see ftp_port, and the port is known only once a server or listener
// exists.
class Upload : public FlowFixture {
protected:
    QTemporaryDir firmware;  // the firmware folder
    QTemporaryDir remote;    // the server's root; the client stores in /mnt/tmp
    int ftp_port = 0;
    std::optional<bool> result;
    QByteArray rom;

    void tweak(wizard::Network& net) override
    {
        net.firmware_folder = firmware.path();
        net.ftp_port = ftp_port;
        // Spreads the data port over 20000–39999 by process id; pid 45123, for example, gives
        // 20000 + 5123 = 25123. Test processes running side by side are then likely to use
        // different ports.
        net.ftp_data_port = 20000 + int(QCoreApplication::applicationPid() % 20000);
    }
    void SetUp() override
    {
        // 300 000 bytes filled with a computed pattern, so a truncated or shifted copy fails the
        // byte-for-byte comparison.
        rom.resize(300'000);
        for (int i = 0; i < rom.size(); ++i)
            rom[i] = char(i * 7 + i / 251);
    }
    void make_flow(int port)
    {
        ftp_port = port;
        FlowFixture::SetUp();
        // Makes sure the firmware window exists before the upload reports progress to it; the
        // tests later reach it with existing().
        ui::FW_Window::instance();
    }
    void write_rom()
    {
        QFile f(QDir(firmware.path()).filePath("upgrade.rom"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rom);
    }
    // The driver sleeps on CFG_Thread's clock: give it real time and move
    // the virtual clock with it.
    void upload(const QString& password)
    {
        flow->CFG_Thread.setBody([this, password]() -> platform::Task<> {
            result = co_await flow->FTP_Upload(QStringLiteral("127.0.0.1"), password, QStringLiteral("upgrade.rom"));
        });
        ASSERT_TRUE(flow->CFG_Thread.Run());
        // Each pass of the loop moves the virtual clock 300 ms while real events run, so the
        // driver's sleeps end as the transfer progresses. The test gives up after 60 s of real
        // time.
        ASSERT_TRUE(pump_until([&] { clock.advance(300); return result.has_value(); }, 60'000));
    }
};

TEST_F(Upload, StoresTheFileByteForByte)
{
    ASSERT_TRUE(QDir(remote.path()).mkpath("mnt/tmp"));
    FtpServer server(remote.path(), "login-Secret9");
    ASSERT_GT(server.port(), 0);
    make_flow(server.port());
    write_rom();
    upload(QStringLiteral("login-Secret9"));
    EXPECT_EQ(result, std::optional<bool>(true));
    // On failure the recorded messages are printed, joined with "|".
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join("|").toStdString();
    QFile stored(QDir(remote.path()).filePath("mnt/tmp/upgrade.rom"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll() == rom);
    EXPECT_TRUE(ui::Main::existing()->FTP_DONE);
    EXPECT_TRUE(ui::Main::existing()->FTP_Success);
    auto* d = ui::FW_Window::existing();
    EXPECT_EQ(text(d, u"UP_chk"), "100 %");
    EXPECT_EQ(colour(d, u"UP_chk"), ui::check_ok_colour);
}

TEST_F(Upload, WrongPasswordGivesOneFtpErrorAndFalse)
{
    ASSERT_TRUE(QDir(remote.path()).mkpath("mnt/tmp"));
    FtpServer server(remote.path(), "login-Secret9");
    ASSERT_GT(server.port(), 0);
    make_flow(server.port());
    write_rom();
    upload(QStringLiteral("wrong-Pass1"));
    EXPECT_EQ(result, std::optional<bool>(false));
    ASSERT_EQ(prompter.messages.size(), 1);
    // The server's 530 login refusal reaches the user in a single message, and the password that
    // was sent must not appear in it.
    EXPECT_TRUE(prompter.messages[0].startsWith("FTP errorError: 530")) << prompter.messages[0].toStdString();
    EXPECT_FALSE(prompter.messages[0].contains("wrong-Pass1"));
}

TEST_F(Upload, RefusedConnectionGivesOneFtpErrorAndFalse)
{
    // The listener is closed when the block ends, so nothing listens on the port and the
    // connection is refused.
    int port = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    make_flow(port);
    write_rom();
    upload(QStringLiteral("login-Secret9"));
    EXPECT_EQ(result, std::optional<bool>(false));
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].startsWith("FTP error")) << prompter.messages[0].toStdString();
    EXPECT_FALSE(ui::Main::existing()->FTP_Success);
}

TEST_F(Upload, MissingFileSendsNothing)
{
    // Any connection attempt would leave a pending connection on this listener.
    QTcpServer watch;
    ASSERT_TRUE(watch.listen(QHostAddress::LocalHost, 0));
    make_flow(watch.serverPort());
    // Preset to values that can be told apart, to show that the missing file leaves both flags
    // untouched.
    ui::Main::existing()->FTP_DONE = true;
    ui::Main::existing()->FTP_Success = false;
    // Present in the current folder only: not taken from there.
    QTemporaryDir cwd;
    const QString old = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    // An empty upgrade.rom exists only in the working directory. write_rom is not called, so the
    // firmware folder has none, and a driver looking only there must fail.
    QFile(QStringLiteral("upgrade.rom")).open(QIODevice::WriteOnly);
    upload(QStringLiteral("login-Secret9"));
    QDir::setCurrent(old);
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_EQ(prompter.messages, QStringList{"ROM file not found"});
    EXPECT_FALSE(flow->FTP1.isRunning());
    EXPECT_FALSE(watch.hasPendingConnections());
    EXPECT_TRUE(ui::Main::existing()->FTP_DONE);  // left as they were
    EXPECT_FALSE(ui::Main::existing()->FTP_Success);
}

TEST_F(Upload, ProgressOutsideTheRangeIsIgnoredAndZeroKeepsTheLook)
{
    // Port 21 is never contacted; the test drives only the progress handler.
    make_flow(21);
    auto* d = ui::FW_Window::existing();
    QLabel* row = d->UP_chk;
    const QRgb before = ui::text_colour(row);
    // Zero writes "0 %" but leaves the row hidden and its colour unchanged; 101 and -1 change
    // nothing at all.
    flow->FTP1_Progress(0);
    EXPECT_EQ(row->text(), "0 %");
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(ui::text_colour(row), before);
    flow->FTP1_Progress(101);
    flow->FTP1_Progress(-1);
    EXPECT_EQ(row->text(), "0 %");
    EXPECT_TRUE(row->isHidden());
    flow->FTP1_Progress(37);
    EXPECT_EQ(row->text(), "37 %");
    EXPECT_FALSE(row->isHidden());
    EXPECT_EQ(ui::text_colour(row), ui::check_ok_colour);
    flow->FTP1_Progress(100);
    EXPECT_EQ(row->text(), "100 %");
}

}  // namespace
