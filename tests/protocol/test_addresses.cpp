/*
 * Checks the address helpers of the protocol layer. ip_to_value reads dotted text as one signed
 * 32-bit number, str_to_ip and str_to_mac read text into byte arrays, ip_text writes four bytes
 * back as text, and dotted_ipv4 is the strict reader. The lenient readers ignore parts past the
 * fourth (or sixth) and keep only the low byte of a large part, while every reader refuses
 * missing, empty or non-digit parts. Each test walks a table of texts and compares against the
 * expected value.
 */
#include "protocol/addresses.h"

#include <gtest/gtest.h>

#include <climits>

using namespace proto;

TEST(Addresses, IpToValueIsTheSignedReadingOfTheFourOctets)
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0.0.1.0", 256},
        {"10.0.0.1", 10 * (1 << 24) + 1},
        {"128.0.0.0", INT_MIN},
        {"255.255.255.255", -1},
        {"192.168.1.10", std::int32_t(0xC0A8010Au)},
        {"192.168.1.10.77", std::int32_t(0xC0A8010Au)},  // parts after the fourth are ignored
        {"0.0.0.300", 300},                                // a part above 255 is added as it is
        {"1.0.0.4294967295", std::int32_t(0x00FFFFFFu)},   // wraps in 32 bits
    };
    for (const auto& c : cases) {
        const auto v = ip_to_value(QString::fromLatin1(c.text));
        // ASSERT rather than EXPECT, because the next line dereferences v and must not run on an
        // empty result.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.value) << c.text;
    }
}

TEST(Addresses, StrToIpKeepsTheLowByteOfEachPart)
{
    using Ip = std::array<std::uint8_t, 4>;
    EXPECT_EQ(str_to_ip(u"192.168.1.10"), (Ip{0xC0, 0xA8, 0x01, 0x0A}));
    // 300 is 0x12C, so only its low byte 0x2C is kept as the fourth octet.
    EXPECT_EQ(str_to_ip(u"192.168.1.300"), (Ip{0xC0, 0xA8, 0x01, 0x2C}));
    EXPECT_EQ(str_to_ip(u"0.0.0.0"), (Ip{0, 0, 0, 0}));
    // A fifth part is dropped silently rather than refused.
    EXPECT_EQ(str_to_ip(u"10.0.0.1.99"), (Ip{10, 0, 0, 1}));
}

TEST(Addresses, StrToMacReadsSixHexParts)
{
    using Mac = std::array<std::uint8_t, 6>;
    EXPECT_EQ(str_to_mac(u"00-1A-2B-3C-4D-5E"), (Mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(str_to_mac(u"ff-fe-0-a-b-c"), (Mac{0xFF, 0xFE, 0x00, 0x0A, 0x0B, 0x0C}));
    // Parts are hexadecimal, so "100" is 256 and keeps the low byte 00. The seventh part "6" is
    // ignored.
    EXPECT_EQ(str_to_mac(u"100-1-2-3-4-5-6"), (Mac{0x00, 1, 2, 3, 4, 5}));
}

TEST(Addresses, TooFewPartsOrNonNumbersGiveNothing)
{
    // Both IP readers must refuse all of these. Note that "99999999999" is refused here, although
    // ip_to_value takes 4294967295 in the table above.
    for (const char* text : {"", "192.168.1", "192.168.1.", "192..1.10", "a.b.c.d", "192.168.1.1x",
                             " 192.168.1.10", "192.168.1.-1", "192.168.1.+1", "1.2.3.99999999999",
                             "0x10.0.0.1", "192.168.1.0a"}) {
        EXPECT_FALSE(ip_to_value(QString::fromLatin1(text))) << text;
        EXPECT_FALSE(str_to_ip(QString::fromLatin1(text))) << text;
    }
    // The MAC reader refuses five parts, colon separators, a non-hex digit, an empty part, a 0x
    // prefix, and a part as large as 1FFFFFFFF.
    for (const char* text : {"", "00-1A-2B-3C-4D", "00-1A-2B-3C-4D-", "00:1A:2B:3C:4D:5E",
                             "00-1A-2B-3C-4D-5G", "00-1A--3C-4D-5E", "0x0-1-2-3-4-5", "00-1A-2B-3C-4D-1FFFFFFFF"})
        EXPECT_FALSE(str_to_mac(QString::fromLatin1(text))) << text;
    // Non-ASCII digits are not decimal digits here.
    EXPECT_FALSE(str_to_ip(u"192.168.1.\u0661"));
}

// Writing then reading must give the same four bytes back.
TEST(Addresses, IpTextHasNoLeadingZerosAndReadsBack)
{
    const std::array<std::uint8_t, 4> ip{192, 168, 1, 5};
    EXPECT_EQ(ip_text(ip), QStringLiteral("192.168.1.5"));
    EXPECT_EQ(ip_text({0, 0, 0, 0}), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(str_to_ip(ip_text(ip)), ip);
}

// The strict reading that the pages and the settings share: what the lenient
// wire conversion takes beyond four parts of 0 to 255 it refuses.
TEST(Addresses, DottedIpv4TakesOnlyFourOctetsOfUpToThreeDigits)
{
    using Ip = std::array<std::uint8_t, 4>;
    EXPECT_EQ(dotted_ipv4(u"192.168.1.10"), (Ip{192, 168, 1, 10}));
    // Leading zeros are accepted as long as a part has at most three digits. "0004" is refused
    // below even though its value is 4.
    EXPECT_EQ(dotted_ipv4(u"010.0.0.255"), (Ip{10, 0, 0, 255}));
    for (const char* text : {"192.168.1.10.77", "192.168.1.300", "1.2.3.0004", "192.168.1", "192..1.10", "",
                             "1.2.3.4.", " 1.2.3.4", "1.2.3.+4", "0x1.2.3.4"}) {
        EXPECT_FALSE(dotted_ipv4(QString::fromLatin1(text))) << text;
    }
    EXPECT_FALSE(dotted_ipv4(u"192.168.1.\u0661"));
}
