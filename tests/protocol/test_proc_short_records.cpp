// Number, address and MAC records whose value is shorter than the value's
// width, in every processor: nothing is read from them (not the next
// record's header, not zeros past the payload), the data they would carry
// stays as without them, and an outcome they would decide never reads as
// acceptance. Records of the full width, or longer, are read from their
// first bytes.
//
// Each attribute is tried with every short length (0 to width - 1) in three
// places: in the middle of the payload, as its last record, and after a
// readable record of its type; and with the full width and two bytes more,
// in the middle and last. The record after it in the middle is chosen so
// that reading its header as the value would give a plausible (often an
// accepting) value.
#include "test_proc_support.h"

#include "protocol/addresses.h"

#include <functional>
#include <string>
#include <vector>

using namespace proto;
using namespace proc_test;

namespace {

enum class Reading { Full, Short, ShortAfterReadable };

struct Variant {
    QString what;
    QByteArray payload;
    Reading reading;
};

// One attribute under test and where its record goes.
struct Placement {
    AttrType type;
    int width;
    QByteArray value;     // exactly `width` bytes
    QByteArray earlier;   // a readable value of the same type, placed before it
    QByteArray before;    // records before it
    QByteArray follower;  // the record after it
};

std::vector<Variant> variants(const Placement& p)
{
    std::vector<Variant> out;
    for (int l = 0; l < p.width; ++l) {
        const QByteArray rec = attr(p.type, p.value.first(l));
        const QString n = QString("L=%1 ").arg(l);
        out.push_back({n + "in the middle", p.before + rec + p.follower, Reading::Short});
        out.push_back({n + "last", p.before + p.follower + rec, Reading::Short});
        out.push_back({n + "after a readable one", p.before + attr(p.type, p.earlier) + rec + p.follower,
                       Reading::ShortAfterReadable});
    }
    for (int extra : {0, 2}) {
        const QByteArray rec = attr(p.type, p.value + QByteArray(extra, char(0xEE)));
        const QString n = QString("L=%1 ").arg(p.width + extra);
        out.push_back({n + "in the middle", p.before + rec + p.follower, Reading::Full});
        out.push_back({n + "last", p.before + p.follower + rec, Reading::Full});
    }
    return out;
}

// What a case should show: for a record read, for a short one alone, and for
// a short one after a readable one.
struct Expected {
    QString full, alone, after;
    std::string operator[](Reading r) const
    {
        return (r == Reading::Full ? full : r == Reading::Short ? alone : after).toStdString();
    }
};

const QByteArray ip_value = hex("C0 A8 01 14");  // 192.168.1.20
const QByteArray ip_earlier = hex("0A 00 00 01");  // 10.0.0.1
const QByteArray mac_value = hex("00 0A 1B 2C 3D 4E");
const QByteArray mac_earlier = hex("0A FF 00 01 10 0F");

QByteArray le32(std::uint32_t v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

class ShortRecords : public ProcTest {};

// ---- discovery ----------------------------------------------------------------

TEST_F(ShortRecords, Discovery)
{
    const QByteArray ip = attr(attr_ip, hex("C0 A8 01 0A"));
    const QByteArray mac = attr(attr_mac, mac_value);
    // Its header read as an address gives 1.8.4.0.
    const QByteArray follower = attr(attr_lan_port, "eth0");
    using F = QString DiscoveredUnit::*;
    const struct {
        const char* name;
        Placement p;
        F field;
        Expected expected;  // "dropped" when no unit comes of the reply
    } cases[] = {
        {"ip", {attr_ip, 4, ip_value, ip_earlier, mac, follower}, &DiscoveredUnit::ip,
         {"192.168.1.20", "dropped", "10.0.0.1"}},
        {"gateway", {attr_gateway, 4, ip_value, ip_earlier, ip + mac, follower}, &DiscoveredUnit::gateway,
         {"192.168.1.20", "", "10.0.0.1"}},
        {"netmask", {attr_netmask, 4, ip_value, ip_earlier, ip + mac, follower}, &DiscoveredUnit::netmask,
         {"192.168.1.20", "", "10.0.0.1"}},
        {"broadcast", {attr_broadcast, 4, ip_value, ip_earlier, ip + mac, follower}, &DiscoveredUnit::broadcast,
         {"192.168.1.20", "", "10.0.0.1"}},
        {"mac", {attr_mac, 6, mac_value, mac_earlier, ip, follower}, &DiscoveredUnit::mac,
         {"00-0A-1B-2C-3D-4E", "dropped", "0A-FF-00-01-10-0F"}},
        {"dhcp", {attr_dhcp, 1, hex("01"), hex("00"), ip + mac, follower}, &DiscoveredUnit::mode,
         {"DHCP", "", "FixedIP"}},
    };
    for (const auto& c : cases) {
        for (const Variant& v : variants(c.p)) {
            const QString what = QString(c.name) + " " + v.what;
            const auto u = pp.m_process_discover(plain_block(v.payload));
            const QString seen = u ? (*u).*c.field : QString("dropped");
            EXPECT_EQ(seen.toStdString(), c.expected[v.reading]) << qPrintable(what);
            if (!u)
                continue;
            EXPECT_EQ(u->lan_port, "LAN1") << qPrintable(what);  // the walk went on
            EXPECT_EQ(std::int32_t(u->ip_value), ip_to_value(u->ip).value_or(0)) << qPrintable(what);
        }
    }
}

// ---- information ------------------------------------------------------------------

QString disk_rows(const LoginOutcome& o)
{
    QStringList rows;
    for (const DiskRow& d : o.disks)
        rows << d.number + ":" + d.capacity;
    return rows.join(' ');
}

TEST_F(ShortRecords, Information)
{
    // The follower's class byte is 01: read as a byte it is an accepting 1
    // (a login, disk 1, "Initialize new system", plain http).
    const QByteArray follower = attr(attr_http_port, "8000");
    const QByteArray authed = attr_byte(attr_auth, 1);
    using Observe = std::function<QString(const LoginOutcome&, const type_target&)>;
    const Observe auth = [](const LoginOutcome& o, const type_target& t) {
        return QString(o.authenticated ? "yes " : "no ") + t.str_PW.Text();
    };
    const Observe rows = [](const LoginOutcome& o, const type_target&) { return disk_rows(o); };
    const Observe disk1 = [](const LoginOutcome& o, const type_target& t) {
        return disk_rows(o) + " slot " + QString::number(t.hdds.at(1)->hdd_size);
    };
    const Observe raid = [](const LoginOutcome&, const type_target& t) {
        return QString("%1/%2").arg(t.raid_size).arg(t.raid_reserved);
    };
    const Observe initialized = [](const LoginOutcome& o, const type_target& t) {
        const QString choice = o.choice == UpgradeChoice::ConfigureSystem ? "configure" : "init";
        return QString("%1 %2").arg(t.needs_init).arg(choice);
    };
    const Observe https = [](const LoginOutcome&, const type_target& t) { return QString::number(t.use_https); };
    const struct {
        const char* name;
        Placement p;
        Observe observe;
        Expected expected;
    } cases[] = {
        // An earlier 1 stands, as it does against a later refusal.
        {"auth", {attr_auth, 1, hex("01"), hex("01"), {}, follower}, auth, {"yes secret", "no before", "yes secret"}},
        {"disk index", {attr_disk_index, 1, hex("02"), hex("03"), authed + attr_byte(attr_disk_index, 1), follower},
         rows, {"1: 2:", "1:", "1: 3:"}},
        {"disk size",
         {attr_disk_size, 4, le32(3'000'000), le32(1'000'000), authed + attr_byte(attr_disk_index, 1), follower},
         disk1, {"1:3GB slot 3000000", "1: slot 0", "1:1GB slot 1000000"}},
        {"raid size",
         {attr_raid_size, 4, le32(3'000'000), le32(1'000'000), authed + attr(attr_raid_type, "5"), follower},
         raid, {"3000000/0", "77/5", "1000000/0"}},
        {"initialized", {attr_initialized, 1, hex("31"), hex("00"), authed, follower}, initialized,
         {"0 configure", "0 configure", "1 init"}},
        {"http mode", {attr_http_mode, 1, hex("00"), hex("05"), authed, follower}, https, {"1", "0", "1"}},
    };
    for (const auto& c : cases) {
        for (const Variant& v : variants(c.p)) {
            const QString what = QString(c.name) + " " + v.what;
            logged_in_as("admin", "secret");
            auto& t = pp.current_target();
            t.str_PW.Set("before");
            t.raid_size = 77;
            t.raid_reserved = 5;
            t.use_https = 1;
            const auto o = pp.m_process_info_resp(scrambled_block(v.payload));
            ASSERT_TRUE(o) << qPrintable(what);
            EXPECT_EQ(c.observe(*o, t).toStdString(), c.expected[v.reading]) << qPrintable(what);
            EXPECT_EQ(t.http_port, 8000) << qPrintable(what);  // the walk went on
        }
    }
}

TEST_F(ShortRecords, DiskAttributesAfterAnUnreadableIndexBelongToNoDisk)
{
    logged_in_as("admin", "secret");
    const auto o = pp.m_process_info_resp(scrambled_block(
        attr_byte(attr_auth, 1) + attr_byte(attr_disk_index, 1) + attr_u32(attr_disk_size, 1'000'000)
        + attr(attr_disk_index, QByteArray()) + attr_u32(attr_disk_size, 3'000'000) + attr(attr_disk_status, "S")
        + attr_byte(attr_disk_index, 2) + attr(attr_disk_status, "T")));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->disks, (std::vector<DiskRow>{{"1", "1GB", "", "", ""}, {"2", "", "", "", "T"}}));
    const auto& t = pp.current_target();
    EXPECT_EQ(t.hdds.at(1)->hdd_size, 1'000'000);
    EXPECT_EQ(t.hdds.at(1)->hdd_status.Get(), "");
    EXPECT_EQ(t.hdds.at(0)->hdd_size, 0);
    EXPECT_EQ(t.hdds.at(0)->hdd_status.Get(), "");
}

// ---- configuration -----------------------------------------------------------------

TEST_F(ShortRecords, Configuration)
{
    // The follower's class byte is 01: read as a byte it is an accepting 1;
    // its header read as an address gives 1.10.4.0.
    const QByteArray follower = attr_u32(attr_net_0a, 7);
    const QByteArray ok = attr_byte(attr_result, 1);
    const QByteArray authed = attr_byte(attr_auth, 1);
    const QByteArray address = attr(attr_ip, ip_value);
    const struct {
        const char* name;
        Placement p;
        Expected expected;  // log row, verdict, address, set_IP, result_flag
    } cases[] = {
        {"result", {attr_result, 1, hex("01"), hex("01"), authed + address, follower},
         {"[Auth OK][1] accepted 192.168.1.20 192.168.1.20 1", "[Auth OK][0] refused 192.168.1.20 10.0.0.9 0",
          "[Auth OK][0] refused 192.168.1.20 10.0.0.9 0"}},
        {"auth", {attr_auth, 1, hex("01"), hex("01"), ok + address, follower},
         {"[Auth OK][1] accepted 192.168.1.20 192.168.1.20 1", "[Auth Fail][1] refused 192.168.1.20 10.0.0.9 0",
          "[Auth Fail][1] refused 192.168.1.20 10.0.0.9 0"}},
        {"ip", {attr_ip, 4, ip_value, ip_earlier, ok + authed, follower},
         {"[Auth OK][1] accepted 192.168.1.20 192.168.1.20 1", "[Auth OK][1] accepted none 10.0.0.9 1",
          "[Auth OK][1] accepted 10.0.0.1 10.0.0.1 1"}},
    };
    for (const auto& c : cases) {
        for (const Variant& v : variants(c.p)) {
            const QString what = QString(c.name) + " " + v.what;
            auto& t = pp.current_target();
            t.result_flag = 1;
            t.set_IP.Set("10.0.0.9");
            const auto o = pp.m_process_conf_resp(scrambled_block(v.payload));
            ASSERT_TRUE(o) << qPrintable(what);
            const QString seen = QString("%1 %2 %3 %4 %5")
                                     .arg(o->log_row, o->accepted ? "accepted" : "refused",
                                          o->address.value_or("none"), t.set_IP.Text())
                                     .arg(t.result_flag);
            EXPECT_EQ(seen.toStdString(), c.expected[v.reading]) << qPrintable(what);
        }
    }
}

// ---- upgrade ----------------------------------------------------------------------------

const char* event_name(UpgradeEvent e)
{
    switch (e) {
    case UpgradeEvent::None: return "none";
    case UpgradeEvent::Rebooting: return "rebooting";
    case UpgradeEvent::RebootDone: return "reboot-done";
    case UpgradeEvent::InitStatus2: return "init-2";
    case UpgradeEvent::InitStatusError: return "init-error";
    case UpgradeEvent::FormatOk: return "format-ok";
    case UpgradeEvent::FormatFailed: return "format-failed";
    case UpgradeEvent::InstallDone: return "installed";
    case UpgradeEvent::InstallStarting: return "starting";
    case UpgradeEvent::InstallFailed: return "install-failed";
    }
    return "?";
}

TEST_F(ShortRecords, Upgrade)
{
    logged_in_as("admin", "secret");
    const QByteArray ok = attr_byte(attr_result, 1);
    const QByteArray authed = attr_byte(attr_auth, 1);
    // Class byte 01 read as a byte: an accepting result, "reboot over".
    const QByteArray class_01 = attr_u32(attr_net_0a, 7);
    // Class byte 00 read as a byte: "formatted", "install started".
    const QByteArray class_00 = ok;
    const struct {
        const char* name;
        std::int32_t step;
        Placement p;
        Expected expected;  // event, log row, result_flag
    } cases[] = {
        {"result", 2, {attr_result, 1, hex("01"), hex("01"), authed + attr_byte(attr_install_status, 1), class_01},
         {"installed [Auth OK][1] 1", "none [Auth OK][0] 0", "none [Auth OK][0] 0"}},
        {"auth", 3, {attr_auth, 1, hex("01"), hex("01"), ok, class_01},
         {"none [Auth OK][1] 1", "none [Auth Fail][1] 1", "none [Auth Fail][1] 1"}},
        // The restart's report is awaited again; nothing moves on to the erase.
        {"init status", 0, {attr_init_status, 1, hex("01"), hex("01"), ok, class_01},
         {"reboot-done [Auth Fail][1] 1", "rebooting [Auth Fail][1] 0", "rebooting [Auth Fail][1] 0"}},
        {"format status", 1, {attr_format_status, 1, hex("00"), hex("00"), {}, class_00},
         {"format-ok [Auth Fail][1] 0", "format-failed [Auth Fail][1] 0", "format-failed [Auth Fail][1] 0"}},
        {"install status", 2, {attr_install_status, 1, hex("01"), hex("00"), {}, class_00},
         {"installed [Auth Fail][1] 1", "install-failed [Auth Fail][1] 0", "install-failed [Auth Fail][1] 0"}},
    };
    for (const auto& c : cases) {
        for (const Variant& v : variants(c.p)) {
            const QString what = QString(c.name) + " " + v.what;
            ASSERT_TRUE(pp.upgrade_request(c.step)) << qPrintable(what);
            const auto o = pp.m_process_upgrade_resp(scrambled_block(v.payload));
            ASSERT_TRUE(o) << qPrintable(what);
            EXPECT_EQ(o->refused, o->result != 1) << qPrintable(what);
            const QString seen =
                QString("%1 %2 %3").arg(event_name(o->event), o->log_row).arg(pp.current_target().result_flag);
            EXPECT_EQ(seen.toStdString(), c.expected[v.reading]) << qPrintable(what);
        }
    }
}

TEST_F(ShortRecords, InstallStartsOnlyOnAReadableZero)
{
    logged_in_as("admin", "secret");
    const QByteArray ok = attr_byte(attr_result, 1);
    const struct {
        const char* what;
        QByteArray statuses;
        UpgradeEvent event;
    } cases[] = {
        {"0", attr_byte(attr_install_status, 0), UpgradeEvent::InstallStarting},
        {"0 of two bytes", attr(attr_install_status, hex("00 01")), UpgradeEvent::InstallStarting},
        {"short, then 0", attr(attr_install_status, QByteArray()) + attr_byte(attr_install_status, 0),
         UpgradeEvent::InstallStarting},
        {"0, then short", attr_byte(attr_install_status, 0) + attr(attr_install_status, QByteArray()),
         UpgradeEvent::InstallFailed},
        {"short, then 1", attr(attr_install_status, QByteArray()) + attr_byte(attr_install_status, 1),
         UpgradeEvent::InstallDone},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(pp.upgrade_request(2));
        const auto o = pp.m_process_upgrade_resp(scrambled_block(ok + c.statuses));
        ASSERT_TRUE(o) << c.what;
        EXPECT_EQ(o->event, c.event) << c.what;
    }
}

}  // namespace
