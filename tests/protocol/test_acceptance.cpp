// The discovery probe, acceptance of received datagrams and their dispatch.
// Check bytes in the datagrams below are the last two bytes of the MD5 of
// the payload, taken from vectors/make_vectors.py (Python's hashlib):
//   MD5(01 02 04 00 00 00 C0 A8 01 0A) ends in 98 83, MD5("") ends in 42 7E.
#include "test_proc_support.h"

#include <vector>

using namespace proto;

namespace {

// A discovery reply for 192.168.1.5 carrying the unit address 192.168.1.10:
// code, addressee, ten bytes that are not read, P = 10, one attr_ip record,
// check bytes.
const QByteArray discovery_reply = hex(
    "01 02 C0 A8 01 05 AA AA AA AA AA AA AA AA AA AA 0A 00 00 00"
    "01 02 04 00 00 00 C0 A8 01 0A 98 83");
// An information reply with an empty payload.
const QByteArray empty_reply = hex("02 02 C0 A8 01 05 AA AA AA AA AA AA AA AA AA AA 00 00 00 00 42 7E");

// Returns a copy of d with the bytes from offset at overwritten by the decoded hex, so the size is
// kept when they fit inside d. Used to spoil one field, such as a check byte at 30 or L at 16.
QByteArray replaced(QByteArray d, int at, const char* bytes)
{
    const QByteArray b = hex(bytes);
    d.replace(at, b.size(), b);
    return d;
}

}  // namespace

