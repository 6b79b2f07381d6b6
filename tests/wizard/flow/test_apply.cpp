// What the four replies do to the windows.
#include "flow_fixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace wizard::test {
namespace {

using FlowApply = FlowFixture;

// Replies are keyed by MAC, so applying the same row twice leaves one row and a second MAC adds a
// second one. Hidden key columns carry the row index and the numeric address beside the visible
// text.
TEST_F(FlowApply, DiscoveryRowsAreDedupedByMacWithHiddenKeys)
{
    open();
    // The host name holds markup and a tab; it must land verbatim in one cell, not be rendered or
    // split into columns.
    auto first = unitRow(QStringLiteral("192.168.1.2"), 0xC0A80102, QStringLiteral("00-00-00-00-00-01"),
                         QStringLiteral("<b>x</b>\tname"));
    flow->apply(first);
    // The duplicate reply is applied right after the first; it must update nothing and add no row.
    flow->apply(first);
    flow->apply(unitRow(QStringLiteral("10.0.0.1"), 0x0A000001, QStringLiteral("00-00-00-00-00-02")));
    ui::ListView* units = main().ListBox1;
    ASSERT_EQ(units->rowCount(), 2);
    EXPECT_EQ(units->cell(0, ui::Main::col_host), QStringLiteral("<b>x</b>\tname"));  // one cell, as data
    EXPECT_EQ(units->cell(0, ui::Main::col_no), QStringLiteral("1"));
    EXPECT_EQ(units->cell(1, ui::Main::col_no), QStringLiteral("2"));
    // In this test the index column starts at 100 and counts up per distinct unit, so the second
    // row gets 101.
    EXPECT_EQ(units->cell(0, ui::Main::col_index_value), QStringLiteral("100"));
    EXPECT_EQ(units->cell(1, ui::Main::col_index_value), QStringLiteral("101"));
    // The key is the address as a decimal integer: 0x0A000001 = 10 × 16777216 + 1 = 167772161.
    EXPECT_EQ(units->cell(1, ui::Main::col_ip_value), QStringLiteral("167772161"));
    EXPECT_EQ(units->cell(1, ui::Main::col_mode), QStringLiteral("FixedIP"));
    // A design width of 0 keeps the numeric key column out of sight.
    EXPECT_EQ(units->designWidth(ui::Main::col_ip_value), 0);
    EXPECT_EQ(units->cellBorder(1, 5, ui::ListView::Edge::Bottom), 2);
    EXPECT_EQ(units->cellBorder(1, 13, ui::ListView::Edge::Right), 2);
}

TEST_F(FlowApply, LoginRefusedAndAccepted)
{
    open();
    auto dhcp = unitRow(QStringLiteral("10.0.0.7"), 0x0A000007, QStringLiteral("00-00-00-00-00-07"));
    // DHCP mode decides which DHCP radio button the accepted reply checks and whether the static
    // address group is enabled.
    dhcp.mode = QStringLiteral("DHCP");
    flow->apply(dhcp);
    endScan();
    // Phase 1 is the login page; the replies below are judged from there.
    main().move_to_phase(1);
    field("Pass_Field")->setText(QStringLiteral("wrong"));
    // The timer is set running so the check that the refusal switches it off can fail.
    flow->Timer1.setMode(platform::Timer::ModeSingle);

    proto::LoginOutcome refused;
    // Even a refused reply fills the disk list and the upgrade choice; only the page stays put.
    refused.disks = {{"1", "1,000.0GB", "M", "V", "OK"}};
    refused.choice = proto::UpgradeChoice::InitializeNewSystem;
    flow->apply(refused);
    EXPECT_EQ(prompter.messages, QStringList{QStringLiteral("Authentication failed")});
    EXPECT_TRUE(field("Pass_Field")->text().isEmpty());
    EXPECT_EQ(buttons(), (std::array<bool, 3>{true, true, true}));
    EXPECT_EQ(main().current_phase(), 1);
    EXPECT_EQ(flow->Timer1.Mode(), platform::Timer::ModeOff);
    EXPECT_EQ(main().HDD_List->rowCount(), 1);
    EXPECT_TRUE(main().Upgrade_radio_btn[0]->isChecked());

    // Row 0 and one disk bay make the accepted reply route to phase 7 rather than the network
    // page.
    unit().list_row = 0;
    unit().disk_bays = 1;
    proto::LoginOutcome accepted;
    accepted.authenticated = true;
    accepted.choice = proto::UpgradeChoice::ConfigureSystem;
    flow->apply(accepted);
    EXPECT_EQ(main().current_phase(), 7);  // class 1 goes to the path choice
    EXPECT_TRUE(main().Upgrade_radio_btn[1]->isChecked());
    // The accepted reply carries no disks, so the list built by the refusal is cleared.
    EXPECT_EQ(main().HDD_List->rowCount(), 0);
    EXPECT_TRUE(main().DHCP_BTN[1]->isChecked());
    EXPECT_FALSE(main().find(u"IP_S_GBox")->isEnabled());
    EXPECT_EQ(field("IP_Field")->text(), QStringLiteral("10.0.0.7"));
    // The page is filled from the unit, not edited by the user, so no network change is flagged.
    EXPECT_EQ(unit().do_network, 0);
    EXPECT_EQ(buttons(), (std::array<bool, 3>{false, true, true}));
}

// Each configuration reply adds its log row to the settings window, and the browser button follows
// the acceptance flag. The worker is told through confReplied, whose spy records one emission per
// reply.
TEST_F(FlowApply, ConfReplyLogsTogglesBrowserAndTellsTheWorker)
{
    open();
    QSignalSpy replied(flow.get(), &Flow::confReplied);
    proto::ConfOutcome refused;
    refused.log_row = QStringLiteral("[Auth Fail][0]");
    flow->apply(refused);
    EXPECT_FALSE(main().Browser_BTN->isEnabled());
    proto::ConfOutcome accepted;
    accepted.accepted = accepted.authenticated = true;
    accepted.status = 1;
    accepted.log_row = QStringLiteral("[Auth OK][1]");
    flow->apply(accepted);
    EXPECT_TRUE(main().Browser_BTN->isEnabled());
    ASSERT_EQ(replied.size(), 2);
    EXPECT_FALSE(replied[0][0].toBool());
    EXPECT_TRUE(replied[1][0].toBool());
    ui::ListView* log = ui::Set_Window::instance().LB1;
    ASSERT_EQ(log->rowCount(), 2);
    EXPECT_EQ(log->cell(1, 0), QStringLiteral("[Auth OK][1]"));
}

TEST_F(FlowApply, UpgradeRebootDoneAsksBeforeErasing)
{
    // Two rounds, declined then confirmed, share one fixture; only the first round opens the
    // windows.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        if (!flow)
            open();
        endScan();
        main().move_to_phase(8);
        // The prompter's records are cleared so each round counts only its own question and beeps.
        prompter.confirmations.clear();
        prompter.beeps = 0;
        prompter.answers = {confirm};
        // The socket is drained so the count below sees only the requests sent after this reply.
        while (unitPort.hasPendingDatagrams())
            unitPort.receiveDatagram();
        proto::UpgradeOutcome done;
        done.authenticated = true;
        done.result = 1;
        done.event = proto::UpgradeEvent::RebootDone;
        flow->apply(done);
        EXPECT_EQ(main().PG2_Text->text(), QStringLiteral("NAS reboot OK"));
        EXPECT_EQ(prompter.beeps, 2);
        ASSERT_EQ(prompter.confirmations.size(), 1u);
        EXPECT_EQ(prompter.confirmations[0].message, QStringLiteral("This operation will erase all data on your HDD in NAS."));
        EXPECT_EQ(prompter.confirmations[0].action_caption, QStringLiteral("Confirm"));
        EXPECT_FALSE(prompter.confirmations[0].action_is_default);
        // The confirmation answer is delivered asynchronously and is only acted on once events are
        // processed.
        settle();  // the answer arrives
        if (confirm) {
            EXPECT_EQ(main().PG2_Text->text(), QStringLiteral("Formatting... :"));
            EXPECT_TRUE(flow->upg_timer.Enabled());
            EXPECT_EQ(flow->protocol().upg_phase(), 1);
            // Formatting gets a 600000 ms (ten minute) limit.
            EXPECT_EQ(flow->Timer1.Period(), 600000);
            EXPECT_EQ(flow->protocol().waitfor(), proto::msg_upgrade_resp);
        } else {
            EXPECT_EQ(main().current_phase(), 7);
            EXPECT_TRUE(main().find(u"Upgrade_radio_btn", 1)->isEnabled());
            EXPECT_EQ(unit().result_flag, 0);
            EXPECT_FALSE(flow->upg_timer.Enabled());
        }
        // Step 3 went out before the question; step 1 only after Confirm.
        int requests = 0;
        // The count accumulates across calls, so calling it again after the wait shows that no
        // extra request came later.
        const auto sent = [&] {
            while (unitPort.hasPendingDatagrams()) {
                unitPort.receiveDatagram();
                ++requests;
            }
            return requests;
        };
        // A declined erase sends one request (step 3); a confirmed one sends step 1 as well, so
        // two.
        ASSERT_TRUE(waitUntil([&] { return sent() >= (confirm ? 2 : 1); }));
        EXPECT_EQ(sent(), confirm ? 2 : 1);
    }
}

