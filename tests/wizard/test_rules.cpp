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
    // EXPECT rather than ASSERT lets every row run. Streaming the text into the message names the
    // row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(wizard::Check_IP(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(CheckNetmask, OnesFromTheTopThenZerosWithPrefix1To30)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"255.255.255.0", true}, {"255.255.252.0", true}, {"255.0.0.0", true}, {"128.0.0.0", true},
        {"255.255.255.252", true},
        // /0, /31 and /32 leave the unit no subnet to reach anything in.
        {"0.0.0.0", false}, {"255.255.255.254", false}, {"255.255.255.255", false},
        {"255.0.255.0", false}, {"0.255.255.255", false}, {"255.255.255.1", false}, {"254.255.255.0", false},
        {"255.255.253.0", false}, {"0.0.0.1", false},
        // What Check_IP refuses stays refused.
        {"255.255.0", false}, {"255.255.256.0", false}, {"", false}, {"x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wizard::Check_netmask(QString::fromUtf8(c.text)), c.ok) << c.text;
}

TEST(UnitAddress, UnicastHostOfItsSubnet)
{
    struct Case {
        const char* address;
        const char* mask;
        bool unicast;  // Check_unicast of the address alone
        bool host;     // Check_host_address under the mask
    };
    const Case cases[] = {
        {"1.0.0.1", "255.0.0.0", true, true},
        {"223.255.255.254", "255.255.255.0", true, true},
        {"10.201.0.20", "255.255.255.0", true, true},
        {"010.201.000.020", "255.255.255.0", true, true},  // leading zeros read as decimal
        {"10.201.0.1", "255.255.255.252", true, true},
        {"10.201.0.2", "255.255.255.252", true, true},
        {"128.0.0.1", "128.0.0.0", true, true},  // /1: the first octet is not a network boundary
        {"0.0.0.1", "255.0.0.0", false, false},
        {"224.0.0.1", "255.255.255.0", false, false},
        {"239.255.255.250", "255.255.255.0", false, false},
        {"240.0.0.1", "255.255.255.0", false, false},
        {"255.255.255.255", "255.255.255.0", false, false},
        {"127.0.0.1", "255.0.0.0", false, false},
        {"127.0.30.1", "255.255.255.0", false, false},
        {"10.201.0.0", "255.255.255.252", true, false},
        {"10.201.0.3", "255.255.255.252", true, false},
        {"10.201.4.0", "255.255.252.0", true, false},
        {"10.201.7.255", "255.255.252.0", true, false},
        {"10.201.7.0", "255.255.252.0", true, true},
        {"10.201.0.20", "255.255.255.254", true, false},  // a mask Check_netmask refuses
        {"10.201.0.20", "x", true, false},
        {"10.201.0", "255.255.255.0", false, false},
    };
    // Each address is checked alone and then under its mask, so a failing row shows which rule
    // refused it.
    for (const Case& c : cases) {
        const QString address = QString::fromLatin1(c.address);
        EXPECT_EQ(wizard::Check_unicast(address), c.unicast) << c.address;
        EXPECT_EQ(wizard::Check_host_address(address, QString::fromLatin1(c.mask)), c.host)
            << c.address << " / " << c.mask;
    }
}

TEST(Gateway, NoneOrAnotherHostOfTheUnitsSubnet)
{
    struct Case {
        const char* gateway;
        const char* address;
        const char* mask;
        bool ok;
    };
    const Case cases[] = {
        {"10.201.0.1", "10.201.0.20", "255.255.255.0", true},
        {"0.0.0.0", "10.201.0.20", "255.255.255.0", true},
        {"000.0.00.0", "10.201.0.20", "255.255.255.0", true},
        {"10.201.0.6", "10.201.0.5", "255.255.255.252", true},
        {"10.201.3.254", "10.201.0.20", "255.255.252.0", true},
        {"10.9.9.9", "10.201.0.20", "255.255.255.0", false},
        {"10.201.1.1", "10.201.0.20", "255.255.255.0", false},
        {"10.201.0.255", "10.201.0.20", "255.255.255.0", false},
        {"10.201.0.0", "10.201.0.20", "255.255.255.0", false},
        {"10.201.0.20", "10.201.0.20", "255.255.255.0", false},
        {"10.201.0.020", "10.201.0.20", "255.255.255.0", false},  // the unit's own, written otherwise
        {"10.201.0.7", "10.201.0.5", "255.255.255.252", false},
        // Inside a /1 subnet, yet no host address: loopback, 0.x.
        {"127.0.0.1", "1.0.0.1", "128.0.0.0", false},
        {"0.0.0.9", "1.0.0.1", "128.0.0.0", false},
        {"", "10.201.0.20", "255.255.255.0", false},
        // No subnet to be inside of: a refused address or netmask.
        {"0.0.0.0", "10.201.0.0", "255.255.255.0", false},
        {"0.0.0.0", "127.0.30.1", "255.0.0.0", false},
        {"10.201.0.1", "10.201.0.20", "255.255.255.255", false},
    };
    // The message names the gateway, address and mask of a failing row.
    for (const Case& c : cases)
        EXPECT_EQ(wizard::Check_gateway(QString::fromLatin1(c.gateway), QString::fromLatin1(c.address),
                                        QString::fromLatin1(c.mask)),
                  c.ok)
            << c.gateway << " for " << c.address << " / " << c.mask;
}

