// Next on each page, Back, the time-out, list sorting and the change flags,
// driven through the real window.
#include "flow_fixture.h"

#include "ui/widgets.h"

#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QProgressBar>
#include <QTest>

namespace wizard::test {
namespace {

using FlowNext = FlowFixture;

// Opening the window starts a scan at once. The buttons array reads Rescan, Next, Exit: during the
// scan only Exit is on and the unit list is disabled. Ending the scan with no replies enables the
// list and Rescan, hides the progress bar and raises no message.
TEST_F(FlowNext, OpeningScanListsNothingThenEnablesRescanAndExit)
{
    open();
    EXPECT_EQ(main().current_phase(), 0);
    EXPECT_EQ(main().VersionText->toolTip(), QStringLiteral("Build 2010-10-07"));
    // The probe reached the units' port.
    ASSERT_TRUE(waitUntil([&] { return unitPort.hasPendingDatagrams(); }));
    // The discovery probe sent to the units' port is exactly 22 bytes long.
    EXPECT_EQ(unitPort.receiveDatagram().data().size(), 22);
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, true}));
    EXPECT_FALSE(main().ListBox1->isEnabled());
    endScan();
    EXPECT_TRUE(main().ListBox1->isEnabled());
    EXPECT_FALSE(main().find(u"PgBar")->isVisible());
    EXPECT_EQ(buttons(), (std::array<bool, 3>{true, false, true}));
    EXPECT_TRUE(prompter.messages.isEmpty());
}

// The bar starts at 0 and jumps to 10 on the first settle after the click. Each 399 ms tick then
// adds 10, so nine ticks (3591 ms) bring it to 100. The tenth tick hides it.
TEST_F(FlowNext, ProgressBarFillsInTenStepsOf399msDuringARescan)
{
    open();
    endScan();
    main().ReloadBTN->click();
    auto* bar = ctl<QProgressBar>("PgBar");
    EXPECT_EQ(bar->value(), 0);
    // Lets the first progress step run. The clock has not moved yet.
    settle();
    EXPECT_EQ(bar->value(), 10);
    clock.advance(399);
    settle();
    EXPECT_EQ(bar->value(), 20);
    clock.advance(399 * 8);
    settle();
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(bar->isVisible());
    clock.advance(399);  // 3990 ms: full, hidden just before the scan ends
    settle();
    EXPECT_FALSE(bar->isVisible());
    // The bar is already hidden here, but the scan still waits for discovery replies, so hiding
    // comes before the scan ends.
    EXPECT_EQ(flow->protocol().waitfor(), proto::msg_discover_resp);
}

// A second socket holds the wizard's port, so the first bind fails. The failure is reported once,
// naming the port. After the holder closes, Rescan binds the port again with no new message.
TEST_F(FlowNext, PortInUseIsReportedAndRescanBindsAgain)
{
    QUdpSocket holder;
    // Port 0 lets the system pick a free port, which becomes the wizard's port below.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    Network net = loopback();
    net.wizard_port = holder.localPort();
    open(net);
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].startsWith(QStringLiteral("Cannot listen on UDP port %1: ").arg(net.wizard_port)));
    endScan();
    holder.close();
    main().ReloadBTN->click();
    // Still only the one message from the failed first bind.
    EXPECT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(flow->UDPR.state(), QAbstractSocket::BoundState);
}