// The probe must be the same 22 bytes whether it is asked of the class or of an instance. It must
// not pick up the MAC, key or byte order, before or after init.
TEST(DiscoveryProbe, IsAlwaysCode0101AndTwentyZeroBytes)
{
    const QByteArray probe = hex("01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(PacketProcess::discovery_request(), probe);

    PacketProcess pp;
    pp.current_target().byte_mac.Set(hex("00 1A 2B 3C 4D 5E"));
    pp.current_target().byte_key.Set(hex("01 02 03 04 05 06 07 00"));
    pp.setLittleEndian(true);
    pp.current_target().result_flag = 0;
    EXPECT_EQ(pp.discovery_request(), probe);
    pp.init();
    EXPECT_EQ(pp.discovery_request(), probe);
    EXPECT_EQ(pp.current_target().result_flag, 0);
}

// Layout read here: code in bytes 0-1, addressee in 2-5, ten unread bytes, L in 16-19, then L
// payload bytes from 20 and two check bytes. For discovery_reply L = 10, so the check bytes sit at
// 30 and 31 and 32 bytes are needed. 31 bytes are refused, and so is L = 11, which needs 33. Bytes
// beyond the check bytes are ignored.
TEST(ValidResponse, AcceptsOnlyTheAwaitedReplyWithItsCheckBytes)
{
    const QByteArray info_reply = replaced(discovery_reply, 0, "02 02");
    const struct {
        const char* name;
        QByteArray datagram;
        std::uint16_t waitfor;
        bool little;
        bool accepted;
    } cases[] = {
        {"awaited discovery reply", discovery_reply, 0x0201, true, true},
        {"discovery reply while the information reply is awaited", discovery_reply, 0x0202, true, false},
        {"information reply while discovery is awaited", info_reply, 0x0201, true, false},
        {"information reply awaited", info_reply, 0x0202, true, true},
        {"nothing awaited", discovery_reply, wait_none, true, false},
        {"first check byte wrong", replaced(discovery_reply, 30, "99"), 0x0201, true, false},
        {"second check byte wrong", replaced(discovery_reply, 31, "84"), 0x0201, true, false},
        {"check bytes swapped", replaced(discovery_reply, 30, "83 98"), 0x0201, true, false},
        {"a payload byte changed", replaced(discovery_reply, 29, "0B"), 0x0201, true, false},
        {"ten bytes after the check bytes", discovery_reply + QByteArray(10, 'x'), 0x0201, true, true},
        {"L = 0 with the check bytes of the empty string", empty_reply, 0x0202, true, true},
        {"L = 0 with other check bytes", replaced(empty_reply, 20, "42 7F"), 0x0202, true, false},
        {"check bytes cut off", discovery_reply.first(31), 0x0201, true, false},
        {"header only", discovery_reply.first(20), 0x0201, true, false},
        {"21 bytes", empty_reply.first(21), 0x0202, true, false},
        {"empty datagram", QByteArray(), 0x0000, true, false},
        {"L one too large", replaced(discovery_reply, 16, "0B"), 0x0201, true, false},
        {"L = 2^31 - 1", replaced(discovery_reply, 16, "FF FF FF 7F"), 0x0201, true, false},
        {"L = -1", replaced(discovery_reply, 16, "FF FF FF FF"), 0x0201, true, false},
        {"L = -2", replaced(discovery_reply, 16, "FE FF FF FF"), 0x0201, true, false},
        {"L = -2^31", replaced(discovery_reply, 16, "00 00 00 80"), 0x0201, true, false},
        {"little-endian reply read big-endian", discovery_reply, 0x0201, false, false},
        {"little-endian reply read big-endian, code matching", discovery_reply, 0x0102, false, false},
        {"big-endian reply read big-endian", replaced(discovery_reply, 16, "00 00 00 0A"), 0x0102, false, true},
    };
    // The code is read in the chosen byte order, so 01 02 is 0x0201 little-endian and 0x0102
    // big-endian. In the big-endian case with a matching code, L reads 0x0A000000, far past the
    // datagram, so it fails. Only with L written as 00 00 00 0A is it accepted.
    for (const auto& c : cases) {
        PacketProcess pp;
        pp.setLittleEndian(c.little);
        pp.setWaitfor(c.waitfor);
        EXPECT_EQ(pp.valid_response(c.datagram, std::int32_t(c.datagram.size())), c.accepted) << c.name;
        // Acceptance, whether it succeeds or fails, leaves the awaited code as it was set. With
        // wait_none nothing is accepted.
        EXPECT_EQ(pp.waitfor(), c.waitfor) << c.name;
    }
}

// The count limits the view. Of a 36-byte buffer, the first 32 form the whole reply and pass,
// while 31 cut off a check byte. A count past the real size, or below zero, is refused.
TEST(ValidResponse, ByteCountOtherThanTheDatagramsIsNotTrusted)
{
    PacketProcess pp;
    pp.setLittleEndian(true);
    pp.setWaitfor(0x0201);
    const QByteArray d = discovery_reply + QByteArray(4, 'x');
    EXPECT_TRUE(pp.valid_response(d, 32));    // the first 32 bytes are the reply
    EXPECT_FALSE(pp.valid_response(d, 31));   // check bytes cut off
    EXPECT_FALSE(pp.valid_response(discovery_reply, 33));  // more than there is
    EXPECT_FALSE(pp.valid_response(discovery_reply, -1));
}

// A reply that each processor takes: address and MAC of a unit. With the
// all-zero key the scrambled replies travel as they are.
const QByteArray unit_block = proc_test::with_check(hex("01 02 04 00 00 00 C0 A8 01 0A 01 01 06 00 00 00 00 0A 1B 2C 3D 4E"));

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        pp.setLittleEndian(true);
        pp.setWaitfor(0x0201);
        pp.setWizard_IP("192.168.1.5");
    }
    PacketProcess pp;
};

// ProcessPKT picks a processor by the datagram's code, whatever is awaited. Codes 0x0201, 0x0202,
// 0x0402 and 0x0205 map to variant indices 0 to 3. Every other code listed, the probe's 0x0101
// among them, yields nothing. The ten trailing bytes are ignored.
TEST_F(Dispatch, EachReplyCodeGoesToItsOwnProcessor)
{
    const struct {
        std::uint16_t code;          // as read in module order
        std::optional<size_t> kind;  // index of the result in the variant; none: no processor
    } cases[] = {
        {0x0201, 0}, {0x0202, 1}, {0x0402, 2}, {0x0205, 3},
        {0x0101, {}}, {0x0102, {}}, {0x0204, {}}, {0x0000, {}},
    };
    for (const auto& c : cases) {
        const auto r = pp.ProcessPKT(proc_test::datagram(c.code, unit_block) + QByteArray(10, 'x'));
        ASSERT_EQ(r.has_value(), c.kind.has_value()) << c.code;
        if (r) {
            EXPECT_EQ(r->index(), *c.kind) << c.code;
        }
    }
    // unit_block carries an attr_ip record with C0 A8 01 0A and a six-byte record with 00 0A 1B 2C
    // 3D 4E. The discovery processor reports them as dotted text and as upper-case hex joined by
    // hyphens.
    const auto r = pp.ProcessPKT(proc_test::datagram(0x0201, unit_block));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<DiscoveredUnit>(*r).ip, "192.168.1.10");
    EXPECT_EQ(std::get<DiscoveredUnit>(*r).mac, "00-0A-1B-2C-3D-4E");
    // Dispatch leaves the wait alone; the processors decide.
    EXPECT_EQ(pp.waitfor(), 0x0201);
}

