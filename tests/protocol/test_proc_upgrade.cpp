// Upgrade reply: result check, then what the reply reports for the step it
// answers, the wait it leaves and the outcome flag.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

// A result record holding 1, the value the processor accepts. The tests put it first and add the
// step's status records after it.
const QByteArray ok = attr_byte(attr_result, 1);

// The fixture logs in first, so the module holds credentials when upgrade_request builds. It then
// awaits msg_upgrade_resp, so the receive path takes upgrade replies.
class Upgrade : public ProcTest {
protected:
    Upgrade()
    {
        logged_in_as("admin", "secret");
        pp.setWaitfor(msg_upgrade_resp);
    }
    // The reply to an upgrade request of the given step.
    std::optional<UpgradeOutcome> reply(std::int32_t step, const QByteArray& payload)
    {
        // The request must be built before the reply is read, because the processor interprets a
        // reply by the step it last built (see TheReplyIsReadByTheLastStepBuilt). The built
        // datagram itself is thrown away.
        EXPECT_TRUE(pp.upgrade_request(step));
        // This calls the processor on the block directly, skipping receive's wait and
        // valid_response checks. Header, addressee and check-byte rules therefore play no part in
        // these tests.
        return pp.m_process_upgrade_resp(scrambled_block(payload));
    }
};

TEST_F(Upgrade, FromDatagramToResult)
{
    // For step 0, result 1 with init status 0 is reported as Rebooting.
    const QByteArray rebooting = datagram(msg_upgrade_resp, scrambled_block(ok + attr_byte(attr_init_status, 0)));
    // A result of 0 with no auth record makes the processor refuse the reply.
    const QByteArray refused = datagram(msg_upgrade_resp, scrambled_block(attr_byte(attr_result, 0)));
    QByteArray bad_check = rebooting;
    // XOR with 0x80 flips the top bit of the last check byte. The check then fails while every
    // other byte stays as it was.
    bad_check[bad_check.size() - 1] = char(bad_check[bad_check.size() - 1] ^ 0x80);
    const struct {
        DatagramCase c;
        UpgradeEvent event;
        bool refused;
    } cases[] = {
        {{"accepted", rebooting, msg_upgrade_resp, true}, UpgradeEvent::Rebooting, false},
        {{"refused", refused, msg_upgrade_resp, true}, UpgradeEvent::None, true},
        {{"malformed record", datagram(msg_upgrade_resp, scrambled_block(ok + hex("0B 02 00 00 00 80"))),
          msg_upgrade_resp, false}, UpgradeEvent::None, false},
        {{"check bytes wrong", bad_check, msg_upgrade_resp, false}, UpgradeEvent::None, false},
        {{"another addressee", datagram(msg_upgrade_resp, scrambled_block(ok), hex("C0 A8 01 04")), msg_upgrade_resp,
          false}, UpgradeEvent::None, false},
        {{"not awaited", rebooting, msg_info_resp, false}, UpgradeEvent::None, false},
        {{"nothing awaited", rebooting, wait_none, false}, UpgradeEvent::None, false},
    };
    // Each case first builds step 0, so that a taken reply is read as the reboot step. Only then
    // is the case's wait set.
    for (const auto& [c, event, is_refused] : cases) {
        ASSERT_TRUE(pp.upgrade_request(0));
        pp.setWaitfor(c.waitfor);
        // The snapshot is taken after the request is built. It compares only what the receive path
        // itself changes.
        const QString before = record_dump(pp);
        const auto r = receive(c.datagram);
        ASSERT_EQ(r.has_value(), c.taken) << c.what;
        if (!r) {
            // A datagram that is turned away must leave every recorded field, the wait and the
            // phase exactly as they were.
            EXPECT_EQ(record_dump(pp), before) << c.what;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<UpgradeOutcome>(*r)) << c.what;
        EXPECT_EQ(std::get<UpgradeOutcome>(*r).event, event) << c.what;
        EXPECT_EQ(std::get<UpgradeOutcome>(*r).refused, is_refused) << c.what;
        // Both taken cases leave result_flag at 0. The refused reply clears it, and step 0 with
        // init status 0 (Rebooting) also gives 0, as EventsByStepAndStatus shows.
        EXPECT_EQ(pp.current_target().result_flag, 0) << c.what;
    }
}

