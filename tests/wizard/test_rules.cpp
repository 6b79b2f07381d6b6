// Page order, address checks and the web addresses the buttons open.
#include "wizard/rules.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckIp, AcceptsOnlyFourDecimalPartsFrom0To255)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"192.168.1.10", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"010.1.1.1", true},
        {"192.168.1", false}, {"1.2.3.4.5", false}, {"192.168.1.256", false}, {"10.0.0.-1", false},
        {"1..2.3", false}, {"a.b.c.d", false}, {"", false}, {"+1.2.3.4", false}, {" 1.2.3.4", false},
        {"1.2.3.4 ", false}, {"1e2.1.1.1", false}, {"1.2.3.", false}, {"0x1.2.3.4", false},
        {"1000.1.1.1", false}, {"1.5.3.4\r", false}, {"١.2.3.4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard::Check_IP(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(CheckNetmask, OnesFromTheTopThenZeros)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"255.255.255.0", true}, {"255.255.252.0", true}, {"255.0.0.0", true}, {"128.0.0.0", true},
        {"255.255.255.254", true},
        // All zeros and all ones: contiguous, and a unit takes both.
        {"0.0.0.0", true}, {"255.255.255.255", true},
        {"255.0.255.0", false}, {"0.255.255.255", false}, {"255.255.255.1", false}, {"254.255.255.0", false},
        {"255.255.253.0", false}, {"0.0.0.1", false},
        // What Check_IP refuses stays refused.
        {"255.255.0", false}, {"255.255.256.0", false}, {"", false}, {"x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard::Check_netmask(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(PageOrder, NextFollowsTheDiskBayClass)
{
    // Successor of pages 0..8 for bay classes 5, 1 and any other (-1: none).
    const int five[] = {1, 2, 5, 4, 5, 6, -1, 8, 9};
    const int one[] = {1, 7, 5, 4, 5, 6, -1, 2, 6};
    const int other[] = {1, 2, 3, 4, 5, 6, -1, 8, 9};
    for (int p = 0; p <= 8; ++p) {
        const auto check = [&](int bays, int want) {
            const auto got = wizard::next_phase(p, bays);
            EXPECT_EQ(got.value_or(-1), want) << "page " << p << " bays " << bays;
        };
        check(5, five[p]);
        check(1, one[p]);
        check(2, other[p]);
        check(0, other[p]);
    }
}

TEST(PageOrder, BackSkipsWhatNextSkipped)
{
    EXPECT_FALSE(wizard::back_phase(0, 2));
    const auto from5_bays5 = wizard::back_phase(5, 5);
    EXPECT_EQ(from5_bays5->phase, 2);
    EXPECT_TRUE(from5_bays5->next_and_exit_only);
    EXPECT_EQ(wizard::back_phase(5, 1)->phase, 2);
    EXPECT_EQ(wizard::back_phase(5, 2)->phase, 4);
    EXPECT_FALSE(wizard::back_phase(5, 2)->next_and_exit_only);
    EXPECT_TRUE(wizard::back_phase(3, 2)->next_and_exit_only);
    EXPECT_EQ(wizard::back_phase(1, 5)->phase, 0);
    EXPECT_FALSE(wizard::back_phase(1, 5)->next_and_exit_only);
    EXPECT_EQ(wizard::back_phase(8, 5)->phase, 7);
}

TEST(UnitUrl, SchemeHostAndOnlyNonDefaultPorts)
{
    struct Case {
        bool https;
        const char* host;
        int port;
        const char* url;  // nullptr: refused
    };
    const Case cases[] = {
        {false, "192.168.1.20", 80, "http://192.168.1.20"},
        {false, "192.168.1.20", 8080, "http://192.168.1.20:8080"},
        {true, "10.0.0.5", 443, "https://10.0.0.5"},
        {true, "10.0.0.5", 8443, "https://10.0.0.5:8443"},
        {true, "10.0.0.5", 80, "https://10.0.0.5:80"},
        {false, "10.0.0.5", 0, nullptr},
        {false, "10.0.0.5", 65536, nullptr},
        {false, "evil.example/path?x=", 80, nullptr},
        {false, "10.0.0.5@other", 80, nullptr},
        {false, "DHCP", 80, nullptr},
    };
    for (const Case& c : cases) {
        const auto url = wizard::unit_url(c.https, QString::fromLatin1(c.host), c.port);
        if (!c.url) {
            EXPECT_FALSE(url) << c.host;
            continue;
        }
        ASSERT_TRUE(url) << c.host;
        EXPECT_EQ(url->toString(), QString::fromLatin1(c.url));
    }
}

}  // namespace
