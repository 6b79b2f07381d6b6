// Login replies that come twice, late, copied or for an earlier request,
// sent by a scripted unit as real datagrams through the receive path while
// the user types and presses Return on the real window. Once the login has
// its outcome, further replies change nothing: the network page keeps the
// user's edits and the change flags they set. A login request written
// within a second of a login reply waits until that second is over. The
// unit scrambles each answer with the key of the request it answers; a
// login tried with another password goes with a key of its own, so the
// answer to an earlier try, late or not, never passes for its answer.
#include "flow_fixture.h"

#include "tests/wizard/unit_replies.h"

#include <QTest>

namespace wizard::test {
namespace {

struct LoginReply {
    qint64 at;  // virtual ms after the first Return
    bool accepted;
    int answers;  // the login request it answers (index of those written)
};

struct LoginCase {
    const char* name;
    QStringList passwords;           // each typed over the field, then Return
    std::vector<qint64> presses;     // when each Return is pressed; empty: 100 ms apart from 0
    std::vector<LoginReply> replies;
    std::vector<qint64> written;     // when the login requests went out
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

class LateLogin : public FlowFixture {
protected:
    // Page 1 of a listed unit, looked at.
    void toLoginPage()
    {
        open();
        ASSERT_NO_FATAL_FAILURE(onLoginPage());
        unit().disk_bays = 2;
    }
    void typeAndReturn(const QString& password)
    {
        QTest::keyClick(field("Pass_Field"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field("Pass_Field"), password);
        QTest::keyClick(field("Pass_Field"), Qt::Key_Return);
    }
    // Moves the clock to `at` (ms after `start`), noting when each login
    // request goes out on the way.
    void advanceTo(qint64 start, qint64 at)
    {
        for (int step = 0; step < 1000 && clock.nowMs() < start + at; ++step) {
            clock.advanceUntil([&] { return unitPort.hasPendingDatagrams(); }, start + at - clock.nowMs());
            noteWritten(start);
        }
        settle();
        noteWritten(start);
    }
    void noteWritten(qint64 start)
    {
        while (unitPort.hasPendingDatagrams()) {
            requests.push_back(unitPort.receiveDatagram().data());
            written.push_back(clock.nowMs() - start);
        }
    }
    // The unit's answer to the login request written `n`-th, scrambled with
    // that request's key (header bytes 8 to 15).
    QByteArray answer(int n, bool accepted)
    {
        EXPECT_LT(n, int(requests.size())) << "an answer to a request not written";
        if (n >= int(requests.size()))
            return {};
        return UnitReplies(requests[std::size_t(n)].mid(8, 8)).login(accepted);
    }
    std::vector<qint64> written;
    std::vector<QByteArray> requests;
};

class FlowLateLogin : public LateLogin, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(FlowLateLogin, OnlyTheAnswerToTheLastRequestCounts)
{
    const LoginCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(toLoginPage());

    // The presses and the replies in time order; at one time a press first.
    struct Event {
        qint64 at;
        int press;  // index, or -1
        int reply;  // index, or -1
    };
    std::vector<Event> events;
    for (int i = 0; i < c.passwords.size(); ++i)
        events.push_back({c.presses.empty() ? 100 * i : c.presses[std::size_t(i)], i, -1});
    for (std::size_t i = 0; i < c.replies.size(); ++i)
        events.push_back({c.replies[i].at, -1, int(i)});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

