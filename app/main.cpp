#include "app/app.h"
#include "app/settings.h"
#include "app/welcome_window.h"
#include "app/wizard_window.h"
#include "platform/runtime_folder.h"
#include "wizard/flow.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

// WIZARD_STARTUP_TRACE=1 prints on stderr "first-paint <ms>" when the welcome
// window first paints and "first-broadcast <ms>" when the first discovery
// probe has been written, in ms since main() began (bench/app reads them).
class StartupTrace : public QObject {
public:
    explicit StartupTrace(const QElapsedTimer& since_main) : since_main_(since_main) {}

    void watch(QApplication& application, QUdpSocket& probes)
    {
        application.installEventFilter(this);
        connect(&probes, &QUdpSocket::bytesWritten, this, [this] { mark(broadcast_, "first-broadcast"); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted_ && qobject_cast<app::Quorin1*>(watched))
            mark(painted_, "first-paint");
        return false;
    }

private:
    void mark(bool& done, const char* what)
    {
        if (done)
            return;
        done = true;
        std::fprintf(stderr, "%s %.1f\n", what, double(since_main_.nsecsElapsed()) / 1e6);
    }

    const QElapsedTimer& since_main_;
    bool painted_ = false;
    bool broadcast_ = false;
};

// Prints why the settings were refused (or the help) and gives the exit status.
int report(const app::SettingsResult& parsed)
{
    std::fprintf(parsed.exitCode ? stderr : stdout, "%s\n", qPrintable(parsed.message.trimmed()));
    return parsed.exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    QElapsedTimer since_main;
    since_main.start();
    // The values are checked before Qt starts, so that a bad one is reported
    // even where no window can open; Qt's own options are left to Qt.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (const auto early = app::parseSettings(raw, env, app::OtherArguments::Ignore); !early.settings)
        return report(early);

    platform::settleRuntimeFolder();
    app::App application(argc, argv);
    app::App::setApplicationVersion(QStringLiteral(WIZARD_VERSION));
    // Once Qt has taken its own options, anything left over is refused.
    const app::SettingsResult parsed = app::parseSettings(application.arguments(), env);
    if (!parsed.settings)
        return report(parsed);
    application.setSettings(*parsed.settings);

    // The flow is handed the one settings value, its address filled in.
    wizard::Network network = parsed.settings->network;
    network.wizard_ip = application.detectWizardIp();
    network.build_tag = app::App::buildTag();
    const std::unique_ptr<wizard::Prompter> prompter = wizard::makeWidgetPrompter();
    wizard::Flow flow(std::move(network), *prompter);
    StartupTrace trace(since_main);
    if (qEnvironmentVariable("WIZARD_STARTUP_TRACE") == QLatin1String("1"))
        trace.watch(application, flow.UDPS);
    // Bound before anything references the wizard window, so that its first
    // instance already runs the flow's open handler.
    flow.install();

    app::bindWizardWindow();
    application.setPrompter(*prompter);
    // Another copy runs: the loop only shows the message, then ends.
    if (!application.Event_Open())
        return application.exec();
    app::Quorin1::instance();  // the default window
    return application.exec();
}
