// The wizard window: side bar, page area with nine pages, navigation row.
//
// The window owns the controls with a view; the wizard flow owns the sockets,
// timers and workers and connects to the controls' signals:
//   push buttons: QPushButton::clicked           (ReloadBTN, NextBTN, EndBTN,
//                 start_browser_1, Setup_other_BTN, Browser_BTN)
//   ListBox1:     ListView::cellClicked, cellChosenByKey, cellDoubleClicked,
//                 headingClicked
//   fields:       QLineEdit::textEdited (IP_Field, MASK_field, GW_Field,
//                 Host_Field), TextArea::textEdited (DNS_Field),
//                 QLineEdit::returnPressed (Pass_Field, new_pass_field,
//                 cfm_pass_field1)
//   radio arrays: QRadioButton::clicked (DHCP_BTN, raid_mode_btn); the
//                 element is the button's "index" property
//   FTP_SVC_Check: QCheckBox::clicked (the box has already flipped itself)
// These signals follow the user only; values set by code raise none of them.
#pragma once

#include "ui/controls.h"
#include "ui/window_instance.h"

#include <QPixmap>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace ui {

// The chosen unit's disk-bay class and whether it still needs its system;
// page switching arranges the side bar by them.
struct UnitClass {
    int disk_bays = 0;
    int needs_init = 0;
};

class Main : public TableWindow, public WindowInstance<Main> {
    Q_OBJECT
public:
    static constexpr int inner_width = 597;
    static constexpr int inner_height = 443;

    // ---- properties
    bool FTP_DONE = false;
    bool FTP_Success = false;
    std::int32_t INSTALL_DONE = 0;
    QString Old_PW;
    std::int32_t PH3_Y_ORG = 0;
    std::int32_t PH6_Y_ORG = 0;
    std::int32_t PH7_Y_ORG = 0;
    std::int32_t Set_Window_PW_STR_Y_ORG = 0;

    // The page shown, 0 to 8; 1 from creation until the first page switch.
    std::int32_t current_phase() const { return current_phase_; }

    // ---- page switching
    // Shows page n with its title, side bar and navigation row; any n is
    // accepted (outside 0 to 8 only the side bar and common steps run).
    // Then raises phaseMoved(n).
    void move_to_phase(std::int32_t n);
    // Enables (1) or disables (0) ReloadBTN, NextBTN and EndBTN; any other
    // value leaves that button as it is.
    void control_buttons(std::int32_t rescan, std::int32_t next, std::int32_t end);
    // Turns the four RAID mode buttons off and disables them; offers
    // "RAID-5" only for more than two disk bays.
    void clear_raid_btn();

    // Where move_to_phase and clear_raid_btn read the chosen unit's class;
    // without a source the class is {0, 0}.
    void set_unit_class_source(std::function<UnitClass()> source);

    // ---- laying out the opened window (the open handler calls this)
    // The pages 1 to 7 move into the page area right of the side bar and
    // page 8 into the unit list's place (at design they lie outside the
    // window); the side bar's design origins are saved for move_to_phase;
    // the title moves 20 to the left; page 0 is shown; side-bar entries 8
    // and 9 line up under entry 4; both lists get their columns.
    void lay_out();

    // ---- the two lists' columns (lay_out calls these)
    // ListBox1: heading on, rows deleted, the 14 unit columns.
    void setup_unit_list();
    // HDD_List: heading on, rows deleted, the 5 disk columns, grid lines.
    void setup_disk_list();

    // ---- backdrop
    void setBackdrop(const QPixmap& picture);
    QPixmap backdrop() const { return backdrop_; }

