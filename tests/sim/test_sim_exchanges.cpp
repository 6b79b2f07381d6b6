// Every exchange of the unit protocol, end to end: the protocol module with a
// recording window on one side, the unit simulator as a separate process on
// the other, real UDP on 127.0.0.1 in between.
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

using proto::Field;
using proto::RadioGroup;
using proto::TimerId;
using simtest::waitUntil;

// Alpha, bravo and delta are listed. Bravo answers each probe twice, charlie
// is an excluded model; echo never answers; foxtrot's check bytes are wrong;
// golf's and hotel's replies are malformed (an attribute that reaches past the
// payload, and a datagram shorter than its header says). India is not
// discovered; its format and install fail.
const QByteArray units_json = R"({"units": [
  {"mac": "00-1A-2B-3C-4D-01", "ip": "192.168.1.20", "netmask": "255.255.255.0", "gateway": "192.168.1.1",
   "dns": ["192.168.1.1", "8.8.8.8"], "hostname": "alpha", "model": "QN-5200", "firmware": "2.3.1",
   "lan_port": "eth0", "password": "pw-one", "has_system": true, "ftp": true,
   "disks": [{"number": 1, "size_kb": 1953514584, "model": "WD20EARS", "version": "80.00A80", "status": "OK"},
             {"number": 2, "size_kb": 0, "model": "", "version": "", "status": "Empty"}],
   "raid": {"type": "1", "size_kb": 1953514584, "status": "Healthy"}},
  {"mac": "00-1A-2B-3C-4D-02", "ip": "192.168.1.21", "dhcp": true, "hostname": "bravo", "lan_port": "eth1",
   "model": "QN-5400", "firmware": "0.9.0", "password": "pw-two", "has_system": false,
   "timing": {"reboot_ms": 300, "format_ms": 100, "install_ms": 400},
   "faults": {"twice": ["discover"]}},
  {"mac": "00-1A-2B-3C-4D-03", "ip": "192.168.1.22", "hostname": "charlie", "model": "R3500"},
  {"mac": "00-1A-2B-3C-4D-04", "ip": "10.0.0.1", "netmask": "255.0.0.0", "hostname": "delta", "model": "R35000"},
  {"mac": "00-1A-2B-3C-4D-05", "hostname": "echo", "password": "pw-five", "faults": {"silent": true}},
  {"mac": "00-1A-2B-3C-4D-06", "hostname": "foxtrot", "password": "pw-six", "faults": {"bad_check": true}},
  {"mac": "00-1A-2B-3C-4D-07", "hostname": "golf", "password": "pw-seven",
   "faults": {"malformed": true, "malformed_variant": "bad_attribute"}},
  {"mac": "00-1A-2B-3C-4D-08", "hostname": "hotel", "password": "pw-eight",
   "faults": {"malformed": true, "malformed_variant": "truncated"}},
  {"mac": "00-1A-2B-3C-4D-09", "hostname": "india", "password": "pw-nine", "has_system": false,
   "timing": {"format_ms": 50, "install_ms": 100}, "fails": ["format", "install"],
   "faults": {"silent": ["discover"]}}
]})";
constexpr int replies_per_probe = 8;  // all but echo, bravo twice

const QString alpha = "00-1A-2B-3C-4D-01";
const QString bravo = "00-1A-2B-3C-4D-02";
const QString delta = "00-1A-2B-3C-4D-04";

constexpr int exchange_ms = 3000;  // bound of an exchange that should succeed

class SimExchange : public ::testing::Test {
protected:
    simtest::WizardSide w;
    simtest::SimProcess sim;

    void SetUp() override
    {
        ASSERT_TRUE(w.open());
        const QString error = sim.start(units_json, w.rx.localPort());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        w.window.sim_port = sim.port();
    }

    // Probes and takes in every reply; the listening window then ends.
    void discover()
    {
        w.window.units.clear();
        w.window.unit_last_added = -1;
        w.received = 0;
        w.send(proto::PacketProcess::discovery_request(), proto::msg_discover_resp, 0);
        waitUntil([&] { return w.received >= replies_per_probe; }, exchange_ms);
        EXPECT_EQ(w.received, replies_per_probe);
        w.pp.waitfor = proto::wait_none;
    }

