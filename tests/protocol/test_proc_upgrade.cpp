// Upgrade reply: result check, then by the step it answers: progress line,
// animation, waits, follow-up requests, erase confirmation, page changes and
// the install state.
#include "test_proc_support.h"

using namespace proto;
using namespace proc_test;
using testing_support::FakeWindow;

namespace {

const QByteArray ok = attr_byte(attr_result, 1);

class Upgrade : public ProcTest {
protected:
    Upgrade()
    {
        pp.current_ID = "admin";
        pp.current_PW = "secret";
        pp.waitfor = msg_upgrade_resp;
        pp.current_target.result_flag = 1;
        // The sender's time-out and the window's own animation state.
        w.timers[TimerId::Timer1] = {true, TimerMode::SingleShot, 60'000, 1};
        w.phase = 7;
    }
    void reply(std::int32_t step, const QByteArray& payload)
    {
        pp.upg_phase = step;
        pp.m_process_upgrade_resp(scrambled_block(payload));
    }
    // The upgrade step a sent request asks for: code 05 01, then the phase
    // record in the unscrambled payload.
    static int step_of(const QByteArray& datagram)
    {
        if (datagram.size() < header_size + check_size || datagram.left(2) != hex("05 01"))
            return -1;
        const int p = std::uint8_t(datagram[16]);
        const QByteArray plain = unscramble_as_unit(datagram.mid(header_size, p), key);
        const qsizetype at = plain.indexOf(hex("0B 00 01 00 00 00"));
        return at < 0 || at + 6 >= plain.size() ? -1 : std::uint8_t(plain[at + 6]);
    }
    std::vector<int> sent_steps() const
    {
        std::vector<int> steps;
        for (const auto& d : w.sent)
            steps.push_back(step_of(d));
        return steps;
    }
    const FakeWindow::TimerState& timer1() { return w.timers[TimerId::Timer1]; }
    const FakeWindow::TimerState& anim() { return w.timers[TimerId::upg_timer]; }
};

TEST_F(Upgrade, ResultAndLogRow)
{
    const struct {
        const char* what;
        QByteArray payload;
        const char* row;
        bool failed;
    } cases[] = {
        {"neither result nor auth", QByteArray(), "[Auth Fail][0]", true},
        {"result 1 without auth", ok, "[Auth Fail][1]", false},
        {"auth 1 with result 5", attr_byte(attr_auth, 1) + attr_byte(attr_result, 5), "[Auth OK][5]", true},
        {"result 200 is unsigned", attr_byte(attr_result, 200), "[Auth Fail][200]", true},
        {"auth and result 1", attr_byte(attr_auth, 1) + ok, "[Auth OK][1]", false},
    };
    for (const auto& c : cases) {
        FakeWindow fresh;
        fresh.timers = w.timers;
        pp.setWindow(&fresh);
        pp.current_target.result_flag = 1;
        pp.upg_phase = 3;
        pp.m_process_upgrade_resp(scrambled_block(c.payload));
        EXPECT_EQ(fresh.log_rows, QStringList{c.row}) << c.what;
        EXPECT_EQ(pp.current_target.result_flag, c.failed ? 0 : 1) << c.what;
        EXPECT_EQ(fresh.messages, c.failed ? QStringList{"Authentication failed"} : QStringList{}) << c.what;
        // A failure leaves the sender's time-out running; success stops it.
        EXPECT_EQ(fresh.timers[TimerId::Timer1].enabled, c.failed) << c.what;
        EXPECT_EQ(pp.waitfor, msg_upgrade_resp) << c.what;
        EXPECT_TRUE(fresh.sent.empty()) << c.what;
    }
}

TEST_F(Upgrade, RebootingStartsTheLongWait)
{
    for (const QByteArray& status : {QByteArray(), attr_byte(attr_init_status, 0),
                                     attr_byte(attr_init_status, 1) + attr_byte(attr_init_status, 0)}) {
        w = FakeWindow();
        pp.waitfor = 0x0202;  // whatever it was: the wait is set here
        reply(0, ok + status);
        EXPECT_EQ(w.pg2_text, "NAS rebooting... :");
        EXPECT_TRUE(w.pg2_text_visible && w.pg2_visible);
        EXPECT_EQ(w.pg2_value, 0);
        EXPECT_TRUE(anim().enabled);
        EXPECT_EQ(anim().mode, TimerMode::Repeating);
        EXPECT_EQ(anim().period, 500);
        EXPECT_EQ(anim().resets, 1);
        EXPECT_EQ(pp.waitfor, msg_upgrade_resp);
        EXPECT_TRUE(timer1().enabled);
        EXPECT_EQ(timer1().mode, TimerMode::SingleShot);
        EXPECT_EQ(timer1().period, 120'000);
        EXPECT_EQ(timer1().resets, 1);
        EXPECT_EQ(pp.current_target.result_flag, 0);
        EXPECT_TRUE(w.sent.empty());
        EXPECT_TRUE(w.dialogs.empty());
    }
}

TEST_F(Upgrade, RebootOverThenCancel)
{
    w.timers[TimerId::upg_timer] = {true, TimerMode::Repeating, 500, 3};
    w.dialog_answers = {DialogButton::Cancel};
    reply(0, ok + attr(attr_init_status, hex("01 00 00 00")));

    EXPECT_EQ(w.pg2_text, "NAS reboot OK");
    EXPECT_EQ(w.pg2_value, 100);
    EXPECT_FALSE(anim().enabled);
    EXPECT_EQ(sent_steps(), std::vector<int>{3});
    EXPECT_EQ(pp.upg_phase, 3);
    EXPECT_EQ(w.beeps, 2);
    ASSERT_EQ(w.dialogs.size(), 1u);
    const ConfirmDialog& d = w.dialogs[0];
    EXPECT_EQ(d.icon, 1);
    EXPECT_EQ(d.message, "This operation will erase all data on your HDD in NAS.");
    EXPECT_EQ(d.explanation, "Are you sure to proceed?");
    EXPECT_EQ(d.action_caption, "Confirm");
    EXPECT_TRUE(d.action_visible);
    EXPECT_FALSE(d.action_default);
    EXPECT_TRUE(d.cancel_visible);
    EXPECT_TRUE(d.cancel_default);
    EXPECT_FALSE(d.alternate_visible);
    // Step 3 goes out before the question; then back to page 7.
    EXPECT_EQ(w.calls.filter(QRegularExpression("^(sendDatagram|confirm|move|control)")).join(','),
              "sendDatagram,confirm: This operation will erase all data on your HDD in NAS.,"
              "control_buttons(0,1,1),move_to_phase(7)");
    EXPECT_TRUE((w.radio_enabled[{RadioGroup::Upgrade_radio_btn, 1}]));
    EXPECT_EQ(w.buttons[1], 1);
    EXPECT_EQ(w.buttons[2], 1);
    EXPECT_EQ(pp.current_target.result_flag, 0);
    EXPECT_EQ(pp.waitfor, msg_upgrade_resp);
    EXPECT_FALSE(timer1().enabled);  // step 3 is not guarded
}

TEST_F(Upgrade, RebootOverThenConfirm)
{
    w.dialog_answers = {DialogButton::Action};
    pp.waitfor = 0x0202;
    reply(0, ok + attr_byte(attr_init_status, 1));

    EXPECT_EQ(sent_steps(), (std::vector<int>{3, 1}));
    EXPECT_EQ(pp.upg_phase, 1);
    EXPECT_EQ(w.pg2_text, "Formatting... :");
    EXPECT_EQ(w.pg2_value, 0);
    EXPECT_TRUE(anim().enabled);
    EXPECT_EQ(anim().period, 500);
    EXPECT_EQ(pp.waitfor, msg_upgrade_resp);
    EXPECT_TRUE(timer1().enabled);
    EXPECT_EQ(timer1().mode, TimerMode::SingleShot);
    EXPECT_EQ(timer1().period, 600'000);
    EXPECT_EQ(pp.current_target.result_flag, 0);
    EXPECT_EQ(nav_calls(w), "");
    EXPECT_TRUE(w.messages.isEmpty());
    // The reply to the format request is read as an answer to step 1.
    reply(pp.upg_phase, ok);
    EXPECT_EQ(w.pg2_text, "HDD format OK");
}

TEST_F(Upgrade, OtherInitialiseStatusesOnlyReport)
{
    const struct {
        std::uint8_t status;
        const char* message;
    } cases[] = {
        {2, "Init status=2, should not happend"},
        {0xFF, "Init status response error, value=FFFFFFFF"},
        {0x80, "Init status response error, value=FFFFFF80"},
        {5, "Init status response error, value=5"},
        {0x7F, "Init status response error, value=7F"},
    };
    for (const auto& c : cases) {
        w = FakeWindow();
        w.timers[TimerId::Timer1] = {true, TimerMode::SingleShot, 60'000, 1};
        pp.current_target.result_flag = 1;
        reply(0, ok + attr_byte(attr_init_status, c.status));
        EXPECT_EQ(w.messages, QStringList{c.message});
        EXPECT_EQ(pp.current_target.result_flag, 1);
        EXPECT_FALSE(timer1().enabled);
        EXPECT_EQ(pp.waitfor, msg_upgrade_resp);
        EXPECT_TRUE(w.sent.empty());
        EXPECT_EQ(w.pg2_text, "Progress:");
        EXPECT_EQ(nav_calls(w), "");
    }
}

TEST_F(Upgrade, FormatReply)
{
    const struct {
        const char* what;
        QByteArray status;
        const char* text;
        int bar;
        QStringList messages;
        int page;
    } cases[] = {
        {"formatted", attr_byte(attr_format_status, 0), "HDD format OK", 100,
         {"Please make sure the IP address of NAS will be reachable from your MAC"}, 2},
        {"no status: formatted", QByteArray(), "HDD format OK", 100,
         {"Please make sure the IP address of NAS will be reachable from your MAC"}, 2},
        {"status FF: failed", attr_byte(attr_format_status, 0xFF), "HDD format failed", 0, {}, 7},
        {"status 1: failed", attr_byte(attr_format_status, 1), "HDD format failed", 0, {}, 7},
    };
    for (const auto& c : cases) {
        w = FakeWindow();
        w.timers[TimerId::upg_timer] = {true, TimerMode::Repeating, 500, 1};
        reply(1, ok + c.status);
        EXPECT_EQ(w.pg2_text, c.text) << c.what;
        EXPECT_EQ(w.pg2_value, c.bar) << c.what;
        EXPECT_FALSE(anim().enabled) << c.what;
        EXPECT_EQ(w.messages, c.messages) << c.what;
        EXPECT_EQ(w.phase, c.page) << c.what;
        // Buttons first, then the message, then the page.
        const QString expected = QString("control_buttons(0,1,1),") + (c.messages.isEmpty() ? "" : "messageBox: " + c.messages[0] + ",")
            + QString("move_to_phase(%1)").arg(c.page);
        EXPECT_EQ(w.calls.filter(QRegularExpression("^(move|control|messageBox)")).join(','), expected) << c.what;
        EXPECT_EQ(pp.current_target.result_flag, 0) << c.what;
        EXPECT_FALSE(timer1().enabled) << c.what;
        EXPECT_TRUE(w.sent.empty()) << c.what;
    }
}

TEST_F(Upgrade, InstallReply)
{
    const struct {
        const char* what;
        QByteArray status;
        int install_done;
        const char* chk_text;
        std::uint32_t colour;
        bool chk_visible;
        int result_flag;
    } cases[] = {
        {"installed", attr_byte(attr_install_status, 1), 0, "OK", 0, false, 1},
        {"started", attr_byte(attr_install_status, 0), 1, "Starting...", 0x004F00, true, 1},
        {"no status: started", QByteArray(), 1, "Starting...", 0x004F00, true, 1},
        {"failed", attr_byte(attr_install_status, 0xFE), 1, "Failed", 0xFF0000, true, 0},
        {"two statuses: the second", attr_byte(attr_install_status, 0) + attr_byte(attr_install_status, 1), 0, "OK", 0,
         false, 1},
    };
    for (const auto& c : cases) {
        w = FakeWindow();
        w.install_done = 1;
        w.timers[TimerId::Timer1] = {true, TimerMode::SingleShot, 60'000, 1};
        pp.current_target.result_flag = 1;
        reply(2, ok + c.status);
        EXPECT_EQ(w.install_done, c.install_done) << c.what;
        EXPECT_EQ(w.install_chk_text, c.chk_text) << c.what;
        EXPECT_EQ(w.install_chk_colour, c.colour) << c.what;
        EXPECT_EQ(w.install_chk_visible, c.chk_visible) << c.what;
        EXPECT_EQ(pp.current_target.result_flag, c.result_flag) << c.what;
        EXPECT_FALSE(timer1().enabled) << c.what;
        EXPECT_EQ(pp.waitfor, msg_upgrade_resp) << c.what;
        EXPECT_TRUE(w.messages.isEmpty()) << c.what;
        EXPECT_EQ(w.log_rows, QStringList{"[Auth Fail][1]"}) << c.what;
    }
    // Installed twice: stays done, the row keeps what it showed.
    w = FakeWindow();
    w.install_done = 1;
    w.install_chk_text = "Starting...";
    reply(2, ok + attr_byte(attr_install_status, 1));
    reply(2, ok + attr_byte(attr_install_status, 1));
    EXPECT_EQ(w.install_done, 0);
    EXPECT_EQ(w.install_chk_text, "Starting...");
    EXPECT_EQ(pp.current_target.result_flag, 1);
}

TEST_F(Upgrade, StepThreeAndUnknownStepsOnlyLogAndStopTheTimeOut)
{
    for (std::int32_t step : {3, 4, -1, 0x7FFFFFFF}) {
        w = FakeWindow();
        w.timers[TimerId::Timer1] = {true, TimerMode::SingleShot, 60'000, 1};
        pp.current_target.result_flag = 0;
        reply(step, ok + attr_byte(attr_init_status, 1) + attr_byte(attr_format_status, 0) + attr_byte(attr_install_status, 1));
        EXPECT_EQ(w.log_rows, QStringList{"[Auth Fail][1]"}) << step;
        EXPECT_EQ(pp.current_target.result_flag, 1) << step;
        EXPECT_FALSE(timer1().enabled) << step;
        EXPECT_TRUE(w.messages.isEmpty()) << step;
        EXPECT_TRUE(w.sent.empty()) << step;
        EXPECT_TRUE(w.dialogs.empty()) << step;
        EXPECT_EQ(w.install_done, 0) << step;
        EXPECT_EQ(w.calls.filter(QRegularExpression("^(move|control|INSTALL)")).size(), 0) << step;
    }
}

TEST_F(Upgrade, AStepThatCannotBeBuiltIsNotSent)
{
    // Credentials too long for one request: nothing goes out, the armed
    // wait ends in the time-out.
    pp.current_PW = QString(300, 'p');
    w.dialog_answers = {DialogButton::Action};
    reply(0, ok + attr_byte(attr_init_status, 1));
    EXPECT_TRUE(w.sent.empty());
    EXPECT_EQ(pp.waitfor, msg_upgrade_resp);
    EXPECT_TRUE(timer1().enabled);
    EXPECT_EQ(timer1().period, 600'000);
    EXPECT_EQ(pp.current_target.result_flag, 0);
}

}  // namespace
