// Every control of the three windows as created: kind, parent, design
// position and size, caption, font, visibility and enabled state; and the
// behaviour of the control tree (parents hide and disable their children,
// radio buttons of one parent form one group, focus order).
#include "ui_test_support.h"

#include "ui/list_view.h"
#include "ui/widgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <vector>

namespace {

using ui_test::WindowTest;

// One row of a window's design table: the control's name and array index, the kind string kind_of
// must return, the parent's object name, the design rectangle, the caption, its own shown and
// enabled flags, and its font. check_window compares each field with the live widget.
struct Expected {
    const char* name;
    // -1 marks a single control; 0 or more marks an element of a control array such as
    // raid_mode_btn, which is looked up by name and index together.
    int index;
    const char* kind;
    const char* parent;  // nullptr: the window
    int left, top, width, height;
    // Empty for kinds that text_of gives no text, such as canvases, lists and progress bars, and
    // for fields that are created blank.
    const char* text;
    // Compared with the control's own hidden flag, not with its effective visibility, so a control
    // on a hidden page still counts as shown.
    bool shown;
    // Compared with the control's own disabled attribute, so a control under a disabled parent
    // still counts as enabled here.
    bool enabled;
    int size;  // text size in pixels; 0: not a text control
    // Checked only together with size, that is, only when size is above zero.
    bool bold;
};

// Rows whose text follows the default size use S, so the tables stay right whatever that constant
// holds; rows with a literal such as 10, 12 or 16 expect that exact pixel size.
constexpr int S = ui::system_font_default_size;

// clang-format off
const Expected main_expected[] = {
    {"ListBox1", -1, "list", nullptr, 190, 94, 363, 279, "", true, true, S, false},
    {"PgBar", -1, "progress bar", nullptr, 200, 376, 337, 20, "", true, true, 0, false},
    {"start_browser_1", -1, "push button", nullptr, 189, 401, 96, 22, "Start Browser", true, true, 12, true},
    {"ReloadBTN", -1, "push button", nullptr, 309, 401, 60, 22, "Rescan", true, true, 12, true},
    {"NextBTN", -1, "push button", nullptr, 400, 401, 60, 22, "NEXT", true, true, 12, true},
    {"EndBTN", -1, "push button", nullptr, 485, 401, 60, 22, "Exit", true, true, 12, true},
    {"PG2_Text", -1, "label", nullptr, 149, 418, 129, 20, "Progress:", false, true, S, false},
    {"PG2", -1, "progress bar", nullptr, 290, 418, 298, 20, "", true, true, 0, false},
    {"Title_Text", -1, "label", nullptr, 229, 57, 338, 20, "", true, true, 16, true},
    {"VersionText", -1, "label", nullptr, 477, 68, 100, 20, "", true, true, 10, false},
    {"Canvas1", -1, "canvas", nullptr, 141, 49, 9, 394, "", true, true, 0, false},
    {"PH1_Ball", -1, "canvas", nullptr, 32, 57, 18, 19, "", true, true, 0, false},
    {"PH1_Text", -1, "label", nullptr, 50, 57, 87, 31, "Device Discovery", true, true, S, false},
    {"PH2_Ball", -1, "canvas", nullptr, 32, 118, 18, 19, "", true, true, 0, false},
    {"PH2_Text", -1, "label", nullptr, 50, 118, 64, 31, "Login System", true, true, S, false},
    {"PH3_Ball", -1, "canvas", nullptr, 32, 180, 18, 19, "", true, true, 0, false},
    {"PH3_Text", -1, "label", nullptr, 50, 180, 100, 36, "Network Configuration", true, true, S, false},
    {"PH4_Ball", -1, "canvas", nullptr, 32, 242, 18, 19, "", true, true, 0, false},
    {"PH4_Text", -1, "label", nullptr, 50, 242, 87, 32, "Change Password", true, true, S, false},
    {"PH5_Ball", -1, "canvas", nullptr, 32, 304, 18, 19, "", true, true, 0, false},
    {"PH5_Text", -1, "label", nullptr, 50, 304, 100, 36, "Complete", true, true, S, false},
    {"PH6_Ball", -1, "canvas", nullptr, 32, 473, 18, 19, "", true, true, 0, false},
    {"PH6_Text", -1, "label", nullptr, 50, 473, 87, 33, "Change Password", true, true, S, false},
    {"PH7_Ball", -1, "canvas", nullptr, 32, 528, 18, 19, "", true, true, 0, false},
    {"PH7_Text", -1, "label", nullptr, 50, 528, 100, 20, "Complete", true, true, S, false},
    {"PH8_Ball", -1, "canvas", nullptr, -55, 315, 18, 19, "", false, false, 0, false},
    {"PH8_Text", -1, "label", nullptr, -37, 315, 100, 36, "Initializing/\nConfiguring", false, false, S, false},
    {"PH9_Ball", -1, "canvas", nullptr, -55, 378, 18, 19, "", false, false, 0, false},
    {"PH9_Text", -1, "label", nullptr, -37, 378, 100, 36, "Initial \nFirmware", false, false, S, false},
    {"PH2_Canvas", -1, "canvas", nullptr, 905, 486, 252, 180, "", true, true, 0, false},
    {"StaticText1", -1, "label", "PH2_Canvas", 15, 52, 100, 20, "Admin ID:", true, true, S, true},
    {"ID_Field", -1, "single-line field", "PH2_Canvas", 111, 53, 118, 22, "admin", true, true, S, false},
    {"StaticText2", -1, "label", "PH2_Canvas", 13, 90, 100, 20, "Password:", true, true, S, true},
    {"Pass_Field", -1, "single-line field", "PH2_Canvas", 110, 92, 119, 22, "", true, true, S, false},
    {"PH3_Canvas", -1, "canvas", nullptr, 633, -12, 251, 282, "", true, true, 0, false},
    {"StaticText7", -1, "label", "PH3_Canvas", 23, 9, 81, 20, "Host Name:", true, true, S, false},
    {"Host_Field", -1, "single-line field", "PH3_Canvas", 111, 10, 118, 22, "", true, true, S, false},
    {"IP_T_GBox", -1, "group box", "PH3_Canvas", 14, 34, 226, 55, "IP Type", true, true, S, false},
    {"DHCP_BTN", 0, "radio button", "IP_T_GBox", 23, 59, 100, 20, "FixedIP", true, true, S, false},
    {"DHCP_BTN", 1, "radio button", "IP_T_GBox", 129, 59, 100, 20, "DHCP", true, true, S, false},
    {"IP_S_GBox", -1, "group box", "PH3_Canvas", 14, 96, 220, 176, "IP Setting", true, true, S, false},
    {"StaticText3", -1, "label", "IP_S_GBox", 23, 127, 81, 20, "IP address:", true, true, S, false},
    {"IP_Field", -1, "single-line field", "IP_S_GBox", 111, 126, 118, 22, "", true, true, S, false},
    {"StaticText4", -1, "label", "IP_S_GBox", 23, 159, 81, 20, "Netmask:", true, true, S, false},
    {"MASK_field", -1, "single-line field", "IP_S_GBox", 111, 158, 118, 22, "", true, true, S, false},
    {"StaticText5", -1, "label", "IP_S_GBox", 23, 191, 81, 20, "Gateway IP:", true, true, S, false},
    {"GW_Field", -1, "single-line field", "IP_S_GBox", 111, 190, 118, 22, "", true, true, S, false},
    {"StaticText6", -1, "label", "IP_S_GBox", 23, 223, 81, 20, "DNS Server:", true, true, S, false},
    {"DNS_Field", -1, "text area", "IP_S_GBox", 111, 222, 118, 44, "", true, true, 10, false},
    {"PH4_Canvas", -1, "canvas", nullptr, 905, 198, 250, 182, "", true, true, 0, false},
    {"FTP_SVC_Check", -1, "check box", "PH4_Canvas", 85, 69, 100, 20, "FTP Server", true, true, S, false},
    {"PH5_Canvas", -1, "canvas", nullptr, 646, 306, 250, 281, "", true, true, 0, false},
    {"HDD_I_GBox", -1, "group box", "PH5_Canvas", 10, 23, 234, 94, "HDD Information", true, true, S, false},
    {"HDD_List", -1, "list", "HDD_I_GBox", 19, 42, 221, 73, "", true, true, 10, false},
    {"RAID_F_GBox", -1, "group box", "PH5_Canvas", 10, 124, 230, 147, "RAID Formatting", true, true, S, false},
    {"raid_mode_btn", 0, "radio button", "RAID_F_GBox", 23, 149, 100, 20, "JBOD", true, true, 10, false},
    {"raid_mode_btn", 1, "radio button", "RAID_F_GBox", 23, 181, 100, 20, "RAID-0", true, true, 10, false},
    {"raid_mode_btn", 2, "radio button", "RAID_F_GBox", 135, 149, 100, 20, "RAID-1", true, true, 10, false},
    {"raid_mode_btn", 3, "radio button", "RAID_F_GBox", 135, 181, 100, 20, "RAID-5", true, true, 10, false},
    {"Size_text", -1, "label", "RAID_F_GBox", 26, 222, 183, 20, "Capacity:", true, true, 10, false},
    {"Status_text", -1, "label", "RAID_F_GBox", 27, 244, 183, 20, "Status:", true, true, 10, false},
    {"PH6_Canvas", -1, "canvas", nullptr, 0, 726, 250, 253, "", true, true, 0, false},
    {"new_pass_field", -1, "single-line field", "PH6_Canvas", 135, 92, 80, 22, "", true, true, S, false},
    {"cfm_pass_field1", -1, "single-line field", "PH6_Canvas", 135, 129, 80, 22, "", true, true, S, false},
    {"StaticText8", -1, "label", "PH6_Canvas", 18, 99, 100, 20, "New Password:", true, true, S, true},
    {"StaticText9", -1, "label", "PH6_Canvas", 18, 131, 103, 20, "Confirm Again:", true, true, S, true},
    {"PH7_Canvas", -1, "canvas", nullptr, 889, -34, 249, 180, "", true, true, 0, false},
    {"Setup_other_BTN", -1, "push button", "PH7_Canvas", 62, 52, 124, 22, "Setup Other Device", true, true, 12, false},
    {"Browser_BTN", -1, "push button", "PH7_Canvas", 60, 107, 124, 22, "Start Browser", true, true, 12, false},
    {"PH8_Canvas", -1, "canvas", nullptr, -55, 534, 251, 180, "", false, true, 0, false},
    {"Upgrade_radio_btn", 0, "radio button", "PH8_Canvas", 37, 39, 159, 27, "Initialize new system", true, true, S, false},
    {"StaticText10", -1, "label", "PH8_Canvas", 55, 67, 169, 34, "All data on HDD  \nwill be erased!", true, true, S, false},
    {"Upgrade_radio_btn", 1, "radio button", "PH8_Canvas", 37, 123, 159, 27, "Configure system", true, true, S, false},
    {"PH9_Canvas", -1, "canvas", nullptr, 239, 475, 349, 274, "", true, true, 0, false},
};

// The configure dialog: its status labels and busy wheel start hidden, and LB1 at y 266 lies below
// the dialog's 250-pixel height, which the progress dialog test checks.
const Expected set_window_expected[] = {
    {"Progress_OK", -1, "push button", nullptr, 90, 200, 60, 22, "OK", true, true, 12, false},
    {"StaticText1", -1, "label", nullptr, 20, 38, 117, 20, "Network settings:", true, true, S, false},
    {"StaticText2", -1, "label", nullptr, 20, 70, 117, 20, "Service settings:", true, true, S, false},
    {"StaticText3", -1, "label", nullptr, 20, 102, 117, 20, "RAID settings:", true, true, S, false},
    {"StaticText4", -1, "label", nullptr, 20, 134, 117, 20, "Password settings:", true, true, S, false},
    {"Set_PGW", -1, "busy wheel", nullptr, 103, 157, 34, 31, "", false, true, 0, false},
    {"Net_check", -1, "label", nullptr, 149, 38, 80, 20, "OK", false, true, S, false},
    {"Svc_check", -1, "label", nullptr, 149, 70, 80, 20, "OK", false, true, S, false},
    {"RAID_check", -1, "label", nullptr, 149, 102, 80, 20, "OK", false, true, S, false},
    {"PW_check", -1, "label", nullptr, 149, 134, 80, 20, "OK", false, true, S, false},
    {"LB1", -1, "list", nullptr, 13, 266, 224, 134, "", true, true, S, false},
};

// The initialise dialog, 279 pixels high, with LB1 at y 289 and so also below its bottom edge.
const Expected fw_window_expected[] = {
    {"Progress_OK", -1, "push button", nullptr, 90, 246, 60, 22, "OK", true, true, 12, false},
    {"StaticText1", -1, "label", nullptr, 16, 14, 117, 20, "Network settings:", true, true, S, false},
    {"StaticText4", -1, "label", nullptr, 16, 46, 117, 20, "Password settings:", true, true, S, false},
    {"Set_PGW", -1, "busy wheel", nullptr, 103, 203, 34, 31, "", false, true, 0, false},
    {"Net_check", -1, "label", nullptr, 145, 14, 80, 20, "OK", false, true, S, false},
    {"PW_check", -1, "label", nullptr, 145, 46, 80, 20, "OK", false, true, S, false},
    {"LB1", -1, "list", nullptr, 8, 289, 224, 134, "", true, true, S, false},
    {"CHK_IP_TEXT", -1, "label", nullptr, 16, 78, 117, 20, "Check IP segment:", true, true, S, false},
    {"Seg_chk", -1, "label", nullptr, 145, 78, 80, 20, "OK", false, true, S, false},
    {"StaticText7", -1, "label", nullptr, 16, 110, 117, 20, "Uploading F/W:", true, true, S, false},
    {"UP_chk", -1, "label", nullptr, 145, 110, 80, 20, "OK", false, true, S, false},
    {"StaticText9", -1, "label", nullptr, 16, 142, 117, 20, "Installing F/W:", true, true, S, false},
    {"Install_chk", -1, "label", nullptr, 145, 142, 80, 20, "OK", false, true, S, false},
    {"StaticText10", -1, "label", nullptr, 16, 174, 117, 20, "Final restart:", true, true, S, false},
    {"Restart_chk", -1, "label", nullptr, 145, 174, 80, 20, "OK", false, true, S, false},
};
// clang-format on

QString kind_of(const QWidget* w)
{
    // The first cast that succeeds decides the name, so the order of these tests matters whenever
    // a widget passes more than one cast. A widget that passes none gives "?", which no row
    // expects, so a control of an unknown kind fails its row.
    if (qobject_cast<const ui::ListView*>(w)) return QStringLiteral("list");
    if (qobject_cast<const ui::TextArea*>(w)) return QStringLiteral("text area");
    if (qobject_cast<const ui::BusyWheel*>(w)) return QStringLiteral("busy wheel");
    if (qobject_cast<const ui::Canvas*>(w)) return QStringLiteral("canvas");
    if (qobject_cast<const QGroupBox*>(w)) return QStringLiteral("group box");
    if (qobject_cast<const QLabel*>(w)) return QStringLiteral("label");
    if (qobject_cast<const QPushButton*>(w)) return QStringLiteral("push button");
    if (qobject_cast<const QRadioButton*>(w)) return QStringLiteral("radio button");
    if (qobject_cast<const QCheckBox*>(w)) return QStringLiteral("check box");
    if (qobject_cast<const QLineEdit*>(w)) return QStringLiteral("single-line field");
    if (qobject_cast<const QProgressBar*>(w)) return QStringLiteral("progress bar");
    return QStringLiteral("?");
}

// QAbstractButton covers push buttons, radio buttons and check boxes in one branch, and a group
// box reports its title. Every other kind gives an empty string, which is what those rows hold.
QString text_of(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* t = qobject_cast<const ui::TextArea*>(w)) return t->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return QString();
}

