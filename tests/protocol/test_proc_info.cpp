// Information reply: the login verdict, the disks, RAID and services of the
// unit, and the move to the next page.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

using testing_support::FakeWindow;

class Info : public ProcTest {
protected:
    Info()
    {
        auto& t = pp.current_target;
        // After a login request: five bays, the unit of row 0, a time-out armed.
        t.disk_bays = 5;
        t.list_row = 0;
        t.do_network = t.do_services = t.do_raid = t.do_password = 1;
        t.raid_change_to.Set("5");
        t.str_PW_change_to.Set("newpass");
        t.http_port = 8080;
        t.https_port = 8443;
        t.use_https = 1;
        t.RAID_type.Set("J");
        t.raid_size = 77;
        pp.current_ID = "admin";
        pp.current_PW = "secret";
        pp.waitfor = msg_info_resp;
        w.timers[TimerId::Timer1] = {true, TimerMode::SingleShot, 3000, 1};
        w.phase = 1;
        w.units.push_back({"1", "nas-one", "192.168.1.10", "00-0A-1B-2C-3D-4E", "192.168.1.1", "255.255.255.0",
                           "192.168.1.255", "192.168.1.1,192.168.1.2", "LAN1", "N2310", "1.0", "FixedIP",
                           "-1062731510", "100"});
        w.disks.push_back({"9", "old", "old", "old", "old"});
    }

    void reply(const QByteArray& payload) { pp.m_process_info_resp(scrambled_block(payload)); }
    static QByteArray auth(std::uint8_t b) { return attr_byte(attr_auth, b); }
    static QByteArray disk(std::int8_t index) { return attr_byte(attr_disk_index, std::uint8_t(index)); }
};

