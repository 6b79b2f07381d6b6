// Configuration reply: outcome, log row and new address.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

class Conf : public ProcTest {
protected:
    Conf()
    {
        // After an "IP" request.
        pp.current_target().result_flag = 1;
        pp.current_target().set_IP.Set("10.0.0.9");
        pp.setWaitfor(msg_conf_resp);
    }
    // Hands a scrambled block straight to the processor, without the datagram layer that receive
    // goes through.
    std::optional<ConfOutcome> reply(const QByteArray& payload) { return pp.m_process_conf_resp(scrambled_block(payload)); }
};

// ok is a status of 1 and authed is an auth byte of 1; an accepted reply needs both.
const QByteArray ok = attr_byte(attr_result, 1);
const QByteArray authed = attr_byte(attr_auth, 1);

TEST_F(Conf, FromDatagramToResult)
{
    const QByteArray accepted = datagram(msg_conf_resp, scrambled_block(ok + authed + attr(attr_ip, hex("C0 A8 01 14"))));
    const QByteArray refused = datagram(msg_conf_resp, scrambled_block(attr_byte(attr_result, 2) + authed));
    QByteArray bad_check = accepted;
    // Flips one bit near the end of the datagram so that its check no longer matches.
    bad_check[bad_check.size() - 2] = char(bad_check[bad_check.size() - 2] ^ 0x10);
    const struct {
        DatagramCase c;
        bool accepted;
        const char* set_ip;
    } cases[] = {
        {{"accepted", accepted, msg_conf_resp, true}, true, "192.168.1.20"},
        {{"refused", refused, msg_conf_resp, true}, false, "10.0.0.9"},
        {{"malformed record", datagram(msg_conf_resp, scrambled_block(ok + authed + hex("01 02 05 00 00 00 C0"))),
          msg_conf_resp, false}, false, "10.0.0.9"},
        {{"check bytes wrong", bad_check, msg_conf_resp, false}, false, "10.0.0.9"},
        {{"another addressee", datagram(msg_conf_resp, scrambled_block(ok + authed), hex("00 00 00 00")),
          msg_conf_resp, false}, false, "10.0.0.9"},
        {{"not awaited", accepted, msg_upgrade_resp, false}, false, "10.0.0.9"},
    };
    // The state is reset on each pass, because an accepted case rewrites result_flag and set_IP.
    for (const auto& [c, is_accepted, set_ip] : cases) {
        pp.current_target().result_flag = 1;
        pp.current_target().set_IP.Set("10.0.0.9");
        pp.setWaitfor(c.waitfor);
        const QString before = record_dump(pp);
        const auto r = receive(c.datagram);
        ASSERT_EQ(r.has_value(), c.taken) << c.what;
        if (!r) {
            // A datagram that is not taken must leave the whole record unchanged.
            EXPECT_EQ(record_dump(pp), before) << c.what;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ConfOutcome>(*r)) << c.what;
        EXPECT_EQ(std::get<ConfOutcome>(*r).accepted, is_accepted) << c.what;
        // result_flag follows the outcome: 1 if accepted, 0 if refused.
        EXPECT_EQ(pp.current_target().result_flag, is_accepted ? 1 : 0) << c.what;
        EXPECT_EQ(pp.current_target().set_IP.Get(), set_ip) << c.what;
        // A reply that is taken does not change what is awaited.
        EXPECT_EQ(pp.waitfor(), msg_conf_resp) << c.what;
    }
}

