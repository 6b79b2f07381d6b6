// Information reply: the login verdict, the disks, RAID and services of the
// unit, as a LoginOutcome and in the device record.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;

namespace {

// Each test starts after a login as admin/secret, with every change request pending, non-default
// ports, RAID_type "J", raid_size 77, and an information reply awaited.
class Info : public ProcTest {
protected:
    Info()
    {
        // After a login request: five bays, changes pending from before.
        logged_in_as("admin", "secret");
        auto& t = pp.current_target();
        t.result_flag = 0;
        t.do_network = t.do_services = t.do_raid = t.do_password = 1;
        t.raid_change_to.Set("5");
        t.str_PW_change_to.Set("newpass");
        t.http_port = 8080;
        t.https_port = 8443;
        t.use_https = 1;
        t.RAID_type.Set("J");
        t.raid_size = 77;
        pp.setWaitfor(msg_info_resp);
    }

    std::optional<LoginOutcome> reply(const QByteArray& payload) { return pp.m_process_info_resp(scrambled_block(payload)); }
    static QByteArray auth(std::uint8_t b) { return attr_byte(attr_auth, b); }
    // The index is signed, so -1 goes out as the byte 0xFF.
    static QByteArray disk(std::int8_t index) { return attr_byte(attr_disk_index, std::uint8_t(index)); }
};

TEST_F(Info, FromDatagramToResult)
{
    const QByteArray accepted = datagram(msg_info_resp, scrambled_block(auth(1)));
    const QByteArray refused = datagram(msg_info_resp, scrambled_block(auth(0)));
    QByteArray bad_check = accepted;
    // Flipping the lowest bit of the last byte breaks the check.
    bad_check[bad_check.size() - 1] = char(bad_check[bad_check.size() - 1] ^ 1);
    const struct {
        DatagramCase c;
        bool authenticated;
    } cases[] = {
        {{"accepted", accepted, msg_info_resp, true}, true},
        {{"refused", refused, msg_info_resp, true}, false},
        {{"malformed record", datagram(msg_info_resp, scrambled_block(auth(1) + hex("04 01 10 00 00 00 01"))),
          msg_info_resp, false}, false},
        {{"check bytes wrong", bad_check, msg_info_resp, false}, false},
        {{"another addressee", datagram(msg_info_resp, scrambled_block(auth(1)), hex("C0 A8 01 50")), msg_info_resp,
          false}, false},
        {{"not awaited", accepted, msg_conf_resp, false}, false},
    };
    for (const auto& [c, authenticated] : cases) {
        pp.current_target().str_PW.Set("before");
        pp.current_target().result_flag = 1;
        pp.setWaitfor(c.waitfor);
        const QString before = record_dump(pp);
        const auto r = receive(c.datagram);
        ASSERT_EQ(r.has_value(), c.taken) << c.what;
        if (!r) {
            EXPECT_EQ(record_dump(pp), before) << c.what;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<LoginOutcome>(*r)) << c.what;
        EXPECT_EQ(std::get<LoginOutcome>(*r).authenticated, authenticated) << c.what;
        // The login's password "secret" replaces str_PW only when the reply authenticates. A
        // refusal leaves "before".
        EXPECT_EQ(pp.current_target().str_PW.Get(), authenticated ? "secret" : "before") << c.what;
        // Unlike the configuration reply, result_flag ends at 0 whether the login is accepted or
        // refused.
        EXPECT_EQ(pp.current_target().result_flag, 0) << c.what;
        EXPECT_EQ(pp.waitfor(), msg_info_resp) << c.what;
    }
}

TEST_F(Info, AcceptedLoginWithDisksAndRaid)
{
    // Disk 2 has size 0, so its capacity reads "-" and its model cell reads "N/A". The stored
    // model is still "EMPTY". attr_initialized is the character '1', which counts as initialized.
    const auto o = reply(auth(1)                                                                           //
                         + disk(1) + attr_u32(attr_disk_size, 1'953'514'584u) + attr(attr_disk_model, "Disk-Model-A")  //
                         + attr(attr_disk_version, "FW-1.0A") + attr(attr_disk_status, "OK")                //
                         + disk(2) + attr_u32(attr_disk_size, 0) + attr(attr_disk_model, "EMPTY")           //
                         + attr(attr_raid_type, "1") + attr_u32(attr_raid_size, 1'953'514'584u)
                         + attr(attr_raid_status, "Healthy") + attr(attr_ftp_service, "1") + attr(attr_svc07, "3")
                         + attr(attr_http_port, "8000") + attr(attr_https_port, "4443") + attr_byte(attr_http_mode, 0)
                         + attr_byte(attr_initialized, '1') + attr(attr_result, "OK"));
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->authenticated);
    EXPECT_EQ(o->disks, (std::vector<DiskRow>{{"1", "1,953.5GB", "Disk-Model-A", "FW-1.0A", "OK"},
                                              {"2", "-", "N/A", "", ""}}));
    EXPECT_EQ(o->choice, UpgradeChoice::ConfigureSystem);

    const auto& t = pp.current_target();
    EXPECT_EQ(t.hdds.at(1)->hdd_size, 1'953'514'584);
    EXPECT_EQ(t.hdds.at(2)->hdd_type.Get(), "EMPTY");
    EXPECT_EQ(t.RAID_type.Get(), "1");
    EXPECT_EQ(t.raid_size, 1'953'514'584);
    EXPECT_EQ(t.RAID_status.Get(), "Healthy");
    EXPECT_EQ(t.ftp_service, 1u);
    EXPECT_EQ(t.svc07_state, 3u);
    EXPECT_EQ(t.http_port, 8000);
    EXPECT_EQ(t.https_port, 4443);
    // An http_mode byte of 0 is read as use_https 1.
    EXPECT_EQ(t.use_https, 1);
    EXPECT_EQ(t.needs_init, 0);
    // Credentials kept; change requests cleared.
    EXPECT_EQ(t.str_ID.Get(), "admin");
    EXPECT_EQ(t.str_PW.Get(), "secret");
    // After an accepted login the pending RAID change reads "-" and the password change is empty.
    EXPECT_EQ(t.raid_change_to.Get(), "-");
    EXPECT_EQ(t.str_PW_change_to.Get(), "");
    EXPECT_EQ(t.do_network + t.do_services + t.do_raid + t.do_password, 0);
    EXPECT_EQ(t.result_flag, 0);
    EXPECT_EQ(t.disk_bays, 5);
    EXPECT_EQ(pp.waitfor(), msg_info_resp);
}

TEST_F(Info, RefusedLoginKeepsTheOldCredentialsButReportsTheDisks)
{
    const struct {
        const char* what;
        QByteArray auth;
    } cases[] = {
        {"no attr_auth", QByteArray()},
        {"attr_auth 0", auth(0)},
        {"attr_auth FF", auth(0xFF)},
        {"attr_auth 2", auth(2)},
    };
    for (const auto& c : cases) {
        auto& t = pp.current_target();
        t.str_PW.Set("before");
        t.do_network = 1;
        t.result_flag = 1;
        // attr_initialized here is the byte 1, not the character '1', so the unit reads as needing
        // initialization.
        const auto o = reply(c.auth + disk(1) + attr_u32(attr_disk_size, 2'000'000) + attr_byte(attr_initialized, 1));
        ASSERT_TRUE(o) << c.what;
        EXPECT_FALSE(o->authenticated) << c.what;
        EXPECT_EQ(t.result_flag, 0) << c.what;
        EXPECT_EQ(t.str_PW.Get(), "before") << c.what;
        EXPECT_EQ(t.do_network, 1) << c.what;
        // A refusal leaves the pending change requests in place.
        EXPECT_EQ(t.raid_change_to.Get(), "5") << c.what;
        // The walk ran before the verdict.
        EXPECT_EQ(o->disks, (std::vector<DiskRow>{{"1", "2GB", "", "", ""}})) << c.what;
        EXPECT_EQ(t.needs_init, 1) << c.what;
        EXPECT_EQ(o->choice, UpgradeChoice::InitializeNewSystem) << c.what;
    }
}

TEST_F(Info, AnAcceptedLoginStaysAcceptedAfterALaterRefusal)
{
    // A later auth 0 does not undo an earlier auth 1.
    const auto o = reply(auth(1) + auth(0));
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->authenticated);
    EXPECT_EQ(pp.current_target().str_PW.Get(), "secret");
    EXPECT_EQ(pp.current_target().do_network, 0);  // the change requests are cleared
}

TEST_F(Info, DiskNumbering)
{
    const struct {
        const char* what;
        QByteArray attrs;
        std::vector<DiskRow> rows;
        int slot;           // slot to look at
        std::int32_t size;  // its size afterwards
    } cases[] = {
        {"disk 6 of 5 bays fills its slot, no row",
         disk(6) + attr_u32(attr_disk_size, 500) + attr(attr_disk_model, "M6"), {}, 6, 500},
        {"disk attributes before any index go to slot 0", attr_u32(attr_disk_size, 42) + attr(attr_disk_model, "M0"),
         {}, 0, 42},
        {"disk 9 has no slot", disk(9) + attr_u32(attr_disk_size, 500) + attr(attr_disk_model, "M9"), {}, 8, 0},
        {"disk -1 has no slot", disk(-1) + attr_u32(attr_disk_size, 500), {}, 0, 0},
        {"disk 127 has no slot", disk(127) + attr(attr_disk_status, "bad"), {}, 0, 0},
        {"disk 3 alone: its row is row 0, cells only into rows that exist",
         disk(3) + attr_u32(attr_disk_size, 3'000'000) + attr(attr_disk_model, "M3"), {{"3", "", "", "", ""}}, 3,
         3'000'000},
        {"disks 1 and 2", disk(1) + attr(attr_disk_status, "a") + disk(2) + attr(attr_disk_status, "b"),
         {{"1", "", "", "", "a"}, {"2", "", "", "", "b"}}, 1, 0},
        {"model before its size reads N/A",
         disk(1) + attr(attr_disk_model, "M1") + attr_u32(attr_disk_size, 1'000'000), {{"1", "1GB", "N/A", "", ""}},
         1, 1'000'000},
        {"negative size", disk(1) + attr_u32(attr_disk_size, 0xFFFFFFFF) + attr(attr_disk_model, "M1"),
         {{"1", "-", "N/A", "", ""}}, 1, -1},
        {"zero disk: a slot but no row", disk(0) + attr_u32(attr_disk_size, 9), {}, 0, 9},
    };
    for (const auto& c : cases) {
        // Every slot is cleared first, so that the checked slot shows only this case's writes.
        for (int s = 0; s < disk_slot_count; ++s)
            *pp.current_target().hdds.at(s) = P_type_hdd{};
        const auto o = reply(auth(1) + c.attrs);
        ASSERT_TRUE(o) << c.what;
        EXPECT_EQ(o->disks, c.rows) << c.what;
        EXPECT_EQ(pp.current_target().hdds.at(c.slot)->hdd_size, c.size) << c.what;
    }
}

TEST_F(Info, DiskRowsFollowTheBayCount)
{
    pp.current_target().disk_bays = 1;
    // With one bay only disk 1 gets a row, but disk 2 is still stored in its slot.
    const auto o = reply(auth(1) + disk(1) + attr(attr_disk_status, "a") + disk(2) + attr(attr_disk_status, "b"));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->disks, (std::vector<DiskRow>{{"1", "", "", "", "a"}}));
    EXPECT_EQ(pp.current_target().hdds.at(2)->hdd_status.Get(), "b");
}

TEST_F(Info, CellTextsAreTheStoredTexts)
{
    const QByteArray long_model(70, 'm');
    // The 70-byte model is cut to 64 bytes, and the version stops at its zero byte.
    const auto o = reply(auth(1) + disk(1) + attr_u32(attr_disk_size, 1) + attr(attr_disk_model, long_model)
                         + attr(attr_disk_version, QByteArray("v1\0junk", 7)) + attr(attr_disk_status, "Bad\tSector"));
    ASSERT_TRUE(o);
    ASSERT_EQ(o->disks.size(), 1u);
    EXPECT_EQ(o->disks[0].capacity, "0GB");  // 1 KB rounds to no tenth of a GB
    EXPECT_EQ(o->disks[0].model, QString(64, 'm'));
    EXPECT_EQ(o->disks[0].version, "v1");
    EXPECT_EQ(o->disks[0].status, "Bad\tSector");
}

TEST_F(Info, CapacityText)
{
    const struct {
        std::uint32_t kb;
        const char* text;
    } cases[] = {
        {1'953'514'584u, "1,953.5GB"}, {2'000'000, "2GB"},           {500'000, "0.5GB"}, {123'456, "0.1GB"},
        {999'999'999, "1,000GB"},      {2'147'483'647, "2,147.5GB"}, {1'000'049, "1GB"}, {0, "-"},
        {0x80000000u, "-"},
    };
    for (const auto& c : cases) {
        const auto o = reply(auth(1) + disk(1) + attr_u32(attr_disk_size, c.kb));
        ASSERT_TRUE(o && o->disks.size() == 1u) << c.kb;
        EXPECT_EQ(o->disks[0].capacity, c.text) << c.kb;
    }
}

TEST_F(Info, RaidSizeDependsOnTheTypeReadBeforeIt)
{
    auto& t = pp.current_target();
    // With the type "None" already read, the later size is stored as 0.
    reply(auth(1) + attr(attr_raid_type, "None") + attr_u32(attr_raid_size, 1000));
    EXPECT_EQ(t.raid_size, 0);
    t.raid_reserved = 5;
    reply(auth(1) + attr_u32(attr_raid_size, 1000) + attr(attr_raid_type, "N"));
    EXPECT_EQ(t.raid_size, 1000);
    // raid_reserved reads 0 after this reply, although it was set to 5.
    EXPECT_EQ(t.raid_reserved, 0);
    EXPECT_EQ(t.RAID_type.Get(), "N");
    // Without attr_raid_size the size stays.
    reply(auth(1) + attr(attr_raid_type, "5"));
    EXPECT_EQ(t.raid_size, 1000);
}

TEST_F(Info, ResetValuesAndServiceForms)
{
    // Nothing reported: the reset values.
    const auto o = reply(auth(1));
    ASSERT_TRUE(o);
    const auto& t = pp.current_target();
    EXPECT_EQ(t.http_port, 80);
    EXPECT_EQ(t.https_port, 443);
    EXPECT_EQ(t.use_https, 0);
    EXPECT_EQ(t.RAID_type.Get(), "");
    EXPECT_EQ(t.raid_size, 77);
    EXPECT_EQ(t.needs_init, 0);
    EXPECT_TRUE(o->disks.empty());
    // No word on the unit's state: "Configure system", whatever an earlier
    // reply chose.
    EXPECT_EQ(o->choice, UpgradeChoice::ConfigureSystem);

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
        {attr(attr_http_port, "port") + attr(attr_ftp_service, "-1"), 0, 80, 0, 0},  // no number: as if absent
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

// A web-port record that holds no number says nothing: the default port, or
// an earlier record's, stays. One that holds a number is read as it stands,
// 0 and ports past 65535 included (Start Browser says those are out of
// range).
TEST_F(Info, WebPortRecordWithoutANumberIsAbsent)
{
    const struct {
        const char* what;
        QByteArray attrs;
        std::int32_t http, https;
    } cases[] = {
        {"empty records", attr(attr_http_port, "") + attr(attr_https_port, ""), 80, 443},
        {"blanks and a sign only", attr(attr_http_port, "  ") + attr(attr_https_port, "-"), 80, 443},
        {"no digits", attr(attr_http_port, "http") + attr(attr_https_port, "x443"), 80, 443},
        {"empty after a number",
         attr(attr_http_port, "8080") + attr(attr_https_port, "8443") + attr(attr_http_port, "")
             + attr(attr_https_port, ""),
         8080, 8443},
        {"numbers", attr(attr_http_port, "8080") + attr(attr_https_port, "8443"), 8080, 8443},
        {"explicit 0", attr(attr_http_port, "0") + attr(attr_https_port, "0"), 0, 0},
        {"past 65535", attr(attr_http_port, "99999") + attr(attr_https_port, "70000"), 99999, 70000},
    };
    for (const auto& c : cases) {
        auto& t = pp.current_target();
        // Values of 1 and 2 that no reply writes, so the reset to 80 and 443 is visible.
        t.http_port = 1;
        t.https_port = 2;
        ASSERT_TRUE(reply(auth(1) + c.attrs)) << c.what;
        EXPECT_EQ(t.http_port, c.http) << c.what;
        EXPECT_EQ(t.https_port, c.https) << c.what;
    }
}

// A second login (another unit, or the same one again) starts from a clean
// slate: nothing of the earlier unit's disks, RAID status or services stays.
TEST_F(Info, ALaterReplyClearsWhatTheEarlierOneReported)
{
    reply(auth(1) + disk(1) + attr_u32(attr_disk_size, 1'000'000) + attr(attr_disk_model, "M1") + disk(7)
          + attr(attr_disk_status, "S7") + attr(attr_raid_status, "Degraded") + attr(attr_svc07, "9"));
    auto& t = pp.current_target();
    // Slot 8 is written after the first reply to show that the reset covers only slots 0 to 7.
    t.hdds.at(8)->hdd_size = 88;
    const auto o = reply(auth(1));
    ASSERT_TRUE(o);
    for (int slot = 0; slot <= 7; ++slot) {
        EXPECT_EQ(t.hdds.at(slot)->hdd_size, 0) << slot;
        EXPECT_EQ(t.hdds.at(slot)->hdd_type.Get(), "") << slot;
        EXPECT_EQ(t.hdds.at(slot)->hdd_status.Get(), "") << slot;
    }
    EXPECT_EQ(t.hdds.at(8)->hdd_size, 88);  // the ninth slot is not part of the reset
    EXPECT_EQ(t.RAID_status.Get(), "");
    EXPECT_EQ(t.svc07_state, 0u);
    EXPECT_TRUE(o->disks.empty());
}

TEST_F(Info, TheLongestPasswordIsKeptWhole)
{
    // A password of exactly max_password_bytes bytes must fit the field with nothing cut.
    const QString longest(max_password_bytes, 'p');
    logged_in_as("admin", longest);
    ASSERT_TRUE(reply(auth(1)));
    EXPECT_EQ(pp.current_target().str_PW.Get(), longest.toUtf8());
    EXPECT_EQ(pp.current_PW(), longest);
}

TEST_F(Info, ASecondReplyIsProcessedAgain)
{
    ASSERT_TRUE(reply(auth(1) + disk(1)));
    pp.current_target().do_network = 1;
    const auto o = reply(auth(1) + disk(1));
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->authenticated);
    // The second reply clears the change requests again and reports its disk again.
    EXPECT_EQ(pp.current_target().do_network, 0);
    EXPECT_EQ(o->disks.size(), 1u);
}

}  // namespace
