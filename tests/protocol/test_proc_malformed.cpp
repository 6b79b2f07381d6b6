// Malformed replies give no result and leave the module state untouched, for
// each of the four processors: blocks too short for check bytes, records
// with negative lengths or values past the payload, wrong check bytes.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

// The four processors under test; both tests loop over them, and name() labels each failure
// message with the processor.
enum class Proc { Discover, Info, Conf, Upgrade };

const char* name(Proc p)
{
    switch (p) {
    case Proc::Discover: return "discovery";
    case Proc::Info: return "information";
    case Proc::Conf: return "configuration";
    case Proc::Upgrade: return "upgrade";
    }
    return "?";
}

// A payload that each processor would act on when it came well formed.
QByteArray effective(Proc p)
{
    switch (p) {
    case Proc::Discover: return attr(attr_ip, hex("C0 A8 01 0A")) + attr(attr_mac, hex("00 0A 1B 2C 3D 4E"));
    case Proc::Info:
        return attr_byte(attr_auth, 1) + attr_byte(attr_disk_index, 1) + attr_u32(attr_disk_size, 1000)
            + attr(attr_raid_type, "5");
    case Proc::Conf: return attr_byte(attr_result, 1) + attr_byte(attr_auth, 1) + attr(attr_ip, hex("0A 00 00 07"));
    case Proc::Upgrade: return attr_byte(attr_result, 1) + attr_byte(attr_init_status, 0);
    }
    return {};
}

// Fixture for both tests: each processor gets a payload that is valid on its own, and then
// variants of it that are broken in one way.
class Malformed : public ProcTest {
protected:
    // The info and upgrade requests are made first. Then the current target's fields are set to
    // distinct non-default values, so any write by a rejected reply changes record_dump's output.
    Malformed()
    {
        EXPECT_TRUE(pp.info_request("admin", "secret"));
        EXPECT_TRUE(pp.upgrade_request(0));
        auto& t = pp.current_target();
        t.result_flag = 1;
        t.http_port = 8080;
        t.RAID_type.Set("J");
        t.set_IP.Set("10.0.0.9");
        t.hdds.at(1)->hdd_size = 77;
        pp.setWaitfor(0x0202);
    }
    // Whether the processor gave a result.
    bool run(Proc p, const QByteArray& block)
    {
        switch (p) {
        case Proc::Discover: return pp.m_process_discover(block).has_value();
        case Proc::Info: return pp.m_process_info_resp(block).has_value();
        case Proc::Conf: return pp.m_process_conf_resp(block).has_value();
        case Proc::Upgrade: return pp.m_process_upgrade_resp(block).has_value();
        }
        return false;
    }
    // A payload as it travels for processor p, with correct check bytes.
    static QByteArray block_for(Proc p, const QByteArray& plain)
    {
        // Discovery replies are framed with plain_block, and the other three with scrambled_block.
        // A case can then only fail on its malformed content, not on framing.
        return p == Proc::Discover ? plain_block(plain) : scrambled_block(plain);
    }
};

TEST_F(Malformed, GiveNothingAndLeaveTheStateUntouched)
{
    // Builds a record header: bytes 02 01, then the length as four little-endian bytes. For
    // example, 10 gives 0A 00 00 00, and 0xFFFFFFFF gives FF FF FF FF, which is -1 when read as a
    // signed 32-bit length.
    auto header = [](std::uint32_t length) {
        QByteArray h = hex("02 01");
        for (int i = 0; i < 4; ++i)
            h.append(char((length >> (8 * i)) & 0xFF));
        return h;
    };
    for (Proc p : {Proc::Discover, Proc::Info, Proc::Conf, Proc::Upgrade}) {
        // Each bad record is appended after this valid payload, except in the last case, where it
        // comes first. This checks that a valid start does not get a partial result through.
        const QByteArray good = effective(p);
        const struct {
            const char* what;
            QByteArray block;
        } cases[] = {
            {"empty block", QByteArray()},
            {"one byte", hex("42")},
            {"negative length after a good record", block_for(p, good + header(0xFFFFFFFF) + "abcd")},
            {"length -6: no step forward", block_for(p, good + header(std::uint32_t(-6)) + "abcdefgh")},
            {"length most negative", block_for(p, good + header(0x80000000u) + "ab")},
            {"value past the payload", block_for(p, good + header(10) + "abc")},
            {"value one byte past the payload", block_for(p, good + header(4) + "abc")},
            {"largest length", block_for(p, good + header(0x7FFFFFFF))},
            {"bad record first", block_for(p, header(100) + good)},
        };
        // The snapshot is taken before each case. State carries over between cases, so each case
        // is compared with the state left by the one before it.
        for (const auto& c : cases) {
            const QString record = record_dump(pp);
            EXPECT_FALSE(run(p, c.block)) << name(p) << ": " << c.what;
            EXPECT_EQ(record_dump(pp), record) << name(p) << ": " << c.what;
        }
        // The well-formed payload alone is taken.
        EXPECT_TRUE(run(p, block_for(p, good))) << name(p);
    }
}

TEST_F(Malformed, WrongCheckBytesDropScrambledReplies)
{
    // Only the processors whose replies use scrambled_block are tried here.
    for (Proc p : {Proc::Info, Proc::Conf, Proc::Upgrade}) {
        const QByteArray scrambled = scramble_as_unit(effective(p), key);
        QByteArray flipped = with_check(scrambled);
        // XOR with 0x01 flips the lowest bit of the last check byte, for example 0x5A becomes
        // 0x5B. The payload itself is unchanged.
        flipped[flipped.size() - 1] = char(flipped[flipped.size() - 1] ^ 0x01);
        const struct {
            const char* what;
            QByteArray block;
        } cases[] = {
            {"last check byte flipped", flipped},
            {"check over the unscrambled payload", scrambled + with_check(effective(p)).right(2)},
            {"empty payload, zero check bytes", hex("00 00")},
            {"payload byte changed", with_check(scrambled).replace(0, 1, "\x7E")},
        };
        for (const auto& c : cases) {
            const QString record = record_dump(pp);
            EXPECT_FALSE(run(p, c.block)) << name(p) << ": " << c.what;
            EXPECT_EQ(record_dump(pp), record) << name(p) << ": " << c.what;
        }
        // The same reply with its check bytes is taken.
        EXPECT_TRUE(run(p, with_check(scrambled))) << name(p);
    }
}

}  // namespace