TEST_F(Conf, Outcomes)
{
    // The log row has the form "[Auth OK|Fail][status]". Accepted needs auth byte 1 and status 1.
    // The new address is reported even when refused, but it is copied into set_IP only when
    // accepted.
    const struct {
        const char* what;
        QByteArray payload;
        const char* row;
        bool accepted;
        std::optional<QString> address;
        const char* set_ip;
    } cases[] = {
        {"accepted with a new address", ok + authed + attr(attr_ip, hex("C0 A8 01 14")), "[Auth OK][1]", true,
         "192.168.1.20", "192.168.1.20"},
        {"authenticated, status 2", authed + attr_byte(attr_result, 2), "[Auth OK][2]", false, {}, "10.0.0.9"},
        {"not authenticated, status 1", attr_byte(attr_auth, 0) + ok + attr(attr_ip, hex("C0 A8 01 14")),
         "[Auth Fail][1]", false, "192.168.1.20", "10.0.0.9"},
        {"empty payload", QByteArray(), "[Auth Fail][0]", false, {}, "10.0.0.9"},
        {"status 200 is unsigned", authed + attr_byte(attr_result, 200), "[Auth OK][200]", false, {}, "10.0.0.9"},
        {"auth byte FF", attr_byte(attr_auth, 0xFF) + ok, "[Auth Fail][1]", false, {}, "10.0.0.9"},
        {"auth 01 00 00 00", attr(attr_auth, hex("01 00 00 00")) + ok, "[Auth OK][1]", true, {}, "10.0.0.9"},
        {"accepted without an address keeps it", ok + authed, "[Auth OK][1]", true, {}, "10.0.0.9"},
        {"two addresses: the second",
         ok + authed + attr(attr_ip, hex("0A 00 00 01")) + attr(attr_ip, hex("0A 00 00 02")), "[Auth OK][1]", true,
         "10.0.0.2", "10.0.0.2"},
        {"zero octets read 0", ok + authed + attr(attr_ip, hex("0A 00 00 05")), "[Auth OK][1]", true, "10.0.0.5",
         "10.0.0.5"},
        // Too short for an address: none is read (not the next record's
        // type bytes); the walk steps 8 bytes and still finds the result.
        {"address with length field 2", authed + attr(attr_ip, hex("C0 A8"), 2) + ok, "[Auth OK][1]", true, {},
         "10.0.0.9"},
        {"later status replaces", ok + authed + attr_byte(attr_result, 3), "[Auth OK][3]", false, {}, "10.0.0.9"},
        {"other attributes skipped", ok + authed + attr_u32(attr_net_0a, 7) + attr_byte(attr_net_0c, 0xFF),
         "[Auth OK][1]", true, {}, "10.0.0.9"},
    };
    for (const auto& c : cases) {
        pp.current_target().result_flag = 1;
        pp.current_target().set_IP.Set("10.0.0.9");
        // Read without being taken: the same outcome, nothing changed.
        const QString before = record_dump(pp);
        // read_conf_resp must give the same outcome as the processing call while changing nothing
        // in the record.
        const auto read = pp.read_conf_resp(scrambled_block(c.payload));
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(record_dump(pp), before) << c.what;
        const auto o = reply(c.payload);
        ASSERT_TRUE(o) << c.what;
        EXPECT_EQ(read->log_row, o->log_row) << c.what;
        EXPECT_EQ(read->accepted, o->accepted) << c.what;
        EXPECT_EQ(read->address, o->address) << c.what;
        EXPECT_EQ(o->log_row, c.row) << c.what;
        EXPECT_EQ(o->accepted, c.accepted) << c.what;
        EXPECT_EQ(o->address, c.address) << c.what;
        // A refused step reads as failed to the worker that waits for it.
        EXPECT_EQ(pp.current_target().result_flag, c.accepted ? 1 : 0) << c.what;
        EXPECT_EQ(pp.current_target().set_IP.Get(), c.set_ip) << c.what;
        EXPECT_EQ(pp.waitfor(), msg_conf_resp) << c.what;
    }
}

// The refused second reply sets result_flag back to 0 but does not touch the address written by
// the first.
TEST_F(Conf, ASecondReplyGivesASecondOutcome)
{
    ASSERT_TRUE(reply(ok + authed + attr(attr_ip, hex("C0 A8 01 14"))));
    const auto second = reply(authed + attr_byte(attr_result, 2));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->log_row, "[Auth OK][2]");
    EXPECT_FALSE(second->accepted);
    EXPECT_EQ(pp.current_target().result_flag, 0);
    EXPECT_EQ(pp.current_target().set_IP.Get(), "192.168.1.20");
}

}  // namespace
