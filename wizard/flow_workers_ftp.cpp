// The firmware upload on the "Initialize new system" path: the driver that
// the initialise worker awaits and the upload client's three handlers.
#include "wizard/flow.h"

#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

namespace wizard {

namespace {

constexpr int poll_ms = 300;

// The firmware file in the configured folder, or else beside the program;
// never looked up in the current folder. Only a plain file name is taken.
QString firmware_path(const QString& folder, const QString& fileName)
{
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return {};
    const QString base = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    if (base.isEmpty())
        return {};
    const QFileInfo file(QDir(base).filePath(fileName));
    return file.isFile() ? file.absoluteFilePath() : QString();
}

}  // namespace

platform::Task<bool> Flow::FTP_Upload(QString host, QString password, QString fileName)
{
    const QString path = firmware_path(net_.firmware_folder, fileName);
    if (path.isEmpty()) {
        prompter_.message(QStringLiteral("ROM file not found"));
        co_return false;
    }
    ui::Main* main = ui::Main::existing();
    if (!main)
        co_return false;

    FTP1.setAddress(host);
    FTP1.setUsername(QStringLiteral("admin"));
    FTP1.setPassword(password);
    FTP1.setDirectory(QStringLiteral("/mnt/tmp"));
    FTP1.setPort(net_.ftp_port);
    FTP1.ClearFiles();
    FTP1.appendFile(path);

    main->FTP_DONE = false;
    main->FTP_Success = true;
    if (!FTP1.Start()) {
        // A run of the client is still under way: this one never began.
        main->FTP_Success = false;
        co_return false;
    }

    // Every run ends with done(); a stalled one through the client's own
    // inactivity time-out.
    for (;;) {
        main = ui::Main::existing();
        if (!main) {
            FTP1.Stop();
            co_return false;
        }
        if (main->FTP_DONE)
            break;
        co_await CFG_Thread.Sleep(poll_ms);
    }
    if (FTP1.isRunning())
        FTP1.Stop();
    main = ui::Main::existing();
    co_return main && main->FTP_Success;
}

void Flow::FTP1_Error(const QString& message)
{
    // Cleared before the message is shown: a worker that wakes meanwhile
    // never reads a failed run as a success.
    if (ui::Main* main = ui::Main::existing())
        main->FTP_Success = false;
    prompter_.message(QStringLiteral("FTP error") + message);
}

void Flow::FTP1_Progress(int percent)
{
    if (percent < 0 || percent > 100)
        return;
    ui::FW_Window* dialog = ui::FW_Window::existing();
    QLabel* label = dialog ? dialog->UP_chk : nullptr;
    if (!label)
        return;
    if (percent >= 1 && ui::text_colour(label) != ui::check_ok_colour) {
        ui::set_text_colour(label, ui::check_ok_colour);
        label->setVisible(true);
    }
    label->setText(QStringLiteral("%1 %").arg(percent));
}

void Flow::FTP1_Done()
{
    if (ui::Main* main = ui::Main::existing())
        main->FTP_DONE = true;
}

}  // namespace wizard
