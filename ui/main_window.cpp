/*
 * A setup wizard's main window, built from a table of controls (kind, parent, position, size,
 * text, font, flags) plus a keyboard tab order, at a fixed size centred on the primary screen. A
 * side bar of nine entries, each a ball and a caption, and the page canvases are reached by number
 * through tables of member pointers. show_phase lights the current phase's entry and rearranges
 * the side bar from the unit class the callback supplies. It shows only that phase's page and sets
 * the navigation buttons. lay_out stacks the pages, records the side bar's original tops, moves to
 * phase 0 and fills in the unit and disk list columns; the recorded tops must exist before the
 * first page switch.
 */
#include "ui/main_window.h"

#include "ui/list_view.h"
#include "ui/pictures.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"

#include <QGuiApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace ui {

namespace {

// clang-format off
constexpr ControlDecl main_controls[] = {
    // Page 0, navigation row and page header.
    {UI_CONTROL(Main, ListBox1),        -1, Kind::List,        nullptr, 190,  94, 363, 279},
    {UI_CONTROL(Main, PgBar),           -1, Kind::ProgressBar, nullptr, 200, 376, 337,  20},
    {UI_CONTROL(Main, start_browser_1), -1, Kind::PushButton,  nullptr, 189, 401,  96,  22, "Start Browser", 12, Bold | SmallFont},
    {UI_CONTROL(Main, ReloadBTN),       -1, Kind::PushButton,  nullptr, 309, 401,  60,  22, "Rescan", 12, Bold | SmallFont},
    {UI_CONTROL(Main, NextBTN),         -1, Kind::PushButton,  nullptr, 400, 401,  60,  22, "NEXT", 12, Bold},
    {UI_CONTROL(Main, EndBTN),          -1, Kind::PushButton,  nullptr, 485, 401,  60,  22, "Exit", 12, Bold},
    {UI_CONTROL(Main, PG2_Text),        -1, Kind::Label,       nullptr, 149, 418, 129,  20, "Progress:", 0, Hidden, Align::Right},
    {UI_CONTROL(Main, PG2),             -1, Kind::ProgressBar, nullptr, 290, 418, 298,  20},
    {UI_CONTROL(Main, Title_Text),      -1, Kind::Label,       nullptr, 229,  57, 338,  20, "", 16, Bold, Align::Centre},
    {UI_CONTROL(Main, VersionText),     -1, Kind::Label,       nullptr, 477,  68, 100,  20, "", 10, 0, Align::Right},
    {UI_CONTROL(Main, Canvas1),         -1, Kind::Canvas,      nullptr, 141,  49,   9, 394, "", 0, 0, Align::Left, 0, "LINE.PNG"},

    // Side bar: a ball and a caption per phase.
    {UI_CONTROL(Main, PH1_Ball), -1, Kind::Canvas, nullptr,  32,  57,  18, 19, "", 0, 0, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH1_Text), -1, Kind::Label,  nullptr,  50,  57,  87, 31, "Device Discovery", 0, Wraps},
    {UI_CONTROL(Main, PH2_Ball), -1, Kind::Canvas, nullptr,  32, 118,  18, 19, "", 0, 0, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH2_Text), -1, Kind::Label,  nullptr,  50, 118,  64, 31, "Login System", 0, Wraps},
    {UI_CONTROL(Main, PH3_Ball), -1, Kind::Canvas, nullptr,  32, 180,  18, 19, "", 0, 0, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH3_Text), -1, Kind::Label,  nullptr,  50, 180, 100, 36, "Network Configuration", 0, Wraps},
    {UI_CONTROL(Main, PH4_Ball), -1, Kind::Canvas, nullptr,  32, 242,  18, 19, "", 0, 0, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH4_Text), -1, Kind::Label,  nullptr,  50, 242,  87, 32, "Change Password", 0, Wraps},
    {UI_CONTROL(Main, PH5_Ball), -1, Kind::Canvas, nullptr,  32, 304,  18, 19, "", 0, 0, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH5_Text), -1, Kind::Label,  nullptr,  50, 304, 100, 36, "Complete", 0, Wraps},
    {UI_CONTROL(Main, PH6_Ball), -1, Kind::Canvas, nullptr,  32, 473,  18, 19, "", 0, 0, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH6_Text), -1, Kind::Label,  nullptr,  50, 473,  87, 33, "Change Password", 0, Wraps},
    {UI_CONTROL(Main, PH7_Ball), -1, Kind::Canvas, nullptr,  32, 528,  18, 19, "", 0, 0, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH7_Text), -1, Kind::Label,  nullptr,  50, 528, 100, 20, "Complete"},
    {UI_CONTROL(Main, PH8_Ball), -1, Kind::Canvas, nullptr, -55, 315,  18, 19, "", 0, Hidden | Disabled, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH8_Text), -1, Kind::Label,  nullptr, -37, 315, 100, 36, "Initializing/\rConfiguring", 0, Hidden | Disabled | Wraps},
    {UI_CONTROL(Main, PH9_Ball), -1, Kind::Canvas, nullptr, -55, 378,  18, 19, "", 0, Hidden | Disabled, Align::Left, 0, "radio.dark.png"},
    {UI_CONTROL(Main, PH9_Text), -1, Kind::Label,  nullptr, -37, 378, 100, 36, "Initial \rFirmware", 0, Hidden | Disabled | Wraps},

    // Page 1, login.
    {UI_CONTROL(Main, PH2_Canvas),  -1, Kind::Canvas,   nullptr,      905, 486, 252, 180, "", 0, Framed},
    {UI_CONTROL(Main, StaticText1), -1, Kind::Label,    "PH2_Canvas",  15,  52, 100,  20, "Admin ID:", 0, Bold},
    {UI_CONTROL(Main, ID_Field),    -1, Kind::LineEdit, "PH2_Canvas", 111,  53, 118,  22, "admin", 0, ReadOnly | NoFocusRing},
    {UI_CONTROL(Main, StaticText2), -1, Kind::Label,    "PH2_Canvas",  13,  90, 100,  20, "Password:", 0, Bold},
    {UI_CONTROL(Main, Pass_Field),  -1, Kind::LineEdit, "PH2_Canvas", 110,  92, 119,  22, "", 0, Password},

    // Page 2, network settings.
    {UI_CONTROL(Main, PH3_Canvas),  -1, Kind::Canvas,      nullptr,      633, -12, 251, 282, "", 0, Framed},
    {UI_CONTROL(Main, StaticText7), -1, Kind::Label,       "PH3_Canvas",  23,   9,  81,  20, "Host Name:"},
    {UI_CONTROL(Main, Host_Field),  -1, Kind::LineEdit,    "PH3_Canvas", 111,  10, 118,  22},
    {UI_CONTROL(Main, IP_T_GBox),   -1, Kind::GroupBox,    "PH3_Canvas",  14,  34, 226,  55, "IP Type"},
    {UI_CONTROL(Main, DHCP_BTN),     0, Kind::RadioButton, "IP_T_GBox",   23,  59, 100,  20, "FixedIP", 0, On},
    {UI_CONTROL(Main, DHCP_BTN),     1, Kind::RadioButton, "IP_T_GBox",  129,  59, 100,  20, "DHCP"},
    {UI_CONTROL(Main, IP_S_GBox),   -1, Kind::GroupBox,    "PH3_Canvas",  14,  96, 220, 176, "IP Setting"},
    {UI_CONTROL(Main, StaticText3), -1, Kind::Label,       "IP_S_GBox",   23, 127,  81,  20, "IP address:", 0, 0, Align::Right},
    {UI_CONTROL(Main, IP_Field),    -1, Kind::LineEdit,    "IP_S_GBox",  111, 126, 118,  22},
    {UI_CONTROL(Main, StaticText4), -1, Kind::Label,       "IP_S_GBox",   23, 159,  81,  20, "Netmask:", 0, 0, Align::Right},
    {UI_CONTROL(Main, MASK_field),  -1, Kind::LineEdit,    "IP_S_GBox",  111, 158, 118,  22},
    {UI_CONTROL(Main, StaticText5), -1, Kind::Label,       "IP_S_GBox",   23, 191,  81,  20, "Gateway IP:", 0, 0, Align::Right},
    {UI_CONTROL(Main, GW_Field),    -1, Kind::LineEdit,    "IP_S_GBox",  111, 190, 118,  22},
    {UI_CONTROL(Main, StaticText6), -1, Kind::Label,       "IP_S_GBox",   23, 223,  81,  20, "DNS Server:", 0, 0, Align::Right},
    {UI_CONTROL(Main, DNS_Field),   -1, Kind::TextArea,    "IP_S_GBox",  111, 222, 118,  44, "", 10, NoScrollBars},

    // Page 3, services.
    {UI_CONTROL(Main, PH4_Canvas),    -1, Kind::Canvas,   nullptr,     905, 198, 250, 182, "", 0, Framed},
    {UI_CONTROL(Main, FTP_SVC_Check), -1, Kind::CheckBox, "PH4_Canvas", 85,  69, 100,  20, "FTP Server"},

    // Page 4, RAID.
    {UI_CONTROL(Main, PH5_Canvas),    -1, Kind::Canvas,      nullptr,       646, 306, 250, 281, "", 0, Framed},
    {UI_CONTROL(Main, HDD_I_GBox),    -1, Kind::GroupBox,    "PH5_Canvas",   10,  23, 234,  94, "HDD Information"},
    {UI_CONTROL(Main, HDD_List),      -1, Kind::List,        "HDD_I_GBox",   19,  42, 221,  73, "", 10},
    {UI_CONTROL(Main, RAID_F_GBox),   -1, Kind::GroupBox,    "PH5_Canvas",   10, 124, 230, 147, "RAID Formatting"},
    {UI_CONTROL(Main, raid_mode_btn),  0, Kind::RadioButton, "RAID_F_GBox",  23, 149, 100,  20, "JBOD", 10},
    {UI_CONTROL(Main, raid_mode_btn),  1, Kind::RadioButton, "RAID_F_GBox",  23, 181, 100,  20, "RAID-0", 10},
    {UI_CONTROL(Main, raid_mode_btn),  2, Kind::RadioButton, "RAID_F_GBox", 135, 149, 100,  20, "RAID-1", 10},
    {UI_CONTROL(Main, raid_mode_btn),  3, Kind::RadioButton, "RAID_F_GBox", 135, 181, 100,  20, "RAID-5", 10},
    {UI_CONTROL(Main, Size_text),     -1, Kind::Label,       "RAID_F_GBox",  26, 222, 183,  20, "Capacity:", 10},
    {UI_CONTROL(Main, Status_text),   -1, Kind::Label,       "RAID_F_GBox",  27, 244, 183,  20, "Status:", 10},

    // Page 5, new administrator password.
    {UI_CONTROL(Main, PH6_Canvas),      -1, Kind::Canvas,   nullptr,        0, 726, 250, 253, "", 0, Framed},
    {UI_CONTROL(Main, new_pass_field),  -1, Kind::LineEdit, "PH6_Canvas", 135,  92,  80,  22, "", 0, Password},
    {UI_CONTROL(Main, cfm_pass_field1), -1, Kind::LineEdit, "PH6_Canvas", 135, 129,  80,  22, "", 0, Password},
    {UI_CONTROL(Main, StaticText8),     -1, Kind::Label,    "PH6_Canvas",  18,  99, 100,  20, "New Password:", 0, Bold},
    {UI_CONTROL(Main, StaticText9),     -1, Kind::Label,    "PH6_Canvas",  18, 131, 103,  20, "Confirm Again:", 0, Bold},

    // Page 6, complete.
    {UI_CONTROL(Main, PH7_Canvas),      -1, Kind::Canvas,     nullptr,    889, -34, 249, 180, "", 0, Framed},
    {UI_CONTROL(Main, Setup_other_BTN), -1, Kind::PushButton, "PH7_Canvas", 62,  52, 124,  22, "Setup Other Device", 12, NoFocus},
    {UI_CONTROL(Main, Browser_BTN),     -1, Kind::PushButton, "PH7_Canvas", 60, 107, 124,  22, "Start Browser", 12, NoFocus},

    // Page 7, initialise or configure.
    {UI_CONTROL(Main, PH8_Canvas),        -1, Kind::Canvas,      nullptr,      -55, 534, 251, 180, "", 0, Hidden},
    {UI_CONTROL(Main, Upgrade_radio_btn),  0, Kind::RadioButton, "PH8_Canvas",  37,  39, 159,  27, "Initialize new system"},
    {UI_CONTROL(Main, StaticText10),      -1, Kind::Label,       "PH8_Canvas",  55,  67, 169,  34, "All data on HDD  \rwill be erased!", 0, Wraps, Align::Left, 0xFF0000},
    {UI_CONTROL(Main, Upgrade_radio_btn),  1, Kind::RadioButton, "PH8_Canvas",  37, 123, 159,  27, "Configure system"},

    // Page 8, firmware progress (shown through PG2_Text and PG2).
    {UI_CONTROL(Main, PH9_Canvas), -1, Kind::Canvas, nullptr, 239, 475, 349, 274},
};
// The table is checked at compile time: the build fails unless first_bad_row reports -1 for it.
static_assert(first_bad_row(main_controls) == -1);