TEST_F(Dispatch, OnlyRepliesNamingThisComputerExactly)
{
    const struct {
        const char* wizard_ip;
        const char* dest;
        bool processed;
    } cases[] = {
        {"192.168.1.5", "C0 A8 01 05", true},
        {"192.168.1.11", "C0 A8 01 0A", false},
        {"192.168.1.10", "C0 A8 01 0A", true},
        {"192.168.1.10", "C0 A8 01 0B", false},
        {"192.168.001.005", "C0 A8 01 05", false},
        {"192.168.1.5 ", "C0 A8 01 05", false},
        {"", "00 00 00 00", false},
        {"0.0.0.0", "00 00 00 00", true},
        {"255.255.255.255", "FF FF FF FF", true},
    };
    for (const auto& c : cases) {
        pp.setWizard_IP(QString::fromLatin1(c.wizard_ip));
        EXPECT_EQ(pp.ProcessPKT(proc_test::datagram(0x0201, unit_block, hex(c.dest))).has_value(), c.processed)
            << c.wizard_ip << " / " << c.dest;
    }
}

TEST_F(Dispatch, EmptyPayloadHandsTheTwoCheckBytes)
{
    // The information reply with an empty payload is a refused login.
    const auto r = pp.ProcessPKT(empty_reply);
    // Code 02 02 with L = 0 still reaches the login processor, which reports no authentication and
    // no disks rather than dropping the datagram.
    ASSERT_TRUE(r);
    ASSERT_TRUE(std::holds_alternative<LoginOutcome>(*r));
    EXPECT_FALSE(std::get<LoginOutcome>(*r).authenticated);
    EXPECT_TRUE(std::get<LoginOutcome>(*r).disks.empty());
}

// ProcessPKT repeats the length checks itself, without valid_response. An empty datagram is
// dropped, as are 21 bytes and a datagram one check byte short. L negative, at -2^31, or at 2^31 -
// 1 is dropped too.
TEST_F(Dispatch, MalformedDatagramsAreDroppedEvenWithoutAcceptance)
{
    const QByteArray good = proc_test::datagram(0x0201, unit_block);
    ASSERT_TRUE(pp.ProcessPKT(good));
    for (const QByteArray& d : {QByteArray(), good.first(21), good.first(good.size() - 1),
                                replaced(good, 16, "FF FF FF FF"), replaced(good, 16, "FE FF FF FF"),
                                replaced(good, 16, "00 00 00 80"), replaced(good, 16, "FF FF FF 7F")})
        EXPECT_FALSE(pp.ProcessPKT(d)) << d.toHex().toStdString();
    PacketProcess unset;  // no address of its own: nothing is addressed to it
    unset.setLittleEndian(true);
    EXPECT_FALSE(unset.ProcessPKT(good));
}

// Two discovery replies from different units are each accepted and processed within one wait, and
// waitfor stays 0x0201, so acceptance does not end the wait. The third, recoded to 02 02, fails
// valid_response, which leaves units at 2.
TEST_F(Dispatch, SeveralDiscoveryRepliesWithinOneWaitAreAllProcessed)
{
    const QByteArray other = proc_test::datagram(
        0x0201, proc_test::with_check(hex("01 02 04 00 00 00 0A 00 00 01 01 01 06 00 00 00 0A FF 00 01 10 0F")));
    int units = 0;
    for (const QByteArray& d : {proc_test::datagram(0x0201, unit_block), other, replaced(other, 0, "02 02")}) {
        if (pp.valid_response(d, std::int32_t(d.size())) && pp.ProcessPKT(d))
            ++units;
    }
    EXPECT_EQ(units, 2);
    EXPECT_EQ(pp.waitfor(), 0x0201);
}

