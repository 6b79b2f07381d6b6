// Saves a picture of each of the nine pages and of both progress dialogs
// into the folder given as the only argument, so that the window can be
// looked at without a unit. The lists and rows hold made-up sample values.
#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/progress_dialogs.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <cstdio>

namespace {

bool save(QWidget& w, const QDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    if (!w.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Puts sample rows and field values into the single Main instance before any page is captured, so
// every page picture shows filled controls. Each unit row is a list of fourteen column strings and
// each disk row a list of five.
void fill_samples(ui::Main& w)
{
    w.VersionText->setText(QStringLiteral("Version: 1.0"));
    const QStringList units[] = {
        {"1", "nas-office", "192.0.2.10", "00:11:22:33:44:55", "192.0.2.1", "255.255.255.0", "192.0.2.255",
         "192.0.2.53", "eth0", "NS-2200", "2.1.04", "DHCP", "-1073741046", "100"},
        {"2", "nas-lab", "192.0.2.21", "00:11:22:33:44:66", "192.0.2.1", "255.255.255.0", "192.0.2.255",
         "192.0.2.53", "eth0", "NS-4400", "2.0.11", "FixedIP", "-1073741035", "101"},
    };
    for (const QStringList& u : units)
        w.ListBox1->appendRow(u);
    w.ListBox1->selectRow(0);
    const QStringList disks[] = {{"1", "931GB", "WDC WD10EFRX", "01.01A01", "OK"},
                                 {"2", "931GB", "WDC WD10EFRX", "01.01A01", "OK"}};
    for (const QStringList& d : disks)
        w.HDD_List->appendRow(d);
    w.control<QLineEdit>(u"Host_Field")->setText(QStringLiteral("nas-office"));
    w.control<QLineEdit>(u"IP_Field")->setText(QStringLiteral("192.0.2.10"));
    w.control<QLineEdit>(u"MASK_field")->setText(QStringLiteral("255.255.255.0"));
    w.control<QLineEdit>(u"GW_Field")->setText(QStringLiteral("192.0.2.1"));
    w.control<ui::TextArea>(u"DNS_Field")->setText(QStringLiteral("192.0.2.53\n192.0.2.54"));
    w.control<QLineEdit>(u"Pass_Field")->setText(QStringLiteral("secret"));
    w.Size_text->setText(QStringLiteral("Capacity: 1953514584 KB"));
    w.Status_text->setText(QStringLiteral("Status: Healthy"));
    // Index 2 of raid_mode_btn and index 1 of Upgrade_radio_btn are chosen so that both groups
    // show a chosen button in the pictures.
    ui::set_radio(w.raid_mode_btn[2], true);
    ui::set_radio(w.Upgrade_radio_btn[1], true);
    w.control<QProgressBar>(u"PgBar")->setValue(60);
    w.control<QProgressBar>(u"PG2")->setValue(35);
    w.PG2_Text->setText(QStringLiteral("Installing:"));
}

}  // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before the QApplication below is built. offscreen lets the
    // pictures be taken without a display, and a platform already named in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Exit code 2 marks a wrong call and stays apart from 1, which stands for a folder or picture
    // that could not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath of "." creates the folder and any missing parents, and it also succeeds when the
    // folder already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    ui::Main& w = ui::Main::instance();
    w.lay_out();
    fill_samples(w);
    bool ok = true;
    // Pages 0 to 8 give the nine pictures page0.png to page8.png.
    for (int n = 0; n <= 8; ++n) {
        // From the first page, as a user gets there: what a page does not set
        // stays as the page before left it.
        w.move_to_phase(0);
        w.move_to_phase(n);
        if (n == 0)
            w.control_buttons(1, 1, 1);
        // ok &= keeps the loop going after a failed save so the remaining pictures are still
        // written, and main returns 1 at the end if any single save failed.
        ok &= save(w, dir, QStringLiteral("page%1.png").arg(n));
    }
    // The side bar of a one-bay unit that still needs its system.
    w.set_unit_class_source([] { return ui::UnitClass{1, 1}; });
    w.move_to_phase(0);
    w.move_to_phase(7);
    ok &= save(w, dir, QStringLiteral("page7-one-bay.png"));

    // An empty source replaces the one-bay source set above before the dialogs are captured.
    w.set_unit_class_source({});
    w.move_to_phase(5);
    ui::Set_Window& s = ui::Set_Window::instance();
    ui::set_check(s.Net_check, ui::Check::OK);
    ui::set_check(s.Svc_check, ui::Check::Skipped);
    ui::set_check(s.RAID_check, ui::Check::Failed);
    // Set_PGW is created hidden, so it is shown here to appear in the picture; the other dialog
    // below does the same.
    s.find(u"Set_PGW")->show();
    ok &= save(s, dir, QStringLiteral("configure-dialog.png"));

    ui::FW_Window& f = ui::FW_Window::instance();
    ui::set_check(f.Net_check, ui::Check::OK);
    ui::set_check(f.PW_check, ui::Check::Skipped);
    ui::set_check(f.Seg_chk, ui::Check::OK);
    ui::set_state_text(f.UP_chk, QStringLiteral("100 %"), ui::check_ok_colour);
    ui::set_state_text(f.Install_chk, QStringLiteral("37 seconds"), ui::check_ok_colour);
    f.find(u"Set_PGW")->show();
    ok &= save(f, dir, QStringLiteral("initialise-dialog.png"));
    return ok ? 0 : 1;
}