// Keyboard focus: the page's fields first, then the list and the navigation
// row; hidden pages drop out of the chain by themselves.
constexpr TableWindow::TabStop main_tab_chain[] = {
    {"ListBox1"},
    {"ID_Field"}, {"Pass_Field"},
    {"Host_Field"}, {"DHCP_BTN", 0}, {"DHCP_BTN", 1}, {"IP_Field"}, {"MASK_field"}, {"GW_Field"}, {"DNS_Field"},
    {"FTP_SVC_Check"},
    {"HDD_List"}, {"raid_mode_btn", 0}, {"raid_mode_btn", 1}, {"raid_mode_btn", 3}, {"raid_mode_btn", 2},
    {"new_pass_field"}, {"cfm_pass_field1"},
    {"Upgrade_radio_btn", 0}, {"Upgrade_radio_btn", 1},
    {"ReloadBTN"}, {"NextBTN"}, {"EndBTN"}, {"start_browser_1"},
};
// clang-format on

const char* const phase_titles[9] = {
    "Device Discovery", "Login System",      "Network Configuration",    "Enable Service",     "RAID Setup",
    "Change Password",  "Complete",          "Initializing/Configuring", "Installing firmware",
};

// The side bar's entries and the page canvases by number, from 1.
constexpr Canvas* Main::* balls[] = {&Main::PH1_Ball, &Main::PH2_Ball, &Main::PH3_Ball, &Main::PH4_Ball, &Main::PH5_Ball,
                                     &Main::PH6_Ball, &Main::PH7_Ball, &Main::PH8_Ball, &Main::PH9_Ball};