// The log row is "[Auth OK]" or "[Auth Fail]" followed by the result value in brackets. A reply is
// refused unless the result is exactly 1, whatever the auth record says. For example, auth 1 with
// result 5 gives "[Auth OK][5]" and is refused. Result 200 prints as 200, so the byte is read
// unsigned. Step 3 is used because it reports no event, which isolates the result check.
TEST_F(Upgrade, ResultAndLogRow)
{
    const struct {
        const char* what;
        QByteArray payload;
        const char* row;
        bool refused;
    } cases[] = {
        {"neither result nor auth", QByteArray(), "[Auth Fail][0]", true},
        {"result 1 without auth", ok, "[Auth Fail][1]", false},
        {"auth 1 with result 5", attr_byte(attr_auth, 1) + attr_byte(attr_result, 5), "[Auth OK][5]", true},
        {"result 200 is unsigned", attr_byte(attr_result, 200), "[Auth Fail][200]", true},
        {"auth and result 1", attr_byte(attr_auth, 1) + ok, "[Auth OK][1]", false},
    };
    for (const auto& c : cases) {
        const auto o = reply(3, c.payload);
        ASSERT_TRUE(o) << c.what;
        EXPECT_EQ(o->log_row, c.row) << c.what;
        EXPECT_EQ(o->refused, c.refused) << c.what;
        EXPECT_EQ(o->event, UpgradeEvent::None) << c.what;
        // result_flag becomes 1 when the reply is accepted and 0 when it is refused.
        EXPECT_EQ(pp.current_target().result_flag, c.refused ? 0 : 1) << c.what;
        EXPECT_EQ(pp.waitfor(), msg_upgrade_resp) << c.what;
    }
}

