#include "ui/progress_dialogs.h"

#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/widgets.h"
#include "ui/window_frame.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace ui {

namespace {

// Captions are right-aligned against their state labels.
constexpr Align caption_align = Align::Right;

// clang-format off
constexpr ControlDecl set_window_controls[] = {
    {UI_CONTROL(Set_Window, Progress_OK), -1, Kind::PushButton, nullptr,  90, 200,  60,  22, "OK", 12},
    {UI_CONTROL(Set_Window, StaticText1), -1, Kind::Label,      nullptr,  20,  38, 117,  20, "Network settings:", 0, 0, caption_align},
    {UI_CONTROL(Set_Window, StaticText2), -1, Kind::Label,      nullptr,  20,  70, 117,  20, "Service settings:", 0, 0, caption_align},
    {UI_CONTROL(Set_Window, StaticText3), -1, Kind::Label,      nullptr,  20, 102, 117,  20, "RAID settings:", 0, 0, caption_align},
    {UI_CONTROL(Set_Window, StaticText4), -1, Kind::Label,      nullptr,  20, 134, 117,  20, "Password settings:", 0, 0, caption_align},
    {UI_CONTROL(Set_Window, Set_PGW),     -1, Kind::BusyWheel,  nullptr, 103, 157,  34,  31, "", 0, Hidden},
    {UI_CONTROL(Set_Window, Net_check),   -1, Kind::Label,      nullptr, 149,  38,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(Set_Window, Svc_check),   -1, Kind::Label,      nullptr, 149,  70,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(Set_Window, RAID_check),  -1, Kind::Label,      nullptr, 149, 102,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(Set_Window, PW_check),    -1, Kind::Label,      nullptr, 149, 134,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(Set_Window, LB1),         -1, Kind::List,       nullptr,  13, 266, 224, 134, "", 0, NoHScrollBar},
};
static_assert(first_bad_row(set_window_controls) == -1);

constexpr ControlDecl fw_window_controls[] = {
    {UI_CONTROL(FW_Window, Progress_OK),  -1, Kind::PushButton, nullptr,  90, 246,  60,  22, "OK", 12, NoFocus},
    {UI_CONTROL(FW_Window, StaticText1),  -1, Kind::Label,      nullptr,  16,  14, 117,  20, "Network settings:", 0, 0, caption_align},
    {UI_CONTROL(FW_Window, StaticText4),  -1, Kind::Label,      nullptr,  16,  46, 117,  20, "Password settings:", 0, 0, caption_align},
    {UI_CONTROL(FW_Window, Set_PGW),      -1, Kind::BusyWheel,  nullptr, 103, 203,  34,  31, "", 0, Hidden},
    {UI_CONTROL(FW_Window, Net_check),    -1, Kind::Label,      nullptr, 145,  14,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(FW_Window, PW_check),     -1, Kind::Label,      nullptr, 145,  46,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(FW_Window, LB1),          -1, Kind::List,       nullptr,   8, 289, 224, 134, "", 0, NoHScrollBar},
    {UI_CONTROL(FW_Window, CHK_IP_TEXT),  -1, Kind::Label,      nullptr,  16,  78, 117,  20, "Check IP segment:", 0, 0, caption_align},
    {UI_CONTROL(FW_Window, Seg_chk),      -1, Kind::Label,      nullptr, 145,  78,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(FW_Window, StaticText7),  -1, Kind::Label,      nullptr,  16, 110, 117,  20, "Uploading F/W:", 0, 0, caption_align},
    {UI_CONTROL(FW_Window, UP_chk),       -1, Kind::Label,      nullptr, 145, 110,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(FW_Window, StaticText9),  -1, Kind::Label,      nullptr,  16, 142, 117,  20, "Installing F/W:", 0, 0, caption_align},
    {UI_CONTROL(FW_Window, Install_chk),  -1, Kind::Label,      nullptr, 145, 142,  80,  20, "OK", 0, Hidden},
    {UI_CONTROL(FW_Window, StaticText10), -1, Kind::Label,      nullptr,  16, 174, 117,  20, "Final restart:", 0, 0, caption_align},
    {UI_CONTROL(FW_Window, Restart_chk),  -1, Kind::Label,      nullptr, 145, 174,  80,  20, "OK", 0, Hidden},
};
static_assert(first_bad_row(fw_window_controls) == -1);
// clang-format on

}  // namespace