constexpr QLabel* Main::* captions[] = {&Main::PH1_Text, &Main::PH2_Text, &Main::PH3_Text, &Main::PH4_Text, &Main::PH5_Text,
                                        &Main::PH6_Text, &Main::PH7_Text, &Main::PH8_Text, &Main::PH9_Text};
// Entry 1 has no canvas, because phase 0 shows ListBox1 instead; the page loops only visit entries
// 2 to 9.
constexpr Canvas* Main::* canvases[] = {nullptr,           &Main::PH2_Canvas, &Main::PH3_Canvas,
                                        &Main::PH4_Canvas, &Main::PH5_Canvas, &Main::PH6_Canvas,
                                        &Main::PH7_Canvas, &Main::PH8_Canvas, &Main::PH9_Canvas};

// Entries count from 1, so canvas(3) reads canvases[2], which is PH3_Canvas. An entry outside
// 1..N, or a null slot, gives nullptr.
template <class T, std::size_t N>
T* by_entry(const Main& main, T* Main::* const (&members)[N], int entry)
{
    if (entry < 1 || entry > int(N) || !members[entry - 1])
        return nullptr;
    return main.*members[entry - 1];
}

}  // namespace

std::span<const ControlDecl> Main::controls_table()
{
    return main_controls;
}

// CustomizeWindowHint limits the frame to the hints listed: a title bar with close and minimize
// buttons.
Main::Main() : TableWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    // Frame and backdrop.
    setWindowTitle(QStringLiteral("Setup Wizard"));
    setFixedSize(inner_width, inner_height);
    setBackdrop(bgmain());
    // The window's top-left is the centre of the screen's available area minus half the window
    // size; without a primary screen it stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(inner_width / 2, inner_height / 2));
    }

    // The controls must exist before the tab chain can be set up from their names.
    build(main_controls);
    setTabChain(main_tab_chain);
    show();
}