// Next with no row selected does nothing: the page stays 0 and no unit data is copied.
TEST_F(FlowNext, NextOnPageZeroNeedsASelectedRow)
{
    open();
    flow->apply(unitRow(QStringLiteral("10.0.0.5"), 0x0A000005, QStringLiteral("00-11-22-33-44-55")));
    endScan();
    flow->PRESS_NEXT();
    EXPECT_EQ(main().current_phase(), 0);
    EXPECT_EQ(unit().byte_key.Get(), QByteArray(8, 0));

    ui::ListView* units = main().ListBox1;
    const QRect cell = units->visualRect(units->model()->index(0, 1));
    // Clicking a cell in row 0 selects that row. Selection enables both Next and the browser
    // button for the first row.
    QTest::mouseClick(units->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(enabled("NextBTN"));
    EXPECT_TRUE(enabled("start_browser_1"));
    main().NextBTN->click();
    EXPECT_EQ(main().current_phase(), 1);
    // Moving to page 1 copies the selected row's address and MAC text into the unit, and records
    // which list row it came from.
    EXPECT_EQ(unit().str_IP.Text(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(unit().byte_mac.Get(), QByteArray::fromHex("001122334455"));
    EXPECT_EQ(unit().list_row, 0);
}

// After a password is sent, the wizard waits for the info reply with Rescan and Next disabled.
// With no reply, the time-out fires at exactly 3000 ms. It reports the time-out, clears the wait,
// keeps page 1 and re-enables Rescan and Exit.
TEST_F(FlowNext, LoginWithoutReplyTimesOutOnPageOne)
{
    open();
    chooseListedUnit();
    flow->PRESS_NEXT();
    ASSERT_EQ(main().current_phase(), 1);

    // An empty password is refused with a message before anything is sent.
    flow->PRESS_NEXT();
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Please input your password")});

    // Drains earlier datagrams so the wait below sees only the login request.
    while (unitPort.hasPendingDatagrams())
        unitPort.receiveDatagram();
    lookAtPage();
    // Two spaces count as a password: they are not trimmed to empty, and the request goes out.
    QTest::keyClicks(field("Pass_Field"), QStringLiteral("  "));
    QTest::keyClick(field("Pass_Field"), Qt::Key_Return);  // Return is Next
    EXPECT_EQ(flow->protocol().waitfor(), proto::msg_info_resp);
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, true}));
    ASSERT_TRUE(waitUntil([&] { return unitPort.hasPendingDatagrams(); }));

    // One millisecond short of the time-out: still only the earlier password message.
    clock.advance(2999);
    settle();
    EXPECT_EQ(prompter.messages.size(), 1);
    clock.advance(1);
    settle();
    EXPECT_EQ(prompter.messages.last(), QStringLiteral("Operation timeout!"));
    EXPECT_EQ(unit().result_flag, 0);
    EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
    EXPECT_EQ(main().current_phase(), 1);
    EXPECT_EQ(buttons(), (std::array<bool, 3>{true, false, true}));
}

// The 32-byte limit is counted in UTF-8 bytes, not characters. A password that is too long is
// refused whole, with nothing sent.
TEST_F(FlowNext, TooLongPasswordIsRefusedNotCut)
{
    open();
    chooseListedUnit();
    flow->PRESS_NEXT();
    // Eleven é characters take 2 bytes each (22) and eleven ASCII letters take 11, for 33 bytes in
    // 22 characters.
    field("Pass_Field")->setText(QString(11, QChar(0x00E9)) + QStringLiteral("abcdefghijk"));  // 33 bytes
    flow->PRESS_NEXT();
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("The password must not be longer than 32 bytes.")});
    // Refused before sending, so the protocol is not waiting for an info reply.
    EXPECT_NE(flow->protocol().waitfor(), proto::msg_info_resp);
}

// One row of the network-page table: the DHCP choice, the text typed into each field, and the
// single message expected.
struct NetworkCase {
    const char* name;
    bool dhcp;
    const char* ip;
    const char* mask;
    const char* gw;
    const char* dns;
    const char* host;
    const char* message;  // nullptr: accepted, page 3 follows
};

