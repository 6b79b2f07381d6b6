// The application object: build date, editions, auto-quit and the open
// handler's order around the single-copy locks.
#include "app/app.h"
#include "app/welcome_window.h"
#include "app/wizard_window.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(App, BuildDate)
{
    const QDateTime epoch(QDate(1904, 1, 1), QTime(0, 0));
    // BuildDate is checked as a whole number of seconds from midnight on 1 January 1904 through
    // secsTo, so any shift in its time of day or time zone changes this count; the tag is compared
    // as text.
    EXPECT_EQ(epoch.secsTo(app::App::BuildDate()), 3369319319LL);
    EXPECT_EQ(app::App::buildTag(), "Build 2010-10-07");
}

TEST(App, EditionsPickTheirBackdrops)
{
    const auto quorin = app::App::backdropsFor("Quorin");
    ASSERT_TRUE(quorin);
    EXPECT_EQ(quorin->wizard, "bg.main1.png");
    EXPECT_EQ(quorin->welcome, "bg.welcome.png");
    // Edition names are matched exactly as written: "VORLAN" in capitals selects the VRL_ images.
    const auto vorlan = app::App::backdropsFor("VORLAN");
    ASSERT_TRUE(vorlan);
    EXPECT_EQ(vorlan->wizard, "VRL_bg.main.png");
    EXPECT_EQ(vorlan->welcome, "VRL_bg.welcome.png");
    // The lookup is case-sensitive, so lower-case "quorin" finds nothing, and neither does an
    // empty name.
    EXPECT_FALSE(app::App::backdropsFor("quorin"));
    EXPECT_FALSE(app::App::backdropsFor(""));
}

TEST(App, WizardIpIsTheConfiguredOneElseDetectedForTheBroadcast)
{
    // The App built in the test main is shared by every test; setSettings replaces its settings
    // for the rest of the run, which is why the OpenHandler fixture sets its own.
    app::App* application = app::App::current();
    app::Settings s;
    s.network.broadcast = QHostAddress("127.0.0.1");
    application->setSettings(s);
    EXPECT_EQ(application->detectWizardIp(), "127.0.0.1");
    s.network.wizard_ip = "192.0.2.7";
    application->setSettings(s);
    // A configured wizard_ip is returned as given, without consulting the route.
    EXPECT_EQ(application->detectWizardIp(), "192.0.2.7");
}

// Records what the open handler does to the wizard window and what it says.
class OpenHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        app::Settings s;
        // Each test gets its own temporary folder for the named locks, so they never meet locks
        // held by another program or another test.
        s.runtimeDir = dir_.path();
        application()->setSettings(s);
        // The three window operations are replaced by recorders that append "backdrop", "hide" and
        // "show" in the order the open handler calls them.
        app::wizardWindowOps() = {
            [this](const QPixmap&) { calls_ << "backdrop"; },
            [this] { calls_ << "hide"; },
            [this] { calls_ << "show"; },
        };
        // Messages are collected instead of shown, so the count and text of each message can be
        // checked.
        app::App::messageHook() = [this](const QString& text) { messages_ << text; };
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they are cleared before its lists are destroyed;
        // deleting the window lets the next test start with none existing.
        app::wizardWindowOps() = {};
        app::App::messageHook() = nullptr;
        if (auto* w = app::Quorin1::existing())
            delete w;
    }
    static app::App* application() { return app::App::current(); }

    QTemporaryDir dir_;
    QStringList calls_;
    QStringList messages_;
};

TEST_F(OpenHandler, TakesBothLocksThenCreatesTheWindowsAndHidesTheWizard)
{
    // Auto-quit starts off; the open handler's success is what turns it on.
    EXPECT_FALSE(app::App::autoQuit());  // off until a window opens

    ASSERT_TRUE(application()->Event_Open());
    EXPECT_EQ(application()->OEM, "Quorin");
    // The backdrop is set and the wizard hidden, in that order, and it is never shown.
    EXPECT_EQ(calls_, QStringList({"backdrop", "hide"}));
    EXPECT_TRUE(messages_.isEmpty());
    ASSERT_NE(app::Quorin1::existing(), nullptr);
    EXPECT_TRUE(app::Quorin1::existing()->isVisible());
    EXPECT_TRUE(app::App::autoQuit());  // set by the welcome window's open handler

    // Both names are now held by this process.
    for (const QString& name : {app::kWizardLockName, app::kUtilityLockName}) {
        // A second lock on the same name in the same folder reports Held, proving this process
        // kept both.
        app::NamedLock other(name, dir_.path());
        EXPECT_EQ(other.tryLock(), app::NamedLock::Result::Held) << name.toStdString();
    }
}

// Any lock held elsewhere: the message once, and no window is created (so no
// discovery probe leaves).
TEST_F(OpenHandler, AHeldLockGivesTheMessageOnceAndCreatesNothing)
{
    struct Case {
        bool wizard, utility;
    };
    // Every combination in which at least one of the two locks is already taken.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "wizard " << c.wizard << ", utility " << c.utility);
        // A fresh folder and settings per case keep one case's locks from affecting the next.
        QTemporaryDir dir;
        app::Settings s;
        s.runtimeDir = dir.path();
        application()->setSettings(s);
        app::NamedLock wizard(app::kWizardLockName, dir.path());
        app::NamedLock utility(app::kUtilityLockName, dir.path());
        if (c.wizard) {
            ASSERT_EQ(wizard.tryLock(), app::NamedLock::Result::Taken);
        }
        if (c.utility) {
            ASSERT_EQ(utility.tryLock(), app::NamedLock::Result::Taken);
        }

        // The recordings are cleared so only this case's output is compared.
        messages_.clear();
        calls_.clear();
        EXPECT_FALSE(application()->Event_Open());
        // Exactly one message, even when both locks are held.
        EXPECT_EQ(messages_, QStringList{app::kAnotherCopyMessage});
        EXPECT_TRUE(calls_.isEmpty());
        // No wizard window exists after a refused open.
        EXPECT_EQ(app::Quorin1::existing(), nullptr);
    }
}

}  // namespace
