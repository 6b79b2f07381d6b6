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

class QLabel;

namespace ui {

class ListView;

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

    // The state label of a row ("Net_check", "PW_check", ...).
    QLabel* state(QStringView name) const;
    void set_check(QStringView name, Check check);
    void set_state_text(QStringView name, const QString& text, std::optional<QRgb> colour = std::nullopt);

    // The log list below the visible area.
    ListView* LB1() const;
    // Appends one plain-text line to LB1.
    void append_log(const QString& line);

    // False (and the event ignored) for a close that the user asked for from
    // outside the dialog: the window manager's close, a key.
    static bool takeClose(QCloseEvent* event);

signals:
    // OK was pressed; the window part is done (see each dialog).
    void okPressed();

protected:
    ProgressDialog(int width, int height);
    void build_from(std::span<const ControlDecl> table);
    // Each time it is shown, the dialog stands centred over the wizard window
    // and stays above it (transient for it), with no title-bar buttons.
    void showEvent(QShowEvent* event) override;
};

class Set_Window : public ProgressDialog, public WindowInstance<Set_Window> {
    Q_OBJECT
public:
    static constexpr int inner_width = 249;
    static constexpr int inner_height = 250;
    static std::span<const ControlDecl> controls_table();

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
