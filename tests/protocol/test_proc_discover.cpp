// Discovery reply: one DiscoveredUnit per accepted reply.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

const QByteArray mac_a = hex("00 0A 1B 2C 3D 4E");
const QByteArray mac_b = hex("0A FF 00 01 10 0F");
const QByteArray ip_a = hex("C0 A8 01 0A");

// The smallest reply that names a unit: address and MAC.
QByteArray unit(const QByteArray& mac = mac_a, const QByteArray& ip = ip_a)
{
    // An address record followed by a MAC record: without either one the reply gives nothing.
    return attr(attr_ip, ip) + attr(attr_mac, mac);
}

// Discovery replies come as plain blocks, unlike the scrambled blocks of the configuration and
// information replies.
class Discover : public ProcTest {
protected:
    Discover() { pp.setWaitfor(msg_discover_resp); }
    std::optional<DiscoveredUnit> reply(const QByteArray& payload) { return pp.m_process_discover(plain_block(payload)); }
};

TEST_F(Discover, FromDatagramToResult)
{
    const QByteArray good = datagram(msg_discover_resp, plain_block(unit()));
    // Bytes after a complete datagram are ignored. A length field of FF FF FF FF, two wrong check
    // bytes, or a datagram cut three bytes short are each refused, as are a wrong addressee and a
    // wrong or absent waitfor.
    const DatagramCase cases[] = {
        {"accepted", good, msg_discover_resp, true},
        {"followed by bytes that are not part of it", good + "xyz", msg_discover_resp, true},
        {"excluded model", datagram(msg_discover_resp, plain_block(attr(attr_model, "R3500") + unit())),
         msg_discover_resp, false},
        {"no MAC", datagram(msg_discover_resp, plain_block(attr(attr_ip, ip_a))), msg_discover_resp, false},
        {"malformed record", datagram(msg_discover_resp, plain_block(unit() + hex("02 01 FF FF FF FF"))),
         msg_discover_resp, false},
        {"check bytes wrong", datagram(msg_discover_resp, unit() + hex("00 00")), msg_discover_resp, false},
        {"cut short", good.first(good.size() - 3), msg_discover_resp, false},
        {"another addressee", datagram(msg_discover_resp, plain_block(unit()), hex("C0 A8 01 06")),
         msg_discover_resp, false},
        {"not awaited", good, msg_info_resp, false},
        {"nothing awaited", good, wait_none, false},
    };
    for (const auto& c : cases) {
        pp.setWaitfor(c.waitfor);
        const QString before = record_dump(pp);
        const auto r = receive(c.datagram);
        EXPECT_EQ(r.has_value(), c.taken) << c.what;
        if (r) {
            ASSERT_TRUE(std::holds_alternative<DiscoveredUnit>(*r)) << c.what;
            // The MAC is written as uppercase hex pairs joined by dashes.
            EXPECT_EQ(std::get<DiscoveredUnit>(*r).mac, "00-0A-1B-2C-3D-4E") << c.what;
        }
        // The discovery reply writes nothing, taken or not.
        EXPECT_EQ(record_dump(pp), before) << c.what;
    }
}

TEST_F(Discover, FullReplyFillsEveryText)
{
    // The three trailing bytes are too few for a record header and are ignored. The attr_net_09
    // record is skipped.
    const auto u = reply(attr(attr_hostname, "nas-one") + attr(attr_ip, ip_a) + attr(attr_mac, mac_a)
                         + attr(attr_gateway, hex("C0 A8 01 01")) + attr(attr_netmask, hex("FF FF FF 00"))
                         + attr(attr_broadcast, hex("C0 A8 01 FF")) + attr(attr_dns, "192.168.1.1\r\n192.168.1.2")
                         + attr(attr_lan_port, "eth0") + attr(attr_model, "NX-2400")
                         + attr(attr_fw_version, "1.0.5 build 12") + attr_byte(attr_dhcp, 1)
                         + attr(attr_net_09, "ignored") + hex("00 00 00"));  // 3 trailing bytes
    ASSERT_TRUE(u);
    EXPECT_EQ(u->hostname, "nas-one");
    EXPECT_EQ(u->ip, "192.168.1.10");
    EXPECT_EQ(u->ip_value, 0xC0A8010Au);
    // 0xC0A8010A is 3232235786; minus 2^32 that gives -1062731510.
    EXPECT_EQ(std::int32_t(u->ip_value), -1062731510);  // the signed reading the list sorts by
    EXPECT_EQ(u->mac, "00-0A-1B-2C-3D-4E");
    EXPECT_EQ(u->gateway, "192.168.1.1");
    EXPECT_EQ(u->netmask, "255.255.255.0");
    EXPECT_EQ(u->broadcast, "192.168.1.255");
    // The CR LF pair between the two servers becomes a single comma.
    EXPECT_EQ(u->dns, "192.168.1.1,192.168.1.2");
    EXPECT_EQ(u->lan_port, "LAN1");
    EXPECT_EQ(u->model, "NX-2400");
    EXPECT_EQ(u->fw_version, "1.0.5 build 12");
    EXPECT_EQ(u->mode, "DHCP");
    // result_flag is expected to be 0 after the discovery reply.
    EXPECT_EQ(pp.current_target().result_flag, 0);
}