TEST_F(FlowApply, UpgradeEventsAndAnimation)
{
    open();
    endScan();
    main().move_to_phase(7);
    proto::UpgradeOutcome o;
    o.authenticated = true;
    o.result = 1;
    o.event = proto::UpgradeEvent::Rebooting;
    flow->apply(o);
    EXPECT_EQ(main().PG2_Text->text(), QStringLiteral("NAS rebooting... :"));
    // A reboot gets a 120000 ms (two minute) limit.
    EXPECT_EQ(flow->Timer1.Period(), 120000);
    auto* bar = ctl<QProgressBar>("PG2");
    // The progress animation wraps: a full bar reads 0 after 500 ms of virtual time.
    bar->setValue(100);
    clock.advance(500);
    settle();
    EXPECT_EQ(bar->value(), 0);

    o.event = proto::UpgradeEvent::InitStatusError;
    // The status is shown as 32-bit hex, so -1 reads FFFFFFFF.
    o.init_status = -1;
    flow->apply(o);
    o.event = proto::UpgradeEvent::FormatOk;
    flow->apply(o);
    EXPECT_EQ(main().current_phase(), 2);
    EXPECT_FALSE(flow->upg_timer.Enabled());
    o.event = proto::UpgradeEvent::InstallFailed;
    flow->apply(o);
    EXPECT_EQ(ui::FW_Window::instance().Install_chk->text(), QStringLiteral("Failed"));
    // With the same outcome marked refused, only the authentication message is added; the expected
    // list keeps every message in order.
    o.refused = true;
    flow->apply(o);
    EXPECT_EQ(prompter.messages,
              (QStringList{QStringLiteral("Init status response error, value=FFFFFFFF"),
                           QStringLiteral("Please make sure the IP address of NAS will be reachable from your MAC"),
                           QStringLiteral("Authentication failed")}));
}

