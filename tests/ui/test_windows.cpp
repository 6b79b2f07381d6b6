// Window instances, the progress dialogs' rows and OK buttons, user-edit
// signals, and the picture accessor.
#include "ui_test_support.h"

#include "ui/list_view.h"
#include "ui/pictures.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QResource>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using ui_test::close_all_windows;
using ui_test::opened_main;
using ui_test::WindowTest;

// Delivers pending deferred-delete events at once, so a window closed in the test is destroyed
// before the next check; without this the QPointer below would still point at the closed window.
void purge_closed()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// instance() builds the wizard window only once and runs the open handler for it once. A nested
// instance() call inside the handler returns the window being built instead of building another.
// After a close, the next instance() builds a fresh, visible window and runs the handler again.
TEST_F(WindowTest, OneWizardWindowUntilItCloses)
{
    int opened = 0;
    int phase_in_open_handler = 0;
    ui::Main* seen_in_open_handler = nullptr;
    ui::Main::open_handler() = [&](ui::Main& w) {
        ++opened;
        phase_in_open_handler = w.current_phase();
        seen_in_open_handler = &ui::Main::instance();  // same instance, no recursion
    };
    ui::Main& first = ui::Main::instance();
    EXPECT_EQ(&ui::Main::instance(), &first);
    EXPECT_EQ(opened, 1);
    // The handler already sees page 1, so the page is set before the open handler runs.
    EXPECT_EQ(phase_in_open_handler, 1);
    EXPECT_EQ(seen_in_open_handler, &first);

    // The close handler sees the same instance; a close from inside it does
    // nothing more.
    int closing = 0;
    ui::Main::close_handler() = [&](ui::Main& w) {
        ++closing;
        EXPECT_EQ(&ui::Main::instance(), &w);
        w.close();
    };
    QPointer<ui::Main> old(&first);
    first.close();
    EXPECT_EQ(closing, 1);
    // existing() is cleared by the close itself, before the deferred delete, so anything reacting
    // to the close already finds no window.
    EXPECT_EQ(ui::Main::existing(), nullptr);
    purge_closed();
    EXPECT_TRUE(old.isNull());

    ui::Main::close_handler() = nullptr;
    ui::Main& second = ui::Main::instance();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(second.current_phase(), 1);
    // Unlike the progress dialogs, which instance() leaves hidden, the wizard window is shown as
    // soon as it is built.
    EXPECT_TRUE(second.isVisible());
}

// A dialog's edited state dies with it: the check shown as Failed, the log row and the moved label
// are all back to their defaults in the instance built after the close.
TEST_F(WindowTest, DialogsAreCreatedHiddenAndRenewedAfterClose)
{
    ui::Set_Window& s = ui::Set_Window::instance();
    EXPECT_FALSE(s.isVisible());
    EXPECT_EQ(&ui::Set_Window::instance(), &s);
    ui::set_check(s.Net_check, ui::Check::Failed);
    s.append_log(QStringLiteral("[Auth OK][0]"));
    ui::set_top(s.StaticText4, 70);
    s.close();
    purge_closed();
    EXPECT_EQ(ui::Set_Window::existing(), nullptr);
    ui::Set_Window& fresh = ui::Set_Window::instance();
    EXPECT_FALSE(fresh.isVisible());
    EXPECT_TRUE(fresh.Net_check->isHidden());
    EXPECT_EQ(fresh.Net_check->text(), QStringLiteral("OK"));
    // 134 is the label's laid-out top; set_top had moved it to 70 in the closed dialog.
    EXPECT_EQ(fresh.StaticText4->y(), 134);
    EXPECT_EQ(fresh.LB1->rowCount(), 0);
}

