// One press, one page; one run per visit of the password page. Real mouse
// and key events reach the real wizard window, whose flow is installed; the
// unit is a loopback socket that answers nothing, time is virtual.
#include "tests/wizard/flow/flow_fixture.h"

#include <QLineEdit>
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
    // Requests written since the last call (loopback delivers at once).
    int requestsSent()
    {
        int n = 0;
        while (unitPort.hasPendingDatagrams()) {
            unitPort.receiveDatagram();
            ++n;
        }
        return n;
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
    int page;  // the page shown at the end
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
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();
    EXPECT_FALSE(flow->workerRunning());
    EXPECT_TRUE(!ui::Set_Window::existing() || !ui::Set_Window::existing()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnePressOnePage,
    ::testing::Values(
        // Seen: the password page passed unseen, the run started with no new
        // password; the login page said "Please input your password".
        PressCase{"DoubleClickNextOnNetworkPage", Start::NetworkPage5Bays, Gesture::DoubleClickNext, 5},
        PressCase{"DoubleClickNextOnListPage", Start::ListPage, Gesture::DoubleClickNext, 1},
        PressCase{"TripleClickNextOnNetworkPage", Start::NetworkPage2Bays, Gesture::TripleClickNext, 3},
        PressCase{"DoubleClickBackOnRaidPage", Start::RaidPage, Gesture::DoubleClickBack, 3},
        PressCase{"SpaceTwiceFastOnNext", Start::NetworkPage2Bays, Gesture::SpaceTwiceOnNext, 3},
        PressCase{"SpaceHeldOnNext", Start::NetworkPage2Bays, Gesture::SpaceHeldOnNext, 3},
        // A press made once the page has been seen acts on it.
        PressCase{"ClickOnEachPageShown", Start::NetworkPage2Bays, Gesture::ClickNextThenLookThenClick, 4},
        PressCase{"SpaceOnEachPageShown", Start::NetworkPage2Bays, Gesture::SpaceThenLookThenSpace, 4}),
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

enum class Path { Configure, InitialiseTimedOut };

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
    const RunCase& c = GetParam();
    onNetworkPage(5);
    QTest::mouseClick(next(), Qt::LeftButton);
    ASSERT_EQ(main().current_phase(), 5);
    lookAtPage();
    const bool initialise = c.path == Path::InitialiseTimedOut;
    ui::set_radio(main().Upgrade_radio_btn[initialise ? 0 : 1], true);
    if (initialise) {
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
    // The unit answers nothing: the run ends on its limits.
    wait(61'000);
    ASSERT_FALSE(flow->workerRunning());
    EXPECT_EQ(requestsSent(), 1);
    EXPECT_EQ(prompter.messages, initialise ? QStringList{"Operation timeout!"} : QStringList{});
    auto* ok = dialog->control<QPushButton>(u"Progress_OK");
    ASSERT_TRUE(ok->isEnabled());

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