    const qint64 start = clock.nowMs();
    QString edited;
    for (const Event& e : events) {
        advanceTo(start, e.at);
        if (e.press >= 0) {
            typeAndReturn(c.passwords[e.press]);
            noteWritten(start);
            continue;
        }
        const std::size_t i = std::size_t(e.reply);
        deliver(unitPort, flow->UDPR, answer(c.replies[i].answers, c.replies[i].accepted));
        settle();
        noteWritten(start);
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
    advanceTo(start, clock.nowMs() - start + 5000);

    EXPECT_EQ(written, c.written);
    EXPECT_EQ(main().current_phase(), c.page);
    EXPECT_EQ(prompter.messages, c.messages);
    EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
    if (!edited.isEmpty()) {
        EXPECT_EQ(field("IP_Field")->text(), edited);
        EXPECT_EQ(field("Host_Field")->text(), QStringLiteral("nas-b"));
        EXPECT_EQ(unit().do_network, 1);
    }
    // The login password changes only on its own request's acceptance.
    EXPECT_EQ(main().Old_PW, c.page == 2 ? c.password_taken : QString());
    if (c.page == 2) {
        EXPECT_EQ(unit().str_PW.Text(), c.password_taken);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowLateLogin,
    ::testing::Values(
        // The unit answers one request twice; the second copy comes while
        // the user edits the network page.
        LoginCase{"SecondReplyAfterEdits", {"secret"}, {}, {{300, true, 0}, {900, true, 0}}, {0}, 2, 0, 2, {},
                  "secret"},
        // Return twice on a slow unit with the same password: both requests
        // ask the same, so the first reply answers and fills the page; the
        // later ones change nothing.
        LoginCase{"ReturnTwiceBothAnswered", {"secret", "secret"}, {},
                  {{300, true, 0}, {900, true, 1}, {1'500, true, 1}}, {0, 100}, 2, 1, 2, {}, "secret"},
        // The password mended between the presses: the refusal of the first
        // says nothing about the second.
        LoginCase{"FirstRefusedSecondAccepted", {"wrong", "right"}, {}, {{300, false, 0}, {400, true, 1}}, {0, 100},
                  1, 1, 2, {}, "right"},
        LoginCase{"FirstAcceptedSecondRefused", {"right", "wrong"}, {}, {{300, true, 0}, {400, false, 1}}, {0, 100},
                  1, -1, 1, {"Authentication failed"}, ""},
        // After the time-out nothing is awaited: the late reply changes nothing.
        LoginCase{"ReplyAfterTheTimeOut", {"secret"}, {}, {{3'500, true, 0}}, {0}, 1, -1, 1, {"Operation timeout!"},
                  ""},
        // Copies: the acceptance of the first password comes twice while the
        // second, mistyped, is awaited; the copy is not the second's answer.
        LoginCase{"AcceptanceCopiedWhileAnotherIsAwaited", {"right", "wrong"}, {},
                  {{300, true, 0}, {600, true, 0}, {800, false, 1}}, {0, 100}, 1, -1, 1, {"Authentication failed"},
                  ""},
        // A refusal copied 0.3 s later, after the user has already typed the
        // right password: that request waits for the quiet second after the
        // refusal, so the copy answers nothing.
        LoginCase{"RefusalCopiedAfterTheNextReturn", {"wrong", "right"}, {0, 500},
                  {{300, false, 0}, {600, false, 0}, {1'500, true, 1}}, {0, 1'300}, 1, 2, 2, {"Authentication failed"},
                  "right"},
        // Return twice within the quiet second: one request goes, with the
        // password typed last.
        LoginCase{"ReturnTwiceWithinTheQuietSecond", {"wrong", "right", "right-2"}, {0, 400, 500},
                  {{300, false, 0}, {700, false, 0}, {1'500, true, 1}}, {0, 1'300}, 1, 2, 2, {"Authentication failed"},
                  "right-2"},
        // Three passwords, each sent at once: the answers to the first two
        // come while the third is awaited, and the third's own decides.
        LoginCase{"EarlierTriesAnsweredWhileTheLastIsAwaited", {"one", "two", "three"}, {0, 100, 400},
                  {{300, false, 0}, {450, true, 1}, {1'500, false, 2}}, {0, 100, 400}, 1, -1, 1,
                  {"Authentication failed"}, ""},
        // Tried again after the time-out with another password: the first
        // try's late answer comes during the retry's wait. It is not the
        // retry's: the retry times out, or its own answer decides.
        LoginCase{"RightThenWrongAfterTheTimeOut", {"right", "wrong"}, {0, 3'500}, {{3'700, true, 0}}, {0, 3'500}, 1,
                  -1, 1, {"Operation timeout!", "Operation timeout!"}, ""},
        LoginCase{"RightThenWrongAfterTheTimeOutRefused", {"right", "wrong"}, {0, 3'500},
                  {{3'700, true, 0}, {3'900, false, 1}}, {0, 3'500}, 1, -1, 1,
                  {"Operation timeout!", "Authentication failed"}, ""},
        LoginCase{"WrongThenRightAfterTheTimeOut", {"wrong", "right"}, {0, 3'500},
                  {{3'700, false, 0}, {3'900, true, 1}}, {0, 3'500}, 1, -1, 2, {"Operation timeout!"}, "right"},
        // Tried again with the same password: both ask the same, so the
        // first try's late answer is the retry's.
        LoginCase{"SameAgainAfterTheTimeOut", {"secret", "secret"}, {0, 3'500}, {{3'700, true, 0}}, {0, 3'500}, 2,
                  -1, 2, {"Operation timeout!"}, "secret"}),
    [](const auto& info) { return std::string(info.param.name); });

// A login request that waits for its quiet second keeps the full login wait
// after it goes out: the time-out comes 3 s after the write.
TEST_F(LateLogin, DeferredLoginKeepsItsWholeWaitAfterTheWrite)
{
    ASSERT_NO_FATAL_FAILURE(toLoginPage());
    const UnitReplies unit_says(unit().byte_key.Get());
    const qint64 start = clock.nowMs();
    typeAndReturn(QStringLiteral("wrong"));
    advanceTo(start, 300);
    deliver(unitPort, flow->UDPR, unit_says.login(false));
    settle();
    advanceTo(start, 400);
    typeAndReturn(QStringLiteral("right"));
    advanceTo(start, 4'299);
    EXPECT_EQ(written, (std::vector<qint64>{0, 1'300}));
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Authentication failed")});
    advanceTo(start, 4'300);
    EXPECT_EQ(prompter.messages, (QStringList{"Authentication failed", "Operation timeout!"}));
    EXPECT_EQ(main().current_phase(), 1);
}

// A login reply that comes while a request waits for its quiet second
// starts a second of its own: the request waits on, and the unit's quick
// answer to it, equal to that reply, is no copy. Seen: the request went at
// the end of the first second, its acceptance was taken for a copy of the
// reply that had come 0.1 s before, and the right password ended in
// "Operation timeout!". One password throughout, so one key: the unit
// refused it at first and took it a moment later.
TEST_F(LateLogin, AReplyDuringTheQuietSecondMovesTheWrite)
{
    ASSERT_NO_FATAL_FAILURE(toLoginPage());
    const UnitReplies unit_says(unit().byte_key.Get());
    const qint64 start = clock.nowMs();
    typeAndReturn(QStringLiteral("right"));
    advanceTo(start, 300);
    deliver(unitPort, flow->UDPR, unit_says.login(false));  // its answer
    settle();
    advanceTo(start, 400);
    typeAndReturn(QStringLiteral("right"));  // waits for the quiet second
    advanceTo(start, 1'200);
    deliver(unitPort, flow->UDPR, unit_says.login(true));  // answers no request
    settle();
    EXPECT_EQ(main().current_phase(), 1);
    // The unit answers the waiting request as soon as it is written.
    for (int step = 0; step < 100 && written.size() < 2 && clock.nowMs() < start + 10'000; ++step)
        advanceTo(start, clock.nowMs() - start + 100);
    ASSERT_EQ(written, (std::vector<qint64>{0, 2'200}));
    advanceTo(start, 2'250);
    deliver(unitPort, flow->UDPR, unit_says.login(true));
    settle();
    advanceTo(start, 6'000);
    EXPECT_EQ(main().current_phase(), 2);
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Authentication failed")});
    EXPECT_EQ(main().Old_PW, QStringLiteral("right"));
}

// Login replies that never leave a quiet second: the waiting request is
// not written, and the login wait ends in the time-out all the same.
TEST_F(LateLogin, RepliesThatNeverFallQuietEndInTheTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(toLoginPage());
    const UnitReplies unit_says(unit().byte_key.Get());
    const qint64 start = clock.nowMs();
    typeAndReturn(QStringLiteral("one"));
    advanceTo(start, 300);
    deliver(unitPort, flow->UDPR, unit_says.login(false));
    settle();
    advanceTo(start, 400);
    typeAndReturn(QStringLiteral("one"));
    for (int i = 1; i <= 8; ++i) {
        advanceTo(start, 300 + 900 * i);
        deliver(unitPort, flow->UDPR, unit_says.login(i % 2 == 1));
        settle();
    }
    advanceTo(start, 15'000);
    EXPECT_EQ(written, (std::vector<qint64>{0}));
    EXPECT_EQ(prompter.messages, (QStringList{"Authentication failed", "Operation timeout!"}));
    EXPECT_EQ(main().current_phase(), 1);
}

}  // namespace
}  // namespace wizard::test
