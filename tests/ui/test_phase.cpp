// Page switching: the page, title, side bar and navigation row for each of
// the nine phases; the side-bar arrangements by disk-bay class; the
// navigation buttons and the RAID buttons' reset.
#include "ui_test_support.h"

#include "ui/list_view.h"
#include "ui/pictures.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <map>

namespace {

using ui_test::opened_main;
using ui_test::WindowTest;

// Which page is on show: "ListBox1" or the one canvas not hidden.
QString page_shown(ui::Main& w)
{
    // Every shown page is collected and joined with commas, so two visible pages give a mismatch
    // instead of going unnoticed. The canvases checked are PH2 to PH9.
    QStringList shown;
    if (!w.ListBox1->isHidden())
        shown << QStringLiteral("ListBox1");
    for (int k = 2; k <= 9; ++k) {
        const QString name = QStringLiteral("PH%1_Canvas").arg(k);
        if (!w.find(name)->isHidden())
            shown << name;
    }
    return shown.join(QLatin1Char(','));
}

// The entries whose caption is lit.
QList<int> lit_entries(ui::Main& w)
{
    // Lists entries 1 to 9 whose caption text colour equals caption_lit.
    QList<int> lit;
    for (int k = 1; k <= 9; ++k) {
        if (ui::text_colour(w.caption(k)) == ui::Main::caption_lit)
            lit << k;
    }
    return lit;
}

struct ButtonState {
    bool shown;
    bool enabled;
    const char* caption;  // nullptr: not checked
};

// Each row is one phase: n from 0 to 8 shows page PH(n+1)_Canvas, except 0, which shows ListBox1.
// Side-bar entry n+1 is the one lit.
struct PhaseRow {
    int n;
    const char* page;
    const char* title;
    ButtonState reload, next, end, browser;
    bool pg2_shown;
    const char* focus;  // nullptr: not checked
};

// After move_to_phase(0) with no unit chosen, then move_to_phase(n).
// clang-format off
const PhaseRow phase_rows[] = {
    {0, "ListBox1", "Device Discovery",
     {true, true, "Rescan"}, {true, false, "Next"}, {true, true, "Exit"}, {true, false, nullptr}, false, "ListBox1"},
    {1, "PH2_Canvas", "Login System",
     {true, true, "Back"}, {true, true, "Next"}, {true, true, nullptr}, {false, false, nullptr}, false, "Pass_Field"},
    {2, "PH3_Canvas", "Network Configuration",
     {true, true, "Back"}, {true, true, "Next"}, {true, true, nullptr}, {false, false, nullptr}, false, "NextBTN"},
    {3, "PH4_Canvas", "Enable Service",
     {true, true, "Back"}, {true, true, "Next"}, {true, true, nullptr}, {false, false, nullptr}, false, nullptr},
    {4, "PH5_Canvas", "RAID Setup",
     {true, true, "Back"}, {true, true, "Next"}, {true, true, nullptr}, {false, false, nullptr}, false, nullptr},
    {5, "PH6_Canvas", "Change Password",
     {true, true, "Back"}, {true, true, "End"}, {true, true, nullptr}, {false, false, nullptr}, false, "new_pass_field"},
    {6, "PH7_Canvas", "Complete",
     {false, true, "Restart"}, {false, true, "Next"}, {true, true, nullptr}, {true, false, nullptr}, false, nullptr},
    {7, "PH8_Canvas", "Initializing/Configuring",
     {true, false, "Back"}, {true, true, "Next"}, {true, true, nullptr}, {false, false, nullptr}, false, nullptr},
    {8, "PH9_Canvas", "Installing firmware",
     {false, false, "Back"}, {false, true, "Next"}, {false, true, nullptr}, {false, false, nullptr}, true, nullptr},
};
// clang-format on

void expect_button(const QPushButton* b, const ButtonState& s)
{
    SCOPED_TRACE(b->objectName().toStdString());
    // "Shown" compares isHidden, not isVisible, so the check holds whether or not the window is on
    // screen.
    EXPECT_EQ(!b->isHidden(), s.shown);
    EXPECT_EQ(b->isEnabled(), s.enabled);
    if (s.caption) {
        EXPECT_EQ(b->text(), QString::fromLatin1(s.caption));
    }
}

TEST_F(WindowTest, EachPhaseShowsItsPageTitleSideBarAndButtons)
{
    for (const PhaseRow& row : phase_rows) {
        SCOPED_TRACE("phase " + std::to_string(row.n));
        // Each phase starts from a freshly opened window, so button states left by another phase
        // do not carry over.
        ui_test::close_all_windows();
        ui::Main& w = opened_main();
        w.move_to_phase(row.n);
        EXPECT_EQ(w.current_phase(), row.n);
        EXPECT_EQ(page_shown(w), QString::fromLatin1(row.page));
        EXPECT_EQ(w.Title_Text->text(), QString::fromLatin1(row.title));
        EXPECT_EQ(lit_entries(w), QList<int>{row.n + 1});
        for (int k = 1; k <= 9; ++k) {
            // Comparing cache keys requires each ball to use the very pixmap that B_ON or B_OFF
            // returns, not one that merely looks alike.
            const QPixmap expected = k == row.n + 1 ? ui::B_ON() : ui::B_OFF();
            EXPECT_EQ(w.ball(k)->backdrop().cacheKey(), expected.cacheKey()) << "ball " << k;
        }
        expect_button(w.ReloadBTN, row.reload);
        expect_button(w.NextBTN, row.next);
        expect_button(w.EndBTN, row.end);
        expect_button(w.start_browser_1, row.browser);
        EXPECT_EQ(!w.find(u"PG2")->isHidden(), row.pg2_shown);
        EXPECT_EQ(!w.find(u"PG2_Text")->isHidden(), row.pg2_shown);
        if (row.n > 0) {
            // The progress bar PgBar must be hidden on every phase after 0; phase 0 is not
            // checked.
            EXPECT_TRUE(w.find(u"PgBar")->isHidden());
        }
        if (row.focus) {
            EXPECT_EQ(w.focusWidget(), w.find(QString::fromLatin1(row.focus)));
        }
    }
}

TEST_F(WindowTest, PhaseZeroEnablesNextOnlyWithAChosenUnit)
{
    ui::Main& w = opened_main();
    // In a fresh window no unit is chosen, so Next and the browser button start disabled.
    EXPECT_FALSE(w.NextBTN->isEnabled());
    EXPECT_FALSE(w.start_browser_1->isEnabled());
    w.ListBox1->appendRow(QStringList{"1", "nas"});
    w.ListBox1->selectRow(0);
    // Selecting a row alone is not checked; move_to_phase(0) re-evaluates the buttons against the
    // selection.
    w.move_to_phase(0);
    EXPECT_TRUE(w.NextBTN->isEnabled());
    EXPECT_TRUE(w.start_browser_1->isEnabled());
    EXPECT_EQ(w.ReloadBTN->text(), QStringLiteral("Rescan"));
    EXPECT_EQ(w.NextBTN->text(), QStringLiteral("Next"));
}

// shown maps a side-bar entry to its top y. dialog_touched says whether the switch creates
// Set_Window. password_row_top is the expected y of StaticText4 and PW_check.
struct Arrangement {
    int disk_bays;
    int needs_init;
    std::map<int, int> shown;  // entry -> top
    bool dialog_touched;
    bool optional_rows_shown;
    int password_row_top;
};

// 0 and 2 bays show entries 1 to 7, with 6 and 7 lower down. 5 bays drop entries 4 and 5 from the
// side bar. 1 bay brings in 8, and 9 only when needs_init is 1.
const Arrangement arrangements[] = {
    {0, 0, {{1, 57}, {2, 118}, {3, 180}, {4, 242}, {5, 304}, {6, 473}, {7, 528}}, true, true, 134},
    {2, 1, {{1, 57}, {2, 118}, {3, 180}, {4, 242}, {5, 304}, {6, 473}, {7, 528}}, true, true, 134},
    {5, 0, {{1, 57}, {2, 118}, {3, 180}, {6, 242}, {7, 304}}, true, false, 70},
    {1, 1, {{1, 57}, {2, 118}, {8, 180}, {3, 242}, {6, 304}, {9, 473}, {7, 528}}, false, false, 0},
    {1, 0, {{1, 57}, {2, 118}, {8, 180}, {3, 242}, {6, 304}, {7, 473}}, false, false, 0},
};

TEST_F(WindowTest, SideBarAndConfigureDialogFollowTheDiskBayClass)
{
    for (const Arrangement& a : arrangements) {
        SCOPED_TRACE("disk_bays " + std::to_string(a.disk_bays) + " needs_init " + std::to_string(a.needs_init));
        ui_test::close_all_windows();
        ui::Main& w = opened_main();
        // The lambda captures a by reference. That is fine here, because it is used only within
        // this iteration, before the next window replaces it.
        w.set_unit_class_source([&a] { return ui::UnitClass{a.disk_bays, a.needs_init}; });
        // A dialog closed before the switch: only an arrangement that touches
        // it brings a new (hidden) one.
        ui::Set_Window::instance().close();
        // close() defers deletion; sending the posted DeferredDelete events runs it now, so
        // existing() reads null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(ui::Set_Window::existing(), nullptr);

        w.move_to_phase(2);
        std::map<int, int> shown;
        for (int k = 1; k <= 9; ++k) {
            if (!w.caption(k)->isHidden()) {
                EXPECT_FALSE(w.ball(k)->isHidden()) << "entry " << k;
                EXPECT_EQ(w.ball(k)->y(), w.caption(k)->y()) << "entry " << k;
                // A shown ball sits at x 32 on its caption's top, with the caption at x 50.
                EXPECT_EQ(w.ball(k)->x(), 32) << "entry " << k;
                EXPECT_EQ(w.caption(k)->x(), 50) << "entry " << k;
                shown[k] = w.caption(k)->y();
            } else {
                EXPECT_TRUE(w.ball(k)->isHidden()) << "entry " << k;
            }
        }
        EXPECT_EQ(shown, a.shown);
        if (a.disk_bays == 5) {
            // Entries 4 and 5 are off the side bar here, yet their captions still carry the greyed
            // colour.
            EXPECT_EQ(ui::text_colour(w.caption(4)), ui::Main::caption_greyed);
            EXPECT_EQ(ui::text_colour(w.caption(5)), ui::Main::caption_greyed);
        }

        ui::Set_Window* dialog = ui::Set_Window::existing();
        // The dialog exists exactly when the arrangement touches it, and any new dialog is still
        // hidden.
        ASSERT_EQ(dialog != nullptr, a.dialog_touched);
        if (!dialog)
            continue;
        EXPECT_FALSE(dialog->isVisible());
        for (const auto name : {u"Svc_check", u"StaticText2", u"RAID_check", u"StaticText3"}) {
            EXPECT_EQ(!dialog->find(name)->isHidden(), a.optional_rows_shown);
        }
        // With the optional rows hidden, the password row moves up from 134 to 70, while
        // StaticText1 stays at 38.
        EXPECT_EQ(dialog->StaticText4->y(), a.password_row_top);
        EXPECT_EQ(dialog->PW_check->y(), a.password_row_top);
        EXPECT_EQ(dialog->StaticText1->y(), 38);
    }
}

TEST_F(WindowTest, PhasesOutsideTheRangeOnlyResetTheSideBar)
{
    for (int n : {9, -1}) {
        SCOPED_TRACE(n);
        ui_test::close_all_windows();
        ui::Main& w = opened_main();
        w.move_to_phase(3);
        w.control_buttons(0, 0, 0);
        // 9 and -1 lie outside 0 to 8: current_phase records the number and the lit caption goes
        // out. The title, page and Reload caption stay as phase 3 left them, and the enabled
        // states are checked as shown.
        w.move_to_phase(n);
        EXPECT_EQ(w.current_phase(), n);
        EXPECT_TRUE(lit_entries(w).isEmpty());
        EXPECT_EQ(w.Title_Text->text(), QStringLiteral("Enable Service"));
        EXPECT_EQ(page_shown(w), QStringLiteral("PH4_Canvas"));
        EXPECT_TRUE(w.ReloadBTN->isEnabled());
        EXPECT_TRUE(w.NextBTN->isEnabled());
        EXPECT_FALSE(w.EndBTN->isEnabled());
        EXPECT_EQ(w.ReloadBTN->text(), QStringLiteral("Back"));
    }
}

TEST_F(WindowTest, WhatAPhaseDoesNotSetStaysAsAnEarlierOneLeftIt)
{
    ui::Main& w = opened_main();
    w.move_to_phase(5);
    w.move_to_phase(3);
    // Phase 3 sets no caption for Next, so "End" from phase 5 remains until phase 2 sets "Next".
    EXPECT_EQ(w.NextBTN->text(), QStringLiteral("End"));
    w.move_to_phase(2);
    EXPECT_EQ(w.NextBTN->text(), QStringLiteral("Next"));

    w.move_to_phase(8);
    w.move_to_phase(6);
    EXPECT_TRUE(w.EndBTN->isEnabled());
    // Phase 8 hid End; phase 6 enables it but leaves it hidden, and phase 0 does not show it
    // again.
    EXPECT_TRUE(w.EndBTN->isHidden());
    w.move_to_phase(0);
    EXPECT_FALSE(w.ReloadBTN->isHidden());
    EXPECT_FALSE(w.NextBTN->isHidden());
    EXPECT_TRUE(w.EndBTN->isHidden());
}

TEST_F(WindowTest, ControlButtonsAgainstThePageSwitch)
{
    ui::Main& w = opened_main();
    w.control_buttons(0, 1, 1);
    w.move_to_phase(2);
    // The page switch sets the enabled states itself, so control_buttons called before it is
    // overridden, and called after it wins.
    EXPECT_TRUE(w.ReloadBTN->isEnabled());
    w.move_to_phase(2);
    w.control_buttons(0, 1, 1);
    EXPECT_FALSE(w.ReloadBTN->isEnabled());

    w.control_buttons(1, 1, 1);
    w.control_buttons(2, 0, -1);
    // With these values, Reload and End stay enabled and Next is disabled.
    EXPECT_TRUE(w.ReloadBTN->isEnabled());
    EXPECT_FALSE(w.NextBTN->isEnabled());
    EXPECT_TRUE(w.EndBTN->isEnabled());
    // Captions and visibility are not its business.
    EXPECT_EQ(w.ReloadBTN->text(), QStringLiteral("Back"));
    EXPECT_FALSE(w.NextBTN->isHidden());
}

TEST_F(WindowTest, ClearRaidButtonsOffersRaid5OnlyAboveTwoBays)
{
    for (int bays = 0; bays <= 5; ++bays) {
        SCOPED_TRACE(bays);
        ui_test::close_all_windows();
        ui::Main& w = opened_main();
        w.set_unit_class_source([bays] { return ui::UnitClass{bays, 0}; });
        // Button 1 is checked first, so the reset has a checked button to clear.
        ui::set_radio(w.raid_mode_btn[1], true);
        w.clear_raid_btn();
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(w.raid_mode_btn[i]->isChecked()) << i;
            EXPECT_FALSE(w.find(u"raid_mode_btn", i)->isEnabled()) << i;
        }
        // The fourth button is shown only above two bays, while the first three stay shown for
        // every count, all of them unchecked and disabled.
        EXPECT_EQ(!w.find(u"raid_mode_btn", 3)->isHidden(), bays > 2);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(w.find(u"raid_mode_btn", i)->isHidden()) << i;
    }
}

}  // namespace