TEST_F(Info, AcceptedLoginWithDisksAndRaid)
{
    reply(auth(1)                                                                        //
          + disk(1) + attr_u32(attr_disk_size, 1'953'514'584u) + attr(attr_disk_model, "WDC WD20EARS")  //
          + attr(attr_disk_version, "80.00A80") + attr(attr_disk_status, "OK")          //
          + disk(2) + attr_u32(attr_disk_size, 0) + attr(attr_disk_model, "EMPTY")      //
          + attr(attr_raid_type, "1") + attr_u32(attr_raid_size, 1'953'514'584u) + attr(attr_raid_status, "Healthy")
          + attr(attr_ftp_service, "1") + attr(attr_svc07, "3") + attr(attr_http_port, "8000")
          + attr(attr_https_port, "4443") + attr_byte(attr_http_mode, 0) + attr_byte(attr_initialized, '1')
          + attr(attr_result, "OK"));

    const auto& t = pp.current_target;
    ASSERT_EQ(w.disks.size(), 2u);
    EXPECT_EQ(w.disks[0], (QStringList{"1", "1,953.5GB", "WDC WD20EARS", "80.00A80", "OK"}));
    EXPECT_EQ(w.disks[1], (QStringList{"2", "-", "N/A", "", ""}));
    EXPECT_EQ(t.hdds.Get(1).hdd_size, 1'953'514'584);
    EXPECT_EQ(t.hdds.Get(2).hdd_type.Get(), "EMPTY");
    EXPECT_EQ(t.RAID_type.Get(), "1");
    EXPECT_EQ(t.raid_size, 1'953'514'584);
    EXPECT_EQ(t.RAID_status.Get(), "Healthy");
    EXPECT_EQ(t.ftp_service, 1u);
    EXPECT_EQ(t.svc07_state, 3u);
    EXPECT_EQ(t.http_port, 8000);
    EXPECT_EQ(t.https_port, 4443);
    EXPECT_EQ(t.use_https, 1);
    EXPECT_EQ(t.needs_init, 0);
    EXPECT_TRUE((w.radio[{RadioGroup::Upgrade_radio_btn, 1}]));

    // Credentials kept, network page filled from the unit's row.
    EXPECT_EQ(t.str_ID.Get(), "admin");
    EXPECT_EQ(t.str_PW.Get(), "secret");
    EXPECT_EQ(w.old_pw, "secret");
    EXPECT_EQ(w.fields[Field::Host_Field], "nas-one");
    EXPECT_EQ(w.fields[Field::IP_Field], "192.168.1.10");
    EXPECT_EQ(w.fields[Field::MASK_field], "255.255.255.0");
    EXPECT_EQ(w.fields[Field::GW_Field], "192.168.1.1");
    EXPECT_EQ(w.fields[Field::DNS_Field], "192.168.1.1\r192.168.1.2");
    EXPECT_TRUE((w.radio[{RadioGroup::DHCP_BTN, 0}]));
    EXPECT_FALSE((w.radio[{RadioGroup::DHCP_BTN, 1}]));
    EXPECT_TRUE(w.ip_s_gbox_enabled);

    // Change requests cleared, captions plain, next page, buttons, time-out off.
    EXPECT_EQ(t.raid_change_to.Get(), "-");
    EXPECT_EQ(t.str_PW_change_to.Get(), "");
    EXPECT_EQ(t.do_network + t.do_services + t.do_raid + t.do_password, 0);
    for (int item = 3; item <= 6; ++item)
        EXPECT_FALSE(w.underline.at(item)) << item;
    EXPECT_EQ(nav_calls(w), "move_to_phase(2),control_buttons(0,1,1)");
    EXPECT_FALSE(w.timers[TimerId::Timer1].enabled);
    EXPECT_EQ(w.timers[TimerId::Timer1].mode, TimerMode::Off);
    EXPECT_EQ(t.result_flag, 0);
    EXPECT_EQ(pp.waitfor, msg_info_resp);
    EXPECT_TRUE(w.messages.isEmpty());
}

TEST_F(Info, DhcpUnitAndOneBayUnit)
{
    w.units[0][11] = "DHCP";
    pp.current_target.disk_bays = 1;
    reply(auth(1));
    EXPECT_TRUE((w.radio[{RadioGroup::DHCP_BTN, 1}]));
    EXPECT_FALSE(w.ip_s_gbox_enabled);
    EXPECT_EQ(w.phase, 7);
}

// Records the time-out timer's mode when the message box opens.
class TimerAtMessage : public FakeWindow {
public:
    std::optional<TimerMode> mode_at_message;
    void messageBox(const QString& text) override
    {
        mode_at_message = timers[TimerId::Timer1].mode;
        FakeWindow::messageBox(text);
    }
};

TEST_F(Info, RefusedLoginFailsButListsTheDisks)
{
    const struct {
        const char* what;
        QByteArray auth;
        TimerMode mode_at_message;
    } cases[] = {
        {"no attr_auth", QByteArray(), TimerMode::SingleShot},
        {"attr_auth 0", auth(0), TimerMode::Off},
        {"attr_auth FF", auth(0xFF), TimerMode::Off},
        {"attr_auth 2", auth(2), TimerMode::Off},
    };
    for (const auto& c : cases) {
        TimerAtMessage tw;
        pp.setWindow(&tw);
        pp.current_target.str_PW.Set("before");
        pp.current_target.do_network = 1;
        pp.current_PW = "wrong";
        tw.phase = 1;
        tw.fields[Field::Pass_Field] = "wrong";
        tw.timers[TimerId::Timer1] = {true, TimerMode::SingleShot, 3000, 1};
        reply(c.auth + disk(1) + attr_u32(attr_disk_size, 2'000'000) + attr_byte(attr_initialized, 1));

        EXPECT_EQ(tw.messages, QStringList{"Authentication failed"}) << c.what;
        EXPECT_EQ(tw.mode_at_message, c.mode_at_message) << c.what;
        EXPECT_EQ(tw.fields[Field::Pass_Field], "") << c.what;
        EXPECT_EQ(nav_calls(tw), "control_buttons(1,1,1)") << c.what;
        EXPECT_EQ(tw.phase, 1) << c.what;
        EXPECT_FALSE(tw.timers[TimerId::Timer1].enabled) << c.what;
        EXPECT_EQ(tw.timers[TimerId::Timer1].mode, TimerMode::Off) << c.what;
        EXPECT_EQ(pp.current_target.result_flag, 0) << c.what;
        EXPECT_EQ(pp.current_target.str_PW.Get(), "before") << c.what;
        EXPECT_EQ(pp.current_target.do_network, 1) << c.what;
        EXPECT_TRUE(tw.old_pw.isEmpty()) << c.what;
        // The walk ran before the verdict.
        ASSERT_EQ(tw.disks.size(), 1u) << c.what;
        EXPECT_EQ(tw.disks[0][1], "2GB") << c.what;
        EXPECT_EQ(pp.current_target.needs_init, 1) << c.what;
        EXPECT_TRUE((tw.radio[{RadioGroup::Upgrade_radio_btn, 0}])) << c.what;
    }
}

TEST_F(Info, AnAcceptedLoginStaysAcceptedAfterALaterRefusal)
{
    reply(auth(1) + auth(0));
    EXPECT_TRUE(w.messages.isEmpty());
    EXPECT_EQ(w.phase, 2);
    EXPECT_EQ(w.timers[TimerId::Timer1].mode, TimerMode::Off);
}

TEST_F(Info, DiskNumbering)
{
    const struct {
        const char* what;
        QByteArray attrs;
        std::vector<QStringList> rows;
        int slot;           // slot to look at
        std::int32_t size;  // its size afterwards
    } cases[] = {
        {"disk 6 of 5 bays fills its slot, no row", disk(6) + attr_u32(attr_disk_size, 500) + attr(attr_disk_model, "M6"),
         {}, 6, 500},
        {"disk attributes before any index go to slot 0",
         attr_u32(attr_disk_size, 42) + attr(attr_disk_model, "M0"), {}, 0, 42},
        {"disk 9 is ignored", disk(9) + attr_u32(attr_disk_size, 500) + attr(attr_disk_model, "M9"), {}, 8, 0},
        {"disk -1 is ignored", disk(-1) + attr_u32(attr_disk_size, 500), {}, 0, 0},
        {"disk 127 is ignored", disk(127) + attr(attr_disk_status, "bad"), {}, 0, 0},
        {"disk 3 alone: its row is row 0, cells only into rows that exist",
         disk(3) + attr_u32(attr_disk_size, 3'000'000) + attr(attr_disk_model, "M3"),
         {{"3", "", "", "", ""}}, 3, 3'000'000},
        {"disks 1 and 2", disk(1) + attr(attr_disk_status, "a") + disk(2) + attr(attr_disk_status, "b"),
         {{"1", "", "", "", "a"}, {"2", "", "", "", "b"}}, 1, 0},
        {"model before its size reads N/A", disk(1) + attr(attr_disk_model, "M1") + attr_u32(attr_disk_size, 1'000'000),
         {{"1", "1GB", "N/A", "", ""}}, 1, 1'000'000},
        {"negative size", disk(1) + attr_u32(attr_disk_size, 0xFFFFFFFF) + attr(attr_disk_model, "M1"),
         {{"1", "-", "N/A", "", ""}}, 1, -1},
        {"zero disk: a slot but no row", disk(0) + attr_u32(attr_disk_size, 9), {}, 0, 9},
    };
    for (const auto& c : cases) {
        w.disks.clear();
        for (int s = 0; s < disk_slot_count; ++s)
            pp.current_target.hdds.Get(s) = P_type_hdd{};
        reply(auth(1) + c.attrs);
        EXPECT_EQ(w.disks, c.rows) << c.what;
        EXPECT_EQ(pp.current_target.hdds.Get(c.slot).hdd_size, c.size) << c.what;
    }
}

TEST_F(Info, CellTextsAreTheStoredTexts)
{
    const QByteArray long_model(70, 'm');
    reply(auth(1) + disk(1) + attr_u32(attr_disk_size, 1) + attr(attr_disk_model, long_model)
          + attr(attr_disk_version, QByteArray("v1\0junk", 7)) + attr(attr_disk_status, "Bad\tSector"));
    ASSERT_EQ(w.disks.size(), 1u);
    EXPECT_EQ(w.disks[0][1], "0GB");  // 1 KB rounds to no tenth of a GB
    EXPECT_EQ(w.disks[0][2], QString(64, 'm'));
    EXPECT_EQ(w.disks[0][3], "v1");
    EXPECT_EQ(w.disks[0][4], "Bad\tSector");
}

TEST_F(Info, CapacityText)
{
    const struct {
        std::uint32_t kb;
        const char* text;
    } cases[] = {
        {1'953'514'584u, "1,953.5GB"}, {2'000'000, "2GB"},         {500'000, "0.5GB"},   {123'456, "0.1GB"},
        {999'999'999, "1,000GB"},      {2'147'483'647, "2,147.5GB"}, {1'000'049, "1GB"}, {0, "-"},
        {0x80000000u, "-"},
    };
    for (const auto& c : cases) {
        w.disks.clear();
        reply(auth(1) + disk(1) + attr_u32(attr_disk_size, c.kb));
        ASSERT_EQ(w.disks.size(), 1u);
        EXPECT_EQ(w.disks[0][1], c.text) << c.kb;
    }
}

TEST_F(Info, RaidSizeDependsOnTheTypeReadBeforeIt)
{
    reply(auth(1) + attr(attr_raid_type, "None") + attr_u32(attr_raid_size, 1000));
    EXPECT_EQ(pp.current_target.raid_size, 0);
    pp.current_target.raid_reserved = 5;
    reply(auth(1) + attr_u32(attr_raid_size, 1000) + attr(attr_raid_type, "N"));
    EXPECT_EQ(pp.current_target.raid_size, 1000);
    EXPECT_EQ(pp.current_target.raid_reserved, 0);
    EXPECT_EQ(pp.current_target.RAID_type.Get(), "N");
    // Without attr_raid_size the size stays.
    reply(auth(1) + attr(attr_raid_type, "5"));
    EXPECT_EQ(pp.current_target.raid_size, 1000);
}

TEST_F(Info, ResetValuesAndServiceForms)
{
    // Nothing reported: the reset values.
    reply(auth(1));
    const auto& t = pp.current_target;
    EXPECT_EQ(t.http_port, 80);
    EXPECT_EQ(t.https_port, 443);
    EXPECT_EQ(t.use_https, 0);
    EXPECT_EQ(t.RAID_type.Get(), "");
    EXPECT_EQ(t.raid_size, 77);
    EXPECT_EQ(t.needs_init, 0);
    EXPECT_TRUE(w.disks.empty());
    EXPECT_TRUE(w.radio.find({RadioGroup::Upgrade_radio_btn, 0}) == w.radio.end());

    const struct {
        QByteArray attrs;
        std::uint32_t ftp;
        std::int32_t http;
        std::uint8_t use_https;
        std::uint8_t needs_init;
    } cases[] = {
        {attr(attr_ftp_service, "0") + attr_byte(attr_http_mode, 1), 0, 80, 0, 0},
        {attr(attr_ftp_service, "1") + attr(attr_http_port, " 8080") + attr_byte(attr_initialized, 1), 1, 8080, 0, 1},
        {attr(attr_http_port, "81x") + attr_byte(attr_http_mode, 2) + attr_byte(attr_initialized, '0'), 0, 81, 1, 1},
        {attr(attr_http_port, "port") + attr(attr_ftp_service, "-1"), 0, 0, 0, 0},
        {attr(attr_http_port, "99999999999999999999") + attr(attr_ftp_service, "4294967295"), 0xFFFFFFFFu, 0, 0, 0},
        {attr(attr_http_port, "-2147483648") + attr(attr_ftp_service, "4294967296"), 0, INT32_MIN, 0, 0},
    };
    for (const auto& c : cases) {
        reply(auth(1) + c.attrs);
        EXPECT_EQ(t.ftp_service, c.ftp) << c.attrs.toHex().constData();
        EXPECT_EQ(t.http_port, c.http) << c.attrs.toHex().constData();
        EXPECT_EQ(t.use_https, c.use_https) << c.attrs.toHex().constData();
        EXPECT_EQ(t.needs_init, c.needs_init) << c.attrs.toHex().constData();
    }
}

// A second login (another unit, or the same one again) starts from a clean
// slate: nothing of the earlier unit's disks, RAID status or services stays.
TEST_F(Info, ALaterReplyClearsWhatTheEarlierOneReported)
{
    reply(auth(1) + disk(1) + attr_u32(attr_disk_size, 1'000'000) + attr(attr_disk_model, "M1")
          + disk(7) + attr(attr_disk_status, "S7") + attr(attr_raid_status, "Degraded") + attr(attr_svc07, "9"));
    pp.current_target.hdds.Get(8).hdd_size = 88;
    reply(auth(1));
    const auto& t = pp.current_target;
    for (int slot = 0; slot <= 7; ++slot) {
        EXPECT_EQ(t.hdds.Get(slot).hdd_size, 0) << slot;
        EXPECT_EQ(t.hdds.Get(slot).hdd_type.Get(), "") << slot;
        EXPECT_EQ(t.hdds.Get(slot).hdd_status.Get(), "") << slot;
    }
    EXPECT_EQ(t.hdds.Get(8).hdd_size, 88);  // the ninth slot is not part of the reset
    EXPECT_EQ(t.RAID_status.Get(), "");
    EXPECT_EQ(t.svc07_state, 0u);
    EXPECT_TRUE(w.disks.empty());
}

TEST_F(Info, LongPasswordIsCutInTheRecordOnly)
{
    pp.current_PW = QString(40, 'p');
    reply(auth(1));
    EXPECT_EQ(pp.current_target.str_PW.Get(), QByteArray(32, 'p'));
    EXPECT_EQ(w.old_pw, QString(40, 'p'));
}

TEST_F(Info, ASecondReplyIsProcessedAgain)
{
    reply(auth(1) + disk(1));
    w.fields[Field::Host_Field] = "edited";
    pp.current_target.do_network = 1;
    reply(auth(1) + disk(1));
    EXPECT_EQ(w.calls.filter("move_to_phase").size(), 2);
    EXPECT_EQ(w.fields[Field::Host_Field], "nas-one");
    EXPECT_EQ(pp.current_target.do_network, 0);
    EXPECT_EQ(w.disks.size(), 1u);
}

TEST_F(Info, ChosenRowThatIsGoneReadsEmpty)
{
    pp.current_target.list_row = 4;
    reply(auth(1));
    EXPECT_EQ(w.fields[Field::Host_Field], "");
    EXPECT_EQ(w.fields[Field::DNS_Field], "");
    EXPECT_EQ(w.phase, 2);
}

}  // namespace
