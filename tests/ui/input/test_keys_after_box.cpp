// A message that empties what the user typed leaves the keyboard in the
// emptied field: once the box is answered by key, typing again goes where it
// belongs, whether Return in a field or a click on Next brought the box.
// The real message boxes, window and flow; keys go where the window system
// sends them (the focus window's focus widget); time virtual.
#include "tests/wizard/flow/flow_fixture.h"

#include "tests/wizard/unit_replies.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

namespace wizard::test {
namespace {

enum class Message { PasswordMismatch, AuthenticationFailed, HostNameCharacter };

struct AfterBoxCase {
    const char* name;
    Message message;
    bool next_clicked;  // the box came from a click on Next, not Return in a field
};

void PrintTo(const AfterBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeysAfterBox : public FlowFixture, public ::testing::WithParamInterface<AfterBoxCase> {
protected:
    std::unique_ptr<Prompter> real_ = makeWidgetPrompter();

    void key(Qt::Key k)
    {
        QTest::keyClick(QGuiApplication::focusWindow(), k);
        settle();
    }
    // The box with `text` is up and has the keyboard; Return answers it.
    void answerBox(const QString& text)
    {
        ASSERT_TRUE(waitUntil([&] { return shownBox() != nullptr; })) << "no box came";
        QPointer<QMessageBox> box = shownBox();
        EXPECT_EQ(box->text(), text);
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }));
        key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); })) << "Return did not answer the box";
        // The window manager gives the keyboard back to the window the box
        // stood on (the offscreen platform has none to do it).
        main().activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == main().windowHandle(); }));
        lookAtPage();
    }
};

TEST_P(KeysAfterBox, TheEmptiedFieldHasTheKeyboard)
{
    const AfterBoxCase& c = GetParam();
    flow = std::make_unique<Flow>(loopback(), *real_);
    flow->install();
    ui::Main& m = ui::Main::instance();
    m.show();
    settle();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == m.windowHandle(); }));
    const auto press_next = [&] {
        if (c.next_clicked)
            QTest::mouseClick(m.NextBTN, Qt::LeftButton);
        else
            key(Qt::Key_Return);
        settle();
    };

    switch (c.message) {
    case Message::PasswordMismatch: {
        loginAs(5);
        m.NextBTN->click();
        ASSERT_EQ(m.current_phase(), 5);
        lookAtPage();
        ASSERT_EQ(focusedName(), QStringLiteral("new_pass_field"));
        typeKeys(QStringLiteral("first-pw"));
        key(Qt::Key_Tab);
        typeKeys(QStringLiteral("other-pw"));
        press_next();
        ASSERT_NO_FATAL_FAILURE(answerBox(QStringLiteral("Password mismatch!")));
        EXPECT_EQ(focusedName(), QStringLiteral("new_pass_field"));
        // Typed again, Tab, again, Return: the run starts with it.
        typeKeys(QStringLiteral("n3w-pw"));
        key(Qt::Key_Tab);
        typeKeys(QStringLiteral("n3w-pw"));
        key(Qt::Key_Return);
        EXPECT_EQ(field("new_pass_field")->text(), QStringLiteral("n3w-pw"));
        EXPECT_EQ(field("cfm_pass_field1")->text(), QStringLiteral("n3w-pw"));
        EXPECT_TRUE(flow->workerRunning()) << "the run did not start";
        EXPECT_EQ(unit().str_PW_change_to.Text(), QStringLiteral("n3w-pw"));
        break;
    }
    case Message::AuthenticationFailed: {
        ASSERT_NO_FATAL_FAILURE(onLoginPage());
        const UnitReplies unit_says(unit().byte_key.Get());
        typeKeys(QStringLiteral("wrong-pw"));
        press_next();
        ASSERT_TRUE(waitUntil([&] { return unitPort.hasPendingDatagrams(); })) << "no login request";
        requestsSent();
        deliver(unitPort, flow->UDPR, unit_says.login(false));
        settle();
        ASSERT_NO_FATAL_FAILURE(answerBox(QStringLiteral("Authentication failed")));
        EXPECT_EQ(focusedName(), QStringLiteral("Pass_Field"));
        EXPECT_TRUE(field("Pass_Field")->text().isEmpty());
        // Typed again, Return: the login goes out with it (once the second
        // after the refusal is over).
        typeKeys(QStringLiteral("right-pw"));
        key(Qt::Key_Return);
        clock.advance(1000);
        settle();
        EXPECT_TRUE(waitUntil([&] { return unitPort.hasPendingDatagrams(); })) << "Return sent no login";
        EXPECT_EQ(flow->protocol().current_PW(), QStringLiteral("right-pw"));
        break;
    }
    case Message::HostNameCharacter: {
        loginAs(5);
        lookAtPage();
        QTest::mouseClick(m.Host_Field, Qt::LeftButton);
        ASSERT_EQ(focusedName(), QStringLiteral("Host_Field"));
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_A, Qt::ControlModifier);
        typeKeys(QStringLiteral("nas_"));
        ASSERT_NO_FATAL_FAILURE(
            answerBox(QStringLiteral("Only characters 0~9 a~z A~Z and - are allowed.")));
        EXPECT_EQ(focusedName(), QStringLiteral("Host_Field"));
        typeKeys(QStringLiteral("nas-1"));
        EXPECT_EQ(field("Host_Field")->text(), QStringLiteral("nas-1"));
        EXPECT_EQ(unit().do_network, 1);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysAfterBox,
    ::testing::Values(AfterBoxCase{"PasswordMismatchByReturn", Message::PasswordMismatch, false},
                      AfterBoxCase{"PasswordMismatchByNext", Message::PasswordMismatch, true},
                      AfterBoxCase{"AuthenticationFailedByReturn", Message::AuthenticationFailed, false},
                      AfterBoxCase{"AuthenticationFailedByNext", Message::AuthenticationFailed, true},
                      AfterBoxCase{"HostNameCharacter", Message::HostNameCharacter, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wizard::test
