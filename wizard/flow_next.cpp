// Next: each page's checks, what it stores, the request it sends or the
// worker it starts, then the move to the following page.
#include "wizard/flow.h"
#include "wizard/rules.h"

#include "protocol/addresses.h"
#include "protocol/digits.h"
#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

namespace wizard {

namespace {

const char* const raid_levels = "J015";

// A text the device record would have to cut is refused instead.
bool fits(const QString& text, int bytes)
{
    return text.toUtf8().size() <= bytes;
}

QString too_long(const QString& what, int bytes)
{
    return QStringLiteral("%1 must not be longer than %2 bytes.").arg(what).arg(bytes);
}

}  // namespace

void Flow::NextBTN_Action()
{
    PRESS_NEXT();
}

void Flow::PRESS_NEXT()
{
    // One worker at a time: Next and Return do nothing while one runs.
    if (workerRunning())
        return;
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    // The login wait runs with this period, and the progress-bar thread
    // derives its step from it. A running wait keeps its own length.
    if (!Timer1.isCounting())
        Timer1.setPeriod(3000);
    if (next_page_work(*main))
        advance(*main);
}

void Flow::advance(ui::Main& main)
{
    const int phase = main.current_phase();
    if (phase == 6 || pp_.current_target().result_flag != 1)
        return;
    if (const std::optional<int> next = next_phase(phase, pp_.current_target().disk_bays))
        main.move_to_phase(*next);
}

bool Flow::next_page_work(ui::Main& main)
{
    proto::type_target& unit = pp_.current_target();

    switch (main.current_phase()) {
    case 0: {
        ui::ListView* units = main.ListBox1;
        const int row = units->selectedRow();
        if (row < 0)
            return false;
        const std::optional<std::array<std::uint8_t, 6>> mac = proto::str_to_mac(units->cell(row, ui::Main::col_mac));
        if (!mac)
            return false;
        unit.byte_mac.Set(*mac);
        unit.str_IP.Set(units->cell(row, ui::Main::col_ip));
        unit.list_row = row;
        unit.byte_key.Set(proto::PacketProcess::gen_key());
        unit_keys_.chosen(unit.byte_key.raw());
        login_built_ = false;
        unit.result_flag = 1;
        // A new unit's run starts as the wizard did: "Start Browser" usable
        // until this unit refuses a configuration step.
        main.Browser_BTN->setEnabled(true);
        return true;
    }
    case 1: {
        const QString password = main.Pass_Field->text();
        if (password.isEmpty()) {
            prompter_.message(QStringLiteral("Please input your password"));
            return false;
        }
        const QString password_limit = too_long(QStringLiteral("The password"), proto::max_password_bytes);
        if (!fits(password, proto::max_password_bytes)) {
            prompter_.message(password_limit);
            return false;
        }
        // A login tried again with another password goes with a key of its
        // own: the answer to an earlier try, which may still come, then
        // never passes for this one's (reply_count.h, rule 0). The replies
        // that follow an accepted login carry the key it went with.
        const QString user = main.ID_Field->text();
        const proto::Key earlier = unit.byte_key.raw();
        const bool retry = login_built_ && (password != pp_.current_PW() || user != pp_.current_ID());
        if (retry)
            unit.byte_key.Set(unit_keys_.retry_key(earlier));
        const std::optional<QByteArray> request = pp_.info_request(user, password);
        if (!request) {
            unit.byte_key.Set(earlier);
            prompter_.message(password_limit);
            return false;
        }
        login_built_ = true;
        // Return again while the reply is awaited sends another request of
        // the same series; the reply taken is the last one's. Within a
        // second of a login reply the request waits for the quiet second
        // (reply_count.h). Another password starts a series of its own.
        if (retry)
            unit_keys_.retried(unit.byte_key.raw());
        if (retry || pp_.waitfor() != proto::msg_info_resp)
            login_replies_.reset();
        pp_.setWaitfor(proto::msg_info_resp);
        request_login(*request);
        unit.result_flag = 0;
        main.control_buttons(0, 0, 1);
        return true;
    }
    case 2: {
        const bool fixed = main.DHCP_BTN[0]->isChecked();
        // The page's settings go to the unit only once the user has changed
        // one of them. Left as the unit's own values filled it, the page is
        // checked as a dotted address per field and nothing more: those are
        // the values the unit runs with now, and nothing of them is sent.
        // Once changed, every value that will be sent is checked in full:
        // the address alone (unicast), the netmask, the address within the
        // subnet that the netmask gives, the gateway within that subnet, the
        // DNS lines, then the host name, which DHCP sends as well. The first
        // refusal shows its message; nothing is stored before all pass.
        const bool sending = unit.do_network == 1;
        const QString host = main.Host_Field->text();
        // Typed addresses are kept as the unit will read them: dotted
        // decimal without leading zeros ("010" is ten to the unit, but eight
        // to the web check, the upload and the browser, which read octal).
        QString address, netmask, gateway, dns;
        if (fixed) {
            const QString typed_address = main.IP_Field->text();
            const QString typed_netmask = main.MASK_field->text();
            const QString typed_gateway = main.GW_Field->text();
            if (!(sending ? Check_unicast(typed_address) : Check_IP(typed_address))) {
                prompter_.message(QStringLiteral("Invalid IP address, please check"));
                return false;
            }
            if (!(sending ? Check_netmask(typed_netmask) : Check_IP(typed_netmask))) {
                prompter_.message(QStringLiteral("Invalid Netmask, please check"));
                return false;
            }
            if (sending && !Check_host_address(typed_address, typed_netmask)) {
                prompter_.message(QStringLiteral("Invalid IP address, please check"));
                return false;
            }
            if (!(sending ? Check_gateway(typed_gateway, typed_address, typed_netmask) : Check_IP(typed_gateway))) {
                prompter_.message(QStringLiteral("Invalid Gateway IP, please check"));
                return false;
            }
            // One server per line; the record keeps them separated by CR.
            QString lines = main.DNS_Field->text();
            lines.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
            lines.replace(QLatin1Char('\n'), QLatin1Char('\r'));
            QStringList servers;
            if (!lines.isEmpty()) {
                for (const QString& line : lines.split(QLatin1Char('\r'))) {
                    if (!Check_IP(line)) {
                        prompter_.message(QStringLiteral("Invalid DNS Server, please check"));
                        return false;
                    }
                    servers << dotted_text(line);
                }
            }
            address = dotted_text(typed_address);
            netmask = dotted_text(typed_netmask);
            gateway = dotted_text(typed_gateway);
            dns = servers.join(QLatin1Char('\r'));
            if (sending && !fits(dns, int(decltype(unit.set_dns)::width))) {
                prompter_.message(too_long(QStringLiteral("The DNS server list"), int(decltype(unit.set_dns)::width)));
                return false;
            }
        }
        if (sending && !Check_hostname(host)) {
            prompter_.message(QStringLiteral("Invalid Host Name, please check"));
            return false;
        }
        if (sending && !fits(host, int(decltype(unit.set_hostname)::width))) {
            prompter_.message(too_long(QStringLiteral("The host name"), int(decltype(unit.set_hostname)::width)));
            return false;
        }
        if (fixed) {
            unit.set_IP.Set(address);
            unit.set_mask.Set(netmask);
            unit.set_gw.Set(gateway);
            unit.set_dns.Set(dns);
        } else {
            unit.set_IP.Set("DHCP");
            unit.set_mask.Set("");
            unit.set_gw.Set("");
            unit.set_dns.Set("");
        }
        main.FTP_SVC_Check->setChecked(unit.ftp_service == 1);
        unit.set_hostname.Set(host);
        unit.result_flag = 1;
        main.control_buttons(1, 1, 1);
        return true;
    }
    case 3: {
        unit.ftp_service = main.FTP_SVC_Check->isChecked() ? 1 : 0;
        unit.result_flag = 1;
        main.control_buttons(1, 1, 1);
        main.clear_raid_btn();
        const QString type = unit.RAID_type.Text();
        const int level = type.isEmpty() ? -1 : int(QByteArray(raid_levels).indexOf(type.at(0).toLatin1()));
        if (level >= 0 && !type.startsWith(QLatin1Char('N'))) {
            ui::set_radio(main.raid_mode_btn[std::size_t(level)], true);
        } else {
            for (QRadioButton* mode : main.raid_mode_btn)
                mode->setEnabled(true);
        }
        QLabel* size = main.Size_text;
        QLabel* status = main.Status_text;
        size->setTextFormat(Qt::PlainText);
        status->setTextFormat(Qt::PlainText);
        if (unit.raid_size > 0) {
            size->setText(QStringLiteral("Capacity: ") + proto::grouped_digits(unit.raid_size) + QStringLiteral(" KB"));
            status->setText(QStringLiteral("Status: ") + unit.RAID_status.Text().trimmed());
        } else {
            size->clear();
            status->clear();
        }
        return true;
    }
    case 4: {
        QString change = QStringLiteral("-");
        if (unit.RAID_type.Text().startsWith(QLatin1Char('N'))) {
            for (std::size_t i = 0; i < main.raid_mode_btn.size(); ++i) {
                if (main.raid_mode_btn[i]->isChecked()) {
                    change = QString(QLatin1Char(raid_levels[i]));
                    break;
                }
            }
        }
        unit.raid_change_to.Set(change);
        return true;
    }
    case 5: {
        // One run per visit of this page: after it only the dialog's OK
        // leads on, whatever reaches Next.
        if (run_started_this_visit())
            return false;
        unit.result_flag = 0;
        QLineEdit* fresh = main.new_pass_field;
        QLineEdit* again = main.cfm_pass_field1;
        if (fresh->text() != again->text()) {
            prompter_.message(QStringLiteral("Password mismatch!"));
            // Both typed again from the first: the cursor waits there once
            // the box is answered.
            fresh->clear();
            again->clear();
            fresh->setFocus(Qt::OtherFocusReason);
            return false;
        }
        const QString password = fresh->text();
        if (!fits(password, int(decltype(unit.str_PW_change_to)::width))) {
            prompter_.message(too_long(QStringLiteral("The password"), int(decltype(unit.str_PW_change_to)::width)));
            return false;
        }
        unit.str_PW_change_to.Set(password);
        if (!password.isEmpty())
            unit.do_password = 1;
        run_visit_ = nav_input_.visit();
        if (main.Upgrade_radio_btn[0]->isChecked()) {
            CFG_Thread.Run();
            ui::FW_Window::instance().show();
        } else {
            Exec_Thread.Run();
            ui::Set_Window::instance().show();
        }
        main.control_buttons(0, 0, 0);
        return true;
    }
    case 6: {
        QProgressBar* bar = main.PgBar;
        bar->setValue(0);
        bar->setVisible(true);
        pg_thread.Resume();
        return true;
    }
    case 7: {
        unit.result_flag = 1;
        if (!main.Upgrade_radio_btn[0]->isChecked())
            return true;
        if (unit.needs_init == 0) {
            send_upgrade(0, 60000);
            unit.result_flag = 0;
            hold_choice(main);
            return true;
        }
        // The answer comes later; until then the page stays as it is.
        unit.result_flag = 0;
        confirm_erase(QStringLiteral("Do you want to proceed?"), [this](ui::Main& m) { hold_choice(m); });
        return false;
    }
    default:
        return true;
    }
}

}  // namespace wizard
