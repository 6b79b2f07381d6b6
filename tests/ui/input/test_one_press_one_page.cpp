// One press, one page; one run per visit of the password page. Real mouse
// and key events reach the real wizard window, whose flow is installed; the
// unit is a loopback socket that answers nothing, time is virtual.
#include "tests/wizard/flow/flow_fixture.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace wizard::test {
namespace {

// What a double click delivers to a widget: press, release, the second
// press as a double-click event, release.
void doubleClick(QWidget* w, QPoint at = {})
{
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

// A key held down: the press, `repeats` auto-repeated presses 33 ms apart
// after the platform's 500 ms delay, the release.
template <class Step>
void holdKey(QWidget* w, Qt::Key key, const QString& text, int repeats, Step&& wait)
{
    QTest::simulateEvent(w, true, key, Qt::NoModifier, text, false);
    wait(500);
    for (int i = 0; i < repeats; ++i) {
        QTest::simulateEvent(w, true, key, Qt::NoModifier, text, true);
        QTest::simulateEvent(w, false, key, Qt::NoModifier, text, true);
        wait(33);
    }
    QTest::simulateEvent(w, false, key, Qt::NoModifier, text, false);
}

// A configure run; an initialise run of the install step alone; a whole
// initialise run whose web check fails at once (the unit's web port is
// unusable, so no request goes out) and which so ends without the install.
enum class Path { Configure, InitialiseTimedOut, InitialiseWebCheckFails };

class OnePress : public FlowFixture {
protected:
    QPushButton* next() { return main().NextBTN; }
    QPushButton* back() { return main().ReloadBTN; }
    void wait(int ms)
    {
        clock.advance(ms);
        settle();
    }
    // The list page with one unit, its row clicked.
    void onListPage()
    {
        open();
        flow->apply(unitRow(QStringLiteral("10.0.0.5"), 0x0A000005, QStringLiteral("00-11-22-33-44-55")));
        endScan();
        ui::ListView* units = main().ListBox1;
        QTest::mouseClick(units->viewport(), Qt::LeftButton, {},
                          units->visualRect(units->model()->index(0, 1)).center());
        ASSERT_TRUE(next()->isEnabled());
        lookAtPage();
    }
    // The network page after an accepted login.
    void onNetworkPage(int disk_bays)
    {
        open();
        loginAs(disk_bays);
        ASSERT_EQ(main().current_phase(), 2);
        lookAtPage();
    }
    // A run of `path` started from the password page with Return, to its
    // end: the unit answers nothing, the run ends on its limits, the
    // dialog's OK is enabled. `meanwhile` runs while the dialog shows.
    void runToItsEnd(Path path, ui::ProgressDialog** shown, const std::function<void()>& meanwhile = {})
    {
        onNetworkPage(5);
        QTest::mouseClick(next(), Qt::LeftButton);
        ASSERT_EQ(main().current_phase(), 5);
        lookAtPage();
        const bool initialise = path != Path::Configure;
        ui::set_radio(main().Upgrade_radio_btn[initialise ? 0 : 1], true);
        if (path == Path::InitialiseWebCheckFails)
            unit().http_port = 0;
        if (path == Path::InitialiseTimedOut) {
            // The install step alone: its request, no reply, the 60 s time-out.
            flow->CFG_Thread.setBody([this]() -> platform::Task<> { co_await flow->Do_upgrade(); });
        }
        requestsSent();
        QTest::keyClicks(field("new_pass_field"), QStringLiteral("n3w"));
        QTest::keyClicks(field("cfm_pass_field1"), QStringLiteral("n3w"));
        QTest::keyClick(field("cfm_pass_field1"), Qt::Key_Return);
        ASSERT_TRUE(flow->workerRunning());
        ui::ProgressDialog* dialog = initialise ? static_cast<ui::ProgressDialog*>(ui::FW_Window::existing())
                                                : static_cast<ui::ProgressDialog*>(ui::Set_Window::existing());
        ASSERT_TRUE(dialog && dialog->isVisible());
        if (meanwhile)
            meanwhile();
        wait(61'000);
        ASSERT_FALSE(flow->workerRunning());
        EXPECT_EQ(requestsSent(), 1);
        EXPECT_EQ(prompter.messages,
                  path == Path::InitialiseTimedOut ? QStringList{"Operation timeout!"} : QStringList{});
        ASSERT_TRUE(dialog->Progress_OK->isEnabled());
        *shown = dialog;
    }
};

enum class Start { ListPage, NetworkPage5Bays, NetworkPage2Bays, RaidPage };
enum class Gesture {
    DoubleClickNext,
    TripleClickNext,
    DoubleClickBack,
    SpaceTwiceOnNext,
    SpaceHeldOnNext,
    ClickNextThenLookThenClick,
    SpaceThenLookThenSpace,
};

struct PressCase {
    const char* name;
    Start start;
    Gesture gesture;
    int page;           // the page shown at the end
    const char* focus;  // the control with the keyboard focus then, as after a single press
};

void PrintTo(const PressCase& c, std::ostream* os)
{
    *os << c.name;
}

class OnePressOnePage : public OnePress, public ::testing::WithParamInterface<PressCase> {};

TEST_P(OnePressOnePage, APressActsOnlyOnThePageItWasMadeOn)
{
    const PressCase& c = GetParam();
    switch (c.start) {
    case Start::ListPage: onListPage(); break;
    case Start::NetworkPage5Bays: onNetworkPage(5); break;
    case Start::NetworkPage2Bays: onNetworkPage(2); break;
    case Start::RaidPage:
        onNetworkPage(2);
        flow->PRESS_NEXT();
        flow->PRESS_NEXT();
        ASSERT_EQ(main().current_phase(), 4);
        lookAtPage();
        break;
    }
    const auto space = [&] { QTest::keyClick(next(), Qt::Key_Space); };
    switch (c.gesture) {
    case Gesture::DoubleClickNext: doubleClick(next()); break;
    case Gesture::TripleClickNext:
        doubleClick(next());
        QTest::mouseClick(next(), Qt::LeftButton);
        break;
    case Gesture::DoubleClickBack: doubleClick(back()); break;
    case Gesture::SpaceTwiceOnNext:
        next()->setFocus();
        space();
        wait(150);
        space();
        break;
    case Gesture::SpaceHeldOnNext:
        next()->setFocus();
        holdKey(next(), Qt::Key_Space, QStringLiteral(" "), 20, [&](int ms) { wait(ms); });
        break;
    case Gesture::ClickNextThenLookThenClick:
        QTest::mouseClick(next(), Qt::LeftButton);
        lookAtPage();
        QTest::mouseClick(next(), Qt::LeftButton);
        break;
    case Gesture::SpaceThenLookThenSpace:
        next()->setFocus();
        space();
        lookAtPage();
        next()->setFocus();
        space();
        break;
    }
    settle();
    EXPECT_EQ(main().current_phase(), c.page);
    EXPECT_EQ(main().focusWidget(), main().find(QString::fromLatin1(c.focus)))
        << "focus on " << (main().focusWidget() ? main().focusWidget()->objectName().toStdString() : "nothing");
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();
    EXPECT_FALSE(flow->workerRunning());
    EXPECT_TRUE(!ui::Set_Window::existing() || !ui::Set_Window::existing()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnePressOnePage,
    ::testing::Values(
        // Seen: the password page passed unseen, the run started with no new
        // password; the login page said "Please input your password". And the
        // second press took the focus from the new page's field to Next.
        PressCase{"DoubleClickNextOnNetworkPage", Start::NetworkPage5Bays, Gesture::DoubleClickNext, 5,
                  "new_pass_field"},
        PressCase{"DoubleClickNextOnListPage", Start::ListPage, Gesture::DoubleClickNext, 1, "Pass_Field"},
        PressCase{"TripleClickNextOnNetworkPage", Start::NetworkPage2Bays, Gesture::TripleClickNext, 3, "NextBTN"},
        PressCase{"DoubleClickBackOnRaidPage", Start::RaidPage, Gesture::DoubleClickBack, 3, "ReloadBTN"},
        PressCase{"SpaceTwiceFastOnNext", Start::NetworkPage2Bays, Gesture::SpaceTwiceOnNext, 3, "NextBTN"},
        PressCase{"SpaceHeldOnNext", Start::NetworkPage2Bays, Gesture::SpaceHeldOnNext, 3, "NextBTN"},
        // A press made once the page has been seen acts on it.
        PressCase{"ClickOnEachPageShown", Start::NetworkPage2Bays, Gesture::ClickNextThenLookThenClick, 4,
                  "NextBTN"},
        PressCase{"SpaceOnEachPageShown", Start::NetworkPage2Bays, Gesture::SpaceThenLookThenSpace, 4, "NextBTN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnePress, ReturnInTheLoginFieldRightAfterThePageCameActsNot)
{
    // A double click on the list's row is Next; Return pressed with it (as
    // fast as the page changes) is not a login on the page it brought up.
    onListPage();
    ui::ListView* units = main().ListBox1;
    const QPoint row = units->visualRect(units->model()->index(0, 1)).center();
    doubleClick(units->viewport(), row);
    ASSERT_EQ(main().current_phase(), 1);
    field("Pass_Field")->setText(QStringLiteral("secret"));
    QTest::keyClick(field("Pass_Field"), Qt::Key_Return);
    EXPECT_NE(flow->protocol().waitfor(), proto::msg_info_resp);
    lookAtPage();
    QTest::keyClick(field("Pass_Field"), Qt::Key_Return);
    EXPECT_EQ(flow->protocol().waitfor(), proto::msg_info_resp);
    EXPECT_TRUE(prompter.messages.isEmpty());
}

TEST_F(OnePress, AfterADoubleClickOnNextThePasswordTypedLogsIn)
{
    // The keys go where the window's focus is, as a window sends them.
    onListPage();
    doubleClick(next());
    ASSERT_EQ(main().current_phase(), 1);
    lookAtPage();
    QWidget* typed_into = main().focusWidget();
    ASSERT_NE(typed_into, nullptr);
    QTest::keyClicks(typed_into, QStringLiteral("secret"));
    QTest::keyClick(typed_into, Qt::Key_Return);
    EXPECT_EQ(field("Pass_Field")->text(), QStringLiteral("secret"));
    EXPECT_EQ(flow->protocol().waitfor(), proto::msg_info_resp);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();
}

// ---- a button held down while a reply switches the page

enum class Hold { MouseStill, MouseMovedWithin, SpaceKey };

struct HoldCase {
    const char* name;
    Hold hold;
};

void PrintTo(const HoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldAcrossASwitch : public OnePress, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HeldAcrossASwitch, IsLetGoWithoutAClick)
{
    // Exit is held down while the login is awaited; the accepted login
    // shows the network page; then Exit is let go.
    onListPage();
    QTest::mouseClick(next(), Qt::LeftButton);
    lookAtPage();
    QTest::keyClicks(field("Pass_Field"), QStringLiteral("secret"));
    QTest::keyClick(field("Pass_Field"), Qt::Key_Return);
    ASSERT_EQ(flow->protocol().waitfor(), proto::msg_info_resp);
    wait(300);
    QPushButton* exit = main().EndBTN;
    ASSERT_TRUE(exit->isEnabled());
    // Every Exit confirmation is cancelled: the window stays.
    prompter.answers = {false, false};
    const QPoint centre = exit->rect().center();
    const QPoint nearby = centre + QPoint(3, 1);
    const bool mouse = GetParam().hold != Hold::SpaceKey;
    if (mouse) {
        QTest::mousePress(exit, Qt::LeftButton, {}, centre);
    } else {
        exit->setFocus();
        QTest::simulateEvent(exit, true, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), false);
    }
    ASSERT_TRUE(exit->isDown());

    proto::LoginOutcome login;
    login.authenticated = true;
    flow->apply(login);
    settle();
    ASSERT_EQ(main().current_phase(), 2);
    wait(300);
    switch (GetParam().hold) {
    case Hold::MouseStill: QTest::mouseRelease(exit, Qt::LeftButton, {}, centre); break;
    case Hold::MouseMovedWithin:
        QTest::mouseMove(exit, nearby);
        QTest::mouseMove(exit, centre);
        QTest::mouseRelease(exit, Qt::LeftButton, {}, centre);
        break;
    case Hold::SpaceKey:
        QTest::simulateEvent(exit, false, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), false);
        break;
    }
    settle();
    EXPECT_TRUE(prompter.confirmations.empty());
    EXPECT_FALSE(exit->isDown());

    // The next press of Exit is the user's own, on the page seen.
    lookAtPage();
    QTest::mouseClick(exit, Qt::LeftButton, {}, nearby);
    settle();
    EXPECT_EQ(prompter.confirmations.size(), 1u);
    EXPECT_EQ(main().current_phase(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldAcrossASwitch,
                         ::testing::Values(HoldCase{"MouseStill", Hold::MouseStill},
                                           // Seen: the move pressed the button again, the
                                           // release clicked Exit on the network page.
                                           HoldCase{"MouseMovedWithin", Hold::MouseMovedWithin},
                                           HoldCase{"SpaceKey", Hold::SpaceKey}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- keyboard only on the list page

struct KeyChoiceCase {
    const char* name;
    Qt::Key key;
    const char* text;  // typed instead of the key when not empty
};

void PrintTo(const KeyChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChosenByKey : public OnePress, public ::testing::WithParamInterface<KeyChoiceCase> {};

TEST_P(ChosenByKey, ARowChosenWithTheKeyboardIsChosenAsByAClick)
{
    // Seen: the row was selected, Next and "Start Browser" stayed disabled.
    const KeyChoiceCase& c = GetParam();
    open();
    flow->apply(unitRow(QStringLiteral("10.0.0.5"), 0x0A000005, QStringLiteral("00-11-22-33-44-55"),
                        QStringLiteral("alpha")));
    flow->apply(unitRow(QStringLiteral("10.0.0.7"), 0x0A000007, QStringLiteral("00-11-22-33-44-77"),
                        QStringLiteral("nas-b")));
    endScan();
    // Tab to the list: its first row is current, none is selected.
    ui::ListView* units = main().ListBox1;
    units->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(next()->isEnabled());
    if (*c.text)
        QTest::keyClicks(units, QString::fromLatin1(c.text));
    else
        QTest::keyClick(units, c.key);
    const int row = units->selectedRow();
    ASSERT_GE(row, 0);
    EXPECT_TRUE(next()->isEnabled());
    EXPECT_TRUE(main().start_browser_1->isEnabled());

    // And on with the keyboard: Tab to Next, Space.
    lookAtPage();
    next()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(next(), Qt::Key_Space);
    EXPECT_EQ(main().current_phase(), 1);
    EXPECT_EQ(unit().str_IP.Text(), units->cell(row, ui::Main::col_ip));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChosenByKey,
                         ::testing::Values(KeyChoiceCase{"Down", Qt::Key_Down, ""},
                                           KeyChoiceCase{"End", Qt::Key_End, ""},
                                           KeyChoiceCase{"SpaceOnTheCurrentRow", Qt::Key_Space, ""},
                                           // The first column is "No".
                                           KeyChoiceCase{"TypedNumber", Qt::Key_unknown, "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnePress, ReturnHeldInTheLoginFieldSendsOneRequest)
{
    onListPage();
    QTest::mouseClick(next(), Qt::LeftButton);
    ASSERT_EQ(main().current_phase(), 1);
    lookAtPage();
    requestsSent();
    QTest::keyClicks(field("Pass_Field"), QStringLiteral("secret"));
    holdKey(field("Pass_Field"), Qt::Key_Return, QStringLiteral("\r"), 30, [&](int ms) { wait(ms); });
    EXPECT_EQ(requestsSent(), 1);
}

// ---- one run per visit of the password page

struct RunCase {
    const char* name;
    Path path;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneRunPerVisit : public OnePress, public ::testing::WithParamInterface<RunCase> {};

TEST_P(OneRunPerVisit, AfterTheRunOnlyTheDialogsOkLeadsOn)
{
    ui::ProgressDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(runToItsEnd(GetParam().path, &dialog));
    auto* ok = dialog->control<QPushButton>(u"Progress_OK");

    // Return in either field starts nothing; Next and Back stay off.
    QTest::keyClick(field("cfm_pass_field1"), Qt::Key_Return);
    wait(1000);
    QTest::keyClick(field("new_pass_field"), Qt::Key_Return);
    wait(1000);
    EXPECT_FALSE(flow->workerRunning());
    EXPECT_EQ(requestsSent(), 0);
    EXPECT_EQ(main().current_phase(), 5);
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_FALSE(back()->isEnabled());

    QTest::mouseClick(ok, Qt::LeftButton);
    settle();
    EXPECT_EQ(main().current_phase(), 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneRunPerVisit,
                         ::testing::Values(RunCase{"ConfigureRunEnded", Path::Configure},
                                           RunCase{"InitialiseInstallTimedOut", Path::InitialiseTimedOut}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the progress dialog's OK, the last press of a run

enum class OkPress { SpaceTwice, DoubleClick };

struct OkCase {
    const char* name;
    Path path;
    OkPress press;
};

void PrintTo(const OkCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogOk : public OnePress, public ::testing::WithParamInterface<OkCase> {};

TEST_P(DialogOk, TheSecondPressAfterOkActsOnNothing)
{
    // OK closes the dialog and shows the Complete page; the second press of
    // the same burst, 150 ms later, lands on Exit.
    // Seen: the Exit confirmation opened.
    const OkCase& c = GetParam();
    ui::ProgressDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(runToItsEnd(c.path, &dialog));
    QPushButton* ok = dialog->Progress_OK;
    QPushButton* exit = main().EndBTN;
    prompter.answers = {false, false};  // every Exit confirmation cancelled
    if (c.press == OkPress::SpaceTwice) {
        ASSERT_TRUE(ok->hasFocus() || dialog->focusWidget() == ok);
        QTest::keyClick(ok, Qt::Key_Space);
        ASSERT_EQ(main().current_phase(), 6);
        wait(150);
        // The page's field is hidden: the keyboard falls to Exit.
        QTest::keyClick(exit, Qt::Key_Space);
    } else {
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_EQ(main().current_phase(), 6);
        wait(150);
        QTest::mouseDClick(exit, Qt::LeftButton);
        QTest::mouseRelease(exit, Qt::LeftButton);
    }
    settle();
    EXPECT_EQ(main().current_phase(), 6);
    EXPECT_TRUE(prompter.confirmations.empty());
    EXPECT_FALSE(ui::Set_Window::existing() && ui::Set_Window::existing()->isVisible());
    EXPECT_FALSE(ui::FW_Window::existing() && ui::FW_Window::existing()->isVisible());

    // Exit pressed on the page seen asks, as ever.
    lookAtPage();
    QTest::mouseClick(exit, Qt::LeftButton);
    settle();
    EXPECT_EQ(prompter.confirmations.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogOk,
                         ::testing::Values(OkCase{"ConfigureOkSpaceTwice", Path::Configure, OkPress::SpaceTwice},
                                           OkCase{"ConfigureOkDoubleClick", Path::Configure, OkPress::DoubleClick},
                                           OkCase{"InitialiseOkDoubleClick", Path::InitialiseTimedOut,
                                                  OkPress::DoubleClick}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the progress dialog's OK from the keyboard

struct KeyOkCase {
    const char* name;
    Path path;
    Qt::Key key;
};

void PrintTo(const KeyOkCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogOkByKey : public OnePress, public ::testing::WithParamInterface<KeyOkCase> {};

TEST_P(DialogOkByKey, WhenTheRunEndsTheKeyboardReachesOk)
{
    // During the run the user clicks the wizard window and its password
    // field: the dialog stays above it, but the wizard window is active.
    // Seen: when the run ended, Return, Space, Tab and Escape went to the
    // password field behind the dialog; only the mouse could press OK.
    const KeyOkCase& c = GetParam();
    ui::ProgressDialog* dialog = nullptr;
    ASSERT_NO_FATAL_FAILURE(runToItsEnd(c.path, &dialog, [&] {
        main().activateWindow();
        field("cfm_pass_field1")->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_EQ(QGuiApplication::focusWindow(), main().windowHandle());
    }));
    settle();
    // Keys go where the window system sends them: to the active window.
    QWindow* active = QGuiApplication::focusWindow();
    ASSERT_EQ(active, dialog->windowHandle());
    EXPECT_EQ(QApplication::focusWidget(), dialog->Progress_OK);
    const QString typed = field("cfm_pass_field1")->text();
    const QPointer<ui::ProgressDialog> shown = dialog;  // OK closes and deletes it
    QTest::keyClick(active, c.key);
    settle();
    EXPECT_EQ(main().current_phase(), 6);
    EXPECT_TRUE(!shown || !shown->isVisible());
    EXPECT_EQ(field("cfm_pass_field1")->text(), typed);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogOkByKey,
                         ::testing::Values(KeyOkCase{"ConfigureReturn", Path::Configure, Qt::Key_Return},
                                           KeyOkCase{"ConfigureSpace", Path::Configure, Qt::Key_Space},
                                           KeyOkCase{"InitialiseReturn", Path::InitialiseWebCheckFails, Qt::Key_Return},
                                           KeyOkCase{"InitialiseSpace", Path::InitialiseWebCheckFails, Qt::Key_Space}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnePress, APasswordMismatchStartsNoRunAndTheRetryRuns)
{
    onNetworkPage(5);
    QTest::mouseClick(next(), Qt::LeftButton);
    lookAtPage();
    ui::set_radio(main().Upgrade_radio_btn[1], true);
    requestsSent();
    QTest::keyClicks(field("new_pass_field"), QStringLiteral("n3w"));
    QTest::keyClicks(field("cfm_pass_field1"), QStringLiteral("n3x"));
    QTest::keyClick(field("cfm_pass_field1"), Qt::Key_Return);
    EXPECT_EQ(prompter.messages, QStringList{"Password mismatch!"});
    EXPECT_FALSE(flow->workerRunning());
    wait(1000);
    QTest::keyClicks(field("new_pass_field"), QStringLiteral("n3w"));
    QTest::keyClicks(field("cfm_pass_field1"), QStringLiteral("n3w"));
    QTest::keyClick(field("cfm_pass_field1"), Qt::Key_Return);
    EXPECT_TRUE(flow->workerRunning());
    wait(4000);
    EXPECT_EQ(requestsSent(), 1);
}

}  // namespace
}  // namespace wizard::test
