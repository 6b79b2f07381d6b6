#include "ui/progress_dialogs.h"

#include "ui/list_view.h"
#include "ui/main_window.h"
#include "ui/widgets.h"
#include "ui/window_frame.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

namespace ui {

namespace {

// Captions are right-aligned against their state labels.
constexpr Align caption_align = Align::Right;

// clang-format off
constexpr ControlDecl set_window_controls[] = {
    {"Progress_OK", -1, Kind::PushButton, nullptr,  90, 200,  60,  22, "OK", 12},
    {"StaticText1", -1, Kind::Label,      nullptr,  20,  38, 117,  20, "Network settings:", 0, 0, caption_align},
    {"StaticText2", -1, Kind::Label,      nullptr,  20,  70, 117,  20, "Service settings:", 0, 0, caption_align},
    {"StaticText3", -1, Kind::Label,      nullptr,  20, 102, 117,  20, "RAID settings:", 0, 0, caption_align},
    {"StaticText4", -1, Kind::Label,      nullptr,  20, 134, 117,  20, "Password settings:", 0, 0, caption_align},
    {"Set_PGW",     -1, Kind::BusyWheel,  nullptr, 103, 157,  34,  31, "", 0, Hidden},
    {"Net_check",   -1, Kind::Label,      nullptr, 149,  38,  80,  20, "OK", 0, Hidden},
    {"Svc_check",   -1, Kind::Label,      nullptr, 149,  70,  80,  20, "OK", 0, Hidden},
    {"RAID_check",  -1, Kind::Label,      nullptr, 149, 102,  80,  20, "OK", 0, Hidden},
    {"PW_check",    -1, Kind::Label,      nullptr, 149, 134,  80,  20, "OK", 0, Hidden},
    {"LB1",         -1, Kind::List,       nullptr,  13, 266, 224, 134, "", 0, NoHScrollBar},
};

constexpr ControlDecl fw_window_controls[] = {
    {"Progress_OK",  -1, Kind::PushButton, nullptr,  90, 246,  60,  22, "OK", 12, NoFocus},
    {"StaticText1",  -1, Kind::Label,      nullptr,  16,  14, 117,  20, "Network settings:", 0, 0, caption_align},
    {"StaticText4",  -1, Kind::Label,      nullptr,  16,  46, 117,  20, "Password settings:", 0, 0, caption_align},
    {"Set_PGW",      -1, Kind::BusyWheel,  nullptr, 103, 203,  34,  31, "", 0, Hidden},
    {"Net_check",    -1, Kind::Label,      nullptr, 145,  14,  80,  20, "OK", 0, Hidden},
    {"PW_check",     -1, Kind::Label,      nullptr, 145,  46,  80,  20, "OK", 0, Hidden},
    {"LB1",          -1, Kind::List,       nullptr,   8, 289, 224, 134, "", 0, NoHScrollBar},
    {"CHK_IP_TEXT",  -1, Kind::Label,      nullptr,  16,  78, 117,  20, "Check IP segment:", 0, 0, caption_align},
    {"Seg_chk",      -1, Kind::Label,      nullptr, 145,  78,  80,  20, "OK", 0, Hidden},
    {"StaticText7",  -1, Kind::Label,      nullptr,  16, 110, 117,  20, "Uploading F/W:", 0, 0, caption_align},
    {"UP_chk",       -1, Kind::Label,      nullptr, 145, 110,  80,  20, "OK", 0, Hidden},
    {"StaticText9",  -1, Kind::Label,      nullptr,  16, 142, 117,  20, "Installing F/W:", 0, 0, caption_align},
    {"Install_chk",  -1, Kind::Label,      nullptr, 145, 142,  80,  20, "OK", 0, Hidden},
    {"StaticText10", -1, Kind::Label,      nullptr,  16, 174, 117,  20, "Final restart:", 0, 0, caption_align},
    {"Restart_chk",  -1, Kind::Label,      nullptr, 145, 174,  80,  20, "OK", 0, Hidden},
};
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
    LB1()->setSelectionRequired(false);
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

QLabel* ProgressDialog::state(QStringView name) const
{
    return control<QLabel>(name);
}

void ProgressDialog::set_check(QStringView name, Check check)
{
    ui::set_check(state(name), check);
}

void ProgressDialog::set_state_text(QStringView name, const QString& text, std::optional<QRgb> colour)
{
    ui::set_state_text(state(name), text, colour);
}

ListView* ProgressDialog::LB1() const
{
    return control<ListView>(u"LB1");
}

void ProgressDialog::append_log(const QString& line)
{
    LB1()->appendRow(line);
}

// ---- Set_Window

std::span<const ControlDecl> Set_Window::controls_table()
{
    return set_window_controls;
}

Set_Window::Set_Window() : ProgressDialog(inner_width, inner_height)
{
    build_from(set_window_controls);
    connect(control<QPushButton>(u"Progress_OK"), &QPushButton::clicked, this, &Set_Window::Progress_OK_Action);
}

void Set_Window::show_optional_rows(bool shown)
{
    for (const auto name : {u"Svc_check", u"StaticText2", u"RAID_check", u"StaticText3"})
        find(name)->setVisible(shown);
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
    connect(control<QPushButton>(u"Progress_OK"), &QPushButton::clicked, this, &FW_Window::Progress_OK_Action);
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
