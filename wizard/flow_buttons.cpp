// The page input handlers and the Exit and Start Browser buttons.
#include "wizard/flow.h"
#include "wizard/rules.h"

#include "ui/list_view.h"
#include "ui/main_window.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace wizard {

void Flow::ListBox1_CellClick(int, int)
{
    if (ui::Main* main = ui::Main::existing()) {
        main->NextBTN->setEnabled(true);
        main->start_browser_1->setEnabled(true);
    }
}

void Flow::ListBox1_DoubleClick()
{
    PRESS_NEXT();
}

void Flow::ListBox1_SortColumn(int column, Qt::SortOrder order)
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    // The view has sorted by the clicked column and flipped its arrow
    // already; "IP" and "No" then sort by their hidden number keys in the
    // direction the arrow shows.
    if (column == ui::Main::col_ip)
        main->ListBox1->sortBy(ui::Main::col_ip_value, order);
    else if (column == ui::Main::col_no)
        main->ListBox1->sortBy(ui::Main::col_index_value, order);
}

void Flow::Network_Field_Edited()
{
    pp_.current_target().do_network = 1;
}

void Flow::Host_Field_TextChange()
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    QLineEdit* field = main->Host_Field;
    if (!host_name_characters(field->text())) {
        field->clear();
        field->setFocus(Qt::OtherFocusReason);
        prompter_.message(QStringLiteral("Only characters 0~9 a~z A~Z and - are allowed."));
        return;
    }
    pp_.current_target().do_network = 1;
}

void Flow::DHCP_BTN_Action(int index)
{
    if (ui::Main* main = ui::Main::existing())
        main->IP_S_GBox->setEnabled(index != 1);
    pp_.current_target().do_network = 1;
}

void Flow::FTP_SVC_Check_MouseUp()
{
    // The box has flipped itself already.
    pp_.current_target().do_services = 1;
}

void Flow::raid_mode_btn_Action()
{
    if (pp_.current_target().RAID_type.Text().startsWith(QLatin1Char('N')))
        pp_.current_target().do_raid = 1;
}

void Flow::EndBTN_Action()
{
    const Confirmation stop{QStringLiteral("This action will stop the Setup Wizard."),
                            QStringLiteral("Are you sure you want to stop it?"), QStringLiteral("OK"), false};
    prompter_.confirm(stop, [this](bool confirmed) {
        if (!confirmed)
            return;
        pg_thread.Kill();
        // The close handler stops the rest and closes every other window;
        // with no window left the application quits.
        if (ui::Main* main = ui::Main::existing())
            main->close();
    });
}

void Flow::open_unit_page(bool https, const QString& host, int port)
{
    if (const std::optional<QUrl> url = unit_url(https, host, port)) {
        // With no browser to start, the user types the address instead.
        if (!prompter_.openUrl(*url))
            prompter_.message(QStringLiteral("The web browser could not be started. Please open this address in "
                                             "your browser: %1")
                                  .arg(url->toString()));
        return;
    }
    if (!Check_IP(host))
        prompter_.message(QStringLiteral("Cannot open the web page: \"%1\" is not an IPv4 address.").arg(host));
    else
        prompter_.message(QStringLiteral("Cannot open the web page: port %1 is not between 1 and 65535.").arg(port));
}

void Flow::Browser_BTN_Action()
{
    const proto::type_target& unit = pp_.current_target();
    const QString host = unit.do_network == 1 ? unit.set_IP.Text() : unit.str_IP.Text();
    const bool https = unit.use_https == 1;
    open_unit_page(https, host, https ? unit.https_port : unit.http_port);
}

void Flow::start_browser_1_Action()
{
    ui::Main* main = ui::Main::existing();
    if (!main)
        return;
    QString host;
    if (main->current_phase() == 0) {
        const int row = main->ListBox1->selectedRow();
        if (row < 0)
            return;
        host = main->ListBox1->cell(row, ui::Main::col_ip);
    } else {
        host = pp_.current_target().set_IP.Text();
    }
    prompter_.message(QStringLiteral("You may not be able to connect to the NAS system if these units are not in the "
                                     "same network segment."),
                      [this, host] { open_unit_page(false, host, 80); });
}

}  // namespace wizard
