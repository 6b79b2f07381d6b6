// Replies that come late, come twice or never come, against both workers:
// a scripted unit answers with real datagrams through the wizard's receive
// path at chosen times on the virtual clock. A step reads "OK" only on its
// own request's acceptance; once a wait has its outcome, replies to it
// change nothing that is shown or sent. A configuration request follows the
// last configuration reply by a second at least (the quiet second), and the
// unit's answers in these scripts keep to it.
#include "workers_test_support.h"

#include "tests/wizard/unit_replies.h"

#include <QPushButton>

using namespace workers_test;
using wizard::test::deliver;
using wizard::test::UnitReplies;

namespace {

// What the unit sends, and when (virtual ms from the start of the run).
struct Reply {
    qint64 at;
    QByteArray (*make)(const UnitReplies&);
};
QByteArray accepted(const UnitReplies& u) { return u.conf(true); }
QByteArray refused(const UnitReplies& u) { return u.conf(false); }

class LateReplies : public FlowFixture {
protected:
    void SetUp() override
    {
        FlowFixture::SetUp();
        // The receive path as a running wizard has it.
        flow->protocol().setLittleEndian(true);
        ASSERT_TRUE(flow->UDPR.bind(QHostAddress::LocalHost, 0));
        replies = std::make_unique<UnitReplies>(flow->protocol().current_target().byte_key.Get());
    }

