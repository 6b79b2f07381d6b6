// Every exchange of the unit protocol, end to end: the protocol module and its
// receive path on one side, the unit simulator as a separate process on the
// other, real UDP on 127.0.0.1 in between. The assertions are on the typed
// results that the wizard flow would apply, and on what the unit received.
#include "protocol/addresses.h"
#include "support/unit_sim.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#ifndef UNIT_SIM_PATH
#error "UNIT_SIM_PATH must name tools/unit-sim/unit-sim"
#endif

namespace {

using proto::ConfOutcome;
using proto::DiscoveredUnit;
using proto::LoginOutcome;
using proto::UpgradeEvent;
using proto::UpgradeOutcome;
using unitsim::waitUntil;

// Alpha, bravo and delta are listed. Bravo answers each probe twice, charlie
// is an excluded model; echo never answers; foxtrot's check bytes are wrong;
// golf's and hotel's replies are malformed (an attribute that reaches past the
// payload, and a datagram shorter than its header says). India is not
// discovered; its format and install fail.
const QByteArray units_json = R"({"units": [
  {"mac": "00-1A-2B-3C-4D-01", "ip": "192.168.1.20", "netmask": "255.255.255.0", "gateway": "192.168.1.1",
   "dns": ["192.168.1.1", "8.8.8.8"], "hostname": "alpha", "model": "NX-2400", "firmware": "2.3.1",
   "lan_port": "eth0", "password": "pw-one", "has_system": true, "ftp": true,
   "disks": [{"number": 1, "size_kb": 1953514584, "model": "Disk-Model-A", "version": "FW-1.0A", "status": "OK"},
             {"number": 2, "size_kb": 0, "model": "", "version": "", "status": "Empty"}],
   "raid": {"type": "1", "size_kb": 1953514584, "status": "Healthy"}},
  {"mac": "00-1A-2B-3C-4D-02", "ip": "192.168.1.21", "dhcp": true, "hostname": "bravo", "lan_port": "eth1",
   "model": "NX-4400", "firmware": "0.9.0", "password": "pw-two", "has_system": false,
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

std::vector<UpgradeEvent> events(const std::vector<UpgradeOutcome>& outcomes)
{
    std::vector<UpgradeEvent> e;
    for (const auto& o : outcomes)
        e.push_back(o.event);
    return e;
}

class SimExchange : public ::testing::Test {
protected:
    unitsim::WizardSide w;
    unitsim::SimProcess sim{QStringLiteral(UNIT_SIM_PATH), QStringLiteral(UNIT_SIM_PYTHON)};

    void SetUp() override
    {
        ASSERT_TRUE(w.open());
        const QString error = sim.start(units_json, w.rx.localPort());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        w.sim_port = sim.port();
    }

    // Probes and takes in every reply; the listening window then ends.
    void discover()
    {
        w.units.clear();
        w.received = 0;
        w.send(proto::PacketProcess::discovery_request(), proto::msg_discover_resp, 0);
        waitUntil([&] { return w.received >= replies_per_probe; }, exchange_ms);
        EXPECT_EQ(w.received, replies_per_probe);
        w.pp.setWaitfor(proto::wait_none);
    }

    // The login page's Next: the information request with the caller's time-out.
    void login(const QString& mac, const QString& password, int timeout_ms = exchange_ms)
    {
        w.choose(mac);
        w.replies.clear();
        w.received = w.accepted = 0;
        const auto d = w.pp.info_request("admin", password);
        ASSERT_TRUE(d);
        w.send(*d, proto::msg_info_resp, timeout_ms);
        w.pp.current_target().result_flag = 0;
    }

    // A login that must be answered; its outcome.
    LoginOutcome loginAndWait(const QString& mac, const QString& password)
    {
        login(mac, password);
        EXPECT_TRUE(waitUntil([&] { return !w.results<LoginOutcome>().empty() || w.timed_out; }, exchange_ms + 1000));
        const auto outcomes = w.results<LoginOutcome>();
        EXPECT_EQ(outcomes.size(), 1u) << "no information reply";
        return outcomes.empty() ? LoginOutcome{} : outcomes.back();
    }

    // Sends one configuration request and waits for its reply.
    ConfOutcome configure(const QString& selector)
    {
        const auto d = w.pp.conf_request(selector);
        EXPECT_TRUE(d);
        if (!d)
            return {};
        w.replies.clear();
        w.send(*d, proto::msg_conf_resp, 0);
        EXPECT_TRUE(waitUntil([&] { return !w.results<ConfOutcome>().empty(); }, exchange_ms))
            << "no configuration reply to " << selector.toStdString();
        const auto outcomes = w.results<ConfOutcome>();
        return outcomes.empty() ? ConfOutcome{} : outcomes.back();
    }

    // Sends an upgrade step as the flow does and waits until `until` holds.
    void upgrade(std::int32_t step, const std::function<bool()>& until)
    {
        const auto d = w.pp.upgrade_request(step);
        ASSERT_TRUE(d);
        w.send(*d, proto::msg_upgrade_resp, 5000);
        ASSERT_TRUE(waitUntil(until, exchange_ms));
    }

    // The flow's answer to "reboot over": step 3 at once, then, when the user
    // confirms the erasure, the format step with its own wait.
    void answerRebootDone(bool confirm)
    {
        w.on_reply = [this, confirm](const proto::Reply& r) {
            const auto* u = std::get_if<UpgradeOutcome>(&r);
            if (!u || u->event != UpgradeEvent::RebootDone)
                return;
            if (const auto step3 = w.pp.upgrade_request(3))
                w.write(*step3);
            if (confirm) {
                const auto step1 = w.pp.upgrade_request(1);
                ASSERT_TRUE(step1);
                w.send(*step1, proto::msg_upgrade_resp, 5000);
            }
            w.pp.current_target().result_flag = 0;
        };
    }

    QJsonObject lastRequest(const QString& kind)
    {
        QList<QJsonObject> r;
        waitUntil([&] { return !(r = sim.requests(kind)).isEmpty(); }, exchange_ms);
        return r.isEmpty() ? QJsonObject() : r.last();
    }

    QList<int> upgradeStepsSent() const
    {
        QList<int> steps;
        for (const QJsonObject& r : sim.requests("upgrade"))
            steps << r.value("attrs").toObject().value("attr_upgrade_phase").toInt();
        return steps;
    }

    // A login to alpha with a wrong password, answered at once by the same
    // simulator socket: once its refusal is in, every reply the simulator sent
    // before it has been taken in too.
    void flushWithRefusedLogin()
    {
        w.pp.current_target().byte_mac.Set(*proto::str_to_mac(alpha));
        const auto d = w.pp.info_request("admin", "not-the-password");
        ASSERT_TRUE(d);
        const size_t before = w.results<LoginOutcome>().size();
        w.send(*d, proto::msg_info_resp, 0);
        ASSERT_TRUE(waitUntil([&] { return w.results<LoginOutcome>().size() > before; }, exchange_ms));
        EXPECT_FALSE(w.results<LoginOutcome>().back().authenticated);
    }
};

TEST_F(SimExchange, DiscoveryListsEachUnitOnceAndDropsExcludedDuplicateAndBrokenReplies)
{
    discover();
    // Bravo came twice: the processor reports it twice, the list keeps one.
    EXPECT_EQ(w.results<DiscoveredUnit>().size(), 4u);
    ASSERT_EQ(w.units.size(), 3u);
    const DiscoveredUnit& a = w.units[0];
    EXPECT_EQ(a.hostname, "alpha");
    EXPECT_EQ(a.ip, "192.168.1.20");
    EXPECT_EQ(a.mac, alpha);
    EXPECT_EQ(a.gateway, "192.168.1.1");
    EXPECT_EQ(a.netmask, "255.255.255.0");
    EXPECT_EQ(a.broadcast, "192.168.1.255");
    EXPECT_EQ(a.dns, "192.168.1.1,8.8.8.8");
    EXPECT_EQ(a.lan_port, "LAN1");
    EXPECT_EQ(a.model, "NX-2400");
    EXPECT_EQ(a.fw_version, "2.3.1");
    EXPECT_EQ(a.mode, "FixedIP");
    EXPECT_EQ(a.ip_value, 0xC0A80114u);
    EXPECT_EQ(w.units[1].mac, bravo);
    EXPECT_EQ(w.units[1].lan_port, "LAN2");
    EXPECT_EQ(w.units[1].mode, "DHCP");
    EXPECT_EQ(w.units[2].mac, delta);
    EXPECT_EQ(w.units[2].model, "R35000");
    EXPECT_EQ(w.units[2].ip_value, std::uint32_t(10 << 24 | 1));

    // The unit saw the 22-byte probe, sent to its own address.
    const QJsonObject probe = lastRequest("discover");
    EXPECT_EQ(probe.value("code").toString(), "0x0101");
    EXPECT_EQ(probe.value("to").toString(), "127.0.0.1");
    EXPECT_EQ(probe.value("unit").toArray().size(), 9);
}

TEST_F(SimExchange, AcceptedLoginFillsTheRecordAndReportsTheDisks)
{
    discover();
    const LoginOutcome o = loginAndWait(alpha, "pw-one");

    const auto& t = w.pp.current_target();
    EXPECT_TRUE(o.authenticated);
    EXPECT_EQ(t.str_ID.Text(), "admin");
    EXPECT_EQ(t.str_PW.Text(), "pw-one");
    EXPECT_EQ(w.pp.current_PW(), "pw-one");
    EXPECT_EQ(t.result_flag, 0);
    EXPECT_FALSE(w.timer1.isActive());
    EXPECT_EQ(t.RAID_type.Text(), "1");
    EXPECT_EQ(t.ftp_service, 1u);
    EXPECT_EQ(t.needs_init, 0);
    EXPECT_EQ(t.list_row, 0);
    ASSERT_NE(t.hdds.at(1), nullptr);
    EXPECT_EQ(t.hdds.at(1)->hdd_size, 1953514584);
    EXPECT_EQ(o.disks, (std::vector<proto::DiskRow>{{"1", "1,953.5GB", "Disk-Model-A", "FW-1.0A", "OK"},
                                                     {"2", "-", "N/A", "", "Empty"}}));
    EXPECT_EQ(o.choice, proto::UpgradeChoice::ConfigureSystem);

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
    const LoginOutcome o = loginAndWait(bravo, "pw-two");
    EXPECT_TRUE(o.authenticated);
    EXPECT_EQ(w.pp.current_target().needs_init, 1);
    EXPECT_EQ(o.choice, proto::UpgradeChoice::InitializeNewSystem);
    EXPECT_EQ(w.units[std::size_t(w.pp.current_target().list_row)].mode, "DHCP");
}

TEST_F(SimExchange, RefusedLoginKeepsNoCredentials)
{
    discover();
    const LoginOutcome o = loginAndWait(alpha, "not-the-password");
    EXPECT_FALSE(o.authenticated);
    EXPECT_EQ(w.pp.current_target().result_flag, 0);
    EXPECT_TRUE(w.pp.current_target().str_PW.Text().isEmpty());
    EXPECT_FALSE(w.timer1.isActive());
    EXPECT_FALSE(w.timed_out);
}

TEST_F(SimExchange, SilentUnitLeavesTheWaitToTheCallersTimeout)
{
    login("00-1A-2B-3C-4D-05", "pw-five", 300);
    ASSERT_TRUE(waitUntil([&] { return w.timed_out; }, 3000));
    EXPECT_EQ(w.received, 0);
    EXPECT_TRUE(w.replies.empty());
    EXPECT_EQ(w.pp.waitfor(), proto::wait_none);
    EXPECT_EQ(w.pp.current_target().result_flag, 0);
    // The unit did hear the request; it chose not to answer.
    EXPECT_EQ(lastRequest("login").value("mac").toString(), "00-1A-2B-3C-4D-05");
}

TEST_F(SimExchange, BrokenInformationRepliesNeverLogIn)
{
    struct Case {
        const char* mac;
        const char* password;
        const char* what;
        int accepted;  // by valid_response; the processor then drops it
    };
    for (const Case& c : {Case{"00-1A-2B-3C-4D-06", "pw-six", "wrong check bytes", 0},
                          Case{"00-1A-2B-3C-4D-07", "pw-seven", "attribute past the payload", 1},
                          Case{"00-1A-2B-3C-4D-08", "pw-eight", "datagram cut short", 0}}) {
        SCOPED_TRACE(c.what);
        w.pp.current_target().str_PW.Set(QByteArrayView());
        login(c.mac, c.password, 0);
        flushWithRefusedLogin();
        EXPECT_EQ(w.received, 2);
        EXPECT_EQ(w.accepted, c.accepted + 1);
        EXPECT_EQ(w.results<LoginOutcome>().size(), 1u);  // the follow-up's refusal only
        EXPECT_TRUE(w.pp.current_target().str_PW.Text().isEmpty());
    }
    // Check bytes that fail drop the reply before any processor sees it, so
    // the caller's time-out is what ends that wait.
    w.pp.setWaitfor(proto::wait_none);
    login("00-1A-2B-3C-4D-06", "pw-six", 300);
    ASSERT_TRUE(waitUntil([&] { return w.timed_out; }, 3000));
    EXPECT_EQ(w.received, 1);
    EXPECT_EQ(w.accepted, 0);
}

TEST_F(SimExchange, NetworkSettingsReachTheUnitAndShowInTheNextDiscovery)
{
    discover();
    ASSERT_TRUE(loginAndWait(alpha, "pw-one").authenticated);
    auto& t = w.pp.current_target();
    t.set_hostname.Set("alpha-2");
    t.set_IP.Set("10.20.30.40");
    t.set_gw.Set("10.20.30.1");
    t.set_mask.Set("255.255.255.0");
    t.set_dns.Set("10.20.30.1\r10.20.30.2");
    const ConfOutcome o = configure("IP");

    EXPECT_EQ(o.log_row, "[Auth OK][1]");
    EXPECT_TRUE(o.accepted);
    EXPECT_EQ(o.address, "10.20.30.40");
    EXPECT_EQ(t.set_IP.Text(), "10.20.30.40");
    EXPECT_EQ(t.result_flag, 1);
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
    const int r = w.rowOf(alpha);
    ASSERT_GE(r, 0);
    const DiscoveredUnit& u = w.units[std::size_t(r)];
    EXPECT_EQ(u.hostname, "alpha-2");
    EXPECT_EQ(u.ip, "10.20.30.40");
    EXPECT_EQ(u.broadcast, "10.20.30.255");
    EXPECT_EQ(u.dns, "10.20.30.1,10.20.30.2");
}

TEST_F(SimExchange, DhcpChoiceSendsNoAddressAndShowsAsDhcp)
{
    discover();
    ASSERT_TRUE(loginAndWait(alpha, "pw-one").authenticated);
    auto& t = w.pp.current_target();
    t.set_hostname.Set("alpha");
    t.set_IP.Set("DHCP");
    EXPECT_TRUE(configure("IP").accepted);

    const QJsonObject a = lastRequest("config").value("attrs").toObject();
    EXPECT_EQ(a.value("attr_dhcp").toInt(), 1);
    EXPECT_FALSE(a.contains("attr_ip"));
    EXPECT_FALSE(a.contains("attr_dns"));
    // The unit keeps its address until a DHCP server gives it another.
    EXPECT_EQ(t.set_IP.Text(), "192.168.1.20");
    discover();
    ASSERT_GE(w.rowOf(alpha), 0);
    EXPECT_EQ(w.units[std::size_t(w.rowOf(alpha))].mode, "DHCP");
}

TEST_F(SimExchange, ServiceRaidAndPasswordChangesApplyToTheUnit)
{
    discover();
    ASSERT_TRUE(loginAndWait(alpha, "pw-one").authenticated);
    auto& t = w.pp.current_target();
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
        const ConfOutcome o = configure(s.selector);
        EXPECT_EQ(o.log_row, "[Auth OK][1]");
        EXPECT_TRUE(o.accepted);
        const QJsonObject sent = lastRequest("config");
        EXPECT_EQ(sent.value("selector").toString(), s.selector);
        EXPECT_EQ(sent.value("attrs").toObject().value(s.attr), s.value);
    }
    EXPECT_EQ(lastRequest("config").value("attrs").toObject().value("attr_account").toString(), "admin");

    // The old password no longer opens the unit; the new one does, and the
    // unit reports its new service and RAID settings.
    EXPECT_FALSE(loginAndWait(alpha, "pw-one").authenticated);
    EXPECT_TRUE(loginAndWait(alpha, "new-secret").authenticated);
    EXPECT_EQ(t.ftp_service, 0u);
    EXPECT_EQ(t.RAID_type.Text(), "5");
}

TEST_F(SimExchange, RefusedConfigurationReadsAsFailedAndChangesNothing)
{
    discover();
    ASSERT_TRUE(loginAndWait(alpha, "pw-one").authenticated);
    auto& t = w.pp.current_target();
    t.str_PW.Set("stale-password");
    t.set_IP.Set("1.2.3.4");
    t.ftp_service = 0;
    const ConfOutcome o = configure("SERVER");
    EXPECT_EQ(o.log_row, "[Auth Fail][0]");
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(t.result_flag, 0);
    EXPECT_EQ(t.set_IP.Text(), "1.2.3.4");

    ASSERT_TRUE(loginAndWait(alpha, "pw-one").authenticated);
    EXPECT_EQ(t.ftp_service, 1u);
}

// The restart of a unit, the erase confirmation and the format.
TEST_F(SimExchange, RestartThenConfirmedFormat)
{
    discover();
    ASSERT_TRUE(loginAndWait(bravo, "pw-two").authenticated);
    answerRebootDone(true);
    w.replies.clear();
    upgrade(0, [&] { return w.results<UpgradeOutcome>().size() >= 3; });

    const auto outcomes = w.results<UpgradeOutcome>();
    EXPECT_EQ(events(outcomes), (std::vector<UpgradeEvent>{UpgradeEvent::Rebooting, UpgradeEvent::RebootDone,
                                                           UpgradeEvent::FormatOk}));
    for (const auto& o : outcomes)
        EXPECT_EQ(o.log_row, "[Auth OK][1]");
    EXPECT_EQ(w.pp.waitfor(), proto::msg_upgrade_resp);
    EXPECT_EQ(w.pp.upg_phase(), 1);
    EXPECT_EQ(w.pp.current_target().result_flag, 0);
    EXPECT_FALSE(w.timed_out);
    EXPECT_EQ(upgradeStepsSent(), (QList<int>{0, 3, 1}));
    EXPECT_EQ(sim.requests("upgrade").last().value("attrs").toObject().value("attr_password").toString(), "pw-two");
}

TEST_F(SimExchange, RestartThenCancelledFormatSendsOnlyTheAcknowledgement)
{
    discover();
    ASSERT_TRUE(loginAndWait(bravo, "pw-two").authenticated);
    answerRebootDone(false);
    w.replies.clear();
    upgrade(0, [&] { return w.results<UpgradeOutcome>().size() >= 2; });
    EXPECT_EQ(events(w.results<UpgradeOutcome>()),
              (std::vector<UpgradeEvent>{UpgradeEvent::Rebooting, UpgradeEvent::RebootDone}));
    EXPECT_EQ(w.pp.upg_phase(), 3);
    EXPECT_EQ(w.pp.current_target().result_flag, 0);

    // The unit does not answer step 3; a later request that it answers at
    // once shows that nothing else came before it.
    flushWithRefusedLogin();
    EXPECT_EQ(w.results<UpgradeOutcome>().size(), 2u);
    EXPECT_EQ(upgradeStepsSent(), (QList<int>{0, 3}));
}

TEST_F(SimExchange, InstallReportsStartingThenDone)
{
    discover();
    ASSERT_TRUE(loginAndWait(bravo, "pw-two").authenticated);
    w.replies.clear();
    upgrade(2, [&] { return !w.results<UpgradeOutcome>().empty(); });
    EXPECT_EQ(events(w.results<UpgradeOutcome>()), std::vector<UpgradeEvent>{UpgradeEvent::InstallStarting});
    EXPECT_FALSE(w.timer1.isActive());
    EXPECT_EQ(w.pp.current_target().result_flag, 1);

    ASSERT_TRUE(waitUntil([&] { return w.results<UpgradeOutcome>().size() >= 2; }, exchange_ms));
    EXPECT_EQ(events(w.results<UpgradeOutcome>()),
              (std::vector<UpgradeEvent>{UpgradeEvent::InstallStarting, UpgradeEvent::InstallDone}));
    EXPECT_EQ(w.pp.current_target().result_flag, 1);
    EXPECT_EQ(lastRequest("upgrade").value("attrs").toObject().value("attr_upgrade_phase").toInt(), 2);

    // Once installed, the unit reports that it has its system.
    loginAndWait(bravo, "pw-two");
    EXPECT_EQ(w.pp.current_target().needs_init, 0);
}

TEST_F(SimExchange, FailedFormatAndFailedInstallAreReported)
{
    ASSERT_TRUE(loginAndWait("00-1A-2B-3C-4D-09", "pw-nine").authenticated);
    w.replies.clear();
    upgrade(1, [&] { return !w.results<UpgradeOutcome>().empty(); });
    EXPECT_EQ(events(w.results<UpgradeOutcome>()), std::vector<UpgradeEvent>{UpgradeEvent::FormatFailed});
    EXPECT_EQ(w.pp.current_target().result_flag, 0);

    w.replies.clear();
    upgrade(2, [&] { return w.results<UpgradeOutcome>().size() >= 2; });
    EXPECT_EQ(events(w.results<UpgradeOutcome>()),
              (std::vector<UpgradeEvent>{UpgradeEvent::InstallStarting, UpgradeEvent::InstallFailed}));
    EXPECT_EQ(w.pp.current_target().result_flag, 0);
}

}  // namespace