TEST_F(Discover, ExcludedAndUnusableRepliesGiveNothing)
{
    const struct {
        const char* what;
        QByteArray payload;
    } cases[] = {
        {"excluded model R3500", attr(attr_model, "R3500") + unit(mac_b)},
        {"excluded model R0610 after the MAC", unit(mac_b) + attr(attr_model, "R0610")},
        {"excluded model VRL5901", attr(attr_model, "VRL5901") + unit(mac_b)},
        {"excluded model VRL59800", attr(attr_model, "VRL59800") + unit(mac_b)},
        {"no address", attr(attr_mac, mac_b) + attr(attr_hostname, "x")},
        {"no MAC", attr(attr_ip, ip_a) + attr(attr_hostname, "x")},
        {"empty payload", QByteArray()},
        {"only trailing bytes", hex("01 02 03 04 05")},
        {"value past the payload", unit() + hex("02 01 0A 00 00 00") + "abc"},
        {"negative length", unit() + hex("02 01 FA FF FF FF") + "abcdefgh"},
        {"block shorter than the check bytes", QByteArray()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(reply(c.payload)) << c.what;
    // A single raw byte is too short even to hold the check bytes.
    EXPECT_FALSE(pp.m_process_discover(hex("42")));
}

TEST_F(Discover, ModelsThatOnlyResembleAnExcludedOneAreListed)
{
    // Exclusion is an exact, case-sensitive match, so longer, shorter or lowercase names are still
    // listed.
    for (const char* model : {"R35000", "R350", "VRL5980", "r3500x"})
        EXPECT_TRUE(reply(attr(attr_model, model) + unit())) << model;
}

TEST_F(Discover, TextForms)
{
    const struct {
        const char* what;
        QByteArray attrs;
        QString DiscoveredUnit::*field;
        QString text;
    } cases[] = {
        {"mode 1", attr_byte(attr_dhcp, 1), &DiscoveredUnit::mode, "DHCP"},
        {"mode 0", attr_byte(attr_dhcp, 0), &DiscoveredUnit::mode, "FixedIP"},
        {"mode 0x41", attr_byte(attr_dhcp, 0x41), &DiscoveredUnit::mode, "A"},
        {"mode of several bytes", attr(attr_dhcp, "xy"), &DiscoveredUnit::mode, "xy"},
        {"mode without value bytes", attr(attr_dhcp, QByteArray()), &DiscoveredUnit::mode, ""},
        {"no mode", QByteArray(), &DiscoveredUnit::mode, ""},
        {"no host name", QByteArray(), &DiscoveredUnit::hostname, ""},
        {"eth0", attr(attr_lan_port, "eth0"), &DiscoveredUnit::lan_port, "LAN1"},
        {"eth1", attr(attr_lan_port, "eth1"), &DiscoveredUnit::lan_port, "LAN2"},
        {"eth2", attr(attr_lan_port, "eth2"), &DiscoveredUnit::lan_port, "eth2"},
        {"eth0 with more", attr(attr_lan_port, "eth0 "), &DiscoveredUnit::lan_port, "eth0 "},
        {"DNS ending in a line end", attr(attr_dns, "192.168.1.1\r\n"), &DiscoveredUnit::dns, "192.168.1.1,"},
        {"DNS lone CR and LF", attr(attr_dns, "a\rb\nc\n\rd"), &DiscoveredUnit::dns, "a,b,c,,d"},
        {"zero octets", attr(attr_gateway, hex("0A 00 00 00")), &DiscoveredUnit::gateway, "10.0.0.0"},
        {"second host name wins", attr(attr_hostname, "one") + attr(attr_hostname, "two"), &DiscoveredUnit::hostname,
         "two"},
        {"texts kept byte for byte", attr(attr_hostname, QByteArray("a\0b ", 4)), &DiscoveredUnit::hostname,
         QString::fromLatin1("a\0b ", 4)},
        {"separators stay inside their text", attr(attr_hostname, "evil\tname\r\nx"), &DiscoveredUnit::hostname,
         "evil\tname\r\nx"},
        {"high bytes one for one", attr(attr_fw_version, hex("41 E9 FF")), &DiscoveredUnit::fw_version,
         QString::fromLatin1("A\xE9\xFF")},
        {"address shorter than four bytes is not read", attr(attr_broadcast, hex("C0 A8"), 2) + hex("01 FF"),
         &DiscoveredUnit::broadcast, ""},
        {"later MAC wins", attr(attr_mac, mac_b), &DiscoveredUnit::mac, "0A-FF-00-01-10-0F"},
    };
    for (const auto& c : cases) {
        const auto u = reply(unit() + c.attrs);
        ASSERT_TRUE(u) << c.what;
        // The pointer to member picks which DiscoveredUnit text each case checks.
        EXPECT_EQ((*u).*c.field, c.text) << c.what;
    }
    const auto u = reply(unit(mac_b, hex("0A 00 00 01")));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->mac, "0A-FF-00-01-10-0F");
    EXPECT_EQ(u->ip, "10.0.0.1");
    // 10·2^24 + 1 = 167772161.
    EXPECT_EQ(u->ip_value, 10u * (1u << 24) + 1u);
}

TEST_F(Discover, TheSameUnitTwiceGivesTwoEqualResults)
{
    // Dropping a MAC already listed is the list's job; the processor keeps
    // nothing between replies.
    const auto first = reply(attr(attr_hostname, "first") + unit());
    // Both replies are accepted, even though the MAC repeats.
    const auto second = reply(attr(attr_hostname, "second") + unit());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->mac, second->mac);
    EXPECT_EQ(second->hostname, "second");
}

}  // namespace
