/*
 * These tests cover the wire helpers that sit under the processors. They check byte rotation and
 * keyed scrambling, the two MD5 check bytes, and the fixed request and reply headers. They also
 * check the byte-order helpers and the 16-bit form of the attribute types. The last part tests
 * walk_attributes, which splits a payload into type, length and value records and refuses the
 * whole payload if any length is bad. Each expected value is worked out by hand in the test or in
 * its comment.
 */
#include "hex.h"
#include "protocol/wire.h"

#include <gtest/gtest.h>

using namespace proto;

TEST(Rotation, KnownAnswers)
{
    // 0x81 is 1000 0001. Rotating right by 1 gives 1100 0000 = 0xC0, and rotating left by 1 gives
    // 0000 0011 = 0x03. Rotating right by 7 equals rotating left by 1, so it also gives 0x03.
    EXPECT_EQ(rotate_r(0x81, 1), 0xC0);
    EXPECT_EQ(rotate_l(0x81, 1), 0x03);
    EXPECT_EQ(rotate_r(0x81, 2), 0x60);
    EXPECT_EQ(rotate_r(0x81, 7), 0x03);
    EXPECT_EQ(rotate_l(0x01, 7), 0x80);
}

TEST(Rotation, ZeroAndEightLeaveTheByteAndLeftUndoesRight)
{
    // This runs over all 256 byte values. A shift of 0 or 8 is a full turn that leaves the byte as
    // it was.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(rotate_r(std::uint8_t(b), 0), b);
        EXPECT_EQ(rotate_l(std::uint8_t(b), 0), b);
        EXPECT_EQ(rotate_r(std::uint8_t(b), 8), b);
        EXPECT_EQ(rotate_l(std::uint8_t(b), 8), b);
        for (int n = 0; n < 8; ++n)
            ASSERT_EQ(rotate_l(rotate_r(std::uint8_t(b), n), n), b) << b << " " << n;
    }
}

TEST(Scrambling, KeyedKnownAnswerAndByteEightUsesKeyByteZero)
{
    // The key's index is i mod 8, so the ninth byte (index 8) is rotated by key[0] again.
    const Key key{1, 2, 3, 0, 0, 0, 0, 7};
    const QByteArray plain(9, char(0x81));
    // 0x81 rotated right by 1, 2, 3, 0, 0, 0, 0, 7, then by key byte 0 again.
    const QByteArray expected = hex("C0 60 30 81 81 81 81 03 C0");
    EXPECT_EQ(scramble(plain, key), expected);
    EXPECT_EQ(unscramble(expected, key), plain);
}

TEST(Scrambling, RoundTripKeepsLengthAndZeroKeyIsIdentity)
{
    const Key key{7, 6, 5, 4, 3, 2, 1, 0};
    QByteArray p;
    // 300 bytes span more than 37 key cycles, and i * 37 cut to a char gives varied byte values.
    for (int i = 0; i < 300; ++i)
        p.append(char(i * 37));
    EXPECT_EQ(unscramble(scramble(p, key), key), p);
    EXPECT_EQ(scramble(p, key).size(), p.size());
    EXPECT_EQ(scramble(p, Key{}), p);
    EXPECT_TRUE(scramble(QByteArrayView(), key).isEmpty());
}

TEST(CheckBytes, LastTwoDigestBytes)
{
    // MD5 of the payload of the discovery-reply example ends in ...98 83.
    const auto c = check_bytes(hex("01 02 04 00 00 00 C0 A8 01 0A"));
    // check_bytes returns the digest's second-to-last byte at index 0 and its last byte at index
    // 1.
    EXPECT_EQ(c[0], 0x98);
    EXPECT_EQ(c[1], 0x83);
    // MD5 of the empty string ends in ...42 7e.
    const auto e = check_bytes(QByteArrayView());
    EXPECT_EQ(e[0], 0x42);
    EXPECT_EQ(e[1], 0x7E);
}

TEST(Records, DiscoveryProbeIsCodeAndTwentyZeroBytes)
{
    P_discover_request probe;
    probe.code = msg_discover_request;
    // The probe is 22 bytes: the two code bytes and then 20 zero bytes.
    EXPECT_EQ(probe.StringValue(), hex("01 01") + QByteArray(20, '\0'));
}

