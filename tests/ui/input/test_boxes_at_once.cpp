// Several message boxes up at once: the last one opened is on top and has
// the keyboard; the boxes beneath take no keys and do not fight for them, so
// the wizard stays idle. Answering the top box, by key, hands the keyboard
// to the box beneath; once the last one is answered the page goes on.
// The real prompter, windows and flow; keys go where the window system sends
// them (the focus window); time virtual.
#include "tests/wizard/flow/flow_fixture.h"

#include "tests/wizard/unit_replies.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QWindow>

namespace wizard::test {
namespace {

class BoxesAtOnce : public FlowFixture {
protected:
    std::unique_ptr<Prompter> real_ = makeWidgetPrompter();

    // The visible boxes, in the order they were opened.
    static std::vector<QMessageBox*> boxesUp()
    {
        std::vector<QMessageBox*> up;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                up.push_back(box);
        }
        std::sort(up.begin(), up.end(), [](QMessageBox* a, QMessageBox* b) {
            return a->property("opened").toInt() < b->property("opened").toInt();
        });
        return up;
    }
    // Marks every box not seen before with its order of opening.
    void noteNewBoxes()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible() && !box->property("opened").isValid())
                box->setProperty("opened", ++opened_);
        }
    }
    int opened_ = 0;

    // Keys as typed: to whatever has the keyboard.
    static void type(const QString& text)
    {
        for (QChar ch : text)
            QTest::keyClick(QGuiApplication::focusWindow(), ch.toLatin1());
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
    flow = std::make_unique<Flow>(loopback(), *real_);
    flow->install();
    ui::Main& main = ui::Main::instance();
    settle();
    main.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main.windowHandle(); }));

    QStringList answered;
    for (const char* text : {"first", "second", "third"}) {
        real_->message(QString::fromLatin1(text), [&answered, text] { answered << QString::fromLatin1(text); });
        ASSERT_TRUE(waitUntil([&] { return shownBoxWith(QString::fromLatin1(text)) != nullptr; }));
        noteNewBoxes();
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
    flow = std::make_unique<Flow>(loopback(), *real_);
    flow->install();
    ui::Main& m = ui::Main::instance();
    m.show();
    settle();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == m.windowHandle(); }));
    chooseListedUnit();
    flow->PRESS_NEXT();
    ASSERT_EQ(m.current_phase(), 1);
    lookAtPage();
    requestsSent();
    const UnitReplies unit_says(unit().byte_key.Get());

    // The password, Return: the login goes out.
    type(QStringLiteral("secret"));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return unitPort.hasPendingDatagrams(); })) << "no login request";
    requestsSent();
    // Exit while the answer is awaited.
    QTest::mouseClick(m.EndBTN, Qt::LeftButton);
    const QString stop = QStringLiteral("This action will stop the Setup Wizard.");
    ASSERT_TRUE(waitUntil([&] { return shownBoxWith(stop) != nullptr; }));
    noteNewBoxes();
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
    noteNewBoxes();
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
    type(QStringLiteral("secret"));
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
