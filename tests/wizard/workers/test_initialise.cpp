// The "Initialize new system" worker against a scripted unit: the network
// and password steps, the host it checks, the rows after a failed web
// check, and the install wait with its counter and bounds.
#include "workers_test_support.h"

#include <QPushButton>

using namespace workers_test;

namespace {

class Initialise : public FlowFixture {
protected:
    void start()
    {
        ui::FW_Window::instance();
        ASSERT_TRUE(flow->CFG_Thread.Run());
        clock.settle();
    }
    ui::FW_Window* dialog() { return ui::FW_Window::existing(); }
};

TEST_F(Initialise, FailedWebCheckDashesUploadAndInstallAndEndsTheRun)
{
    auto& t = flow->protocol().current_target();
    t.do_network = 0;
    t.do_password = 1;
    t.http_port = 1;  // nothing listens on 127.0.0.1:1
    ui::set_radio(ui::Main::existing()->Upgrade_radio_btn[0], true);
    ui::Main::existing()->control<QWidget>(u"Upgrade_radio_btn", 1)->setEnabled(false);
    start();
    // With the network step off, the only request that goes out first is the password change.
    ASSERT_EQ(take_requests().size(), 1);  // SECURITY
    clock.advance(200);
    conf_reply(true);
    // Real pumping for up to 20 s, settling the virtual clock on each turn, until the worker
    // thread ends.
    ASSERT_TRUE(pump_until([&] { clock.settle(); return !flow->CFG_Thread.isRunning(); }, 20'000));
    auto* d = dialog();
    EXPECT_EQ(text(d, u"Net_check"), "Skipped");
    EXPECT_EQ(text(d, u"PW_check"), "OK");
    EXPECT_EQ(flow->protocol().current_PW(), "new-Secret7");
    // The web check fails at once because nothing listens on port 1, so the upload and install
    // rows stay dashes and Restart_chk stays hidden.
    EXPECT_EQ(t.set_IP.Text(), "127.0.0.1");  // DHCP: the discovered address
    EXPECT_EQ(d->control<QLabel>(u"CHK_IP_TEXT")->toolTip(), "127.0.0.1");
    EXPECT_EQ(text(d, u"Seg_chk"), "Failed");
    EXPECT_EQ(text(d, u"UP_chk"), "-");
    EXPECT_EQ(text(d, u"Install_chk"), "-");
    EXPECT_FALSE(shown(d, u"Restart_chk"));
    EXPECT_TRUE(d->control<QPushButton>(u"Progress_OK")->isEnabled());
    EXPECT_TRUE(d->control<QWidget>(u"Set_PGW")->isHidden());
    EXPECT_TRUE(ui::Main::existing()->control<QWidget>(u"Upgrade_radio_btn", 1)->isEnabled());
    EXPECT_TRUE(take_requests().isEmpty());  // no upgrade request
}

// The network reply wait is ten seconds. At 9,999 ms the row is still hidden, and at 10,000 ms it
// reads Failed and SECURITY goes out. A refusal then keeps current_PW from becoming the new one.
TEST_F(Initialise, MissingNetworkReplyFailsAfterTenSecondsAndPasswordStaysTheLoginOne)
{
    auto& t = flow->protocol().current_target();
    t.do_network = 1;
    t.do_password = 1;
    t.http_port = 1;
    start();
    ASSERT_EQ(take_requests().size(), 1);
    clock.advance(9'999);
    EXPECT_FALSE(shown(dialog(), u"Net_check"));
    clock.advance(1);
    EXPECT_EQ(text(dialog(), u"Net_check"), "Failed");
    ASSERT_EQ(take_requests().size(), 1);  // SECURITY
    conf_reply(false);                     // refused
    clock.settle();
    EXPECT_EQ(text(dialog(), u"PW_check"), "Failed");
    EXPECT_NE(flow->protocol().current_PW(), "new-Secret7");
    ASSERT_TRUE(pump_until([&] { clock.settle(); return !flow->CFG_Thread.isRunning(); }, 20'000));
}

// Runs only Do_upgrade in the worker thread. While the wait goes on, result is empty; it holds the
// outcome once the wait ends.
class Install : public Initialise {
protected:
    std::optional<bool> result;
    void start_install()
    {
        flow->CFG_Thread.setBody([this]() -> platform::Task<> { result = co_await flow->Do_upgrade(); });
        ui::FW_Window::instance();
        ASSERT_TRUE(flow->CFG_Thread.Run());
        clock.settle();
        ASSERT_EQ(take_requests().size(), 1);
        // INSTALL_DONE reads 1 while the unit installs; the tests set it to 0 to mark the unit
        // finished.
        EXPECT_EQ(ui::Main::existing()->INSTALL_DONE, 1);
        EXPECT_EQ(flow->protocol().waitfor(), proto::msg_upgrade_resp);
    }
};

// Finishing at 400 ms is seen at the 1,000 ms tick, so the row reads "1 second" in the OK colour.
TEST_F(Install, FinishedInTheFirstSecondShowsOneSecondThenTrue)
{
    start_install();
    clock.advance(400);
    ui::Main::existing()->INSTALL_DONE = 0;
    clock.advance(600);
    EXPECT_EQ(text(dialog(), u"Install_chk"), "1 second");
    EXPECT_EQ(colour(dialog(), u"Install_chk"), ui::check_ok_colour);
    clock.settle();
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(Install, StartedThenFinishedCountsOnPastTheReplyTimeOut)
{
    start_install();
    clock.advance(500);
    // Stopping Timer1 ends the reply timeout, so the install wait runs on past it.
    flow->Timer1.setEnabled(false);  // what a "started" reply does
    // At 100,000 ms the counter reads 100 seconds and there is still no outcome. Finishing at
    // 100,500 ms gives true by the next tick.
    clock.advance(99'500);
    EXPECT_EQ(text(dialog(), u"Install_chk"), "100 seconds");
    EXPECT_FALSE(result.has_value());
    ui::Main::existing()->INSTALL_DONE = 0;
    clock.advance(1'000);
    EXPECT_EQ(result, std::optional<bool>(true));
}

// The install wait's bound: no outcome at 599,000 ms, false at 600,000 ms, and the awaited message
// is cleared to wait_none.
TEST_F(Install, NeverFinishedEndsFalseAtTheBound)
{
    start_install();
    flow->Timer1.setEnabled(false);  // started, then silence
    clock.advance(599'000);
    EXPECT_FALSE(result.has_value());
    clock.advance(1'000);
    clock.settle();
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_EQ(flow->protocol().waitfor(), proto::wait_none);
}

TEST_F(Install, ResultFlagDroppedEndsFalse)
{
    start_install();
    clock.advance(2'500);
    // The flag is dropped at 2,500 ms and read at the 3,000 ms tick. The row stops at "3 seconds"
    // and the result is false.
    flow->protocol().current_target().result_flag = 0;  // refused or timed out
    clock.advance(1'000);
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_EQ(text(dialog(), u"Install_chk"), "3 seconds");
}

// Final_restart counts whole seconds on Restart_chk. It is still pending at 119 seconds and
// returns true at 120.
TEST_F(Initialise, FinalRestartCountsTo120Seconds)
{
    std::optional<bool> result;
    flow->CFG_Thread.setBody([&]() -> platform::Task<> { result = co_await flow->Final_restart(); });
    ui::FW_Window::instance();
    ASSERT_TRUE(flow->CFG_Thread.Run());
    clock.advance(1'000);
    EXPECT_EQ(text(dialog(), u"Restart_chk"), "1 second");
    clock.advance(118'000);
    EXPECT_EQ(text(dialog(), u"Restart_chk"), "119 seconds");
    EXPECT_FALSE(result.has_value());
    clock.advance(1'000);
    EXPECT_EQ(text(dialog(), u"Restart_chk"), "120 seconds");
    EXPECT_EQ(result, std::optional<bool>(true));
}

}  // namespace