void set_check(QLabel* state, Check check)
{
    if (!state)
        return;
    switch (check) {
    case Check::OK:
        state->setText(QStringLiteral("OK"));
        set_text_colour(state, check_ok_colour);
        break;
    case Check::Failed:
        state->setText(QStringLiteral("Failed"));
        set_text_colour(state, check_failed_colour);
        break;
    case Check::Skipped:
        state->setText(QStringLiteral("Skipped"));
        set_text_colour(state, check_skipped_colour);
        break;
    case Check::Dash:
        state->setText(QStringLiteral("-"));
        break;
    }
    state->setVisible(true);
}

void set_state_text(QLabel* state, const QString& text, std::optional<QRgb> colour)
{
    if (!state)
        return;
    state->setText(text);
    if (colour)
        set_text_colour(state, *colour);
    state->setVisible(true);
}

// ---- ProgressDialog

ProgressDialog::ProgressDialog(int width, int height)
    : TableWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Progress..."));
    setFixedSize(width, height);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgb(background));
    setPalette(p);
    setAutoFillBackground(true);
}

void ProgressDialog::build_from(std::span<const ControlDecl> table)
{
    build(table);
    // Creation order is the tab order.
    std::vector<TabStop> chain;
    for (const ControlDecl& decl : table)
        chain.push_back({decl.name, decl.index});
    setTabChain(chain);
    LB1->setSelectionRequired(false);
    // The dialog is a plain window, not a QDialog: without this, Return on
    // the focused OK would do nothing.
    Progress_OK->setAutoDefault(true);
}

void ProgressDialog::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        // The dialog belongs to the wizard window: the window manager keeps
        // it above that window, whichever of the two is clicked.
        Main* main = Main::existing();
        if (windowHandle())
            windowHandle()->setTransientParent(main ? main->windowHandle() : nullptr);
        no_title_bar_buttons(*this);
        if (main && main->isVisible())
            move(main->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    TableWindow::showEvent(event);
}

bool ProgressDialog::takeClose(QCloseEvent* event)
{
    // Only OK (or the wizard window closing) closes the dialog. A close from
    // the window manager or a key would leave page 5 with its buttons
    // disabled and nothing on screen to go on with.
    if (event->spontaneous()) {
        event->ignore();
        return false;
    }
    return true;
}

void ProgressDialog::offer_ok()
{
    Progress_OK->setEnabled(true);
    // The initialise dialog's OK takes no focus from a click or Tab; it is
    // given the focus here all the same, as the one thing left to press.
    Progress_OK->setFocus(Qt::OtherFocusReason);
    take_keyboard();
}

void ProgressDialog::take_keyboard()
{
    // A blocked dialog takes no keys: activating it would only take the
    // keyboard from the box that blocks it.
    if (!isVisible() || !Progress_OK->isEnabled() || blocked_)
        return;
    raise();
    activateWindow();
}

bool ProgressDialog::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked) {
        blocked_ = true;
    } else if (event->type() == QEvent::WindowUnblocked) {
        blocked_ = false;
        // The last box is answered. Once the run is over (OK enabled) the
        // keyboard comes here, not to the wizard window that the window
        // manager hands it to as the box goes: from the event loop, after the
        // box's own hiding has reached the window system.
        QTimer::singleShot(0, this, [this] { take_keyboard(); });
    }
    return TableWindow::event(event);
}

void ProgressDialog::append_log(const QString& line)
{
    LB1->appendRow(line);
}

// ---- Set_Window

std::span<const ControlDecl> Set_Window::controls_table()
{
    return set_window_controls;
}

Set_Window::Set_Window() : ProgressDialog(inner_width, inner_height)
{
    build_from(set_window_controls);
    connect(Progress_OK, &QPushButton::clicked, this, &Set_Window::Progress_OK_Action);
}

void Set_Window::show_optional_rows(bool shown)
{
    for (QLabel* row : {Svc_check, StaticText2, RAID_check, StaticText3})
        row->setVisible(shown);
}

void Set_Window::Progress_OK_Action()
{
    show_optional_rows(true);
    close();
    emit okPressed();
}

void Set_Window::closeEvent(QCloseEvent* event)
{
    if (takeClose(event))
        handleClose(event);
}

// ---- FW_Window

std::span<const ControlDecl> FW_Window::controls_table()
{
    return fw_window_controls;
}

FW_Window::FW_Window() : ProgressDialog(inner_width, inner_height)
{
    build_from(fw_window_controls);
    connect(Progress_OK, &QPushButton::clicked, this, &FW_Window::Progress_OK_Action);
}

void FW_Window::Progress_OK_Action()
{
    emit okPressed();
    close();
}

void FW_Window::closeEvent(QCloseEvent* event)
{
    if (takeClose(event))
        handleClose(event);
}

}  // namespace ui