// Failure reports name the case.
void PrintTo(const NetworkCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs the network-page test once for each NetworkCase below.
class FlowNetworkPage : public FlowFixture, public ::testing::WithParamInterface<NetworkCase> {};

// Only the first failing check's message may appear. On failure, none of the five stored settings
// change. On success, the page moves to 3 and the settings are stored. In neither case is a
// datagram sent.
TEST_P(FlowNetworkPage, ChecksInOrderAndStoresOnlyWhenAllPass)
{
    const NetworkCase& c = GetParam();
    open();
    loginAs(2);
    ASSERT_EQ(main().current_phase(), 2);
    // Radio index 1 selects DHCP and index 0 a fixed address.
    main().control<QRadioButton>(u"DHCP_BTN", c.dhcp ? 1 : 0)->click();
    field("IP_Field")->setText(QString::fromUtf8(c.ip));
    field("MASK_field")->setText(QString::fromUtf8(c.mask));
    field("GW_Field")->setText(QString::fromUtf8(c.gw));
    ctl<ui::TextArea>("DNS_Field")->setText(QString::fromUtf8(c.dns));
    field("Host_Field")->setText(QString::fromUtf8(c.host));
    // Drains earlier traffic so the final check catches only what this Next sends.
    while (unitPort.hasPendingDatagrams())
        unitPort.receiveDatagram();
    main().NextBTN->click();
    if (!c.message) {
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join(u'|').toStdString();
        EXPECT_EQ(main().current_phase(), 3);
        QString dns = QString::fromUtf8(c.dns);
        // The stored DNS list has carriage returns where the field shows newlines.
        dns.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        const QStringList stored{unit().set_IP.Text(), unit().set_mask.Text(), unit().set_gw.Text(),
                                 unit().set_dns.Text()};
        // With DHCP the address slot holds the word DHCP and the mask, gateway and DNS slots are
        // left empty.
        EXPECT_EQ(stored, c.dhcp ? (QStringList{"DHCP", "", "", ""})
                                 : (QStringList{QString::fromUtf8(c.ip), QString::fromUtf8(c.mask),
                                                QString::fromUtf8(c.gw), dns}));
        EXPECT_EQ(unit().set_hostname.Text(), QString::fromUtf8(c.host));
    } else {
        EXPECT_EQ(prompter.messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(main().current_phase(), 2);
        const QStringList stored{unit().set_IP.Text(), unit().set_mask.Text(), unit().set_gw.Text(),
                                 unit().set_dns.Text(), unit().set_hostname.Text()};
        // Five empty strings: no field was written before the failing check was found.
        EXPECT_EQ(stored, QStringList(5, QString()));
    }
    EXPECT_FALSE(unitPort.hasPendingDatagrams());
}

// Six server lines, longer than the 64-byte limit on the DNS list.
const char* const long_dns = "10.10.10.10\n10.10.10.11\n10.10.10.12\n10.10.10.13\n10.10.10.14\n10.1.1.1";  // 65 bytes
const char* const bad_ip = "Invalid IP address, please check";
const char* const bad_mask = "Invalid Netmask, please check";
const char* const bad_gw = "Invalid Gateway IP, please check";
const char* const bad_host = "Invalid Host Name, please check";
// Names for the dhcp flag, so each case reads as fixed or dhcp.
constexpr bool fixed = false;
constexpr bool dhcp = true;

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowNetworkPage,
    ::testing::Values(
        NetworkCase{"Accepted", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.1", "10.0.0.1\n8.8.8.8", "nas-1",
                    nullptr},
        NetworkCase{"NoGateway", fixed, "10.201.0.20", "255.255.255.0", "0.0.0.0", "", "nas", nullptr},
        NetworkCase{"Slash30", fixed, "10.201.0.5", "255.255.255.252", "10.201.0.6", "", "nas", nullptr},
        NetworkCase{"Host32Bytes", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.1", "",
                    "n23456789-123456789-123456789-12", nullptr},
        NetworkCase{"EmptyDnsPasses", fixed, "10.0.0.9", "255.255.255.0", "10.0.0.1", "", "nas", nullptr},
        // With DHCP the address fields are not read, whatever they hold.
        NetworkCase{"DhcpIgnoresTheFields", dhcp, "127.0.30.1", "255.0.0.0", "x", "", "nas", nullptr},

        NetworkCase{"BadIp", fixed, "10.0.0.256", "255.255.255.0", "10.0.0.1", "", "nas", bad_ip},
        NetworkCase{"IpZero", fixed, "0.0.0.0", "255.255.255.0", "10.201.0.1", "", "nas", bad_ip},
        NetworkCase{"IpAllOnes", fixed, "255.255.255.255", "255.255.255.0", "10.201.0.1", "", "nas", bad_ip},
        NetworkCase{"IpMulticast", fixed, "224.0.0.1", "255.255.255.0", "10.201.0.1", "", "nas", bad_ip},
        NetworkCase{"IpLoopback", fixed, "127.0.30.1", "255.0.0.0", "0.0.0.0", "", "nas", bad_ip},
        NetworkCase{"IpIsTheNetwork", fixed, "10.201.0.0", "255.255.255.0", "10.201.0.1", "", "nas", bad_ip},
        NetworkCase{"IpIsTheBroadcast", fixed, "10.201.0.255", "255.255.255.0", "10.201.0.1", "", "nas", bad_ip},
        NetworkCase{"IpIsTheBroadcastOfAWiderMask", fixed, "10.201.3.255", "255.255.252.0", "10.201.0.1", "", "nas",
                    bad_ip},
        // The address alone is judged before the netmask; its place in the
        // subnet only once the netmask is known to be good.
        NetworkCase{"MulticastBeforeBadMask", fixed, "224.0.0.1", "x", "10.201.0.1", "", "nas", bad_ip},
        NetworkCase{"NetworkAddressWithBadMask", fixed, "10.201.0.0", "255.255.255.255", "10.201.0.1", "", "nas",
                    bad_mask},

        NetworkCase{"BadMask", fixed, "10.0.0.9", "255.255.0", "x", "", "nas", bad_mask},
        NetworkCase{"MaskWithAGap", fixed, "10.0.0.9", "255.0.255.0", "10.0.0.1", "", "nas", bad_mask},
        NetworkCase{"MaskInverted", fixed, "10.0.0.9", "0.0.0.255", "10.0.0.1", "", "nas", bad_mask},
        NetworkCase{"MaskAllOnes", fixed, "10.201.0.20", "255.255.255.255", "10.201.0.1", "", "nas", bad_mask},
        NetworkCase{"MaskZero", fixed, "10.201.0.20", "0.0.0.0", "10.201.0.1", "", "nas", bad_mask},
        NetworkCase{"MaskSlash31", fixed, "10.201.0.20", "255.255.255.254", "10.201.0.21", "", "nas", bad_mask},

        NetworkCase{"BadGateway", fixed, "10.0.0.9", "255.255.255.0", "", "", "nas", bad_gw},
        NetworkCase{"GatewayOutsideSubnet", fixed, "10.201.0.20", "255.255.255.0", "10.9.9.9", "", "nas", bad_gw},
        NetworkCase{"GatewayIsTheBroadcast", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.255", "", "nas",
                    bad_gw},
        NetworkCase{"GatewayIsTheNetwork", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.0", "", "nas", bad_gw},
        NetworkCase{"GatewayIsTheUnit", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.20", "", "nas", bad_gw},

        NetworkCase{"TrailingDnsLine", fixed, "10.0.0.9", "255.255.255.0", "10.0.0.1", "8.8.8.8\n", "nas",
                    "Invalid DNS Server, please check"},
        NetworkCase{"DnsTooLong", fixed, "10.0.0.9", "255.255.255.0", "10.0.0.1", long_dns, "nas",
                    "The DNS server list must not be longer than 64 bytes."},

        NetworkCase{"HostEmpty", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.1", "", "", bad_host},
        NetworkCase{"HostHyphensAround", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.1", "", "-nas-", bad_host},
        NetworkCase{"HostEndsInHyphen", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.1", "", "nas-", bad_host},
        NetworkCase{"HostStartsWithHyphen", fixed, "10.201.0.20", "255.255.255.0", "10.201.0.1", "", "-nas",
                    bad_host},
        NetworkCase{"DhcpHostEmpty", dhcp, "10.201.0.20", "255.255.255.0", "10.201.0.1", "", "", bad_host},
        NetworkCase{"DhcpHostEndsInHyphen", dhcp, "10.201.0.20", "255.255.255.0", "10.201.0.1", "", "nas-",
                    bad_host},
        NetworkCase{"HostTooLong", fixed, "10.0.0.9", "255.255.255.0", "10.0.0.1", "",
                    "a23456789012345678901234567890123", "The host name must not be longer than 32 bytes."}),
    [](const auto& info) { return std::string(info.param.name); });

// Choosing DHCP disables the address group but keeps the host name editable. Next then stores DHCP
// without reading the garbage address.
TEST_F(FlowNext, DhcpStoresDhcpWithoutReadingTheFields)
{
    open();
    loginAs(5);
    main().control<QRadioButton>(u"DHCP_BTN", 1)->click();
    EXPECT_FALSE(enabled("IP_S_GBox"));
    EXPECT_TRUE(enabled("Host_Field"));
    field("IP_Field")->setText(QStringLiteral("garbage"));
    flow->PRESS_NEXT();
    EXPECT_TRUE(prompter.messages.isEmpty());
    EXPECT_EQ(unit().set_IP.Text(), QStringLiteral("DHCP"));
    // The same Next moves straight from page 2 to page 5.
    EXPECT_EQ(main().current_phase(), 5);  // class 5 skips the service and RAID pages
}

// Page 3's FTP box starts from the unit's ftp_service value, and only a user click sets
// do_services. Leaving page 3 writes the box back into ftp_service. Page 4 shows RAID type 5 as
// the fourth radio with all four radios disabled. Capacity is shown with thousands separators and
// the status is trimmed.
TEST_F(FlowNext, ServiceAndRaidPages)
{
    open();
    loginAs(2);
    unit().ftp_service = 1;
    unit().RAID_type.Set("5");
    unit().raid_size = 1953514584;
    unit().RAID_status.Set("  Healthy ");
    flow->PRESS_NEXT();  // page 2 -> 3, the box shows the unit's state
    ASSERT_EQ(main().current_phase(), 3);
    EXPECT_TRUE(ctl<QCheckBox>("FTP_SVC_Check")->isChecked());
    EXPECT_EQ(unit().do_services, 0);
    QTest::mouseClick(ctl<QCheckBox>("FTP_SVC_Check"), Qt::LeftButton);
    // One mouse click flips the box once.
    EXPECT_FALSE(ctl<QCheckBox>("FTP_SVC_Check")->isChecked());  // flipped once
    EXPECT_EQ(unit().do_services, 1);
    flow->PRESS_NEXT();  // 3 -> 4
    ASSERT_EQ(main().current_phase(), 4);
    EXPECT_EQ(unit().ftp_service, 0u);
    EXPECT_TRUE(main().raid_mode_btn[3]->isChecked());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(main().find(u"raid_mode_btn", i)->isEnabled());
    EXPECT_EQ(main().Size_text->text(), QStringLiteral("Capacity: 1,953,514,584 KB"));
    EXPECT_EQ(main().Status_text->text(), QStringLiteral("Status: Healthy"));
    flow->PRESS_NEXT();  // 4 -> 5
    // With no other RAID mode chosen, the change-to value is a dash.
    EXPECT_EQ(unit().raid_change_to.Text(), QStringLiteral("-"));
    EXPECT_EQ(main().current_phase(), 5);
}

// A mismatch reports once, clears the new-password field and starts no worker. A matching pair on
// the chosen path starts the worker: it records the password change, shows the progress dialog and
// disables all three buttons. While the worker runs, Next is ignored. The dialog's OK sets result
// flag 1 and moves to page 6.
TEST_F(FlowNext, PasswordPageMismatchThenConfigurePathStarts)
{
    open();
    loginAs(5);
    flow->PRESS_NEXT();
    ASSERT_EQ(main().current_phase(), 5);
    lookAtPage();
    QTest::keyClicks(field("new_pass_field"), QStringLiteral("one"));
    QTest::keyClicks(field("cfm_pass_field1"), QStringLiteral("two"));
    QTest::keyClick(field("cfm_pass_field1"), Qt::Key_Return);
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Password mismatch!")});
    EXPECT_TRUE(field("new_pass_field")->text().isEmpty());
    EXPECT_FALSE(flow->workerRunning());

    // Next is ignored while a worker runs.
    flow->Exec_Thread.setBody([this]() -> platform::Task<> { co_await flow->Exec_Thread.Suspend(); });
    // Picks the second Upgrade choice, the path this test expects to start the configure worker.
    ui::set_radio(main().Upgrade_radio_btn[1], true);
    field("new_pass_field")->setText(QStringLiteral("pw"));
    field("cfm_pass_field1")->setText(QStringLiteral("pw"));
    flow->PRESS_NEXT();
    EXPECT_TRUE(flow->Exec_Thread.isRunning());
    EXPECT_EQ(unit().do_password, 1);
    EXPECT_EQ(unit().str_PW_change_to.Text(), QStringLiteral("pw"));
    EXPECT_TRUE(ui::Set_Window::instance().isVisible());
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, false, false}));

    // Now mismatched on purpose: if Next were not ignored, a mismatch message would appear.
    field("new_pass_field")->setText(QStringLiteral("a"));
    flow->PRESS_NEXT();
    EXPECT_EQ(prompter.messages.size(), 1);  // no second check, no second worker
    // Stops the suspended worker before the dialog's OK is simulated.
    flow->Exec_Thread.Kill();

    // The dialog's OK: result flag 1 and the Complete page.
    ui::Set_Window::instance().Progress_OK_Action();
    settle();
    EXPECT_EQ(unit().result_flag, 1);
    EXPECT_EQ(main().current_phase(), 6);
}

// A Back case: the starting page, the unit's disk bay count, the page expected after Back, and
// whether only Next and Exit should end up enabled.
struct BackCase {
    const char* name;
    int phase;
    int disk_bays;
    int expected;
    bool next_and_exit_only;
};

void PrintTo(const BackCase& c, std::ostream* os)
{
    *os << c.name;
}

class FlowBack : public FlowFixture, public ::testing::WithParamInterface<BackCase> {};

// Off the discovery page the Reload button's action works as Back. Where it lands depends on the
// page and the bay count, as the cases show.
TEST_P(FlowBack, MovesByTheSkipRules)
{
    const BackCase& c = GetParam();
    open();
    endScan();
    unit().disk_bays = std::uint8_t(c.disk_bays);
    main().move_to_phase(c.phase);
    // Turns all three buttons on first, so the checks see only what Back itself sets.
    main().control_buttons(1, 1, 1);
    flow->ReloadBTN_Action();
    EXPECT_EQ(main().current_phase(), c.expected);
    if (c.next_and_exit_only)
        EXPECT_EQ(buttons(), (std::array<bool, 3>{false, true, true}));
    else
        EXPECT_TRUE(enabled("ReloadBTN") || c.expected >= 6);
}

// From page 5, a unit with 1 or 5 bays goes back to page 2, skipping the service and RAID pages,
// while 2 bays goes back to RAID page 4. Page 7 with one bay returns to 6.
INSTANTIATE_TEST_SUITE_P(Cases, FlowBack,
                         ::testing::Values(BackCase{"Password5BaysToNetwork", 5, 5, 2, true},
                                           BackCase{"Password1BayToNetwork", 5, 1, 2, true},
                                           BackCase{"Password2BaysToRaid", 5, 2, 4, false},
                                           BackCase{"ServiceToNetwork", 3, 2, 2, true},
                                           BackCase{"LoginToDiscovery", 1, 2, 0, false},
                                           BackCase{"RaidToService", 4, 2, 3, false},
                                           BackCase{"ChoiceToComplete1Bay", 7, 1, 6, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowNext, SortsIpAsUnsignedAndNoByArrival)
{
    open();
    flow->apply(unitRow(QStringLiteral("192.168.1.2"), 0xC0A80102, QStringLiteral("00-00-00-00-00-01")));
    flow->apply(unitRow(QStringLiteral("10.0.0.1"), 0x0A000001, QStringLiteral("00-00-00-00-00-02")));
    flow->apply(unitRow(QStringLiteral("172.16.0.1"), 0xAC100001, QStringLiteral("00-00-00-00-00-03")));
    flow->apply(unitRow(QStringLiteral("128.0.0.1"), 0x80000001, QStringLiteral("00-00-00-00-00-04")));
    endScan();
    ui::ListView* units = main().ListBox1;
    const auto column = [&](int col) {
        QStringList out;
        for (int r = 0; r < units->rowCount(); ++r)
            out << units->cell(r, col);
        return out;
    };
    // The hidden value column holds the address as signed text: 0xC0A80102 is 3232235778, and
    // 3232235778 − 4294967296 gives -1062731518.
    EXPECT_EQ(units->cell(0, ui::Main::col_ip_value), QStringLiteral("-1062731518"));
    QHeaderView* header = units->header();
    // Clicks the middle of a heading section, then lets the resort run.
    const auto clickHeading = [&](int col) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2));
        settle();
    };
    // The first click on a heading sorts ascending and the second descending.
    clickHeading(ui::Main::col_ip);
    EXPECT_EQ(column(ui::Main::col_ip),
              (QStringList{"10.0.0.1", "128.0.0.1", "172.16.0.1", "192.168.1.2"}));
    clickHeading(ui::Main::col_ip);
    EXPECT_EQ(column(ui::Main::col_ip),
              (QStringList{"192.168.1.2", "172.16.0.1", "128.0.0.1", "10.0.0.1"}));
    clickHeading(ui::Main::col_no);
    EXPECT_EQ(column(ui::Main::col_no), (QStringList{"1", "2", "3", "4"}));
    clickHeading(ui::Main::col_no);
    EXPECT_EQ(column(ui::Main::col_no), (QStringList{"4", "3", "2", "1"}));
}

// A list filled again by a scan stands in the order the units answered,
// numbered so, and no heading says otherwise; the next heading click sorts
// ascending again.
TEST_F(FlowNext, AfterAScanNoHeadingShowsAnArrowAndTheRowsStandAsTheyCame)
{
    // Runs once for Rescan and once for the Setup Other Device button on page 6. Either path must
    // clear the old sort.
    for (const bool setup_other : {false, true}) {
        SCOPED_TRACE(setup_other ? "Setup Other Device" : "Rescan");
        open();
        ui::ListView* units = main().ListBox1;
        QHeaderView* header = units->header();
        const auto list = [&](const QStringList& hosts) {
            for (int i = 0; i < hosts.size(); ++i)
                flow->apply(unitRow(QStringLiteral("10.0.0.%1").arg(i + 1), 0x0A000001 + std::uint32_t(i),
                                    QStringLiteral("00-00-00-00-00-0%1").arg(i + 1), hosts[i]));
            endScan();
        };
        const auto column = [&](int col) {
            QStringList out;
            for (int r = 0; r < units->rowCount(); ++r)
                out << units->cell(r, col);
            return out;
        };
        const auto clickHeading = [&](int col) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                                     header->height() / 2));
            settle();
        };
        list({"nas-b", "nas-c", "nas-a"});
        // Two clicks leave the host column sorted descending with its arrow shown.
        clickHeading(ui::Main::col_host);
        clickHeading(ui::Main::col_host);
        ASSERT_EQ(column(ui::Main::col_host), (QStringList{"nas-c", "nas-b", "nas-a"}));
        ASSERT_EQ(header->sortIndicatorSection(), int(ui::Main::col_host));

        if (setup_other) {
            loginAs(5);
            main().move_to_phase(6);
            main().Setup_other_BTN->click();
        } else {
            main().ReloadBTN->click();
        }
        ASSERT_EQ(main().current_phase(), 0);
        // A disabled list means a new scan has started.
        ASSERT_FALSE(units->isEnabled()) << "no scan started";
        list({"nas-e", "nas-d", "nas-f"});
        // The rows keep arrival order even though the previous sort was host descending.
        EXPECT_EQ(column(ui::Main::col_host), (QStringList{"nas-e", "nas-d", "nas-f"}));
        EXPECT_EQ(column(ui::Main::col_no), (QStringList{"1", "2", "3"}));
        EXPECT_EQ(column(ui::Main::col_index_value), (QStringList{"100", "101", "102"}));
        const int arrow = header->sortIndicatorSection();
        // A negative or out-of-range section means no sort arrow is shown.
        EXPECT_TRUE(arrow < 0 || arrow >= units->columnCount()) << "an arrow on column " << arrow;

        // The first click after a scan sorts ascending, not continuing the old descending order.
        clickHeading(ui::Main::col_host);
        EXPECT_EQ(column(ui::Main::col_host), (QStringList{"nas-d", "nas-e", "nas-f"}));
        EXPECT_EQ(header->sortIndicatorSection(), int(ui::Main::col_host));
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // Closes the window so the next pass opens it fresh.
        main().close();
        settle();
    }
}