    bool chosen(RadioGroup g, int element) { return w.window.radio[{g, element}]; }
    bool enabled(RadioGroup g, int element) { return w.window.radio_enabled[{g, element}]; }

    int rowOf(const QString& mac) const
    {
        for (int r = 0; r < w.window.unitRowCount(); ++r)
            if (w.window.unitCell(r, 3) == mac)
                return r;
        return -1;
    }

    // The login page's Next: the information request with the caller's time-out.
    void login(const QString& mac, const QString& password, int timeout_ms = exchange_ms)
    {
        w.choose(mac);
        w.window.phase = 1;
        w.window.messages.clear();
        w.received = w.accepted = 0;
        const auto d = w.pp.info_request("admin", password);
        ASSERT_TRUE(d);
        w.send(*d, proto::msg_info_resp, timeout_ms);
        w.pp.current_target.result_flag = 0;
        w.window.control_buttons(0, 0, 1);
    }

    void loginAndWait(const QString& mac, const QString& password)
    {
        login(mac, password);
        ASSERT_TRUE(waitUntil([&] { return w.accepted > 0 || w.timed_out; }, exchange_ms + 1000));
        ASSERT_FALSE(w.timed_out) << "no information reply";
    }

    // Sends one configuration request and waits for the reply to resume the worker.
    void configure(const QString& selector)
    {
        const auto d = w.pp.conf_request(selector);
        ASSERT_TRUE(d);
        const size_t resumed = w.window.resumed.size();
        w.send(*d, proto::msg_conf_resp, 0);
        ASSERT_TRUE(waitUntil([&] { return w.window.resumed.size() > resumed; }, exchange_ms))
            << "no configuration reply to " << selector.toStdString();
    }

    QJsonObject lastRequest(const QString& kind)
    {
        QList<QJsonObject> r;
        waitUntil([&] { return !(r = sim.requests(kind)).isEmpty(); }, exchange_ms);
        return r.isEmpty() ? QJsonObject() : r.last();
    }
};

TEST_F(SimExchange, DiscoveryListsEachUnitOnceAndDropsExcludedDuplicateAndBrokenReplies)
{
    discover();
    ASSERT_EQ(w.window.unitRowCount(), 3);
    EXPECT_EQ(w.window.units[0],
              QStringList({"1", "alpha", "192.168.1.20", alpha, "192.168.1.1", "255.255.255.0", "192.168.1.255",
                           "192.168.1.1,8.8.8.8", "LAN1", "QN-5200", "2.3.1", "FixedIP",
                           QString::number(std::int32_t(0xC0A80114u)), "100"}));
    EXPECT_EQ(w.window.units[1][3], bravo);
    EXPECT_EQ(w.window.units[1][8], "LAN2");
    EXPECT_EQ(w.window.units[1][11], "DHCP");
    EXPECT_EQ(w.window.units[2][3], delta);
    EXPECT_EQ(w.window.units[2][9], "R35000");
    EXPECT_EQ(w.window.units[2][12], QString::number(10 << 24 | 1));
    EXPECT_EQ((QStringList{w.window.units[1][0], w.window.units[2][0]}), (QStringList{"2", "3"}));

    // The unit saw the 22-byte probe, sent to its own address.
    const QJsonObject probe = lastRequest("discover");
    EXPECT_EQ(probe.value("code").toString(), "0x0101");
    EXPECT_EQ(probe.value("to").toString(), "127.0.0.1");
    EXPECT_EQ(probe.value("unit").toArray().size(), 9);
}