void Main::closeEvent(QCloseEvent* event)
{
    handleClose(event);
}

void Main::paintEvent(QPaintEvent*)
{
    // The backdrop is drawn unscaled at the origin; nothing is painted while it is null.
    if (backdrop_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, backdrop_);
}

void Main::setBackdrop(const QPixmap& picture)
{
    backdrop_ = picture;
    update();
}

// While no source is set, show_phase and clear_raid_btn work from a default-constructed UnitClass.
void Main::set_unit_class_source(std::function<UnitClass()> source)
{
    unit_class_ = std::move(source);
}

Canvas* Main::ball(int entry) const
{
    return by_entry(*this, balls, entry);
}

QLabel* Main::caption(int entry) const
{
    return by_entry(*this, captions, entry);
}

Canvas* Main::canvas(int entry) const
{
    return by_entry(*this, canvases, entry);
}

void Main::plain_captions()
{
    // Only the captions of entries 3 to 6 lose their underline.
    for (int entry = 3; entry <= 6; ++entry) {
        QLabel* text = caption(entry);
        QFont font = text->font();
        font.setUnderline(false);
        text->setFont(font);
    }
}

// ---- page switching

void Main::move_entry(int entry, int top)
{
    // The ball and the caption share the same top, and each keeps its own x.
    QLabel* text = caption(entry);
    Canvas* b = ball(entry);
    text->move(text->x(), top);
    b->move(b->x(), top);
}

