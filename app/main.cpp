#include "app/app.h"
#include "app/settings.h"
#include "app/welcome_window.h"
#include "app/wizard_window.h"
#include "wizard/flow.h"

#include <QProcessEnvironment>

#include <cstdio>

namespace {

// Prints why the settings were refused (or the help) and gives the exit status.
int report(const app::SettingsResult& parsed)
{
    std::fprintf(parsed.exitCode ? stderr : stdout, "%s\n", qPrintable(parsed.message.trimmed()));
    return parsed.exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    // The values are checked before Qt starts, so that a bad one is reported
    // even where no window can open; Qt's own options are left to Qt.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (const auto early = app::parseSettings(raw, env, app::OtherArguments::Ignore); !early.settings)
        return report(early);

    app::App application(argc, argv);
    app::App::setApplicationVersion(QStringLiteral(WIZARD_VERSION));
    // Once Qt has taken its own options, anything left over is refused.
    const app::SettingsResult parsed = app::parseSettings(application.arguments(), env);
    if (!parsed.settings)
        return report(parsed);
    application.setSettings(*parsed.settings);
    const app::Settings& settings = *parsed.settings;

    wizard::Network network;
    network.broadcast = settings.broadcast;
    network.unit_port = settings.unitPort;
    network.wizard_port = settings.wizardPort;
    network.wizard_ip = application.detectWizardIp();
    network.build_tag = app::App::buildTag();
    const std::unique_ptr<wizard::Prompter> prompter = wizard::makeWidgetPrompter();
    wizard::Flow flow(network, *prompter);
    // Bound before anything references the wizard window, so that its first
    // instance already runs the flow's open handler.
    flow.install();

    app::bindWizardWindow();
    if (!application.Event_Open())
        return 0;
    app::Quorin1::instance();  // the default window
    return application.exec();
}