    // Sends the scripted replies at their times while `thread` runs, then
    // lets the run end (each request is logged by name with its time).
    void play(platform::CoopThread& thread, const std::vector<Reply>& script)
    {
        const auto names = request_names();
        const qint64 start = clock.nowMs();
        const auto note_requests = [&] {
            for (const QByteArray& d : take_requests()) {
                const auto it = names.find(d);
                const QString name = it == names.end() ? QStringLiteral("?") : it->second;
                sent << QStringLiteral("%1@%2").arg(name).arg(clock.nowMs() - start);
            }
        };
        // Every time in the scripts is a multiple of the step, so each request
        // is noted at the time it went out.
        constexpr qint64 step = 100;
        const auto advance_to = [&](qint64 at) {
            while (clock.nowMs() < start + at) {
                clock.advance(std::min(step, start + at - clock.nowMs()));
                note_requests();
            }
        };
        ASSERT_TRUE(thread.Run());
        clock.settle();
        note_requests();
        for (const Reply& r : script) {
            advance_to(r.at);
            deliver(unit, flow->UDPR, r.make(*replies));
            clock.settle();
            note_requests();
        }
        ASSERT_TRUE(pump_until(
            [&] {
                advance_to(clock.nowMs() - start + step);
                return !thread.isRunning();
            },
            20'000))
            << "the run did not end";
    }

    std::unique_ptr<UnitReplies> replies;
    QStringList sent;  // "IP@0", "SECURITY@10000", ...
};

struct ConfCase {
    const char* name;
    std::vector<Reply> script;
    QStringList requests;
    const char* network;
    const char* password;
    const char* address;  // set_IP after the run
};

// The network and password steps only (five bays): "IP" goes out at 0 and
// waits 10 s at most, "SECURITY" follows its outcome (a second after the
// network reply, when there was one) and waits 3 s at most.
TEST_F(LateReplies, ConfigureStepsReadOnlyTheirOwnReplies)
{
    const ConfCase cases[] = {
        {"BothAnsweredInTime", {{500, accepted}, {1'800, accepted}}, {"IP@0", "SECURITY@1500"}, "OK", "OK",
         "127.0.0.1"},
        // The case first seen: the network row failed, the password row read
        // the network reply's acceptance as its own.
        {"NetworkLateThenPasswordRefused", {{11'000, accepted}, {11'500, refused}}, {"IP@0", "SECURITY@10000"},
         "Failed", "Failed", "DHCP"},
        // The password's acceptance comes more than a second after the late
        // network reply: within the second it would read as a copy of it.
        {"NetworkLateThenPasswordAccepted", {{11'000, accepted}, {12'100, accepted}}, {"IP@0", "SECURITY@10000"},
         "Failed", "OK", "127.0.0.1"},
        // Out of order: the unit refuses the new password at once and
        // approves the network settings only after that. By order alone the
        // approval would be the password's; a refusal that may be the
        // password's came, so it reads as failed.
        {"PasswordRefusedBeforeTheLateNetworkApproval", {{10'500, refused}, {11'000, accepted}},
         {"IP@0", "SECURITY@10000"}, "Failed", "Failed", "127.0.0.1"},
        // The same replies whichever step each answers: the late refusal may
        // be the password's, so its acceptance cannot read OK.
        {"NetworkRefusedLateThenPasswordAccepted", {{11'000, refused}, {12'100, accepted}},
         {"IP@0", "SECURITY@10000"}, "Failed", "Failed", "127.0.0.1"},
        {"PasswordAcceptedBeforeTheLateNetworkRefusal", {{10'500, accepted}, {11'600, refused}},
         {"IP@0", "SECURITY@10000"}, "Failed", "Failed", "DHCP"},
        {"BothRefusedTheNetworkLate", {{10'500, refused}, {11'600, refused}}, {"IP@0", "SECURITY@10000"}, "Failed",
         "Failed", "DHCP"},
        // One reply for two requests: whose it is cannot be told.
        {"NetworkLostPasswordAnswered", {{10'500, accepted}}, {"IP@0", "SECURITY@10000"}, "Failed", "Failed", "DHCP"},
        {"NetworkAnsweredAfterBothWaits", {{13'500, accepted}}, {"IP@0", "SECURITY@10000"}, "Failed", "Failed", "DHCP"},
        {"PasswordAnsweredAfterItsWait", {{500, refused}, {5'000, accepted}}, {"IP@0", "SECURITY@1500"}, "Failed",
         "Failed", "DHCP"},
        {"RepliesAfterTheRun", {{500, refused}, {2'000, refused}, {3'000, accepted}, {4'000, accepted}},
         {"IP@0", "SECURITY@1500"}, "Failed", "Failed", "DHCP"},
    };
    for (const ConfCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs lie far apart: no reply of the last one is within a second.
        clock.advance(wizard::RecentReplies::window_ms);
        sent.clear();
        ui::Set_Window::instance().close();
        auto& t = flow->protocol().current_target();
        t.set_IP.Set("DHCP");
        t.do_network = 1;
        t.do_password = 1;
        t.disk_bays = 5;
        play(flow->Exec_Thread, c.script);
        EXPECT_EQ(sent, c.requests);
        auto* d = ui::Set_Window::existing();
        ASSERT_TRUE(d);
        EXPECT_EQ(text(d, u"Net_check"), QString::fromLatin1(c.network));
        EXPECT_EQ(text(d, u"PW_check"), QString::fromLatin1(c.password));
        EXPECT_EQ(t.set_IP.Text(), QString::fromLatin1(c.address));
        EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
    }
}

TEST_F(LateReplies, ALateReplyInTheMiddleStepIsDroppedThere)
{
    // Four steps: the late "IP" reply comes during "SERVER"'s wait, which
    // still reads its own refusal; "RAID" and "SECURITY" go on as usual,
    // each a second after the reply before it.
    auto& t = flow->protocol().current_target();
    t.do_network = t.do_services = t.do_raid = t.do_password = 1;
    t.disk_bays = 4;
    play(flow->Exec_Thread, {{11'000, accepted}, {11'200, refused}, {12'400, accepted}, {13'600, accepted}});
    EXPECT_EQ(sent, (QStringList{"IP@0", "SERVER@10000", "RAID@12200", "SECURITY@13400"}));
    auto* d = ui::Set_Window::existing();
    EXPECT_EQ(text(d, u"Net_check"), "Failed");
    EXPECT_EQ(text(d, u"Svc_check"), "Failed");
    EXPECT_EQ(text(d, u"RAID_check"), "OK");
    EXPECT_EQ(text(d, u"PW_check"), "OK");
}

// The initialise path: the password step decides which password the
// install request carries. The web check then fails at once (nothing
// listens on 127.0.0.1 port 1, the address the unit returns or was found
// at), which ends the run.
TEST_F(LateReplies, InitialiseTakesTheNewPasswordOnlyOnItsOwnAcceptance)
{
    const struct {
        const char* name;
        std::vector<Reply> script;
        QStringList requests;
        const char* password;
        bool new_password;
    } cases[] = {
        {"BothAnsweredInTime", {{500, accepted}, {1'800, accepted}}, {"IP@0", "SECURITY@1500"}, "OK", true},
        {"NetworkLateThenPasswordRefused", {{11'000, accepted}, {11'500, refused}}, {"IP@0", "SECURITY@10000"},
         "Failed", false},
        {"NetworkLateThenPasswordAccepted", {{11'000, accepted}, {12'100, accepted}}, {"IP@0", "SECURITY@10000"},
         "OK", true},
        {"PasswordRefusedBeforeTheLateNetworkApproval", {{10'500, refused}, {11'000, accepted}},
         {"IP@0", "SECURITY@10000"}, "Failed", false},
        {"NetworkLostPasswordAnswered", {{10'500, accepted}}, {"IP@0", "SECURITY@10000"}, "Failed", false},
        {"PasswordAcceptedAfterItsWait", {{500, accepted}, {5'000, accepted}}, {"IP@0", "SECURITY@1500"}, "Failed",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advance(wizard::RecentReplies::window_ms);
        sent.clear();
        ASSERT_TRUE(flow->protocol().info_request("admin", "login-Secret9"));  // current_PW: the login one
        auto& t = flow->protocol().current_target();
        t.set_IP.Set("DHCP");
        t.do_network = 1;
        t.do_password = 1;
        t.http_port = 1;
        play(flow->CFG_Thread, c.script);
        auto* d = ui::FW_Window::existing();
        ASSERT_TRUE(d);
        EXPECT_EQ(sent, c.requests);
        EXPECT_EQ(text(d, u"PW_check"), QString::fromLatin1(c.password));
        EXPECT_EQ(flow->protocol().current_PW(), c.new_password ? "new-Secret7" : "login-Secret9");
        EXPECT_EQ(text(d, u"Seg_chk"), "Failed");
    }
}

// ---- the install step: once it has its outcome, later replies change nothing

QByteArray done(const UnitReplies& u) { return u.install(UnitReplies::install_done); }
QByteArray started(const UnitReplies& u) { return u.install(UnitReplies::install_started); }
QByteArray failed(const UnitReplies& u) { return u.install(UnitReplies::install_failed); }
QByteArray refusal(const UnitReplies& u) { return u.upgrade_refused(); }

TEST_F(LateReplies, InstallRowKeepsItsOutcome)
{
    const struct {
        const char* name;
        std::vector<Reply> script;  // times from the install request
        bool installed;
        const char* row;            // after the last reply and a minute more
        QStringList messages;
    } cases[] = {
        {"FinishedThenStarted", {{400, done}, {1'500, started}}, true, "OK", {}},
        {"FinishedThenFailed", {{400, done}, {1'500, failed}}, true, "OK", {}},
        {"FinishedTwiceInOneSecond", {{400, done}, {600, failed}}, true, "OK", {}},
        {"FailedThenFinished", {{400, failed}, {1'500, done}}, false, "Failed", {}},
        {"StartedFinishedStartedAgain", {{500, started}, {3'500, done}, {5'000, started}}, true, "OK", {}},
        {"RefusedThenStarted", {{500, refusal}, {700, started}}, false, "Failed", {"Authentication failed"}},
        {"NoReplyThenALateOne", {{61'000, done}}, false, "Failed", {"Operation timeout!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        std::optional<bool> installed;
        // The install step as the initialise worker runs it: the request and
        // its wait, then the row.
        flow->CFG_Thread.setBody([&]() -> platform::Task<> {
            installed = co_await flow->Do_upgrade();
            ui::set_check(ui::FW_Window::instance().Install_chk, *installed ? ui::Check::OK : ui::Check::Failed);
        });
        ui::FW_Window::instance();
        play(flow->CFG_Thread, c.script);
        clock.advance(60'000);
        clock.settle();
        EXPECT_EQ(installed, std::optional<bool>(c.installed));
        EXPECT_EQ(text(ui::FW_Window::existing(), u"Install_chk"), QString::fromLatin1(c.row));
        EXPECT_EQ(prompter.messages, c.messages);
        EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
        EXPECT_FALSE(flow->Timer1.isCounting());
    }
}

// ---- whose a reply is

TEST(UnitKeys, AReplyIsTheUnitsWhoseKeyReadsItBest)
{
    using Owner = wizard::UnitKeys::Owner;
    using namespace proc_test;
    proto::PacketProcess pp;
    pp.setLittleEndian(true);
    pp.setWizard_IP(QStringLiteral("127.0.0.1"));
    // Keys that differ in the byte that scrambles a record's length: under
    // another such key a reply's first record reaches past its payload.
    const auto key = [](std::uint8_t n) { return proto::Key{0, 1, n, 3, 4, 5, 6, 7}; };
    // One that differs from key(0) in its last byte alone, which scrambles
    // the type of a record that starts at byte 7, and nothing of a shorter
    // reply.
    const proto::Key last_differs{0, 1, 0, 3, 4, 5, 6, 1};
    const QByteArray verdict = attr_byte(proto::attr_auth, 1);
    const QByteArray no_verdict = attr_byte(proto::attr_result, 0);
    const QByteArray verdict_and_status = verdict + attr(proto::attr_raid_status, "ok");
    // A unit chosen on the list page, or its login tried with another password.
    struct Step {
        bool retry;
        proto::Key key;
    };
    const auto C = [](const proto::Key& k) { return Step{false, k}; };
    const auto R = [](const proto::Key& k) { return Step{true, k}; };
    const struct {
        const char* name;
        std::vector<Step> steps;  // in order; the last key is the one on hand
        proto::Key reply_key;     // the key the reply was scrambled with
        QByteArray plain;
        Owner owner;
    } cases[] = {
        {"the unit on hand, the first chosen", {C(key(0))}, key(0), verdict, Owner::UnitOnHand},
        {"the unit on hand, after others", {C(key(1)), C(key(2)), C(key(0))}, key(0), verdict, Owner::UnitOnHand},
        {"the unit on hand, without its verdict", {C(key(1)), C(key(0))}, key(0), no_verdict, Owner::UnitOnHand},
        {"a unit left", {C(key(1)), C(key(0))}, key(1), verdict, Owner::UnitLeft},
        {"a unit left long ago",
         {C(key(1)), C(key(2)), C(key(3)), C(key(4)), C(key(5)), C(key(6)), C(key(7)), C(key(3)), C(key(0))}, key(1),
         verdict, Owner::UnitLeft},
        // Its records do not lie within it under the key on hand.
        {"a unit left, without its verdict", {C(key(1)), C(key(0))}, key(1), no_verdict, Owner::NoUnit},
        {"a key never drawn", {C(key(0))}, key(5), verdict, Owner::NoUnit},
        {"a unit left, forgotten",
         {C(key(1)), C(key(2)), C(key(3)), C(key(4)), C(key(5)), C(key(6)), C(key(7)), C(key(3)), C(key(6)),
          C(key(0))},
         key(1), verdict, Owner::NoUnit},
        // A reply that reads alike under both keys is the unit on hand's:
        // its answer is never missed for an earlier unit's sake.
        {"both keys read it alike", {C(last_differs), C(key(0))}, key(0), verdict, Owner::UnitOnHand},
        {"both keys read it alike, a unit left's", {C(last_differs), C(key(0))}, last_differs, verdict,
         Owner::UnitOnHand},
        // Under the key on hand the second record's type is garbled: the
        // key it was scrambled with reads it better.
        {"a unit left's reads better with its key", {C(last_differs), C(key(0))}, last_differs, verdict_and_status,
         Owner::UnitLeft},
        {"the unit on hand's reads better with its key", {C(last_differs), C(key(0))}, key(0), verdict_and_status,
         Owner::UnitOnHand},
        // Login tries of the unit on hand: a verdict under an earlier try's
        // key settles it, even where the key on hand reads the reply alike,
        // and even for the try on hand's own reply (it then times out).
        {"the try on hand", {C(key(1)), R(key(0))}, key(0), verdict, Owner::UnitOnHand},
        {"an earlier try", {C(key(1)), R(key(0))}, key(1), verdict, Owner::EarlierTry},
        {"an earlier try, two tries ago", {C(key(1)), R(key(2)), R(key(0))}, key(1), verdict, Owner::EarlierTry},
        {"an earlier try, read alike under the key on hand", {C(last_differs), R(key(0))}, last_differs, verdict,
         Owner::EarlierTry},
        {"the try on hand, read alike under an earlier try's key", {C(last_differs), R(key(0))}, key(0), verdict,
         Owner::EarlierTry},
        {"an earlier try, without its verdict", {C(key(1)), R(key(0))}, key(1), no_verdict, Owner::NoUnit},
        // Once another unit is chosen, the tries are a unit left's.
        {"a try of a unit left", {C(last_differs), R(key(2)), C(key(0))}, last_differs, verdict, Owner::UnitOnHand},
        {"a try of a unit left, read better with its key", {C(key(1)), R(key(2)), C(key(0))}, key(1), verdict,
         Owner::UnitLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wizard::UnitKeys keys;
        for (const Step& step : c.steps) {
            if (step.retry)
                keys.retried(step.key);
            else
                keys.chosen(step.key);
        }
        pp.current_target().byte_key.Set(c.steps.back().key);
        const QByteArray reply = datagram(proto::msg_info_resp, with_check(scramble_as_unit(c.plain, c.reply_key)),
                                          hex("7F 00 00 01"));
        const std::optional<QByteArrayView> content = pp.reply_content(reply, proto::msg_info_resp);
        ASSERT_TRUE(content.has_value());
        EXPECT_EQ(int(keys.owner(pp, *content)), int(c.owner));
    }
}

// A retried login's key is unlike the key on hand and every earlier try's
// known at every place, however many tries there are; its bytes are drawn,
// not fixed.
TEST(UnitKeys, ARetryKeyIsUnlikeEveryEarlierTryAtEveryPlace)
{
    std::array<std::array<int, 8>, 8> seen{};  // place, value
    for (int run = 0; run < 200; ++run) {
        wizard::UnitKeys keys;
        proto::Key on_hand{};
        for (std::size_t i = 0; i < on_hand.size(); ++i)
            on_hand[i] = std::uint8_t((run + i) % 8);
        keys.chosen(on_hand);
        std::deque<proto::Key> tried{on_hand};  // the key on hand last
        for (std::size_t n = 0; n < 2 * wizard::UnitKeys::try_capacity; ++n) {
            const proto::Key key = keys.retry_key(on_hand);
            for (std::size_t i = 0; i < key.size(); ++i) {
                ASSERT_LT(key[i], 8);
                ++seen[i][key[i]];
                for (const proto::Key& t : tried)
                    ASSERT_NE(key[i], t[i]) << "place " << i << ", try " << n;
            }
            keys.retried(key);
            on_hand = key;
            tried.push_back(key);
            if (tried.size() > wizard::UnitKeys::try_capacity + 1)
                tried.pop_front();
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        for (int v = 0; v < 8; ++v)
            EXPECT_GT(seen[i][std::size_t(v)], 0) << "place " << i << " never took " << v;
    }
}

}  // namespace
