// A message box keeps the keyboard while it is up: a window it blocks (the
// wizard window, or a progress dialog standing on it), given the keyboard
// (as a window manager gives it to a clicked window), hands it back to the
// box. Of several boxes up at once, the last one opened is on top and has
// the keyboard; the boxes beneath take no keys and do not fight for them,
// so the wizard stays idle. Answering the top box, by key, hands the
// keyboard to the box beneath; once the last one is answered the page goes
// on. The real prompter, windows and flow; keys go where the window system
// sends them (the focus window); time virtual.
#include "tests/wizard/flow/flow_fixture.h"

#include "tests/wizard/unit_replies.h"

#include <QGuiApplication>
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

    // The wizard window with the real boxes, shown and with the keyboard.
    ui::Main& openWithKeyboard()
    {
        flow = std::make_unique<Flow>(loopback(), *real_);
        flow->install();
        ui::Main& main = ui::Main::instance();
        main.show();
        settle();
        main.activateWindow();
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main.windowHandle(); }));
        return main;
    }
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
    ui::Main& main = openWithKeyboard();
    ASSERT_FALSE(HasFailure());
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

class BoxesAtOnce : public BoxKeyboard {
protected:

    // The visible boxes.
    static std::vector<QMessageBox*> boxesUp()
    {
        std::vector<QMessageBox*> up;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                up.push_back(box);
        }
        return up;
    }

    static QString keyboardWith()
    {
        const QWindow* w = QGuiApplication::focusWindow();
        if (!w)
            return QStringLiteral("no window");
        if (ui::Main* main = ui::Main::existing(); main && w == main->windowHandle())
            return QStringLiteral("the wizard window");
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->windowHandle() == w)
                return QStringLiteral("the box \"%1\"").arg(box->text());
        }
        return QStringLiteral("another window");
    }

    // The box with `text` has the keyboard, and keeps it: while nobody acts
    // the keyboard does not move (no box takes it from another).
    void expectKeyboardWith(const QString& text)
    {
        ASSERT_TRUE(waitUntil([&] {
            const QWindow* w = QGuiApplication::focusWindow();
            return w && shownBoxWith(text) && w == shownBoxWith(text)->windowHandle();
        })) << "the keyboard is with " << keyboardWith().toStdString() << ", not with \"" << text.toStdString()
            << "\"";
        QSignalSpy moves(qApp, &QGuiApplication::focusWindowChanged);
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(10);
            settle();
        }
        EXPECT_EQ(moves.count(), 0) << "with nobody acting, the keyboard moved " << moves.count()
                                    << " times; it is now with " << keyboardWith().toStdString();
    }
    static QMessageBox* shownBoxWith(const QString& text)
    {
        for (QMessageBox* box : boxesUp()) {
            if (box->text() == text)
                return box;
        }
        return nullptr;
    }
    // A key as typed: to whatever has the keyboard; `text`'s box closes.
    void answerWith(Qt::Key key, const QString& text)
    {
        QPointer<QMessageBox> box = shownBoxWith(text);
        ASSERT_NE(box, nullptr);
        QTest::keyClick(QGuiApplication::focusWindow(), key);
        ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); }))
            << "the key did not answer \"" << text.toStdString() << "\"; the keyboard is with "
            << keyboardWith().toStdString();
        settle();
    }
};

TEST_F(BoxesAtOnce, ThreeMessagesAnsweredTopFirst)
{
    openWithKeyboard();
    ASSERT_FALSE(HasFailure());

    QStringList answered;
    for (const char* text : {"first", "second", "third"}) {
        real_->message(QString::fromLatin1(text), [&answered, text] { answered << QString::fromLatin1(text); });
        ASSERT_TRUE(waitUntil([&] { return shownBoxWith(QString::fromLatin1(text)) != nullptr; }));
    }
    ASSERT_NO_FATAL_FAILURE(expectKeyboardWith(QStringLiteral("third")));
    ASSERT_NO_FATAL_FAILURE(answerWith(Qt::Key_Return, QStringLiteral("third")));
    ASSERT_NO_FATAL_FAILURE(expectKeyboardWith(QStringLiteral("second")));
    ASSERT_NO_FATAL_FAILURE(answerWith(Qt::Key_Escape, QStringLiteral("second")));
    ASSERT_NO_FATAL_FAILURE(expectKeyboardWith(QStringLiteral("first")));
    ASSERT_NO_FATAL_FAILURE(answerWith(Qt::Key_Space, QStringLiteral("first")));
    EXPECT_EQ(answered, (QStringList{"third", "second", "first"}));
    EXPECT_TRUE(boxesUp().empty());
}