// Three layouts, chosen by disk_bays. Entries 4 and 5 are never moved, and every other top comes
// either from them or from the tops recorded in lay_out. So the layout depends only on the unit
// class and not on earlier calls.
void Main::arrange_side_bar(const UnitClass& unit)
{
    const auto show_entry = [this](int entry, bool shown) {
        ball(entry)->setVisible(shown);
        caption(entry)->setVisible(shown);
    };
    // Five bays: services and RAID (entries 4 and 5) are greyed and hidden. Entries 6 and 7 move
    // up into their places, and the Set_Window dialog hides its optional rows and moves two of its
    // controls up to Svc_check's row.
    if (unit.disk_bays == 5) {
        set_text_colour(caption(4), caption_greyed);
        set_text_colour(caption(5), caption_greyed);
        for (int entry : {4, 5, 8, 9})
            show_entry(entry, false);
        move_entry(3, PH3_Y_ORG);
        move_entry(6, caption(4)->y());
        move_entry(7, caption(5)->y());
        Set_Window& dialog = Set_Window::instance();
        dialog.show_optional_rows(false);
        set_top(dialog.StaticText4, dialog.Svc_check->y());
        set_top(dialog.PW_check, dialog.Svc_check->y());
    } else if (unit.disk_bays == 1) {
        show_entry(4, false);
        show_entry(5, false);
        move_entry(3, caption(4)->y());
        move_entry(8, PH3_Y_ORG);
        show_entry(8, true);
        if (unit.needs_init == 1) {
            show_entry(9, true);
            move_entry(6, caption(5)->y());
            move_entry(7, PH7_Y_ORG);
            move_entry(9, PH6_Y_ORG);
        } else {
            show_entry(9, false);
            move_entry(7, PH6_Y_ORG);
            move_entry(6, caption(5)->y());
        }
    } else {
        show_entry(4, true);
        show_entry(5, true);
        show_entry(8, false);
        show_entry(9, false);
        move_entry(3, PH3_Y_ORG);
        move_entry(6, PH6_Y_ORG);
        move_entry(7, PH7_Y_ORG);
        Set_Window& dialog = Set_Window::instance();
        dialog.show_optional_rows(true);
        set_top(dialog.StaticText4, Set_Window_PW_STR_Y_ORG);
        set_top(dialog.PW_check, Set_Window_PW_STR_Y_ORG);
    }
}

void Main::move_to_phase(std::int32_t n)
{
    // The page is switched before phaseMoved is sent, so listeners see the new page.
    show_phase(n);
    emit phaseMoved(n);
}

