// Discovery reply: one unit-list row per accepted reply.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

const QByteArray mac_a = hex("00 0A 1B 2C 3D 4E");
const QByteArray mac_b = hex("0A FF 00 01 10 0F");
const QByteArray mac_c = hex("00 11 22 33 44 55");
const QByteArray ip_a = hex("C0 A8 01 0A");

// The smallest reply that gives a row: address and MAC.
QByteArray unit(const QByteArray& mac, const QByteArray& ip = ip_a)
{
    return attr(attr_ip, ip) + attr(attr_mac, mac);
}

class Discover : public ProcTest {
protected:
    void reply(const QByteArray& payload) { pp.m_process_discover(plain_block(payload)); }
    // Column `c` of the only row, after one reply.
    QString cell_of(const QByteArray& payload, int c)
    {
        w.units.clear();
        w.unit_last_added = -1;
        reply(payload);
        EXPECT_EQ(w.units.size(), 1u);
        return w.units.empty() ? QString("<no row>") : w.units[0][c];
    }
};

TEST_F(Discover, FullReplyFillsEveryColumnAndBordersEveryCell)
{
    const QByteArray payload = attr(attr_hostname, "nas-one") + attr(attr_ip, ip_a) + attr(attr_mac, mac_a)
        + attr(attr_gateway, hex("C0 A8 01 01")) + attr(attr_netmask, hex("FF FF FF 00"))
        + attr(attr_broadcast, hex("C0 A8 01 FF")) + attr(attr_dns, "192.168.1.1\r\n192.168.1.2")
        + attr(attr_lan_port, "eth0") + attr(attr_model, "N2310") + attr(attr_fw_version, "1.0.5 build 12")
        + attr_byte(attr_dhcp, 1) + attr(attr_net_09, "ignored") + hex("00 00 00");  // 3 trailing bytes
    reply(payload);

    ASSERT_EQ(w.units.size(), 1u);
    // 0xC0A8010A read as a signed 32-bit number.
    EXPECT_EQ(w.units[0], (QStringList{"1", "nas-one", "192.168.1.10", "00-0A-1B-2C-3D-4E", "192.168.1.1",
                                       "255.255.255.0", "192.168.1.255", "192.168.1.1,192.168.1.2", "LAN1", "N2310",
                                       "1.0.5 build 12", "DHCP", "-1062731510", "100"}));
    EXPECT_EQ(w.unit_borders.size(), 2u * unit_list_columns);
    for (const auto& [k, style] : w.unit_borders)
        EXPECT_EQ(style, 2);
    EXPECT_EQ(w.calls, (QStringList{"unitAppendRow", "unitSetRow"}));
    // The discovery reply touches nothing else.
    EXPECT_EQ(pp.current_target.result_flag, 0);
    EXPECT_TRUE(w.messages.isEmpty());
}

TEST_F(Discover, RowsAreNumberedInArrivalOrderWithIndexValues)
{
    reply(unit(mac_a));
    reply(unit(mac_b, hex("0A 00 00 01")));
    reply(unit(mac_c));
    ASSERT_EQ(w.units.size(), 3u);
    const char* mac_texts[] = {"00-0A-1B-2C-3D-4E", "0A-FF-00-01-10-0F", "00-11-22-33-44-55"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(w.units[size_t(r)][0], QString::number(r + 1));
        EXPECT_EQ(w.units[size_t(r)][3], mac_texts[r]);
        EXPECT_EQ(w.units[size_t(r)][13], QString::number(100 + r));
    }
    EXPECT_EQ(w.units[1][2], "10.0.0.1");
    EXPECT_EQ(w.units[1][12], QString::number(10 * (1 << 24) + 1));
}

TEST_F(Discover, DroppedRepliesAddNoRowAndLeaveTheListAsItWas)
{
    reply(attr(attr_hostname, "first") + unit(mac_a));
    ASSERT_EQ(w.units.size(), 1u);
    const QString before = window_dump(w);

    const struct {
        const char* what;
        QByteArray payload;
    } cases[] = {
        {"listed MAC, other texts", attr(attr_hostname, "second") + unit(mac_a, hex("0A 00 00 09"))},
        {"excluded model R3500", attr(attr_model, "R3500") + unit(mac_b)},
        {"excluded model R0610", unit(mac_b) + attr(attr_model, "R0610")},
        {"excluded model VRL5901", attr(attr_model, "VRL5901") + unit(mac_b)},
        {"excluded model VRL59800", attr(attr_model, "VRL59800") + unit(mac_b)},
        {"excluded model, then listed MAC", attr(attr_model, "R3500") + unit(mac_a)},
        {"listed MAC, then excluded model", unit(mac_a) + attr(attr_model, "R3500")},
        {"listed MAC in a second attr_mac", unit(mac_b) + attr(attr_mac, mac_a)},
        {"no address", attr(attr_mac, mac_b) + attr(attr_hostname, "x")},
        {"no MAC", attr(attr_ip, ip_a) + attr(attr_hostname, "x")},
        {"empty payload", QByteArray()},
        {"only trailing bytes", hex("01 02 03 04 05")},
    };
    for (const auto& c : cases) {
        reply(c.payload);
        EXPECT_EQ(window_dump(w), before) << c.what;
    }
}