TEST_F(SimExchange, AcceptedLoginFillsTheRecordDiskListAndNetworkPage)
{
    discover();
    loginAndWait(alpha, "pw-one");

    const auto& t = w.pp.current_target;
    EXPECT_EQ(w.window.phase, 2);
    EXPECT_EQ(t.str_ID.Text(), "admin");
    EXPECT_EQ(t.str_PW.Text(), "pw-one");
    EXPECT_EQ(w.window.old_pw, "pw-one");
    EXPECT_EQ(t.result_flag, 0);
    EXPECT_FALSE(w.window.timers[TimerId::Timer1].enabled);
    EXPECT_EQ(t.RAID_type.Text(), "1");
    EXPECT_EQ(t.ftp_service, 1u);
    EXPECT_EQ(t.needs_init, 0);
    EXPECT_EQ(t.hdds.Get(1).hdd_size, 1953514584);
    ASSERT_EQ(w.window.disks.size(), 2u);
    EXPECT_EQ(w.window.disks[0], QStringList({"1", "1,953.5GB", "WD20EARS", "80.00A80", "OK"}));
    EXPECT_EQ(w.window.disks[1], QStringList({"2", "-", "N/A", "", "Empty"}));
    EXPECT_EQ(w.window.fields[Field::Host_Field], "alpha");
    EXPECT_EQ(w.window.fields[Field::IP_Field], "192.168.1.20");
    EXPECT_EQ(w.window.fields[Field::DNS_Field], "192.168.1.1\r8.8.8.8");
    EXPECT_TRUE(chosen(RadioGroup::DHCP_BTN, 0));
    EXPECT_TRUE(chosen(RadioGroup::Upgrade_radio_btn, 1));
    EXPECT_TRUE(w.window.messages.isEmpty());

    const QJsonObject sent = lastRequest("login");
    EXPECT_EQ(sent.value("mac").toString(), alpha);
    EXPECT_EQ(sent.value("code").toString(), "0x0201");
    EXPECT_EQ(sent.value("attrs").toObject().value("attr_user").toString(), "admin");
    EXPECT_EQ(sent.value("attrs").toObject().value("attr_password").toString(), "pw-one");
    QJsonArray key;
    for (char k : t.byte_key.Get())
        key.append(int(k));
    EXPECT_EQ(sent.value("key").toArray(), key);
}

TEST_F(SimExchange, UnitWithoutItsSystemPreselectsInitialisation)
{
    discover();
    loginAndWait(bravo, "pw-two");
    EXPECT_EQ(w.window.phase, 2);
    EXPECT_EQ(w.pp.current_target.needs_init, 1);
    EXPECT_TRUE(chosen(RadioGroup::Upgrade_radio_btn, 0));
    EXPECT_TRUE(chosen(RadioGroup::DHCP_BTN, 1));
    EXPECT_FALSE(w.window.ip_s_gbox_enabled);
}