TEST(Records, RequestCodeIsAlwaysBigEndian)
{
    P_auth_request h;
    h.code = msg_conf_request;
    h.mac_addr = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    h.key = {0, 1, 2, 3, 4, 5, 6, 7};
    h.length = 0x2A;
    // The code comes out high byte first, while the length 0x2A is written low byte first.
    EXPECT_EQ(h.StringValue(), hex("02 03 00 1A 2B 3C 4D 5E 00 01 02 03 04 05 06 07 2A 00 00 00"));
}

TEST(Records, ReplyHeaderInModuleOrder)
{
    // The 32-byte discovery-reply example for 192.168.1.5 carrying 192.168.1.10.
    const QByteArray datagram = hex("01 02 C0 A8 01 05") + QByteArray(10, '\x55') + hex("0A 00 00 00")
        + hex("01 02 04 00 00 00 C0 A8 01 0A 98 83");
    ASSERT_EQ(datagram.size(), 32);
    const auto le = P_common_response::FromBytes(datagram, true);
    EXPECT_EQ(le.code, msg_discover_resp);
    EXPECT_EQ(le.length, 10);
    EXPECT_EQ(le.dest_ip, (std::array<std::uint8_t, 4>{192, 168, 1, 5}));

    const auto conf = hex("02 04");
    // The same two bytes give 0x0402 read little-endian and 0x0204 read big-endian, so the flag
    // also governs the reply code.
    EXPECT_EQ(P_common_response::FromBytes(conf, true).code, 0x0402);
    EXPECT_EQ(P_common_response::FromBytes(conf, false).code, 0x0204);
    // A short datagram reads zero where it has no bytes.
    EXPECT_EQ(P_common_response::FromBytes(conf, true).length, 0);
}

TEST(ByteOrder, LengthFieldFollowsTheFlag)
{
    QByteArray le, be;
    append32(le, 5, true);
    append32(be, 5, false);
    EXPECT_EQ(le, hex("05 00 00 00"));
    EXPECT_EQ(be, hex("00 00 00 05"));
    EXPECT_EQ(get32(le, 0, true), 5u);
    EXPECT_EQ(get32(be, 0, false), 5u);
}

TEST(AttrCatalogue, ReadAsIsTheLittleEndianReadOfTheTypeBytes)
{
    // read_as combines the class byte and item byte as a little-endian 16-bit value. Bytes 01 02
    // give 0x0201, which matches the get16 read below.
    EXPECT_EQ(attr_ip.read_as(), 0x0201);
    EXPECT_EQ(attr_result.read_as(), 0x0100);
    EXPECT_EQ(attr_install_status.read_as(), 0x050B);
    EXPECT_EQ(get16(hex("01 02"), 0, true), attr_ip.read_as());
}

// ---- the attribute walk ----

namespace {
// The length is given separately, so a test can make it disagree with the value's size. It is
// always written little-endian.
QByteArray rec(const char* type, std::int32_t len, const QByteArray& value)
{
    QByteArray r = hex(type);
    append32(r, std::uint32_t(len), true);
    return r + value;
}
}  // namespace

TEST(Walk, EdgeCasesOfWellFormedPayloads)
{
    // A payload of 5 bytes holds no record.
    auto w = walk_attributes(hex("01 02 04 00 00"), true);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->empty());

    // L = 0, a skipped unknown type (01 07), a repeated type, 5 trailing bytes.
    const QByteArray p = rec("02 01", 0, {}) + rec("01 07", 2, "xy") + rec("02 00", 3, "abc")
        + rec("02 00", 2, "de") + hex("01 02 03 04 05");
    w = walk_attributes(p, true);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), 4u);
    EXPECT_TRUE((*w)[0].is(attr_hostname));
    EXPECT_EQ((*w)[0].value(), QByteArray());
    EXPECT_EQ((*w)[1].offset, 6);  // next record 6 bytes after an empty one
    EXPECT_EQ((*w)[1].type, 0x0701);
    EXPECT_EQ((*w)[2].value(), "abc");
    EXPECT_EQ((*w)[3].value(), "de");
    EXPECT_TRUE((*w)[3].is(attr_model));
}