    // ---- the controls, one member per row of the table (main_window.cpp);
    // set once the constructor has built them.
    // Page 0, navigation row and page header.
    ListView* ListBox1 = nullptr;
    QProgressBar* PgBar = nullptr;
    QPushButton* start_browser_1 = nullptr;
    QPushButton* ReloadBTN = nullptr;
    QPushButton* NextBTN = nullptr;
    QPushButton* EndBTN = nullptr;
    QLabel* PG2_Text = nullptr;
    QProgressBar* PG2 = nullptr;
    QLabel* Title_Text = nullptr;
    QLabel* VersionText = nullptr;
    Canvas* Canvas1 = nullptr;
    // Side bar.
    Canvas* PH1_Ball = nullptr;
    QLabel* PH1_Text = nullptr;
    Canvas* PH2_Ball = nullptr;
    QLabel* PH2_Text = nullptr;
    Canvas* PH3_Ball = nullptr;
    QLabel* PH3_Text = nullptr;
    Canvas* PH4_Ball = nullptr;
    QLabel* PH4_Text = nullptr;
    Canvas* PH5_Ball = nullptr;
    QLabel* PH5_Text = nullptr;
    Canvas* PH6_Ball = nullptr;
    QLabel* PH6_Text = nullptr;
    Canvas* PH7_Ball = nullptr;
    QLabel* PH7_Text = nullptr;
    Canvas* PH8_Ball = nullptr;
    QLabel* PH8_Text = nullptr;
    Canvas* PH9_Ball = nullptr;
    QLabel* PH9_Text = nullptr;
    // Page 1, login.
    Canvas* PH2_Canvas = nullptr;
    QLabel* StaticText1 = nullptr;
    QLineEdit* ID_Field = nullptr;
    QLabel* StaticText2 = nullptr;
    QLineEdit* Pass_Field = nullptr;
    // Page 2, network settings.
    Canvas* PH3_Canvas = nullptr;
    QLabel* StaticText7 = nullptr;
    QLineEdit* Host_Field = nullptr;
    QGroupBox* IP_T_GBox = nullptr;
    std::array<QRadioButton*, 2> DHCP_BTN{};  // "FixedIP", "DHCP"
    QGroupBox* IP_S_GBox = nullptr;
    QLabel* StaticText3 = nullptr;
    QLineEdit* IP_Field = nullptr;
    QLabel* StaticText4 = nullptr;
    QLineEdit* MASK_field = nullptr;
    QLabel* StaticText5 = nullptr;
    QLineEdit* GW_Field = nullptr;
    QLabel* StaticText6 = nullptr;
    TextArea* DNS_Field = nullptr;
    // Page 3, services.
    Canvas* PH4_Canvas = nullptr;
    QCheckBox* FTP_SVC_Check = nullptr;
    // Page 4, RAID.
    Canvas* PH5_Canvas = nullptr;
    QGroupBox* HDD_I_GBox = nullptr;
    ListView* HDD_List = nullptr;
    QGroupBox* RAID_F_GBox = nullptr;
    std::array<QRadioButton*, 4> raid_mode_btn{};  // "JBOD", "RAID-0", "RAID-1", "RAID-5"
    QLabel* Size_text = nullptr;
    QLabel* Status_text = nullptr;
    // Page 5, new administrator password.
    Canvas* PH6_Canvas = nullptr;
    QLineEdit* new_pass_field = nullptr;
    QLineEdit* cfm_pass_field1 = nullptr;
    QLabel* StaticText8 = nullptr;
    QLabel* StaticText9 = nullptr;
    // Page 6, complete.
    Canvas* PH7_Canvas = nullptr;
    QPushButton* Setup_other_BTN = nullptr;
    QPushButton* Browser_BTN = nullptr;
    // Page 7, initialise or configure.
    Canvas* PH8_Canvas = nullptr;
    std::array<QRadioButton*, 2> Upgrade_radio_btn{};  // "Initialize new system", "Configure system"
    QLabel* StaticText10 = nullptr;
    // Page 8, firmware progress.
    Canvas* PH9_Canvas = nullptr;

    // Controls by entry number, for page switching (null outside the range).
    Canvas* ball(int entry) const;      // PH1_Ball .. PH9_Ball
    QLabel* caption(int entry) const;   // PH1_Text .. PH9_Text
    Canvas* canvas(int entry) const;    // PH2_Canvas .. PH9_Canvas (page entry - 1)

    // The side-bar captions of pages 2 to 5 (PH3_Text .. PH6_Text) without
    // underline, as a new session starts with them.
    void plain_captions();

    // Unit-list column numbers.
    enum UnitColumn {
        col_no = 0, col_host = 1, col_ip = 2, col_mac = 3, col_gateway = 4, col_netmask = 5, col_broadcast = 6,
        col_dns = 7, col_lan_port = 8, col_model = 9, col_firmware = 10, col_mode = 11, col_ip_value = 12,
        col_index_value = 13,
    };

    static std::span<const ControlDecl> controls_table();

    // Side-bar caption colours.
    static constexpr QRgb caption_unlit = 0x000000;
    static constexpr QRgb caption_lit = 0x0000FF;
    static constexpr QRgb caption_greyed = 0x999999;

signals:
    // A page has been shown, also the same page again; the page is complete.
    void phaseMoved(std::int32_t n);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class WindowInstance<Main>;
    Main();

    void show_phase(std::int32_t n);
    void arrange_side_bar(const UnitClass& unit);
    void move_entry(int entry, int top);

    std::int32_t current_phase_ = 1;
    QPixmap backdrop_;
    std::function<UnitClass()> unit_class_;
};

}  // namespace ui
