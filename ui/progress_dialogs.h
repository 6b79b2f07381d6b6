// The two progress dialogs: configure (Set_Window) and initialise
// (FW_Window). Each shows a check list of steps, a busy wheel while its
// worker runs, and an OK button; both are created hidden.
//
// The OK button's window part is done here; the flow connects to
// okPressed() for the rest (the device record's result flag and the page
// switch). Connect in the accessor's open_handler(), which runs for every
// new instance.
#pragma once

#include "ui/controls.h"
#include "ui/window_instance.h"

#include <QString>

#include <optional>

namespace ui {

// States of a check-list row.
enum class Check { OK, Failed, Skipped, Dash };
inline constexpr QRgb check_ok_colour = 0x004F00;
inline constexpr QRgb check_failed_colour = 0xFF0000;
inline constexpr QRgb check_skipped_colour = 0x00009B;

// Writes a row's state label: "OK", "Failed" or "Skipped" in their colours,
// or "-" keeping the colour; then shows the label.
void set_check(QLabel* state, Check check);
// Writes any text into a state label (a percentage, elapsed seconds), in
// `colour` when given, and shows it.
void set_state_text(QLabel* state, const QString& text, std::optional<QRgb> colour = std::nullopt);

class ProgressDialog : public TableWindow {
    Q_OBJECT
public:
    static constexpr QRgb background = 0xCCCCCC;

    // ---- the controls both dialogs have, bound by each dialog's table
    QPushButton* Progress_OK = nullptr;
    QLabel* StaticText1 = nullptr;  // "Network settings:"
    QLabel* StaticText4 = nullptr;  // "Password settings:"
    BusyWheel* Set_PGW = nullptr;
    QLabel* Net_check = nullptr;    // state labels of the rows
    QLabel* PW_check = nullptr;
    ListView* LB1 = nullptr;        // the log list, below the visible area

    // Appends one plain-text line to LB1.
    void append_log(const QString& line);

    // The run is over: OK enabled and holding the keyboard focus, and the
    // dialog raised and made the active window, so that Return or Space
    // presses OK whatever window the user last clicked meanwhile (the wizard
    // window behind it, say). While a message box blocks the dialog (one
    // modal to the wizard window blocks the dialogs that stand on it), the
    // box keeps the keyboard; once the last box is answered, the dialog
    // takes it, OK still focused.
    void offer_ok();

    // False (and the event ignored) for a close that the user asked for from
    // outside the dialog: the window manager's close, a key.
    static bool takeClose(QCloseEvent* event);

signals:
    // OK was pressed; the window part is done (see each dialog).
    void okPressed();

protected:
    ProgressDialog(int width, int height);
    void build_from(std::span<const ControlDecl> table);
    bool event(QEvent* event) override;
    // Each time it is shown, the dialog stands centred over the wizard window
    // and stays above it (transient for it), with no title-bar buttons.
    void showEvent(QShowEvent* event) override;

private:
    // Raises and activates the dialog when it shows an enabled OK and no
    // modal box blocks it.
    void take_keyboard();
    bool blocked_ = false;  // a modal box blocks the dialog's input
};

class Set_Window : public ProgressDialog, public WindowInstance<Set_Window> {
    Q_OBJECT
public:
    static constexpr int inner_width = 249;
    static constexpr int inner_height = 250;
    static std::span<const ControlDecl> controls_table();

    // ---- its own controls (the shared ones are in ProgressDialog)
    QLabel* StaticText2 = nullptr;  // "Service settings:"
    QLabel* StaticText3 = nullptr;  // "RAID settings:"
    QLabel* Svc_check = nullptr;
    QLabel* RAID_check = nullptr;

    // Shows or hides the service and RAID rows (captions and state labels).
    void show_optional_rows(bool shown);

    // OK: shows the service and RAID rows, closes the dialog, then emits
    // okPressed(); the flow sets the result flag to 1 and shows page 6.
    void Progress_OK_Action();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowInstance<Set_Window>;
    Set_Window();
};

class FW_Window : public ProgressDialog, public WindowInstance<FW_Window> {
    Q_OBJECT
public:
    static constexpr int inner_width = 249;
    static constexpr int inner_height = 279;
    static std::span<const ControlDecl> controls_table();

    // ---- its own controls (the shared ones are in ProgressDialog)
    QLabel* CHK_IP_TEXT = nullptr;  // "Check IP segment:"
    QLabel* Seg_chk = nullptr;
    QLabel* StaticText7 = nullptr;  // "Uploading F/W:"
    QLabel* UP_chk = nullptr;
    QLabel* StaticText9 = nullptr;  // "Installing F/W:"
    QLabel* Install_chk = nullptr;
    QLabel* StaticText10 = nullptr;  // "Final restart:"
    QLabel* Restart_chk = nullptr;

    // OK: emits okPressed() (the flow sets the result flag to 1 and shows
    // page 6), then closes the dialog.
    void Progress_OK_Action();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowInstance<FW_Window>;
    FW_Window();
};

}  // namespace ui