void Main::show_phase(std::int32_t n)
{
    // Side-bar reset.
    const QPixmap unlit = B_OFF();
    // All nine entries are unlit first so that only the current one ends up lit; the side bar is
    // then rearranged from the current unit class on every switch.
    for (int entry = 1; entry <= 9; ++entry) {
        ball(entry)->setBackdrop(unlit);
        set_text_colour(caption(entry), caption_unlit);
    }
    arrange_side_bar(unit_class_ ? unit_class_() : UnitClass{});

    // Common steps.
    QPushButton* reload = ReloadBTN;
    QPushButton* next = NextBTN;
    QPushButton* end = EndBTN;
    QPushButton* browser = start_browser_1;
    ListView* units = ListBox1;
    PG2_Text->setVisible(false);
    PG2->setVisible(false);
    browser->setEnabled(false);
    reload->setEnabled(true);
    next->setEnabled(true);

    // The phase is stored even when it is outside 0 to 8. In that case every entry stays unlit and
    // the pages are left as they were.
    current_phase_ = n;
    if (n < 0 || n > 8)
        return;

    // Phase n lights entry n+1, so phase 5 (Change Password) uses PH6_Ball, PH6_Text and
    // PH6_Canvas.
    ball(n + 1)->setBackdrop(B_ON());
    set_text_colour(caption(n + 1), caption_lit);
    QLabel* title = Title_Text;

    if (n == 0) {
        browser->setVisible(true);
        // On the discovery page, Next and Start Browser are enabled only while a unit row is
        // selected.
        const bool chosen = units->selectedRow() != -1;
        next->setEnabled(chosen);
        browser->setEnabled(chosen);
        units->setVisible(true);
        reload->setEnabled(true);
        title->setText(QString::fromUtf8(phase_titles[0]));
        for (int k = 2; k <= 9; ++k)
            canvas(k)->setVisible(false);
        // Reload and Next, which phases 6 and 8 hide, are made visible again only here.
        reload->setText(QStringLiteral("Rescan"));
        reload->setVisible(true);
        next->setVisible(true);
        next->setText(QStringLiteral("Next"));
        units->setFocus();
        return;
    }

    units->setVisible(false);
    if (n == 6)
        reload->setEnabled(true);
    if (n == 7 || n == 8)
        reload->setEnabled(false);
    title->setText(QString::fromUtf8(phase_titles[n]));
    // Of pages 2 to 9, only the one for this phase is shown.
    for (int k = 2; k <= 9; ++k)
        canvas(k)->setVisible(k == n + 1);
    PgBar->setVisible(false);
    // Start Browser stays visible only on phase 6, where it is shown disabled.
    if (n != 6)
        browser->setVisible(false);
    else
        browser->setEnabled(false);
    reload->setText(n == 6 ? QStringLiteral("Restart") : QStringLiteral("Back"));

    switch (n) {
    case 1:
        Pass_Field->setFocus();
        break;
    case 2:
        next->setText(QStringLiteral("Next"));
        next->setFocus();
        break;
    case 4:
        next->setText(QStringLiteral("Next"));
        break;
    case 5:
        next->setText(QStringLiteral("End"));
        new_pass_field->setFocus();
        break;
    case 6:
        reload->setVisible(false);
        next->setVisible(false);
        end->setEnabled(true);
        break;
    case 8:
        reload->setVisible(false);
        next->setVisible(false);
        end->setVisible(false);
        PG2_Text->setVisible(true);
        PG2->setVisible(true);
        break;
    default:
        break;
    }
}

void Main::control_buttons(std::int32_t rescan, std::int32_t next, std::int32_t end)
{
    // Each value works as a three-way switch: 0 disables the button, 1 enables it, and any other
    // value leaves it as it is. So control_buttons(2, 1, 0) keeps Rescan as it is, enables Next
    // and disables Exit.
    const auto apply = [](QWidget* w, std::int32_t v) {
        if (v == 0)
            w->setEnabled(false);
        else if (v == 1)
            w->setEnabled(true);
    };
    apply(ReloadBTN, rescan);
    apply(NextBTN, next);
    apply(EndBTN, end);
}

void Main::clear_raid_btn()
{
    // Every RAID mode button is unchecked and disabled.
    for (QRadioButton* mode : raid_mode_btn) {
        set_radio(mode, false);
        mode->setEnabled(false);
    }
    const UnitClass unit = unit_class_ ? unit_class_() : UnitClass{};
    // The fourth button, RAID-5 in the table, is shown only when the unit has more than two bays.
    raid_mode_btn[3]->setVisible(unit.disk_bays > 2);
}

