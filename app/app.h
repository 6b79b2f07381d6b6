// The application object: edition, backdrops, the single-copy locks, the
// build date and the auto-quit flag.
//
// Messages to the user go through the program's one Prompter (a message
// box), or, when the environment variable WIZARD_MESSAGES_TO_STDERR is 1,
// one line each on stderr (for runs with nobody at the screen); tests can
// catch them with messageHook().
#pragma once

#include "app/named_lock.h"
#include "app/settings.h"
#include "wizard/prompter.h"

#include <QApplication>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace app {

inline const QString kAnotherCopyMessage =
    QStringLiteral("Another Beacon Utility or Setup Wizard is running! Please Close it first.");

class App : public QApplication {
    Q_OBJECT
public:
    // Auto-quit starts off: the first open handler turns it on.
    App(int& argc, char** argv);
    ~App() override;

    // The registered application object; null when the application is not an App.
    static App* current();

    // Auto-quit: once on, the application quits when its last window has
    // closed. The open handlers of the welcome window, the wizard window and
    // the configure dialog turn it on; nothing turns it off. Works on any
    // QGuiApplication (it is Qt's quitOnLastWindowClosed).
    static void setAutoQuit();
    static bool autoQuit();

    // 2010-10-07 18:01:59, a fresh value on each call.
    static QDateTime BuildDate();
    // "Build 2010-10-07": the version label's help tag.
    static QString buildTag();

    // The backdrop files of an edition; nothing for an unknown edition.
    struct Backdrops {
        QString wizard;
        QString welcome;
    };
    static std::optional<Backdrops> backdropsFor(const QString& oem);

    // Read by the open handler (the lock folder) and by whoever wires the flow.
    const Settings& settings() const { return settings_; }
    void setSettings(const Settings& settings) { settings_ = settings; }

    // This computer's address for the flow (wizard::Network::wizard_ip): the configured
    // address, else the one detected for the configured broadcast address.
    QString detectWizardIp() const;

    // The open handler: edition, locks, backdrops (which create the wizard
    // and the welcome window), then the wizard window hidden. Returns false
    // when a lock is held elsewhere: the message has been put up once, no
    // window was created, and the event loop ends with status 0 once the
    // message is dismissed.
    bool Event_Open();

    // Where messages go; set before Event_Open. Not owned.
    void setPrompter(wizard::Prompter& prompter) { prompter_ = &prompter; }
    // Shows `text` to the user (box, stderr or hook, see above); `dismissed`
    // runs from the event loop once the user has closed it (at once for
    // stderr and the hook).
    void message(const QString& text, std::function<void()> dismissed = {});
    static std::function<void(const QString&)>& messageHook();

    QString OEM;

protected:
    std::unique_ptr<NamedLock> wizard_instance;  // "Quorin_Wizard"
    std::unique_ptr<NamedLock> instance;         // "Beacon_Utility"

private:
    // Takes one lock; false when a live process holds it.
    static bool take(NamedLock& lock);

    Settings settings_;
    wizard::Prompter* prompter_ = nullptr;
};

}  // namespace app
