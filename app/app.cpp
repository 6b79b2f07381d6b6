#include "app/app.h"

#include "app/local_address.h"
#include "app/welcome_window.h"
#include "app/wizard_window.h"
#include "ui/pictures.h"

#include <QLoggingCategory>

#include <cstdio>

Q_LOGGING_CATEGORY(lcApp, "wizard.app", QtInfoMsg)

namespace app {

App::App(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // What a window without a title of its own (a message box) is called. As
    // the application's name it is also its display name; set as the display
    // name alone, Qt would append it to every other window's title.
    setApplicationName(QStringLiteral("Setup Wizard"));
    setQuitOnLastWindowClosed(false);
}

App::~App() = default;

App* App::current()
{
    return qobject_cast<App*>(QCoreApplication::instance());
}

void App::setAutoQuit()
{
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

bool App::autoQuit()
{
    return QGuiApplication::quitOnLastWindowClosed();
}

QDateTime App::BuildDate()
{
    return QDateTime(QDate(2010, 10, 7), QTime(18, 1, 59));
}

QString App::buildTag()
{
    return QStringLiteral("Build ") + BuildDate().date().toString(Qt::ISODate);
}

std::optional<App::Backdrops> App::backdropsFor(const QString& oem)
{
    if (oem == QLatin1String("Quorin"))
        return Backdrops{QStringLiteral("bg.main1.png"), QStringLiteral("bg.welcome.png")};
    if (oem == QLatin1String("VORLAN"))
        return Backdrops{QStringLiteral("VRL_bg.main.png"), QStringLiteral("VRL_bg.welcome.png")};
    return std::nullopt;
}

QString App::detectWizardIp() const
{
    if (!settings_.network.wizard_ip.isEmpty())
        return settings_.network.wizard_ip;
    return app::detectWizardIp(settings_.network.broadcast);
}

std::function<void(const QString&)>& App::messageHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void App::message(const QString& text, std::function<void()> dismissed)
{
    const auto later = [dismissed = std::move(dismissed)] {
        if (dismissed)
            QMetaObject::invokeMethod(qApp, dismissed, Qt::QueuedConnection);
    };
    if (messageHook()) {
        messageHook()(text);
        later();
        return;
    }
    if (qEnvironmentVariable("WIZARD_MESSAGES_TO_STDERR") == QLatin1String("1") || !prompter_) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        later();
        return;
    }
    prompter_->message(text, later);
}

bool App::take(NamedLock& lock)
{
    switch (lock.tryLock()) {
    case NamedLock::Result::Taken:
        return true;
    case NamedLock::Result::Held:
        return false;
    case NamedLock::Result::Error:
        // A lock that cannot be made says nothing about another copy: go on
        // without it rather than keep the user out.
        qCWarning(lcApp).noquote() << "single-copy lock not taken:" << lock.errorText();
        return true;
    }
    return true;
}

bool App::Event_Open()
{
    OEM = QStringLiteral("Quorin");

    // Before any window exists: a copy that is about to end sends nothing
    // and binds no socket.
    const QString folder = settings_.lockFolder();
    wizard_instance = std::make_unique<NamedLock>(kWizardLockName, folder);
    instance = std::make_unique<NamedLock>(kUtilityLockName, folder);
    if (!take(*wizard_instance) || !take(*instance)) {
        message(kAnotherCopyMessage, [] { QCoreApplication::exit(0); });
        return false;
    }

    if (const auto backdrops = backdropsFor(OEM)) {
        // The first reference creates the wizard window, which opens and
        // sends its first discovery probe.
        setWizardBackdrop(ui::picture(backdrops->wizard));
        Quorin1::instance().setBackdrop(ui::picture(backdrops->welcome));
    }
    hideWizardWindow();
    return true;
}

}  // namespace app
