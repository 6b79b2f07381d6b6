// The welcome window's hand-over to the wizard window, on a virtual clock.
#include "app/app.h"
#include "app/welcome_window.h"
#include "app/wizard_window.h"
#include "platform/clock.h"
#include "platform/timer.h"
#include "ui/main_window.h"
#include "ui/pictures.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture that puts a virtual clock in place, so that the welcome timer fires only when a test
// advances it, and that swaps the wizard window's show operation for a recorder. Each recorded
// entry says whether the welcome window was still visible at the hand-over, which tells the timer
// path apart from the START path.
class Welcome : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setClock(&clock_);
        // The hook captures this fixture, so TearDown must clear the operations before the fixture
        // is destroyed.
        app::wizardWindowOps().show = [this] {
            // What the user sees at the moment of the hand-over.
            const auto* w = app::Quorin1::existing();
            shows_ << (w && w->isVisible() ? "show, welcome visible" : "show, welcome hidden");
        };
    }
    void TearDown() override
    {
        // Any window left over is deleted, so that the next test's instance() builds a fresh one
        // instead of finding this test's window.
        if (auto* w = app::Quorin1::existing())
            delete w;
        if (auto* w = ui::Main::existing())
            delete w;
        // Windows that a test closed with deferred deletion are destroyed here, while this test is
        // still running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app::wizardWindowOps() = {};
        platform::setClock(nullptr);
    }
    // Whether the window has gone: closed and deleted.
    static bool gone(const QPointer<app::Quorin1>& w)
    {
        // Deferred deletions are flushed first; otherwise a window that is already scheduled for
        // deletion would still look alive. Both the guard and existing() must agree that the
        // window has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w.isNull() && app::Quorin1::existing() == nullptr;
    }

    platform::VirtualClock clock_;
    QStringList shows_;
};

TEST_F(Welcome, OpensWithItsControlsAndTurnsOnAutoQuit)
{
    app::Quorin1& w = app::Quorin1::instance();
    EXPECT_EQ(&app::Quorin1::instance(), &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Welcome");
    EXPECT_EQ(w.size(), QSize(499, 150));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ASSERT_NE(w.BTN_Next, nullptr);
    EXPECT_EQ(w.BTN_Next->text(), "START");
    EXPECT_EQ(w.BTN_Next->geometry(), QRect(438, 127, 60, 22));
    EXPECT_EQ(w.BTN_Next->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.Timer1->Mode(), platform::Timer::ModeSingle);
    EXPECT_EQ(w.Timer1->Period(), 2000);
    EXPECT_TRUE(app::App::autoQuit());
}

TEST_F(Welcome, HandsOverAfter2000Ms)
{
    QPointer<app::Quorin1> w = &app::Quorin1::instance();
    // 1999 ms is one short of the 2000 ms period, so nothing has been handed over yet.
    clock_.advance(1999);
    EXPECT_TRUE(shows_.isEmpty());
    EXPECT_TRUE(w && w->isVisible());

    // The last millisecond reaches 2000 and the single-shot timer shows the wizard window while
    // the welcome window is still visible; the welcome window closes only afterwards.
    clock_.advance(1);
    EXPECT_EQ(shows_, QStringList{"show, welcome visible"});
    EXPECT_TRUE(gone(w));

    // Ten more seconds with no second show and nothing pending on the clock prove that the timer
    // fired only once.
    clock_.advance(10000);
    EXPECT_EQ(shows_.size(), 1);
    EXPECT_EQ(clock_.pendingCount(), 0);
}

TEST_F(Welcome, StartHandsOverAtOnceAndTheTimerNeverFires)
{
    QPointer<app::Quorin1> w = &app::Quorin1::instance();
    clock_.advance(1500);
    // A click at 1500 ms: the hook sees the welcome window already hidden, unlike on the timer
    // path. The later advance confirms that the armed timer went away with the window.
    QTest::mouseClick(w->BTN_Next, Qt::LeftButton);
    EXPECT_EQ(shows_, QStringList{"show, welcome hidden"});
    EXPECT_TRUE(gone(w));

    clock_.advance(10000);
    EXPECT_EQ(shows_.size(), 1);
}

// After it has closed, the next reference opens a new one, which arms its
// own timer again.
TEST_F(Welcome, AReferenceAfterTheCloseOpensANewWindow)
{
    QPointer<app::Quorin1> first = &app::Quorin1::instance();
    clock_.advance(2000);
    ASSERT_TRUE(gone(first));

    // The new window arms its timer at clock time 2000, so it fires at 4000: 1999 ms later there
    // is still one show, and one more millisecond makes two.
    QPointer<app::Quorin1> second = &app::Quorin1::instance();
    EXPECT_TRUE(second->isVisible());
    clock_.advance(1999);
    EXPECT_EQ(shows_.size(), 1);
    clock_.advance(1);
    EXPECT_EQ(shows_.size(), 2);
    EXPECT_TRUE(gone(second));
}

// The start-up as the program wires it: the open handler creates the wizard
// window and hides it behind the welcome window, which shows it 2000 ms later.
TEST_F(Welcome, StartUpHidesTheWizardWindowUntilTheHandOver)
{
    QTemporaryDir dir;
    app::Settings settings;
    settings.runtimeDir = dir.path();
    app::App::current()->setSettings(settings);
    // The final check expects the wizard window itself to become visible at the hand-over, so the
    // show used here must really show it.
    app::bindWizardWindow();

    ASSERT_TRUE(app::App::current()->Event_Open());
    ui::Main* wizard = ui::Main::existing();
    ASSERT_NE(wizard, nullptr);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_FALSE(wizard->backdrop().isNull());
    // Equal cache keys mean the backdrop shares its data with the picture from ui::bgmain(), not
    // merely that it looks alike.
    EXPECT_EQ(wizard->backdrop().cacheKey(), ui::bgmain().cacheKey());
    QPointer<app::Quorin1> welcome = app::Quorin1::existing();
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->backdrop().cacheKey(), ui::bgwelcome().cacheKey());

    clock_.advance(2000);
    EXPECT_TRUE(gone(welcome));
    // The hand-over shows the window created by the open handler rather than a new one.
    EXPECT_EQ(ui::Main::existing(), wizard);
    EXPECT_TRUE(wizard->isVisible());
}

}  // namespace