TEST(Walk, FixedWidthValuesAreReadFromTheValueOnly)
{
    // Each record stands in the middle (the next record's bytes behind it)
    // and last (the payload's end behind it). A value shorter than a width
    // gives nothing for that width; a longer one gives its first bytes.
    const QByteArray next = rec("04 00", 1, hex("03"));
    const QByteArray bytes = hex("C0 A8 01 0A 0B 0C 0D 0E");
    // l runs from 0 to 8. Read as s32 little-endian, C0 A8 01 0A is 0x0A01A8C0; read as s8, 0xC0
    // is -64.
    for (int l = 0; l <= bytes.size(); ++l) {
        const QByteArray value = bytes.first(l);
        for (const QByteArray& p : {rec("01 02", l, value) + next, rec("01 02", l, value)}) {
            // The following record adds 7 bytes, so only a payload that holds it is longer than l
            // + 6.
            const bool middle = p.size() > l + 6;
            const auto what = QByteArray::number(l) + (middle ? " in the middle" : " last");
            auto w = walk_attributes(p, true);
            ASSERT_TRUE(w) << what.constData();
            ASSERT_EQ(w->size(), middle ? 2u : 1u) << what.constData();
            const Attribute& a = (*w)[0];
            using Ip = std::array<std::uint8_t, 4>;
            using Mac = std::array<std::uint8_t, 6>;
            const auto from = [l](int width, auto v) { return l >= width ? std::optional(v) : std::nullopt; };
            EXPECT_EQ(a.u8(), from(1, std::uint8_t(0xC0))) << what.constData();
            EXPECT_EQ(a.s8(), from(1, std::int8_t(-64))) << what.constData();
            EXPECT_EQ(a.s32(true), from(4, std::int32_t(0x0A01A8C0))) << what.constData();
            EXPECT_EQ(a.s32(false), from(4, std::int32_t(0xC0A8010Au))) << what.constData();
            EXPECT_EQ(a.ip(), from(4, Ip{0xC0, 0xA8, 0x01, 0x0A})) << what.constData();
            EXPECT_EQ(a.mac(), from(6, Mac{0xC0, 0xA8, 0x01, 0x0A, 0x0B, 0x0C})) << what.constData();
            EXPECT_EQ(a.value(), value) << what.constData();
            if (middle) {
                // The walk steps by L whatever the widths: the next record is found.
                EXPECT_EQ((*w)[1].offset, l + 6) << what.constData();
                EXPECT_EQ((*w)[1].s8(), std::optional<std::int8_t>(3)) << what.constData();
            }
        }
    }
}

TEST(Walk, MalformedPayloadsAreRefusedWhole)
{
    struct Case {
        const char* name;
        QByteArray payload;
    };
    // Any record whose length is negative or runs past the end makes the whole walk fail, even
    // when good records come before it. "L one past the end" declares 4 bytes but supplies 3.
    const Case cases[] = {
        {"negative L", rec("02 01", -1, "abc")},
        {"L = -6", rec("02 01", -6, QByteArray(8, 'a'))},
        {"L past the end", rec("02 01", 10, "abc")},
        {"L = 0x7FFFFFFF", rec("02 01", 0x7FFFFFFF, "abc")},
        {"L = INT_MIN", rec("02 01", std::numeric_limits<std::int32_t>::min(), "abcdefgh")},
        {"good then bad", rec("01 02", 4, hex("C0 A8 01 0A")) + rec("02 01", 3, "ab")},
        {"L one past the end", rec("02 01", 4, "abc")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(walk_attributes(c.payload, true).has_value()) << c.name;
}

TEST(Walk, BigEndianModuleOrderReadsLengthsBigEndian)
{
    QByteArray p = hex("01 02 00 00 00 04 C0 A8 01 0A");
    // With the flag false, the type bytes 01 02 read as 0x0102 and the length 00 00 00 04 reads as
    // 4.
    auto w = walk_attributes(p, false);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->size(), 1u);
    EXPECT_EQ((*w)[0].type, 0x0102);  // big-endian read: matches no catalogue value
    EXPECT_EQ((*w)[0].length, 4);
}
