// Configuration reply: outcome, log row, browser button, new address and the
// resume of the waiting worker.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

class Conf : public ProcTest {
protected:
    Conf()
    {
        // After an "IP" request from the configure path.
        pp.current_target.result_flag = 1;
        pp.current_target.set_IP.Set("10.0.0.9");
        pp.waitfor = msg_conf_resp;
        w.radio[{RadioGroup::Upgrade_radio_btn, 1}] = true;
    }
    void reply(const QByteArray& payload) { pp.m_process_conf_resp(scrambled_block(payload)); }
};

const QByteArray ok = attr_byte(attr_result, 1);
const QByteArray authed = attr_byte(attr_auth, 1);

TEST_F(Conf, Outcomes)
{
    const struct {
        const char* what;
        QByteArray payload;
        const char* row;
        bool accepted;
        const char* set_ip;
    } cases[] = {
        {"accepted with a new address", ok + authed + attr(attr_ip, hex("C0 A8 01 14")), "[Auth OK][1]", true,
         "192.168.1.20"},
        {"authenticated, status 2", authed + attr_byte(attr_result, 2), "[Auth OK][2]", false, "10.0.0.9"},
        {"not authenticated, status 1", attr_byte(attr_auth, 0) + ok + attr(attr_ip, hex("C0 A8 01 14")),
         "[Auth Fail][1]", false, "10.0.0.9"},
        {"empty payload", QByteArray(), "[Auth Fail][0]", false, "10.0.0.9"},
        {"status 200 is unsigned", authed + attr_byte(attr_result, 200), "[Auth OK][200]", false, "10.0.0.9"},
        {"auth byte FF", attr_byte(attr_auth, 0xFF) + ok, "[Auth Fail][1]", false, "10.0.0.9"},
        {"auth 01 00 00 00", attr(attr_auth, hex("01 00 00 00")) + ok, "[Auth OK][1]", true, "10.0.0.9"},
        {"accepted without an address keeps it", ok + authed, "[Auth OK][1]", true, "10.0.0.9"},
        {"two addresses: the second", ok + authed + attr(attr_ip, hex("0A 00 00 01")) + attr(attr_ip, hex("0A 00 00 02")),
         "[Auth OK][1]", true, "10.0.0.2"},
        {"zero octets read 0", ok + authed + attr(attr_ip, hex("0A 00 00 05")), "[Auth OK][1]", true, "10.0.0.5"},
        // Four bytes from the value's place, the next record's type bytes 00 01
        // among them; the walk steps 8 bytes and still finds the result.
        {"address with length field 2", authed + attr(attr_ip, hex("C0 A8"), 2) + ok, "[Auth OK][1]", true,
         "192.168.0.1"},
        {"later status replaces", ok + authed + attr_byte(attr_result, 3), "[Auth OK][3]", false, "10.0.0.9"},
        {"other attributes skipped", ok + authed + attr_u32(attr_net_0a, 7) + attr_byte(attr_net_0c, 0xFF),
         "[Auth OK][1]", true, "10.0.0.9"},
    };
    for (const auto& c : cases) {
        testing_support::FakeWindow fresh;
        fresh.radio = w.radio;
        pp.setWindow(&fresh);
        pp.current_target.result_flag = 1;
        pp.current_target.set_IP.Set("10.0.0.9");
        reply(c.payload);
        EXPECT_EQ(fresh.log_rows, QStringList{c.row}) << c.what;
        EXPECT_EQ(pp.current_target.result_flag, c.accepted ? 1 : 0) << c.what;
        EXPECT_EQ(fresh.browser_enabled, c.accepted) << c.what;
        EXPECT_EQ(fresh.calls.filter("Browser_BTN").size(), 1) << c.what;
        EXPECT_EQ(pp.current_target.set_IP.Get(), c.set_ip) << c.what;
        EXPECT_EQ(fresh.resumed, std::vector<Worker>{Worker::Exec_Thread}) << c.what;
        // Nothing else: no message, no page, no timer, no wait change.
        EXPECT_TRUE(fresh.messages.isEmpty()) << c.what;
        EXPECT_TRUE(fresh.timers.empty()) << c.what;
        EXPECT_EQ(nav_calls(fresh), "") << c.what;
        EXPECT_EQ(pp.waitfor, msg_conf_resp) << c.what;
    }
}

TEST_F(Conf, ResumesTheWorkerOfTheChosenPath)
{
    reply(ok + authed);
    w.radio.clear();
    w.radio[{RadioGroup::Upgrade_radio_btn, 0}] = true;
    reply(ok + authed);
    EXPECT_EQ(w.resumed, (std::vector<Worker>{Worker::Exec_Thread, Worker::CFG_Thread}));
    // The resume comes after the outcome is in place.
    EXPECT_EQ(w.calls.join(','), "Browser_BTN=1,resumeWorker,Browser_BTN=1,resumeWorker");
}

TEST_F(Conf, ASecondReplyGivesASecondRowAndResume)
{
    reply(ok + authed + attr(attr_ip, hex("C0 A8 01 14")));
    reply(authed + attr_byte(attr_result, 2));
    EXPECT_EQ(w.log_rows, (QStringList{"[Auth OK][1]", "[Auth OK][2]"}));
    EXPECT_EQ(w.resumed.size(), 2u);
    EXPECT_FALSE(w.browser_enabled);
    EXPECT_EQ(pp.current_target.result_flag, 0);
    EXPECT_EQ(pp.current_target.set_IP.Get(), "192.168.1.20");
}

}  // namespace