// Filling page 2 from the unit sets no change flag. Only user edits to the host name or DNS set
// do_network. A RAID radio sets do_raid only when the chosen mode differs from the unit's current
// type.
TEST_F(FlowNext, ChangeFlagsFollowUserEditsOnly)
{
    open();
    loginAs(2);
    EXPECT_EQ(field("IP_Field")->text(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ctl<ui::TextArea>("DNS_Field")->text(), QStringLiteral("10.0.0.1\n8.8.8.8"));
    EXPECT_EQ(unit().do_network, 0);
    EXPECT_EQ(unit().do_services, 0);

    // A character outside 0-9, a-z, A-Z and the hyphen is refused with a message. The field stays
    // empty and no flag is set.
    QTest::keyClicks(field("Host_Field"), QStringLiteral("_"));
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Only characters 0~9 a~z A~Z and - are allowed.")});
    EXPECT_TRUE(field("Host_Field")->text().isEmpty());
    EXPECT_EQ(unit().do_network, 0);
    QTest::keyClicks(field("Host_Field"), QStringLiteral("nas-1"));
    EXPECT_EQ(unit().do_network, 1);

    // Clears the flag so the DNS edit below is seen to set it on its own.
    unit().do_network = 0;
    QTest::keyClicks(ctl<ui::TextArea>("DNS_Field"), QStringLiteral("1"));
    EXPECT_EQ(unit().do_network, 1);

    unit().RAID_type.Set("J");
    // RAID radios can be disabled, as page 4 showed, so this one is enabled first to accept the
    // click.
    main().find(u"raid_mode_btn", 1)->setEnabled(true);
    main().control<QRadioButton>(u"raid_mode_btn", 1)->click();
    // With type J, clicking radio 1 leaves do_raid at 0.
    EXPECT_EQ(unit().do_raid, 0);
    unit().RAID_type.Set("N");
    main().control<QRadioButton>(u"raid_mode_btn", 2)->click();
    // With type N, clicking radio 2 sets do_raid.
    EXPECT_EQ(unit().do_raid, 1);
}

}  // namespace
}  // namespace wizard::test