// Exit pressed while the login's answer is awaited: the stop question is up
// when the login's outcome opens over it.
enum class Outcome { TimedOut, Refused };

void PrintTo(Outcome o, std::ostream* os)
{
    *os << (o == Outcome::TimedOut ? "TimedOut" : "Refused");
}

class StopQuestionAndLogin : public BoxesAtOnce, public ::testing::WithParamInterface<Outcome> {};

TEST_P(StopQuestionAndLogin, TopBoxByReturnTheOtherByEscapeThenTheLoginPageGoesOn)
{
    ui::Main& m = openWithKeyboard();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(onLoginPage());
    const UnitReplies unit_says(unit().byte_key.Get());

    // The password, Return: the login goes out.
    typeKeys(QStringLiteral("secret"));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return unitPort.hasPendingDatagrams(); })) << "no login request";
    requestsSent();
    // Exit while the answer is awaited.
    QTest::mouseClick(m.EndBTN, Qt::LeftButton);
    const QString stop = QStringLiteral("This action will stop the Setup Wizard.");
    ASSERT_TRUE(waitUntil([&] { return shownBoxWith(stop) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(expectKeyboardWith(stop));

    // The login's outcome comes over it.
    QString outcome;
    if (GetParam() == Outcome::TimedOut) {
        outcome = QStringLiteral("Operation timeout!");
        clock.advance(3000);
    } else {
        outcome = QStringLiteral("Authentication failed");
        deliver(unitPort, flow->UDPR, unit_says.login(false));
    }
    settle();
    ASSERT_TRUE(waitUntil([&] { return shownBoxWith(outcome) != nullptr; })) << "no box for the outcome";
    ASSERT_EQ(boxesUp().size(), 2u);
    ASSERT_NO_FATAL_FAILURE(expectKeyboardWith(outcome));

    // Return answers the top box; the stop question then has the keyboard,
    // and Escape answers it: the wizard goes on.
    ASSERT_NO_FATAL_FAILURE(answerWith(Qt::Key_Return, outcome));
    ASSERT_NO_FATAL_FAILURE(expectKeyboardWith(stop));
    ASSERT_NO_FATAL_FAILURE(answerWith(Qt::Key_Escape, stop));
    EXPECT_TRUE(boxesUp().empty());
    ASSERT_TRUE(ui::Main::existing()) << "Escape on the stop question closed the wizard";

    // The window manager gives the keyboard back to the wizard window (the
    // offscreen platform has none to do it): the login page goes on, the
    // password typed again and Return sending the login.
    m.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == m.windowHandle(); }));
    EXPECT_EQ(m.current_phase(), 1);
    EXPECT_EQ(buttons(), (std::array<bool, 3>{true, GetParam() == Outcome::Refused, true}));
    m.Pass_Field->setFocus();
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_A, Qt::ControlModifier);
    typeKeys(QStringLiteral("secret"));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    clock.advance(1000);  // a refusal's quiet second
    settle();
    EXPECT_TRUE(waitUntil([&] { return unitPort.hasPendingDatagrams(); })) << "Return sent no login";
}

INSTANTIATE_TEST_SUITE_P(Outcomes, StopQuestionAndLogin, ::testing::Values(Outcome::TimedOut, Outcome::Refused),
                         [](const auto& info) {
                             return std::string(info.param == Outcome::TimedOut ? "TimedOut" : "Refused");
                         });

}  // namespace
}  // namespace wizard::test