// Each check state sets its own word and colour on the label and makes the label visible.
TEST_F(WindowTest, CheckStatesHaveTheirTextsAndColours)
{
    ui::FW_Window& f = ui::FW_Window::instance();
    struct Case {
        ui::Check check;
        const char* text;
        QRgb colour;
    };
    const Case cases[] = {{ui::Check::OK, "OK", 0x004F00},
                          {ui::Check::Failed, "Failed", 0xFF0000},
                          {ui::Check::Skipped, "Skipped", 0x00009B}};
    for (const Case& c : cases) {
        ui::set_check(f.PW_check, c.check);
        EXPECT_EQ(f.PW_check->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(ui::text_colour(f.PW_check), c.colour);
        EXPECT_FALSE(f.PW_check->isHidden());
    }
    // "-" keeps the colour it finds.
    ui::set_state_text(f.UP_chk, QStringLiteral("42 %"), ui::check_ok_colour);
    ui::set_check(f.UP_chk, ui::Check::Failed);
    ui::set_check(f.Install_chk, ui::Check::Dash);
    EXPECT_EQ(f.Install_chk->text(), QStringLiteral("-"));
    EXPECT_EQ(ui::text_colour(f.Install_chk), 0x000000u);
    // Without a colour argument, set_state_text leaves the text black and still shows the label.
    ui::set_state_text(f.Restart_chk, QStringLiteral("12 seconds"));
    EXPECT_EQ(ui::text_colour(f.Restart_chk), 0x000000u);
    EXPECT_FALSE(f.Restart_chk->isHidden());
    // Text from outside stays plain.
    ui::set_state_text(f.Seg_chk, QStringLiteral("<b>x</b>"));
    // Plain-text format makes markup in the string show literally instead of being rendered.
    EXPECT_EQ(f.Seg_chk->textFormat(), Qt::PlainText);
}

// OK on the configure dialog shows the hidden service and RAID rows again and closes the dialog
// before okPressed goes out. A page switch made from the slot then builds a new hidden dialog that
// has the compact rows again.
TEST_F(WindowTest, ConfigureDialogOkRestoresRowsClosesThenSignals)
{
    ui::Main& w = opened_main();
    w.set_unit_class_source([] { return ui::UnitClass{5, 0}; });
    w.move_to_phase(5);  // compact list: service and RAID rows hidden
    ui::Set_Window& s = ui::Set_Window::instance();
    ASSERT_TRUE(s.find(u"Svc_check")->isHidden());

    bool closed_when_signalled = false;
    bool rows_shown_when_signalled = false;
    // The slot records the state at the moment of the signal, because after the click the dialog
    // has already been replaced.
    QObject::connect(&s, &ui::ProgressDialog::okPressed, [&] {
        closed_when_signalled = ui::Set_Window::existing() == nullptr;
        rows_shown_when_signalled = !s.find(u"Svc_check")->isHidden() && !s.find(u"StaticText3")->isHidden();
        w.move_to_phase(6);  // as the flow does
    });
    s.show();
    QTest::mouseClick(s.control<QPushButton>(u"Progress_OK"), Qt::LeftButton);
    EXPECT_TRUE(closed_when_signalled);
    EXPECT_TRUE(rows_shown_when_signalled);
    EXPECT_EQ(w.current_phase(), 6);
    // The page switch after the close arranged a new, hidden dialog.
    ui::Set_Window* next = ui::Set_Window::existing();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, &s);
    EXPECT_FALSE(next->isVisible());
    EXPECT_TRUE(next->find(u"Svc_check")->isHidden());
}

// The initialise dialog uses the opposite order from the configure dialog: okPressed goes out
// while the dialog still exists, and the close follows.
TEST_F(WindowTest, InitialiseDialogOkSignalsThenCloses)
{
    ui::FW_Window& f = ui::FW_Window::instance();
    bool open_when_signalled = false;
    QObject::connect(&f, &ui::ProgressDialog::okPressed,
                     [&] { open_when_signalled = ui::FW_Window::existing() == &f; });
    f.show();
    QTest::mouseClick(f.control<QPushButton>(u"Progress_OK"), Qt::LeftButton);
    EXPECT_TRUE(open_when_signalled);
    EXPECT_EQ(ui::FW_Window::existing(), nullptr);
}

// Filling fields from code with setText, setFont or set_radio emits no user signal. Each key press
// or click by the user emits exactly one.
TEST_F(WindowTest, OnlyTheUserRaisesEditSignals)
{
    ui::Main& w = opened_main();
    w.move_to_phase(2);
    auto* ip = w.control<QLineEdit>(u"IP_Field");
    auto* dns = w.control<ui::TextArea>(u"DNS_Field");
    auto* dhcp = w.control<QRadioButton>(u"DHCP_BTN", 1);
    QSignalSpy ip_edits(ip, &QLineEdit::textEdited);
    QSignalSpy dns_edits(dns, &ui::TextArea::textEdited);
    QSignalSpy dhcp_clicks(dhcp, &QRadioButton::clicked);

    // Code fills the page: no edit signal.
    ip->setText(QStringLiteral("10.0.0.5"));
    dns->setText(QStringLiteral("8.8.8.8\n1.1.1.1"));
    // Changing the font must not alter the text; the check below confirms the text is unchanged.
    dns->setFont(ui::system_font(11));
    ui::set_radio(w.DHCP_BTN[1], true);
    EXPECT_EQ(ip_edits.count(), 0);
    EXPECT_EQ(dns_edits.count(), 0);
    EXPECT_EQ(dhcp_clicks.count(), 0);
    EXPECT_EQ(dns->text(), QStringLiteral("8.8.8.8\n1.1.1.1"));

    // The user types and clicks.
    ui::set_radio(w.DHCP_BTN[0], true);
    QTest::keyClick(ip, Qt::Key_7);
    QTest::keyClicks(dns, QStringLiteral("9"));
    QTest::mouseClick(dhcp, Qt::LeftButton);
    EXPECT_EQ(ip_edits.count(), 1);
    EXPECT_EQ(dns_edits.count(), 1);
    EXPECT_EQ(dhcp_clicks.count(), 1);
    EXPECT_TRUE(w.DHCP_BTN[1]->isChecked());

    // The check box flips itself once per click.
    auto* ftp = w.control<QCheckBox>(u"FTP_SVC_Check");
    w.move_to_phase(3);
    QSignalSpy ftp_clicks(ftp, &QCheckBox::clicked);
    QTest::mouseClick(ftp, Qt::LeftButton);
    EXPECT_EQ(ftp_clicks.count(), 1);
    EXPECT_TRUE(ftp->isChecked());

    // Return in a password field is a signal of its own.
    w.move_to_phase(1);
    auto* pass = w.control<QLineEdit>(u"Pass_Field");
    QSignalSpy returns(pass, &QLineEdit::returnPressed);
    QTest::keyClicks(pass, QStringLiteral("pw"));
    QTest::keyClick(pass, Qt::Key_Return);
    // Return emits returnPressed once and adds nothing to the field's text.
    EXPECT_EQ(returns.count(), 1);
    EXPECT_EQ(pass->text(), QStringLiteral("pw"));
}

