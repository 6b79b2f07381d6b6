// Binding the flow to the windows, and the wizard window's open and close
// handlers: page placement, list set-up, socket binding and the first
// discovery broadcast; on close, everything stopped and every window closed.
#include "wizard/flow.h"
#include "wizard/reply_socket.h"

#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace wizard {

void Flow::install()
{
    ui::Main::open_handler() = [this](ui::Main& main) { Event_Open(main); };
    ui::Main::close_handler() = [this](ui::Main& main) { Event_Close(main); };
    const auto ok_pressed = [this] {
        pp_.current_target().result_flag = 1;
        ui::Main::instance().move_to_phase(6);
    };
    // OK leads to the Complete page: its press is one of the navigation's,
    // so a quick second press acts on nothing there (not on Exit).
    ui::Set_Window::open_handler() = [this, ok_pressed](ui::Set_Window& dialog) {
        QGuiApplication::setQuitOnLastWindowClosed(true);
        connect(&dialog, &ui::ProgressDialog::okPressed, this, ok_pressed);
        nav_input_.watchButton(dialog.Progress_OK);
    };
    ui::FW_Window::open_handler() = [this, ok_pressed](ui::FW_Window& dialog) {
        connect(&dialog, &ui::ProgressDialog::okPressed, this, ok_pressed);
        nav_input_.watchButton(dialog.Progress_OK);
    };
}

void Flow::wire(ui::Main& main)
{
    const auto on_click = [this](QPushButton* button, void (Flow::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    on_click(main.ReloadBTN, &Flow::ReloadBTN_Action);
    on_click(main.NextBTN, &Flow::NextBTN_Action);
    on_click(main.EndBTN, &Flow::EndBTN_Action);
    on_click(main.start_browser_1, &Flow::start_browser_1_Action);
    on_click(main.Setup_other_BTN, &Flow::Setup_other_BTN_Action);
    on_click(main.Browser_BTN, &Flow::Browser_BTN_Action);

    // One press, one page: the navigation takes its presses through here.
    connect(&main, &ui::Main::phaseMoved, &nav_input_, &NavigationInput::pageShown);
    // The login password belongs to the unit it was typed for: whenever the
    // unit list shows (Back, "Setup Other Device"), the field is empty, so
    // Return on the next unit's login page cannot send it there.
    connect(&main, &ui::Main::phaseMoved, this, [field = QPointer<QLineEdit>(main.Pass_Field)](std::int32_t n) {
        if (n == 0 && field)
            field->clear();
    });
    for (QPushButton* button : {main.ReloadBTN, main.NextBTN, main.EndBTN, main.Setup_other_BTN})
        nav_input_.watchButton(button);
    const auto password_fields = {main.Pass_Field, main.new_pass_field, main.cfm_pass_field1};
    for (QLineEdit* field : password_fields)
        nav_input_.watchReturn(field);
    nav_input_.watchDoubleClick(main.ListBox1->viewport());

    ui::ListView* units = main.ListBox1;
    connect(units, &ui::ListView::cellClicked, this, &Flow::ListBox1_CellClick);
    // A row chosen with the keyboard is chosen as by a click.
    connect(units, &ui::ListView::cellChosenByKey, this, &Flow::ListBox1_CellClick);
    connect(units, &ui::ListView::cellDoubleClicked, this, [this](int, int) { ListBox1_DoubleClick(); });
    connect(units, &ui::ListView::headingClicked, this, &Flow::ListBox1_SortColumn);

    for (QLineEdit* field : {main.IP_Field, main.MASK_field, main.GW_Field})
        connect(field, &QLineEdit::textEdited, this, [this] { Network_Field_Edited(); });
    connect(main.DNS_Field, &ui::TextArea::textEdited, this, &Flow::Network_Field_Edited);
    connect(main.Host_Field, &QLineEdit::textEdited, this, [this] { Host_Field_TextChange(); });
    for (QLineEdit* field : password_fields)
        connect(field, &QLineEdit::returnPressed, this, &Flow::PRESS_NEXT);

    for (QRadioButton* radio : main.DHCP_BTN)
        connect(radio, &QRadioButton::clicked, this,
                [this, radio] { DHCP_BTN_Action(radio->property("index").toInt()); });
    for (QRadioButton* radio : main.raid_mode_btn)
        connect(radio, &QRadioButton::clicked, this, [this] { raid_mode_btn_Action(); });
    connect(main.FTP_SVC_Check, &QCheckBox::clicked, this, [this] { FTP_SVC_Check_MouseUp(); });
}

void Flow::reset_window(ui::Main& main)
{
    main.plain_captions();
    for (QLineEdit* field : {main.Pass_Field, main.new_pass_field, main.cfm_pass_field1})
        field->clear();
}

bool Flow::bind_sockets()
{
    QStringList refused;
    if (UDPR.state() != QAbstractSocket::BoundState) {
        if (UDPR.bind(QHostAddress::AnyIPv4, net_.wizard_port)) {
            // Every unit answers a scan at once: the system's default buffer
            // holds about 256 replies, and a large network's others would be
            // dropped whenever the window is busy. The system may grant less
            // than asked.
            UDPR.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                 net_.reply_buffer > 0 ? net_.reply_buffer : largest_reply_buffer());
            // The time-out takes in what arrived before it, by these times.
            note_arrival_times(UDPR);
        } else {
            refused << QStringLiteral("Cannot listen on UDP port %1: %2").arg(net_.wizard_port).arg(UDPR.errorString());
            UDPR.close();
        }
    }
    if (UDPS.state() != QAbstractSocket::BoundState && !UDPS.bind(QHostAddress::AnyIPv4, 0)) {
        refused << QStringLiteral("Cannot send from a UDP port: %1").arg(UDPS.errorString());
        UDPS.close();
    }
    if (refused.isEmpty())
        return true;
    prompter_.message(refused.join(QLatin1Char('\n')));
    return false;
}

void Flow::Event_Open(ui::Main& main)
{
    wire(main);
    main.set_unit_class_source([this] {
        const proto::type_target& unit = pp_.current_target();
        return ui::UnitClass{unit.disk_bays, unit.needs_init};
    });

    QLabel* version = main.VersionText;
    version->setText(QStringLiteral("Version: ") + QCoreApplication::applicationVersion());
    version->setToolTip(net_.build_tag);
    QGuiApplication::setQuitOnLastWindowClosed(true);

    main.lay_out();
    // The unit list stays disabled until the first scan ends.
    main.ListBox1->setEnabled(false);

    pp_.init();
    reset_window(main);
    pp_.setLittleEndian(true);
    // The first scan listens a second less than a Rescan.
    discovery_scan(main, 3000);
}

void Flow::stop_everything()
{
    pg_thread.Kill();
    Exec_Thread.Kill();
    CFG_Thread.Kill();
    stop_timer1();
    upg_timer.setEnabled(false);
    if (FTP1.isRunning())
        FTP1.Stop();
    UDPR.close();
    UDPS.close();
}

void Flow::Event_Close(ui::Main& main)
{
    stop_everything();
    if (ui::Set_Window* dialog = ui::Set_Window::existing())
        dialog->close();
    if (ui::FW_Window* dialog = ui::FW_Window::existing())
        dialog->close();
    // Any other window of the program (the welcome window among them) goes
    // too, so that closing the wizard window ends the program.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &main && window->isVisible())
            window->close();
    }
}

}  // namespace wizard