TEST_F(SimExchange, RefusedLoginStaysOnTheLoginPage)
{
    discover();
    loginAndWait(alpha, "not-the-password");
    EXPECT_EQ(w.window.messages, QStringList{"Authentication failed"});
    EXPECT_EQ(w.window.phase, 1);
    EXPECT_EQ(w.window.fields[Field::Pass_Field], "");
    EXPECT_EQ((std::vector<int>(w.window.buttons, w.window.buttons + 3)), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(w.pp.current_target.result_flag, 0);
    EXPECT_FALSE(w.window.timers[TimerId::Timer1].enabled);
    EXPECT_TRUE(w.window.old_pw.isEmpty());
}

TEST_F(SimExchange, SilentUnitLeavesTheWaitToTheCallersTimeout)
{
    login("00-1A-2B-3C-4D-05", "pw-five", 300);
    ASSERT_TRUE(waitUntil([&] { return w.timed_out; }, 3000));
    EXPECT_EQ(w.received, 0);
    EXPECT_EQ(w.pp.waitfor, proto::wait_none);
    EXPECT_EQ(w.pp.current_target.result_flag, 0);
    EXPECT_EQ(w.window.phase, 1);
    EXPECT_TRUE(w.window.messages.isEmpty());
    // The unit did hear the request; it chose not to answer.
    EXPECT_EQ(lastRequest("login").value("mac").toString(), "00-1A-2B-3C-4D-05");
}

TEST_F(SimExchange, BrokenInformationRepliesNeverLogIn)
{
    struct Case {
        const char* mac;
        const char* password;
        const char* what;
    };
    for (const Case& c : {Case{"00-1A-2B-3C-4D-06", "pw-six", "wrong check bytes"},
                          Case{"00-1A-2B-3C-4D-07", "pw-seven", "attribute past the payload"},
                          Case{"00-1A-2B-3C-4D-08", "pw-eight", "datagram cut short"}}) {
        SCOPED_TRACE(c.what);
        w.pp.current_target.str_PW.Set(QByteArrayView());
        w.window.old_pw.clear();
        login(c.mac, c.password, 300);
        ASSERT_TRUE(waitUntil([&] { return w.received >= 1; }, exchange_ms));
        simtest::settle(50);
        EXPECT_NE(w.window.phase, 2);
        EXPECT_TRUE(w.pp.current_target.str_PW.Text().isEmpty());
        EXPECT_TRUE(w.window.old_pw.isEmpty());
    }
    // Check bytes that fail drop the reply before any processor sees it, so
    // the caller's time-out is what ends that wait.
    w.pp.waitfor = proto::wait_none;
    login("00-1A-2B-3C-4D-06", "pw-six", 300);
    ASSERT_TRUE(waitUntil([&] { return w.timed_out; }, 3000));
    EXPECT_EQ(w.received, 1);
    EXPECT_EQ(w.accepted, 0);
}

TEST_F(SimExchange, NetworkSettingsReachTheUnitAndShowInTheNextDiscovery)
{
    discover();
    loginAndWait(alpha, "pw-one");
    auto& t = w.pp.current_target;
    t.set_hostname.Set("alpha-2");
    t.set_IP.Set("10.20.30.40");
    t.set_gw.Set("10.20.30.1");
    t.set_mask.Set("255.255.255.0");
    t.set_dns.Set("10.20.30.1\r10.20.30.2");
    w.window.log_rows.clear();
    configure("IP");

    EXPECT_EQ(w.window.log_rows.value(w.window.log_rows.size() - 1), "[Auth OK][1]");
    EXPECT_EQ(t.set_IP.Text(), "10.20.30.40");
    EXPECT_EQ(t.result_flag, 1);
    EXPECT_TRUE(w.window.browser_enabled);
    const QJsonObject sent = lastRequest("config");
    EXPECT_EQ(sent.value("selector").toString(), "IP");
    const QJsonObject a = sent.value("attrs").toObject();
    EXPECT_EQ(a.value("attr_password").toString(), "pw-one");
    EXPECT_EQ(a.value("attr_hostname").toString(), "alpha-2");
    EXPECT_EQ(a.value("attr_dhcp").toInt(), 0);
    EXPECT_EQ(a.value("attr_ip").toString(), "10.20.30.40");
    EXPECT_EQ(a.value("attr_gateway").toString(), "10.20.30.1");
    EXPECT_EQ(a.value("attr_netmask").toString(), "255.255.255.0");
    EXPECT_EQ(a.value("attr_dns").toString(), "10.20.30.1\r\n10.20.30.2");

    discover();
    const int r = rowOf(alpha);
    ASSERT_GE(r, 0);
    EXPECT_EQ(w.window.unitCell(r, 1), "alpha-2");
    EXPECT_EQ(w.window.unitCell(r, 2), "10.20.30.40");
    EXPECT_EQ(w.window.unitCell(r, 6), "10.20.30.255");
    EXPECT_EQ(w.window.unitCell(r, 7), "10.20.30.1,10.20.30.2");
}

TEST_F(SimExchange, DhcpChoiceSendsNoAddressAndShowsAsDhcp)
{
    discover();
    loginAndWait(alpha, "pw-one");
    auto& t = w.pp.current_target;
    t.set_hostname.Set("alpha");
    t.set_IP.Set("DHCP");
    configure("IP");

    const QJsonObject a = lastRequest("config").value("attrs").toObject();
    EXPECT_EQ(a.value("attr_dhcp").toInt(), 1);
    EXPECT_FALSE(a.contains("attr_ip"));
    EXPECT_FALSE(a.contains("attr_dns"));
    // The unit keeps its address until a DHCP server gives it another.
    EXPECT_EQ(t.set_IP.Text(), "192.168.1.20");
    discover();
    EXPECT_EQ(w.window.unitCell(rowOf(alpha), 11), "DHCP");
}

TEST_F(SimExchange, ServiceRaidAndPasswordChangesApplyToTheUnit)
{
    discover();
    loginAndWait(alpha, "pw-one");
    auto& t = w.pp.current_target;
    t.ftp_service = 0;
    t.raid_change_to.Set("5");
    t.str_PW_change_to.Set("new-secret");
    struct Step {
        const char* selector;
        const char* attr;
        QJsonValue value;
    };
    for (const Step& s : {Step{"SERVER", "attr_ftp_service", 0}, Step{"RAID", "attr_raid_type", "5"},
                          Step{"SECURITY", "attr_new_password", "new-secret"}}) {
        SCOPED_TRACE(s.selector);
        w.window.log_rows.clear();
        configure(s.selector);
        EXPECT_EQ(w.window.log_rows.value(w.window.log_rows.size() - 1), "[Auth OK][1]");
        EXPECT_TRUE(w.window.browser_enabled);
        const QJsonObject sent = lastRequest("config");
        EXPECT_EQ(sent.value("selector").toString(), s.selector);
        EXPECT_EQ(sent.value("attrs").toObject().value(s.attr), s.value);
    }
    EXPECT_EQ(lastRequest("config").value("attrs").toObject().value("attr_account").toString(), "admin");

    // The old password no longer opens the unit; the new one does, and the
    // unit reports its new service and RAID settings.
    w.window.phase = 1;
    loginAndWait(alpha, "pw-one");
    EXPECT_EQ(w.window.messages, QStringList{"Authentication failed"});
    loginAndWait(alpha, "new-secret");
    EXPECT_EQ(w.window.phase, 2);
    EXPECT_EQ(t.ftp_service, 0u);
    EXPECT_EQ(t.RAID_type.Text(), "5");
}

TEST_F(SimExchange, RefusedConfigurationChangesNothingButStillResumesTheWorker)
{
    discover();
    loginAndWait(alpha, "pw-one");
    auto& t = w.pp.current_target;
    t.str_PW.Set("stale-password");
    t.set_IP.Set("1.2.3.4");
    t.ftp_service = 0;
    w.window.log_rows.clear();
    configure("SERVER");
    EXPECT_EQ(w.window.log_rows.value(w.window.log_rows.size() - 1), "[Auth Fail][0]");
    EXPECT_FALSE(w.window.browser_enabled);
    EXPECT_EQ(t.set_IP.Text(), "1.2.3.4");

    loginAndWait(alpha, "pw-one");
    EXPECT_EQ(t.ftp_service, 1u);
}

// The restart of a unit, the erase confirmation and the format.
TEST_F(SimExchange, RestartThenConfirmedFormatLeadsToTheNetworkPage)
{
    discover();
    loginAndWait(bravo, "pw-two");
    w.window.dialog_answers.push_back(proto::DialogButton::Action);
    w.window.phase = 7;
    const auto d = w.pp.upgrade_request(0);
    ASSERT_TRUE(d);
    w.send(*d, proto::msg_upgrade_resp, 5000);

    ASSERT_TRUE(waitUntil([&] { return w.window.phase == 2; }, exchange_ms));
    EXPECT_EQ(w.window.pg2_texts,
              QStringList({"NAS rebooting... :", "NAS reboot OK", "Formatting... :", "HDD format OK"}));
    // The wait for the restart, then the wait for the format.
    EXPECT_EQ(w.window.timer1_periods, (QList<int>{120000, 600000}));
    EXPECT_EQ(w.pp.waitfor, proto::msg_upgrade_resp);
    EXPECT_FALSE(w.window.timers[TimerId::upg_timer].enabled);
    EXPECT_EQ(w.window.beeps, 2);
    ASSERT_EQ(w.window.dialogs.size(), 1u);
    EXPECT_EQ(w.window.dialogs[0].message, "This operation will erase all data on your HDD in NAS.");
    EXPECT_EQ(w.window.pg2_value, 100);
    EXPECT_EQ(w.window.messages, QStringList{"Please make sure the IP address of NAS will be reachable from your MAC"});
    EXPECT_FALSE(w.timed_out);

    QList<int> steps;
    for (const QJsonObject& r : sim.requests("upgrade"))
        steps << r.value("attrs").toObject().value("attr_upgrade_phase").toInt();
    EXPECT_EQ(steps, (QList<int>{0, 3, 1}));
    EXPECT_EQ(sim.requests("upgrade").last().value("attrs").toObject().value("attr_password").toString(), "pw-two");
}

TEST_F(SimExchange, RestartThenCancelledFormatReturnsToTheChoice)
{
    discover();
    loginAndWait(bravo, "pw-two");
    w.window.dialog_answers.push_back(proto::DialogButton::Cancel);
    const auto d = w.pp.upgrade_request(0);
    ASSERT_TRUE(d);
    w.send(*d, proto::msg_upgrade_resp, 5000);
    ASSERT_TRUE(waitUntil([&] { return !w.window.dialogs.empty(); }, exchange_ms));
    EXPECT_EQ(w.window.phase, 7);
    EXPECT_TRUE(enabled(RadioGroup::Upgrade_radio_btn, 1));
    EXPECT_EQ(w.pp.upg_phase, 3);
    EXPECT_EQ(w.pp.current_target.result_flag, 0);
    simtest::settle(200);
    EXPECT_EQ(sim.requests("upgrade").size(), 2);
}

TEST_F(SimExchange, InstallReportsStartingThenDoneAfterTheInstallTime)
{
    discover();
    loginAndWait(bravo, "pw-two");
    w.window.install_done = 1;
    const auto d = w.pp.upgrade_request(2);
    ASSERT_TRUE(d);
    QElapsedTimer t;
    t.start();
    w.send(*d, proto::msg_upgrade_resp, 5000);

    ASSERT_TRUE(waitUntil([&] { return w.window.install_chk_text == "Starting..."; }, exchange_ms));
    EXPECT_EQ(w.window.install_chk_colour, 0x004F00u);
    EXPECT_TRUE(w.window.install_chk_visible);
    EXPECT_EQ(w.window.install_done, 1);
    EXPECT_FALSE(w.window.timers[TimerId::Timer1].enabled);

    ASSERT_TRUE(waitUntil([&] { return w.window.install_done == 0; }, exchange_ms));
    EXPECT_GE(t.elapsed(), 350);
    EXPECT_EQ(w.pp.current_target.result_flag, 1);
    EXPECT_EQ(lastRequest("upgrade").value("attrs").toObject().value("attr_upgrade_phase").toInt(), 2);

    // Once installed, the unit reports that it has its system.
    loginAndWait(bravo, "pw-two");
    EXPECT_EQ(w.pp.current_target.needs_init, 0);
}

TEST_F(SimExchange, FailedFormatAndFailedInstallAreReported)
{
    loginAndWait("00-1A-2B-3C-4D-09", "pw-nine");
    w.window.phase = 7;
    auto d = w.pp.upgrade_request(1);
    ASSERT_TRUE(d);
    w.send(*d, proto::msg_upgrade_resp, 5000);
    ASSERT_TRUE(waitUntil([&] { return w.window.pg2_texts.contains("HDD format failed"); }, exchange_ms));
    EXPECT_EQ(w.window.phase, 7);
    EXPECT_EQ(w.window.pg2_value, 0);
    EXPECT_EQ(w.pp.current_target.result_flag, 0);

    w.window.install_done = 1;
    d = w.pp.upgrade_request(2);
    ASSERT_TRUE(d);
    w.send(*d, proto::msg_upgrade_resp, 5000);
    ASSERT_TRUE(waitUntil([&] { return w.window.install_chk_text == "Failed"; }, exchange_ms));
    EXPECT_EQ(w.window.install_chk_colour, 0xFF0000u);
    EXPECT_EQ(w.pp.current_target.result_flag, 0);
    EXPECT_EQ(w.window.install_done, 1);
}

}  // namespace