TEST_F(FlowApply, BrowserButtonsBuildTheAddressOrSayWhy)
{
    open();
    flow->apply(unitRow(QStringLiteral("10.0.0.5"), 0x0A000005, QStringLiteral("00-11-22-33-44-55")));
    endScan();
    // With no row selected the action returns without a message or URL.
    flow->start_browser_1_Action();  // no row selected: nothing
    EXPECT_TRUE(prompter.messages.isEmpty());
    main().ListBox1->selectRow(0);
    flow->start_browser_1_Action();
    settle();
    ASSERT_EQ(prompter.urls.size(), 1u);
    EXPECT_EQ(prompter.urls[0].toString(), QStringLiteral("http://10.0.0.5"));
    // The page still opens, but a warning about reaching it comes along.
    EXPECT_TRUE(prompter.messages[0].startsWith(QStringLiteral("You may not be able to connect")));

    // With network settings to send and HTTPS on, the address comes from set_IP and the HTTPS
    // port.
    unit().str_IP.Set("10.0.0.5");
    unit().set_IP.Set("10.0.0.9");
    unit().do_network = 1;
    unit().use_https = 1;
    unit().https_port = 8443;
    flow->Browser_BTN_Action();
    EXPECT_EQ(prompter.urls.back().toString(), QStringLiteral("https://10.0.0.9:8443"));
    // "DHCP" is no IPv4 address: no URL is added (still 2), and a message says why.
    unit().set_IP.Set("DHCP");
    flow->Browser_BTN_Action();
    EXPECT_EQ(prompter.urls.size(), 2u);
    EXPECT_TRUE(prompter.messages.last().contains(QStringLiteral("\"DHCP\" is not an IPv4 address")));
    unit().do_network = 0;
    unit().use_https = 0;
    // 70000 is beyond the largest port, 65535, so the message names the port.
    unit().http_port = 70000;
    flow->Browser_BTN_Action();
    EXPECT_TRUE(prompter.messages.last().contains(QStringLiteral("port 70000")));
}

TEST_F(FlowApply, ExitCancelKeepsRunningOkClosesEverything)
{
    open();
    // The first exit is answered Cancel and the second OK.
    prompter.answers = {false, true};
    flow->EndBTN_Action();
    settle();
    EXPECT_NE(ui::Main::existing(), nullptr);
    EXPECT_TRUE(flow->pg_thread.isRunning());
    // A body that suspends keeps Exec_Thread running, so the exit has to stop it itself.
    flow->Exec_Thread.setBody([this]() -> platform::Task<> { co_await flow->Exec_Thread.Suspend(); });
    flow->Exec_Thread.Run();
    // The firmware window is shown so that the check that exit closes it as well can fail.
    ui::FW_Window::instance().show();
    flow->EndBTN_Action();
    settle();
    EXPECT_EQ(ui::Main::existing(), nullptr);
    EXPECT_EQ(ui::FW_Window::existing(), nullptr);
    EXPECT_FALSE(flow->pg_thread.isRunning());
    EXPECT_FALSE(flow->Exec_Thread.isRunning());
    EXPECT_FALSE(flow->Timer1.isCounting());
    EXPECT_EQ(flow->UDPR.state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

}  // namespace
}  // namespace wizard::test
