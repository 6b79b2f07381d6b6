// A message box keeps the keyboard while it is up: a window it blocks (the
// wizard window, or a progress dialog standing on it), given the keyboard
// (as a window manager gives it to a clicked window), hands it back to the
// box.
#include "tests/wizard/flow/flow_fixture.h"

#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QWindow>

#include <algorithm>

namespace wizard::test {
namespace {

class BoxKeyboard : public FlowFixture {
protected:
    std::unique_ptr<Prompter> real_ = makeWidgetPrompter();
};

// The window given the keyboard while the box is up: the wizard window the
// box stands on, or a progress dialog that stands on that window (blocked
// with it).
enum class Given { WizardWindow, ProgressDialog };

void PrintTo(Given given, std::ostream* os)
{
    *os << (given == Given::WizardWindow ? "WizardWindow" : "ProgressDialog");
}

class BlockedWindow : public BoxKeyboard, public ::testing::WithParamInterface<Given> {};

TEST_P(BlockedWindow, GivesTheKeyboardBackToTheBox)
{
    flow = std::make_unique<Flow>(loopback(), *real_);
    flow->install();
    ui::Main& main = ui::Main::instance();
    settle();
    main.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main.windowHandle(); }));
    QWindow* given = main.windowHandle();
    if (GetParam() == Given::ProgressDialog) {
        ui::Set_Window& dialog = ui::Set_Window::instance();
        dialog.show();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == dialog.windowHandle(); }));
        given = dialog.windowHandle();
    }

    auto answered = std::make_shared<int>(0);
    real_->message(QStringLiteral("Authentication failed"), [answered] { ++*answered; });
    QPointer<QMessageBox> box = shownBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }));

    // The blocked window is given the keyboard; the box takes it back.
    QSignalSpy focus_moves(qApp, &QGuiApplication::focusWindowChanged);
    given->requestActivate();
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(focus_moves.cbegin(), focus_moves.cend(),
                           [&](const QList<QVariant>& move) { return move.at(0).value<QWindow*>() == given; });
    }));
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }))
        << "the keyboard is with " << (QGuiApplication::focusWindow() == given ? "the blocked window"
                                                                                : "another window");
    // Return, sent where the keyboard is, answers the box.
    EXPECT_EQ(*answered, 0);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return *answered == 1; }));
    EXPECT_TRUE(!box || !box->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Windows, BlockedWindow, ::testing::Values(Given::WizardWindow, Given::ProgressDialog),
                         [](const auto& info) {
                             return std::string(info.param == Given::WizardWindow ? "WizardWindow" : "ProgressDialog");
                         });

}  // namespace
}  // namespace wizard::test