// On the Complete page these two buttons do not take focus when clicked, so the focus stays on
// EndBTN.
TEST_F(WindowTest, ButtonsWithoutFocusLeaveItWhereItWas)
{
    ui::Main& w = opened_main();
    w.move_to_phase(6);
    w.activateWindow();
    w.EndBTN->setFocus();
    QWidget* before = w.focusWidget();
    QTest::mouseClick(w.Setup_other_BTN, Qt::LeftButton);
    QTest::mouseClick(w.Browser_BTN, Qt::LeftButton);
    EXPECT_EQ(w.focusWidget(), before);
}

// picture() loads each name once and returns the same shared pixmap on later calls. It accepts
// only bare names, and it does not remember a failed lookup, so a picture that appears later is
// found.
TEST(Pictures, LoadedOnceSharedAndMissingOnesRetried)
{
    // Every picture the windows name is there and shared between calls.
    for (const QString& name : {ui::picture_file::bgwelcome, ui::picture_file::bgmain, ui::picture_file::B_OFF,
                                ui::picture_file::B_ON, ui::picture_file::line, ui::picture_file::VRL_bgwelcome,
                                ui::picture_file::VRL_bgmain}) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap a = ui::picture(name);
        ASSERT_FALSE(a.isNull());
        // An equal cacheKey means both calls share one pixmap rather than loading the file twice.
        EXPECT_EQ(ui::picture(name).cacheKey(), a.cacheKey());
    }
    EXPECT_EQ(ui::bgmain().size(), QSize(597, 443));
    EXPECT_EQ(ui::bgwelcome().size(), QSize(499, 150));
    EXPECT_EQ(ui::B_ON().size(), QSize(18, 19));
    EXPECT_TRUE(ui::B_OFF().hasAlphaChannel());
    EXPECT_EQ(ui::line().size(), QSize(9, 394));

    // Only bare names: nothing outside the resource folders.
    EXPECT_TRUE(ui::picture(QStringLiteral("../resources/bg.main1.png")).isNull());

    // A missing picture gives no picture and is tried again later: here it
    // arrives in a resource file registered while the program runs.
    const QString name = QStringLiteral("ui-test-late.png");
    // This lookup must fail first, so the test proves that the failure was not cached.
    EXPECT_TRUE(ui::picture(name).isNull());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath(name), "PNG"));
    QFile qrc(dir.filePath(QStringLiteral("late.qrc")));
    ASSERT_TRUE(qrc.open(QIODevice::WriteOnly));
    // The picture is registered under the /pictures prefix, where picture() finds it by its bare
    // name.
    qrc.write("<RCC><qresource prefix=\"/pictures\"><file>ui-test-late.png</file></qresource></RCC>\n");
    qrc.close();
    const QString rcc = dir.filePath(QStringLiteral("late.rcc"));
    // The rcc tool, run with --binary, builds a resource file that registerResource can load while
    // the program runs; a nonzero exit stops the test.
    ASSERT_EQ(QProcess::execute(QStringLiteral(WIZARD_TEST_RCC),
                                {QStringLiteral("--binary"), qrc.fileName(), QStringLiteral("-o"), rcc}),
              0);
    ASSERT_TRUE(QResource::registerResource(rcc));
    EXPECT_EQ(ui::picture(name).size(), QSize(4, 4));
    // Unregistering keeps the late picture out of any test that runs afterwards.
    QResource::unregisterResource(rcc);
}

// A null pixmap, or a picture that does not exist, leaves the backdrop empty instead of failing.
// Page switching and rendering the window still work without it.
TEST_F(WindowTest, MissingPicturesLeaveBackdropsEmpty)
{
    ui::Main& w = ui::Main::instance();
    w.setBackdrop(QPixmap());
    w.ball(1)->setBackdrop(ui::picture(QStringLiteral("no-such-picture.png")));
    EXPECT_TRUE(w.ball(1)->backdrop().isNull());
    w.move_to_phase(0);  // page switching goes on
    EXPECT_EQ(w.current_phase(), 0);
    EXPECT_FALSE(w.grab().isNull());
}

}  // namespace
