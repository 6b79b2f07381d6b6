// Login replies that come twice, late or for an earlier request, sent by a
// scripted unit as real datagrams through the receive path while the user
// types and presses Return on the real window. Once the login has its
// outcome, further replies change nothing: the network page keeps the
// user's edits and the change flags they set.
#include "flow_fixture.h"

#include "tests/wizard/unit_replies.h"

#include <QTest>

namespace wizard::test {
namespace {

struct LoginReply {
    qint64 at;  // virtual ms after the first Return
    bool accepted;
};

struct LoginCase {
    const char* name;
    QStringList passwords;           // each typed over the field, then Return, 100 ms apart
    std::vector<LoginReply> replies;
    int page_after_first;            // shown after the first reply
    int edit_after;                  // the user edits page 2 after this reply (index), -1: never
    int page;                        // shown at the end
    QStringList messages;
    QString password_taken;          // the login password the wizard keeps
};

void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowLateLogin : public FlowFixture, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(FlowLateLogin, OnlyTheAnswerToTheLastRequestCounts)
{
    const LoginCase& c = GetParam();
    open();
    flow->apply(unitRow(QStringLiteral("10.0.0.5"), 0x0A000005, QStringLiteral("00-11-22-33-44-55")));
    endScan();
    main().ListBox1->selectRow(0);
    flow->PRESS_NEXT();
    ASSERT_EQ(main().current_phase(), 1);
    unit().disk_bays = 2;
    const UnitReplies unit_says(unit().byte_key.Get());
    lookAtPage();

    const qint64 start = clock.nowMs();
    for (int i = 0; i < c.passwords.size(); ++i) {
        clock.advance(start + 100 * i - clock.nowMs());
        QTest::keyClick(field("Pass_Field"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field("Pass_Field"), c.passwords[i]);
        QTest::keyClick(field("Pass_Field"), Qt::Key_Return);
    }
    QString edited;
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
        clock.advance(start + c.replies[i].at - clock.nowMs());
        settle();
        deliver(unitPort, flow->UDPR, unit_says.login(c.replies[i].accepted));
        settle();
        if (i == 0) {
            EXPECT_EQ(main().current_phase(), c.page_after_first);
        }
        if (int(i) == c.edit_after) {
            ASSERT_EQ(main().current_phase(), 2);
            lookAtPage();
            QTest::keyClicks(field("IP_Field"), QStringLiteral("7"));
            QTest::keyClicks(field("Host_Field"), QStringLiteral("-b"));
            edited = field("IP_Field")->text();
            ASSERT_EQ(edited, QStringLiteral("10.0.0.57"));
            ASSERT_EQ(unit().do_network, 1);
        }
    }
    clock.advance(5000);
    settle();

    EXPECT_EQ(main().current_phase(), c.page);
    EXPECT_EQ(prompter.messages, c.messages);
    EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
    if (!edited.isEmpty()) {
        EXPECT_EQ(field("IP_Field")->text(), edited);
        EXPECT_EQ(field("Host_Field")->text(), QStringLiteral("nas-b"));
        EXPECT_EQ(unit().do_network, 1);
    }
    if (c.page == 2) {
        EXPECT_EQ(unit().str_PW.Text(), c.password_taken);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowLateLogin,
    ::testing::Values(
        // The unit answers one request twice; the second copy comes while
        // the user edits the network page.
        LoginCase{"SecondReplyAfterEdits", {"secret"}, {{300, true}, {900, true}}, 2, 0, 2, {}, "secret"},
        // Return twice on a slow unit: the first reply answers the first
        // request and is not the one awaited; the second fills the page, a
        // repeated third changes nothing.
        LoginCase{"ReturnTwiceBothAnswered", {"secret", "secret"}, {{300, true}, {900, true}, {1'500, true}}, 1, 1, 2,
                  {}, "secret"},
        // The password mended between the presses: the refusal of the first
        // says nothing about the second.
        LoginCase{"FirstRefusedSecondAccepted", {"wrong", "right"}, {{300, false}, {400, true}}, 1, 1, 2, {}, "right"},
        LoginCase{"FirstAcceptedSecondRefused", {"right", "wrong"}, {{300, true}, {400, false}}, 1, -1, 1,
                  {"Authentication failed"}, ""},
        // After the time-out nothing is awaited: the late reply changes nothing.
        LoginCase{"ReplyAfterTheTimeOut", {"secret"}, {{3'500, true}}, 1, -1, 1, {"Operation timeout!"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wizard::test