// ---- opening

void Main::lay_out()
{
    // Pages 2 to 8 are stacked at the same spot, and page 9 takes the unit list's position.
    for (int entry = 2; entry <= 8; ++entry)
        canvas(entry)->move(250, 90);
    PH9_Canvas->move(ListBox1->pos());

    // Before the first page switch, which arranges the side bar from them.
    PH3_Y_ORG = caption(3)->y();
    PH6_Y_ORG = caption(6)->y();
    PH7_Y_ORG = caption(7)->y();
    Set_Window_PW_STR_Y_ORG = Set_Window::instance().StaticText4->y();

    // The tops recorded above are the side bar's table positions, read before any rearranging.
    Title_Text->move(Title_Text->x() - 20, Title_Text->y());

    // The first page switch comes before the unit list's columns are set, so phase 0 starts with
    // no row selected and Next disabled.
    move_to_phase(0);
    setup_unit_list();

    // Their tops stay with move_to_phase.
    const int ball_left = ball(4)->x();
    // Entries 8 and 9 start off to the left of the window; only their x is aligned with entry 4
    // here.
    const int text_left = caption(4)->x();
    for (int entry : {8, 9}) {
        ball(entry)->move(ball_left, ball(entry)->y());
        caption(entry)->move(text_left, caption(entry)->y());
    }
    setup_disk_list();
}

// ---- lists

void Main::setup_unit_list()
{
    ListView* list = ListBox1;
    list->setHeadingVisible(true);
    // The rows are removed before the columns change, which also resets the sort arrows and
    // directions.
    list->deleteAllRows();
    constexpr auto centred = Qt::AlignHCenter | Qt::AlignVCenter;
    constexpr auto plain = Qt::AlignLeft | Qt::AlignVCenter;
    using K = ListView::SortKey;
    // Each column is given as heading, width, alignment, resizable and sort key. "No" sorts as an
    // integer, so 10 comes after 9. The two width-0 columns are hidden and hold Ipv4 and integer
    // keys for sorting. Mode and the hidden columns cannot be resized.
    list->setColumns({
        {QStringLiteral("No"), 30, centred, true, K::Integer},
        {QStringLiteral("Host Name"), 90, centred, true},
        {QStringLiteral("IP"), 90, centred, true},
        {QStringLiteral("MAC"), 120, centred, true},
        {QStringLiteral("Gateway"), 90, centred, true},
        {QStringLiteral("Netmask"), 90, centred, true},
        {QStringLiteral("Broadcast Address"), 115, centred, true},
        {QStringLiteral("DNS"), 90, centred, true},
        {QStringLiteral("LAN Port"), 90, centred, true},
        {QStringLiteral("Model Name"), 95, centred, true},
        {QStringLiteral("Firmware Version"), 130, centred, true},
        {QStringLiteral("Mode"), 90, plain, false},
        {QStringLiteral("IP Value"), 0, plain, false, K::Ipv4},
        {QStringLiteral("Index Value"), 0, plain, false, K::Integer},
    });
    // Discovery asks whether a unit's MAC is listed with every reply.
    list->setIndexedColumn(col_mac);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // With selection required, clicking blank space or Ctrl+clicking cannot clear a chosen unit;
    // the user can only pick another one.
    list->setSelectionRequired(true);
}

void Main::setup_disk_list()
{
    ListView* list = HDD_List;
    list->setHeadingVisible(true);
    list->deleteAllRows();
    constexpr auto left = Qt::AlignLeft | Qt::AlignVCenter;
    // Five resizable text columns, all sorted as text.
    list->setColumns({
        {QStringLiteral("#"), 30, left, true},
        {QStringLiteral("Capacity"), 50, left, true},
        {QStringLiteral("Model"), 136, left, true},
        {QStringLiteral("Version"), 120, left, true},
        {QStringLiteral("Status"), 90, left, true},
    });
    // Dotted horizontal and solid vertical grid lines, drawn for every cell that has no border
    // style of its own.
    list->setGridLines(2, 3);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace ui