// Step 0 reads init status, step 1 format status, and step 2 install status. A missing status
// counts as 0, a repeated record yields its last value, and only the first value byte is read.
// Init statuses other than 0, 1 and 2 give InitStatusError with the byte sign-extended: FF gives
// -1 and 80 gives -128. result_flag is 1 except for Rebooting, the two format events and
// InstallFailed.
TEST_F(Upgrade, EventsByStepAndStatus)
{
    const struct {
        const char* what;
        std::int32_t step;
        QByteArray status;
        UpgradeEvent event;
        std::uint8_t result_flag;
        std::int32_t init_status;
    } cases[] = {
        {"rebooting", 0, attr_byte(attr_init_status, 0), UpgradeEvent::Rebooting, 0, 0},
        {"no init status: rebooting", 0, QByteArray(), UpgradeEvent::Rebooting, 0, 0},
        {"two init statuses: the second", 0, attr_byte(attr_init_status, 1) + attr_byte(attr_init_status, 0),
         UpgradeEvent::Rebooting, 0, 0},
        {"reboot over", 0, attr_byte(attr_init_status, 1), UpgradeEvent::RebootDone, 1, 0},
        {"only the first value byte counts", 0, attr(attr_init_status, hex("01 00 00 00")), UpgradeEvent::RebootDone, 1,
         0},
        {"init status 2", 0, attr_byte(attr_init_status, 2), UpgradeEvent::InitStatus2, 1, 0},
        {"init status FF", 0, attr_byte(attr_init_status, 0xFF), UpgradeEvent::InitStatusError, 1, -1},
        {"init status 80", 0, attr_byte(attr_init_status, 0x80), UpgradeEvent::InitStatusError, 1, -128},
        {"init status 7F", 0, attr_byte(attr_init_status, 0x7F), UpgradeEvent::InitStatusError, 1, 127},
        {"formatted", 1, attr_byte(attr_format_status, 0), UpgradeEvent::FormatOk, 0, 0},
        {"no format status: formatted", 1, QByteArray(), UpgradeEvent::FormatOk, 0, 0},
        {"format status FF", 1, attr_byte(attr_format_status, 0xFF), UpgradeEvent::FormatFailed, 0, 0},
        {"format status 1", 1, attr_byte(attr_format_status, 1), UpgradeEvent::FormatFailed, 0, 0},
        {"installed", 2, attr_byte(attr_install_status, 1), UpgradeEvent::InstallDone, 1, 0},
        {"install started", 2, attr_byte(attr_install_status, 0), UpgradeEvent::InstallStarting, 1, 0},
        {"no install status: started", 2, QByteArray(), UpgradeEvent::InstallStarting, 1, 0},
        {"install failed", 2, attr_byte(attr_install_status, 0xFE), UpgradeEvent::InstallFailed, 0, 0},
        {"two install statuses: the second", 2,
         attr_byte(attr_install_status, 0) + attr_byte(attr_install_status, 1), UpgradeEvent::InstallDone, 1, 0},
    };
    for (const auto& c : cases) {
        pp.setWaitfor(0x0202);  // whatever it was: only the rebooting report sets it
        const auto o = reply(c.step, ok + c.status);
        ASSERT_TRUE(o) << c.what;
        EXPECT_FALSE(o->refused) << c.what;
        EXPECT_EQ(o->event, c.event) << c.what;
        EXPECT_EQ(o->init_status, c.init_status) << c.what;
        EXPECT_EQ(pp.current_target().result_flag, c.result_flag) << c.what;
        // Only Rebooting puts the wait back to msg_upgrade_resp. Every other event leaves the
        // 0x0202 placed before the reply.
        EXPECT_EQ(pp.waitfor(), c.event == UpgradeEvent::Rebooting ? msg_upgrade_resp : 0x0202) << c.what;
        // upg_phase holds the step passed to the last upgrade_request, including steps that report
        // nothing.
        EXPECT_EQ(pp.upg_phase(), c.step) << c.what;
    }
}

// Steps 3, 4, -1 and the largest int32 ignore all three status records even when they are present.
// The result check still runs and sets result_flag to 1. The row reads Auth Fail because no auth
// record is sent.
TEST_F(Upgrade, StepThreeAndUnknownStepsReportNothing)
{
    for (std::int32_t step : {3, 4, -1, 0x7FFFFFFF}) {
        pp.current_target().result_flag = 0;
        const auto o = reply(step, ok + attr_byte(attr_init_status, 1) + attr_byte(attr_format_status, 0)
                                       + attr_byte(attr_install_status, 1));
        ASSERT_TRUE(o) << step;
        EXPECT_EQ(o->log_row, "[Auth Fail][1]") << step;
        EXPECT_EQ(o->event, UpgradeEvent::None) << step;
        EXPECT_EQ(pp.current_target().result_flag, 1) << step;
    }
}

TEST_F(Upgrade, TheReplyIsReadByTheLastStepBuilt)
{
    // After "reboot over" the flow builds step 3, then, on confirmation,
    // step 1: the next reply is the format's.
    ASSERT_EQ(reply(0, ok + attr_byte(attr_init_status, 1))->event, UpgradeEvent::RebootDone);
    // The second request overwrites the phase set by the first, so only step 1 decides how the
    // reply is read.
    ASSERT_TRUE(pp.upgrade_request(3));
    ASSERT_TRUE(pp.upgrade_request(1));
    // The payload has no format status, which counts as 0, so the format step reports FormatOk.
    const auto o = pp.m_process_upgrade_resp(scrambled_block(ok));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->event, UpgradeEvent::FormatOk);
}

}  // namespace