// host_name_characters, the per-keystroke check, allows only ASCII letters, digits and hyphens. So
// "" and "-" pass it. Check_hostname, run on Next, also needs a non-empty name with no hyphen at
// either end. Accented, fullwidth and emoji characters fail both checks.
TEST(HostName, CharactersWhileTypedAndTheWholeNameOnNext)
{
    struct Case {
        const char* text;
        bool characters;  // host_name_characters
        bool name;        // Check_hostname
    };
    const Case cases[] = {
        {"nas", true, true}, {"a", true, true}, {"NAS-1-b", true, true}, {"0", true, true},
        {"", true, false}, {"-", true, false}, {"-nas", true, false}, {"nas-", true, false}, {"-nas-", true, false},
        {"nas_1", false, false}, {"nas 1", false, false}, {"nas.local", false, false}, {"caf\xC3\xA9", false, false},
        {"\xEF\xBC\xAE" "as", false, false},  // a fullwidth letter
        {"nas\xF0\x9F\x98\x80", false, false},
    };
    for (const Case& c : cases) {
        // fromUtf8 turns the escaped byte runs into the characters they encode, so each is tested
        // as one character, not as separate bytes.
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(wizard::host_name_characters(text), c.characters) << c.text;
        EXPECT_EQ(wizard::Check_hostname(text), c.name) << c.text;
    }
}

// Each table gives the page Next leads to from pages 0 to 8. With bay class 5, page 2 goes to 5,
// skipping 3 and 4. With class 1, page 1 goes to 7, 7 back to 2, 2 to 5 and 8 to 6. Page 6 has no
// next page in any class.
TEST(PageOrder, NextFollowsTheDiskBayClass)
{
    // Successor of pages 0..8 for bay classes 5, 1 and any other (-1: none).
    const int five[] = {1, 2, 5, 4, 5, 6, -1, 8, 9};
    const int one[] = {1, 7, 5, 4, 5, 6, -1, 2, 6};
    const int other[] = {1, 2, 3, 4, 5, 6, -1, 8, 9};
    for (int p = 0; p <= 8; ++p) {
        const auto check = [&](int bays, int want) {
            const auto got = wizard::next_phase(p, bays);
            // value_or(-1) turns an empty optional into -1, the tables' mark for "no next page".
            EXPECT_EQ(got.value_or(-1), want) << "page " << p << " bays " << bays;
        };
        check(5, five[p]);
        check(1, one[p]);
        // Classes 2 and 0 both use the third table, showing that it covers any class other than 5
        // and 1.
        check(2, other[p]);
        check(0, other[p]);
    }
}

TEST(PageOrder, BackSkipsWhatNextSkipped)
{
    // Page 0 has no page before it.
    EXPECT_FALSE(wizard::back_phase(0, 2));
    // From page 5, Back goes to 2 for classes 5 and 1, skipping the pages that Next skipped. For
    // class 2 it goes to 4. The next_and_exit_only flag is set for 5 to 2 with class 5 and for
    // Back from 3 with class 2. It is clear for 5 to 4 and for 1 to 0.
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

// A port is left out only when it equals the scheme's default, 80 for http and 443 for https. So
// https with port 80 keeps ":80". Ports 0 and 65536 are refused. Host text holding '/', '?', '@'
// or a word such as DHCP is refused.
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
        // A null expected URL means the optional must be empty; continue skips the string
        // comparison.
        if (!c.url) {
            EXPECT_FALSE(url) << c.host;
            continue;
        }
        // ASSERT stops the row before an empty optional would be dereferenced.
        ASSERT_TRUE(url) << c.host;
        EXPECT_EQ(url->toString(), QString::fromLatin1(c.url));
    }
}

}  // namespace