TEST_F(Discover, ModelsThatOnlyResembleAnExcludedOneAreListed)
{
    reply(attr(attr_model, "R35000") + unit(mac_a));
    reply(attr(attr_model, "R350") + unit(mac_b));
    reply(attr(attr_model, "VRL5980") + unit(mac_c));
    EXPECT_EQ(w.units.size(), 3u);
}

TEST_F(Discover, TextForms)
{
    const struct {
        const char* what;
        QByteArray attrs;
        int column;
        QString text;
    } cases[] = {
        {"mode 1", attr_byte(attr_dhcp, 1), 11, "DHCP"},
        {"mode 0", attr_byte(attr_dhcp, 0), 11, "FixedIP"},
        {"mode 0x41", attr_byte(attr_dhcp, 0x41), 11, "A"},
        {"mode of several bytes", attr(attr_dhcp, "xy"), 11, "xy"},
        {"mode without value bytes", attr(attr_dhcp, QByteArray()), 11, ""},
        {"no mode", QByteArray(), 11, ""},
        {"no host name", QByteArray(), 1, ""},
        {"eth0", attr(attr_lan_port, "eth0"), 8, "LAN1"},
        {"eth1", attr(attr_lan_port, "eth1"), 8, "LAN2"},
        {"eth2", attr(attr_lan_port, "eth2"), 8, "eth2"},
        {"eth0 with more", attr(attr_lan_port, "eth0 "), 8, "eth0 "},
        {"DNS ending in a line end", attr(attr_dns, "192.168.1.1\r\n"), 7, "192.168.1.1,"},
        {"DNS lone CR and LF", attr(attr_dns, "a\rb\nc\n\rd"), 7, "a,b,c,,d"},
        {"MAC with leading zero bytes", QByteArray(), 3, "00-0A-1B-2C-3D-4E"},
        {"zero octets", attr(attr_gateway, hex("0A 00 00 00")), 4, "10.0.0.0"},
        {"second host name wins", attr(attr_hostname, "one") + attr(attr_hostname, "two"), 1, "two"},
        {"texts kept byte for byte", attr(attr_hostname, QByteArray("a\0b ", 4)), 1, QString::fromLatin1("a\0b ", 4)},
        {"high bytes one for one", attr(attr_fw_version, hex("41 E9 FF")), 10, QString::fromLatin1("A\xE9\xFF")},
        {"address with a short length field", attr(attr_broadcast, hex("C0 A8"), 2) + hex("01 FF"), 6,
         "192.168.1.255"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cell_of(unit(mac_a) + c.attrs, c.column), c.text) << c.what;
    EXPECT_EQ(cell_of(unit(mac_b), 3), "0A-FF-00-01-10-0F");
}

TEST_F(Discover, SeparatorsInsideUnitTextsDoNotShiftColumns)
{
    reply(attr(attr_hostname, "evil\tname\r\nx") + attr(attr_model, "M\t1") + unit(mac_a) + attr_byte(attr_dhcp, 1));
    ASSERT_EQ(w.units.size(), 1u);
    const QStringList& row = w.units[0];
    EXPECT_EQ(row[1], "evil\tname\r\nx");
    EXPECT_EQ(row[2], "192.168.1.10");
    EXPECT_EQ(row[3], "00-0A-1B-2C-3D-4E");
    EXPECT_EQ(row[9], "M\t1");
    EXPECT_EQ(row[11], "DHCP");
    EXPECT_EQ(row[13], "100");
}

TEST_F(Discover, IndexValueFollowsWhatTheListReportsAsAppendedLast)
{
    // A list that was sorted or emptied may report another last index.
    w.units.assign(3, QStringList(unit_list_columns, QString()));
    w.unit_last_added = 0;
    reply(unit(mac_a));
    ASSERT_EQ(w.units.size(), 4u);
    EXPECT_EQ(w.units[3][0], "4");
    EXPECT_EQ(w.units[3][13], "101");
}

}  // namespace
