// What an accepted reply does to the windows. The protocol module has
// already updated its state and the device record (protocol/packet_process.h
// lists what each reply yields); this shows the result, ends or re-arms the
// wait for it, and hands a configuration step's verdict to its worker.
// Before that, the gate that ties a reply to its request (reply_count.h),
// and the login request that waits for its quiet second.
#include "wizard/flow.h"
#include "wizard/unit_list.h"

#include "platform/clock.h"
#include "protocol/wire.h"
#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcFlow)

namespace wizard {

void Flow::show_progress(ui::Main& main, const QString& text, int value)
{
    QLabel* caption = main.PG2_Text;
    caption->setText(text);
    caption->setVisible(true);
    QProgressBar* bar = main.PG2;
    bar->setValue(value);
    bar->setVisible(true);
}

void Flow::start_animation()
{
    upg_timer.setEnabled(true);
    upg_timer.setMode(platform::Timer::ModeMultiple);
    upg_timer.setPeriod(500);
    upg_timer.Reset();
}

void Flow::send_upgrade(int step, int timeout_ms)
{
    const std::optional<QByteArray> request = pp_.upgrade_request(step);
    pp_.setWaitfor(proto::msg_upgrade_resp);
    arm_timer1(timeout_ms);
    // A request that cannot be built is not sent; its wait ends in the time-out.
    if (request)
        send(*request);
}

void Flow::start_format(ui::Main& main)
{
    show_progress(main, QStringLiteral("Formatting... :"), 0);
    start_animation();
    send_upgrade(1, 600000);
    pp_.current_target().result_flag = 0;
}

void Flow::hold_choice(ui::Main& main)
{
    main.control_buttons(0, 0, 1);
    main.Upgrade_radio_btn[1]->setEnabled(false);
}

void Flow::confirm_erase(const QString& question, std::function<void(ui::Main&)> formatting)
{
    prompter_.beep();
    prompter_.beep();
    const Confirmation erase{QStringLiteral("This operation will erase all data on your HDD in NAS."), question,
                             QStringLiteral("Confirm"), false};
    prompter_.confirm(erase, [this, formatting = std::move(formatting)](bool confirmed) {
        ui::Main* main = ui::Main::existing();
        if (!main)
            return;
        if (!confirmed) {
            // Cancel: back to the choice on page 7, nothing erased.
            main->Upgrade_radio_btn[1]->setEnabled(true);
            main->control_buttons(0, 1, 1);
            main->move_to_phase(7);
            pp_.current_target().result_flag = 0;
            return;
        }
        start_format(*main);
        if (formatting)
            formatting(*main);
    });
}

bool Flow::awaited_in_series(QByteArrayView datagram)
{
    const struct {
        std::uint16_t code;
        RecentReplies* seen;
        ReplyCount* count;  // none: upgrade replies are read by the step last asked
    } series[] = {
        {proto::msg_info_resp, &login_seen_, &login_replies_},
        {proto::msg_conf_resp, &conf_seen_, &conf_replies_},
        {proto::msg_upgrade_resp, &upgrade_seen_, nullptr},
    };
    for (const auto& kind : series) {
        // A reply is known by what the wizard reads of it: its payload and
        // check bytes. The header's other bytes may differ between the copies
        // that two ports of one unit send.
        const std::optional<QByteArrayView> content = pp_.reply_content(datagram, kind.code);
        if (!content)
            continue;
        switch (unit_keys_.owner(pp_, *content)) {
        case UnitKeys::Owner::UnitOnHand:
            break;
        case UnitKeys::Owner::EarlierTry:
            qCDebug(lcFlow).nospace() << "reply 0x" << Qt::hex << kind.code
                                      << " dropped: it answers a login tried before with another password";
            return false;
        case UnitKeys::Owner::UnitLeft:
            qCDebug(lcFlow).nospace() << "reply 0x" << Qt::hex << kind.code
                                      << " dropped: it is the reply of a unit chosen before (it reads with its key)";
            return false;
        case UnitKeys::Owner::NoUnit:
            qCDebug(lcFlow).nospace() << "reply 0x" << Qt::hex << kind.code
                                      << " dropped: it does not read with the key of the unit on hand";
            return false;
        }
        if (kind.seen->copy(*content, platform::clock().nowMs())) {
            qCDebug(lcFlow).nospace() << "reply 0x" << Qt::hex << kind.code
                                      << " dropped: a copy of one seen within the last second";
            return false;
        }
        if (!kind.count)
            return true;
        if (!kind.count->taken()) {
            qCDebug(lcFlow).nospace() << "reply 0x" << Qt::hex << kind.code
                                      << " dropped: it does not answer the last request written";
            // A refusal the count gives to an earlier step may be the
            // waiting step's own, answered out of order (rule 4).
            if (kind.code == proto::msg_conf_resp && conf_wait_ && !conf_wait_->isDone()) {
                const std::optional<proto::ConfOutcome> said = pp_.read_conf_resp(*content);
                if (said && !said->accepted && !conf_doubt_) {
                    conf_doubt_ = true;
                    qCDebug(lcFlow) << "a refusal came during a configuration step's wait: the step cannot read OK";
                }
            }
            return false;
        }
        // A login request that waits for its quiet second is the last one:
        // the reply answers the one before it.
        if (kind.code == proto::msg_info_resp && login_waiting_) {
            qCDebug(lcFlow) << "login reply dropped: a newer login request is about to be written";
            return false;
        }
        // A configuration step's wait ends at its time limit at once, not
        // when its thread next runs.
        if (kind.code == proto::msg_conf_resp && (!conf_wait_ || conf_wait_->isDone())) {
            qCDebug(lcFlow) << "configuration reply dropped: its step has ended";
            return false;
        }
        return true;
    }
    return true;
}

void Flow::request_login(const QByteArray& request)
{
    const qint64 quiet = login_seen_.quiet_ms(platform::clock().nowMs());
    // The unit has the full 3 s after the write, however long it waits.
    arm_timer1(login_reply_ms + int(quiet));
    if (quiet == 0 && !login_waiting_) {
        write_login(request);
        return;
    }
    // Return again before the write: the newest request goes, once.
    const bool planned = login_waiting_.has_value();
    login_waiting_ = request;
    if (planned)
        return;
    login_quiet_since_ = platform::clock().nowMs();
    wait_for_login_quiet(quiet);
}

void Flow::wait_for_login_quiet(qint64 quiet)
{
    platform::clock().schedule(quiet, [flow = QPointer<Flow>(this)] {
        if (!flow)
            return;
        // The wait was given up meanwhile (the window closed): nothing goes out.
        if (!flow->login_waiting_ || flow->pp_.waitfor() != proto::msg_info_resp || !flow->Timer1.isCounting()) {
            flow->login_waiting_.reset();
            return;
        }
        // A login reply that came during the wait starts a second of its own.
        const qint64 now = platform::clock().nowMs();
        if (const qint64 more = flow->login_seen_.quiet_ms(now); more > 0) {
            // Replies that keep coming for longer than a login wait: the
            // request is not written, and the time-out armed for it says so.
            if (now + more - flow->login_quiet_since_ > login_reply_ms) {
                flow->login_waiting_.reset();
                return;
            }
            flow->arm_timer1(login_reply_ms + int(more));
            flow->wait_for_login_quiet(more);
            return;
        }
        const QByteArray waiting = *std::exchange(flow->login_waiting_, std::nullopt);
        flow->write_login(waiting);
    });
}

void Flow::write_login(const QByteArray& request)
{
    // The same request again while its answer is awaited (Return pressed
    // twice): the unit answers both alike, so either reply answers it, and
    // it is not counted as another.
    const bool repeat = login_replies_.awaiting() && request == login_written_;
    if (!send(request))
        return;
    login_written_ = request;
    if (!repeat)
        login_replies_.written();
}

void Flow::apply(const proto::Reply& reply)
{
    ui::Main* window = ui::Main::existing();
    if (!window)
        return;
    ui::Main& main = *window;
    proto::type_target& unit = pp_.current_target();

    if (const auto* found = std::get_if<proto::DiscoveredUnit>(&reply)) {
        // A unit found: its row in the unit list (wizard/unit_list.h) unless
        // its MAC is listed already, after the rows gathered before it.
        listing_.flush();
        UnitRows(*main.ListBox1).add(*found);  // the row is appended when this ends
        return;
    }

    if (const auto* login = std::get_if<proto::LoginOutcome>(&reply)) {
        // Either outcome: the disk list shows the reported disks, the path
        // choice follows this unit's state as this reply gives it (without
        // a word on it: "Configure system"), the time-out stops and nothing
        // more is awaited. Refused: "Authentication failed", the password
        // emptied, all three buttons enabled, the login page stays. Accepted:
        // Old_PW keeps the password for the upload, the network page is
        // filled from the unit's row, then page 7 for a one-bay unit, else
        // page 2, with Back disabled and Next and Exit enabled.
        ui::ListView* disks = main.HDD_List;
        disks->deleteAllRows();
        for (const proto::DiskRow& disk : login->disks)
            disks->appendRow(QStringList{disk.number, disk.capacity, disk.model, disk.version, disk.status});
        ui::set_radio(main.Upgrade_radio_btn[std::size_t(login->choice)], true);
        stop_timer1();
        // The login has its outcome: no later reply fills the page again.
        pp_.setWaitfor(proto::wait_none);
        if (!login->authenticated) {
            prompter_.message(QStringLiteral("Authentication failed"));
            // The password is typed again where it was emptied, however
            // Next was pressed.
            main.Pass_Field->clear();
            main.Pass_Field->setFocus(Qt::OtherFocusReason);
            main.control_buttons(1, 1, 1);
            return;
        }
        main.Old_PW = pp_.current_PW();
        // Set by code: the fields raise no user-edit signal, so the change
        // flags that the reply cleared stay clear.
        ui::ListView* units = main.ListBox1;
        const int row = unit.list_row;
        main.Host_Field->setText(units->cell(row, ui::Main::col_host));
        const bool dhcp = units->cell(row, ui::Main::col_mode) == QLatin1String("DHCP");
        ui::set_radio(main.DHCP_BTN[dhcp ? 1 : 0], true);
        main.IP_S_GBox->setEnabled(!dhcp);
        main.IP_Field->setText(units->cell(row, ui::Main::col_ip));
        main.MASK_field->setText(units->cell(row, ui::Main::col_netmask));
        main.GW_Field->setText(units->cell(row, ui::Main::col_gateway));
        QString dns = units->cell(row, ui::Main::col_dns);
        dns.replace(QLatin1Char(','), QLatin1Char('\r'));
        main.DNS_Field->setText(dns);
        main.plain_captions();
        main.move_to_phase(unit.disk_bays == 1 ? 7 : 2);
        main.control_buttons(0, 1, 1);
        return;
    }

    if (const auto* conf = std::get_if<proto::ConfOutcome>(&reply)) {
        // A configuration step's verdict: its row in the dialog log, "Start
        // Browser" enabled only when accepted, and the verdict to the worker
        // that waits for the step (confReplied). When a refusal that may
        // have been this step's came during its wait, an acceptance says
        // nothing sure of it: it reads as failed (reply_count.h, rule 4).
        ui::Set_Window::instance().append_log(conf->log_row);
        bool accepted = conf->accepted;
        if (accepted && conf_doubt_) {
            qCDebug(lcFlow) << "configuration step read as failed: its acceptance may be an earlier step's";
            unit.result_flag = 0;
            accepted = false;
        }
        main.Browser_BTN->setEnabled(accepted);
        emit confReplied(accepted);
        return;
    }

    // An upgrade step's report: its row in the dialog log. Refused:
    // "Authentication failed". Otherwise the time-out stops, and by event:
    // the reboot animated under "NAS rebooting... :" with 120 s for the
    // restart's report; after "NAS reboot OK" step 3 goes out and the erase
    // is asked (confirm_erase); a message for an init status other than 0
    // or 1; the format's result shown, then page 2 (with a reachability
    // message) or back to page 7; INSTALL_DONE cleared for the install
    // worker, or the install row set to "Starting..." or "Failed".
    const auto& upgrade = std::get<proto::UpgradeOutcome>(reply);
    ui::Set_Window::instance().append_log(upgrade.log_row);
    if (upgrade.refused) {
        // A refused install has its outcome (the worker ends it); the other
        // steps wait on for their time-out.
        if (pp_.upg_phase() == 2)
            pp_.setWaitfor(proto::wait_none);
        prompter_.message(QStringLiteral("Authentication failed"));
        return;
    }
    stop_timer1();
    // A reply that ends its step's wait: later replies to that step change
    // nothing (a repeated format result, a late install status).
    switch (upgrade.event) {
    case proto::UpgradeEvent::RebootDone:
    case proto::UpgradeEvent::FormatOk:
    case proto::UpgradeEvent::FormatFailed:
    case proto::UpgradeEvent::InstallDone:
    case proto::UpgradeEvent::InstallFailed:
        pp_.setWaitfor(proto::wait_none);
        break;
    default:
        break;
    }
    switch (upgrade.event) {
    case proto::UpgradeEvent::None:
        break;
    case proto::UpgradeEvent::Rebooting:
        show_progress(main, QStringLiteral("NAS rebooting... :"), 0);
        start_animation();
        arm_timer1(120000);
        break;
    case proto::UpgradeEvent::RebootDone: {
        show_progress(main, QStringLiteral("NAS reboot OK"), 100);
        upg_timer.setEnabled(false);
        if (const std::optional<QByteArray> request = pp_.upgrade_request(3))
            send(*request);
        confirm_erase(QStringLiteral("Are you sure to proceed?"), {});
        break;
    }
    case proto::UpgradeEvent::InitStatus2:
        prompter_.message(QStringLiteral("Init status=2, should not happend"));
        break;
    case proto::UpgradeEvent::InitStatusError:
        prompter_.message(QStringLiteral("Init status response error, value=") +
                          QString::number(std::uint32_t(upgrade.init_status), 16).toUpper());
        break;
    case proto::UpgradeEvent::FormatOk:
        show_progress(main, QStringLiteral("HDD format OK"), 100);
        upg_timer.setEnabled(false);
        main.control_buttons(0, 1, 1);
        prompter_.message(QStringLiteral("Please make sure the IP address of NAS will be reachable from your MAC"));
        main.move_to_phase(2);
        break;
    case proto::UpgradeEvent::FormatFailed:
        show_progress(main, QStringLiteral("HDD format failed"), 0);
        upg_timer.setEnabled(false);
        main.control_buttons(0, 1, 1);
        main.move_to_phase(7);
        break;
    case proto::UpgradeEvent::InstallDone:
        main.INSTALL_DONE = 0;
        break;
    case proto::UpgradeEvent::InstallStarting:
        ui::set_state_text(ui::FW_Window::instance().Install_chk, QStringLiteral("Starting..."), ui::check_ok_colour);
        break;
    case proto::UpgradeEvent::InstallFailed:
        ui::set_check(ui::FW_Window::instance().Install_chk, ui::Check::Failed);
        break;
    }
}

}  // namespace wizard