void check_window(const ui::TableWindow& window, const Expected* begin, const Expected* end)
{
    // The row count must equal the size of the window's table, so a control created without a row,
    // or an extra row, fails here before any per-row check runs.
    ASSERT_EQ(window.table().size(), std::size_t(end - begin));
    for (const Expected* e = begin; e != end; ++e) {
        // The trace names the row, adding the index in parentheses for arrays, for example
        // "raid_mode_btn(2)", so a failed expectation shows which control it belongs to.
        SCOPED_TRACE(std::string(e->name) + (e->index >= 0 ? "(" + std::to_string(e->index) + ")" : ""));
        const QWidget* w = window.find(QString::fromLatin1(e->name), e->index);
        // A fatal assertion returns from check_window, so a missing control also leaves every
        // later row unchecked.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(e->name));
        EXPECT_EQ(kind_of(w), QString::fromLatin1(e->kind));
        const QWidget* parent = w->parentWidget();
        // A control placed directly on the window compares as an empty name, the same value a
        // nullptr parent in the row turns into.
        EXPECT_EQ(parent == &window ? QString() : parent->objectName(), QString::fromLatin1(e->parent ? e->parent : ""));
        // The window's recorded design rectangle is compared, so the rows hold the same numbers,
        // including negative positions such as PH8_Ball at -55 and PH7_Canvas at -34.
        EXPECT_EQ(window.tableGeometry(w), QRect(e->left, e->top, e->width, e->height));
        EXPECT_EQ(text_of(w), QString::fromUtf8(e->text));
        EXPECT_EQ(!w->isHidden(), e->shown);
        EXPECT_EQ(!w->testAttribute(Qt::WA_Disabled), e->enabled);
        if (e->size > 0) {
            EXPECT_EQ(w->font().pixelSize(), e->size);
            EXPECT_EQ(w->font().bold(), e->bold);
        }
        // Every label must show plain text, so captions such as "Initializing/\nConfiguring" are
        // shown as written and never read as markup.
        if (auto* label = qobject_cast<const QLabel*>(w)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
}

TEST_F(WindowTest, EveryControlOfTheWizardWindowAsCreated)
{
    ui::Main& w = ui::Main::instance();
    check_window(w, std::begin(main_expected), std::end(main_expected));
    // A newly created window starts at phase 1.
    EXPECT_EQ(w.current_phase(), 1);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Setup Wizard"));
    EXPECT_EQ(w.size(), QSize(597, 443));
    // Equal minimum and maximum sizes keep the window at 597 by 443. The maximize hint is expected
    // to be off, while the minimize and close hints stay on.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w.isVisible());
    // Design values the user never sees once the window has opened.
    EXPECT_EQ(w.ListBox1->columnCount(), 1);
    EXPECT_FALSE(w.ListBox1->isHeadingVisible());
    EXPECT_EQ(w.HDD_List->columnCount(), 1);
    EXPECT_FALSE(w.HDD_List->isHeadingVisible());
    EXPECT_EQ(ui::text_colour(w.StaticText10), 0xFF0000u);
    EXPECT_EQ(w.control<QLineEdit>(u"Pass_Field")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.control<QLineEdit>(u"new_pass_field")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.control<QLineEdit>(u"cfm_pass_field1")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(w.control<QLineEdit>(u"ID_Field")->isReadOnly());
    EXPECT_EQ(w.control<QPushButton>(u"Setup_other_BTN")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.control<QPushButton>(u"Browser_BTN")->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w.control<QProgressBar>(u"PgBar")->maximum(), 100);
    EXPECT_EQ(w.control<QProgressBar>(u"PG2")->value(), 0);
    // Only the first DHCP_BTN element, captioned FixedIP, starts checked; the RAID, upgrade and
    // FTP choices all start unchosen.
    EXPECT_TRUE(w.DHCP_BTN[0]->isChecked());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(w.raid_mode_btn[i]->isChecked());
    }
    EXPECT_FALSE(w.Upgrade_radio_btn[0]->isChecked());
    EXPECT_FALSE(w.Upgrade_radio_btn[1]->isChecked());
    EXPECT_FALSE(w.control<QCheckBox>(u"FTP_SVC_Check")->isChecked());
}

TEST_F(WindowTest, EveryControlOfTheProgressDialogsAsCreated)
{
    ui::Set_Window& s = ui::Set_Window::instance();
    check_window(s, std::begin(set_window_expected), std::end(set_window_expected));
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Progress..."));
    EXPECT_EQ(s.size(), QSize(249, 250));
    // The configure dialog's OK button takes strong focus, while the initialise dialog's OK button
    // below takes none.
    EXPECT_EQ(s.control<QPushButton>(u"Progress_OK")->focusPolicy(), Qt::StrongFocus);
    // The configure dialog's title bar offers no close, minimize or maximize button.
    EXPECT_FALSE(s.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // The alpha byte is masked off, so only the RGB value of the window colour is compared.
    EXPECT_EQ(s.palette().color(QPalette::Window).rgb() & 0xFFFFFFu, 0xCCCCCCu);

    ui::FW_Window& f = ui::FW_Window::instance();
    check_window(f, std::begin(fw_window_expected), std::end(fw_window_expected));
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.size(), QSize(249, 279));
    EXPECT_EQ(f.control<QPushButton>(u"Progress_OK")->focusPolicy(), Qt::NoFocus);

    // The log lists lie below the dialogs' bottom edges.
    EXPECT_GE(s.LB1->y(), s.height());
    EXPECT_GE(f.LB1->y(), f.height());
    EXPECT_FALSE(s.LB1->isHeadingVisible());
    EXPECT_EQ(s.LB1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(WindowTest, ParentsCarryTheirChildren)
{
    ui::Main& w = ui::Main::instance();
    QWidget* page = w.find(u"PH3_Canvas");
    QWidget* field = w.find(u"IP_Field");
    page->move(250, 90);
    // The expected offset is the field's table position 111,126, although its parent is IP_S_GBox
    // at 14,96. So table positions of controls inside a group box count from the page, and moving
    // the page carries the field with it.
    EXPECT_EQ(field->mapTo(&w, QPoint(0, 0)), QPoint(250 + 111, 90 + 126));

    // Hiding a page hides its controls without touching their own setting.
    page->hide();
    EXPECT_FALSE(field->isVisible());
    // isVisible follows the parents while isHidden reads the field's own flag, and hiding the page
    // leaves that flag clear.
    EXPECT_FALSE(field->isHidden());
    page->show();
    EXPECT_TRUE(field->isVisible());

    // Disabling the address group makes its four fields unusable, texts kept.
    w.control<QLineEdit>(u"IP_Field")->setText(QStringLiteral("192.168.1.5"));
    w.find(u"IP_S_GBox")->setEnabled(false);
    for (const auto name : {u"IP_Field", u"MASK_field", u"GW_Field", u"DNS_Field"}) {
        EXPECT_FALSE(w.find(name)->isEnabled());
    }
    // Host_Field sits on PH3_Canvas outside the group box, so disabling the group leaves it
    // enabled.
    EXPECT_TRUE(w.find(u"Host_Field")->isEnabled());
    w.find(u"IP_S_GBox")->setEnabled(true);
    for (const auto name : {u"IP_Field", u"MASK_field", u"GW_Field", u"DNS_Field"}) {
        EXPECT_TRUE(w.find(name)->isEnabled());
    }
    // The text written before the group was disabled survives the disable and the enable.
    EXPECT_EQ(w.control<QLineEdit>(u"IP_Field")->text(), QStringLiteral("192.168.1.5"));
}

TEST_F(WindowTest, RadioArraysAreExclusiveGroupsThatCanBeCleared)
{
    ui::Main& w = ui::Main::instance();
    // Choosing one element of an array unchecks the element that was checked before in the same
    // group.
    ui::set_radio(w.DHCP_BTN[1], true);
    EXPECT_FALSE(w.DHCP_BTN[0]->isChecked());
    EXPECT_TRUE(w.DHCP_BTN[1]->isChecked());

    ui::set_radio(w.raid_mode_btn[2], true);
    ui::set_radio(w.raid_mode_btn[3], true);
    EXPECT_FALSE(w.raid_mode_btn[2]->isChecked());
    EXPECT_TRUE(w.raid_mode_btn[3]->isChecked());
    // The RAID and address-type groups are separate.
    EXPECT_TRUE(w.DHCP_BTN[1]->isChecked());
    // Each array has its own QButtonGroup, so a choice in one never clears a choice in another.
    EXPECT_NE(w.raid_mode_btn[0]->group(), w.DHCP_BTN[0]->group());
    // Turning the chosen element off leaves the group with none chosen, and
    // the group stays exclusive afterwards.
    ui::set_radio(w.raid_mode_btn[3], false);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(w.raid_mode_btn[i]->isChecked());
    }
    EXPECT_TRUE(w.raid_mode_btn[0]->group()->exclusive());
    // Elements carry their index.
    EXPECT_EQ(w.find(u"raid_mode_btn", 3)->property("index").toInt(), 3);
}

// The focus chain from `from`, restricted to the controls of `chain`.
QStringList focus_order(ui::TableWindow& w, const std::vector<std::pair<const char*, int>>& chain)
{
    // Each listed control is looked up by name and index, and the walk starts at the first one
    // listed.
    std::vector<QWidget*> members;
    for (const auto& [name, index] : chain)
        members.push_back(w.find(QString::fromLatin1(name), index));
    QStringList order;
    QWidget* at = members.front();
    // Each round records the current control, with its index appended for array elements as in
    // "DHCP_BTN0", then steps along nextInFocusChain, skipping every widget that is not listed.
    // The result is therefore the order in which the focus chain reaches the listed controls. The
    // last round steps on once more around the chain, but that result is not recorded.
    for (std::size_t i = 0; i < members.size(); ++i) {
        order << at->objectName() + (at->property("index").isValid() ? at->property("index").toString() : QString());
        do
            at = at->nextInFocusChain();
        while (std::find(members.begin(), members.end(), at) == members.end());
    }
    return order;
}

TEST_F(WindowTest, FocusOrderFollowsThePages)
{
    ui::Main& w = ui::Main::instance();
    EXPECT_EQ(focus_order(w, {{"Host_Field", -1}, {"DHCP_BTN", 0}, {"DHCP_BTN", 1}, {"IP_Field", -1},
                              {"MASK_field", -1}, {"GW_Field", -1}, {"DNS_Field", -1}}),
              (QStringList{"Host_Field", "DHCP_BTN0", "DHCP_BTN1", "IP_Field", "MASK_field", "GW_Field", "DNS_Field"}));
    // The chain reaches raid_mode_btn 3 before 2: element 2 sits at 135,149 and element 3 at
    // 135,181, so the expected order is 0, 1, 3, 2 and not the index order.
    EXPECT_EQ(focus_order(w, {{"HDD_List", -1}, {"raid_mode_btn", 0}, {"raid_mode_btn", 1}, {"raid_mode_btn", 3},
                              {"raid_mode_btn", 2}}),
              (QStringList{"HDD_List", "raid_mode_btn0", "raid_mode_btn1", "raid_mode_btn3", "raid_mode_btn2"}));
    // start_browser_1 comes last in the focus order, although it is the leftmost of the four
    // buttons.
    EXPECT_EQ(focus_order(w, {{"ListBox1", -1}, {"ReloadBTN", -1}, {"NextBTN", -1}, {"EndBTN", -1},
                              {"start_browser_1", -1}}),
              (QStringList{"ListBox1", "ReloadBTN", "NextBTN", "EndBTN", "start_browser_1"}));
    ui::FW_Window& f = ui::FW_Window::instance();
    // In the initialise dialog the log list follows the OK button in the chain, even though the
    // button itself takes no focus.
    EXPECT_EQ(focus_order(f, {{"Progress_OK", -1}, {"LB1", -1}}), (QStringList{"Progress_OK", "LB1"}));
}

}  // namespace