// reply_content takes a datagram for the code it is asked for, whatever is awaited. It still
// requires that code in the datagram, correct check bytes and length, and this computer as
// addressee. In every case waitfor stays as set.
TEST_F(Dispatch, IsReplyTakesItsCodeWhateverIsAwaited)
{
    const QByteArray conf = proc_test::datagram(0x0402, unit_block);
    const struct {
        const char* name;
        QByteArray datagram;
        std::uint16_t code;
        std::uint16_t waitfor;
        bool taken;
    } cases[] = {
        {"configuration reply, nothing awaited", conf, 0x0402, wait_none, true},
        {"configuration reply while an upgrade reply is awaited", conf, 0x0402, 0x0205, true},
        {"configuration reply asked as a login reply", conf, 0x0202, 0x0402, false},
        {"check byte wrong", replaced(conf, conf.size() - 1, "00"), 0x0402, 0x0402, false},
        {"check bytes cut off", conf.first(conf.size() - 1), 0x0402, 0x0402, false},
        {"L = -1", replaced(conf, 16, "FF FF FF FF"), 0x0402, 0x0402, false},
        {"addressed to another computer", proc_test::datagram(0x0402, unit_block, hex("C0 A8 01 06")), 0x0402,
         0x0402, false},
        {"empty datagram", QByteArray(), 0x0000, wait_none, false},
    };
    for (const auto& c : cases) {
        pp.setWaitfor(c.waitfor);
        EXPECT_EQ(pp.reply_content(c.datagram, c.code).has_value(), c.taken) << c.name;
        EXPECT_EQ(pp.waitfor(), c.waitfor) << c.name;
    }
}

// Which key a reply reads with: its records within the payload, the unit's
// verdict among them, and how many are of the types replies carry, under
// the key it was scrambled with.
using ReplyKey = proc_test::ProcTest;

// key_fit reports three things: whether every record lies within the payload, whether an attr_auth
// record with its value byte is among them, and how many records are of types replies carry. A
// record reaching past the payload gives false, false and 0, so nothing is counted from a walk
// that fails.
TEST_F(ReplyKey, FitTellsHowAReplyReadsWithAKey)
{
    using proc_test::attr;
    using proc_test::attr_byte;
    using proc_test::TestKey;
    // Only the key a case is scrambled with; key_fit here always reads with the fixture's key.
    const TestKey other{0, 0, 0, 0, 0, 0, 0, 0};
    const QByteArray verdict = attr_byte(attr_result, 1) + attr_byte(attr_auth, 1);
    const struct {
        const char* name;
        QByteArray plain;
        TestKey scrambled_with;
        bool records, verdict;
        int known;
    } cases[] = {
        {"result and verdict", verdict, key, true, true, 2},
        {"a refusal is a verdict too", attr_byte(attr_auth, 0), key, true, true, 1},
        {"no verdict", attr_byte(attr_result, 1), key, true, false, 1},
        {"verdict without its byte", attr(attr_auth, QByteArray()), key, true, false, 1},
        {"a type no reply carries", verdict + attr(AttrType{0x09, 0x09}, "x"), key, true, true, 2},
        {"empty payload", QByteArray(), key, true, false, 0},
        {"a record past the payload", attr(attr_auth, QByteArray(1, '\1'), 9), key, false, false, 0},
        // Under another key the verdict's length byte turns into 16: the
        // record reaches past the payload.
        {"scrambled with another key", attr_byte(attr_auth, 1), other, false, false, 0},
    };
    for (const auto& c : cases) {
        // Each case's plain records are scrambled as the unit would with the case's key and given
        // check bytes, then read back with the fixture's key.
        const QByteArray block = proc_test::with_check(proc_test::scramble_as_unit(c.plain, c.scrambled_with));
        const PacketProcess::KeyFit fit = pp.key_fit(block, key);
        EXPECT_EQ(fit.records, c.records) << c.name;
        EXPECT_EQ(fit.verdict, c.verdict) << c.name;
        EXPECT_EQ(fit.known, c.known) << c.name;
    }
}
