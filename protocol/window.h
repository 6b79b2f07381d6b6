// What the protocol module needs of the wizard window and its two progress
// dialogs. The wizard window implements it; tests use a recording fake.
// Nothing in the protocol opens a window or a message box by itself: it asks
// through this interface.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace proto {

enum class TimerId { Timer1, upg_timer };
enum class TimerMode { Off = 0, SingleShot = 1, Repeating = 2 };

// Single-line and multi-line fields of the pages.
enum class Field { Host_Field, IP_Field, MASK_field, GW_Field, DNS_Field, Pass_Field, new_pass_field, cfm_pass_field1 };

// Radio-button arrays: DHCP_BTN (0 "FixedIP", 1 "DHCP") and Upgrade_radio_btn
// (0 "Initialize new system", 1 "Configure system").
enum class RadioGroup { DHCP_BTN, Upgrade_radio_btn };

// The two cooperative workers that wait for a configuration reply.
enum class Worker { Exec_Thread, CFG_Thread };

enum class CellEdge { Bottom, Right };

// The confirmation dialog: icon, message, explanation and up to three buttons.
struct ConfirmDialog {
    int icon = 1;  // 1: caution
    QString message;
    QString explanation;
    QString action_caption;
    QString cancel_caption;
    QString alternate_caption;
    bool action_visible = true;
    bool cancel_visible = false;
    bool alternate_visible = false;
    bool action_default = true;
    bool cancel_default = false;
    bool alternate_default = false;
};
enum class DialogButton { Action, Cancel, Alternate };

inline constexpr int unit_list_columns = 14;
inline constexpr int disk_list_columns = 5;

class WizardWindow {
public:
    virtual ~WizardWindow() = default;

    // ---- window state
    virtual QString Wizard_IP() const = 0;
    virtual void setOld_PW(const QString& pw) = 0;
    virtual std::int32_t INSTALL_DONE() const = 0;
    virtual void setINSTALL_DONE(std::int32_t v) = 0;

    // ---- pages and buttons
    virtual void move_to_phase(std::int32_t n) = 0;
    virtual void control_buttons(std::int32_t rescan, std::int32_t next, std::int32_t end) = 0;

    // ---- unit list (ListBox1)
    virtual int unitRowCount() const = 0;
    virtual QString unitCell(int row, int column) const = 0;
    virtual void unitAppendRow(const QString& column0) = 0;
    virtual int unitLastAddedIndex() const = 0;  // -1 before the first append
    // Sets every cell of a row, field i into column i. Fields are data: a TAB,
    // CR or LF inside one never spills into another column.
    virtual void unitSetRow(int row, const QStringList& fields) = 0;
    virtual int unitColumnCount() const = 0;
    virtual void unitSetCellBorder(int row, int column, CellEdge edge, int style) = 0;

    // ---- disk list (HDD_List)
    virtual void diskDeleteAllRows() = 0;
    virtual void diskAppendRow(const QString& column0) = 0;
    virtual int diskRowCount() const = 0;
    virtual void diskSetCell(int row, int column, const QString& text) = 0;

    // ---- fields, radio buttons, group box, captions, buttons
    virtual void setFieldText(Field f, const QString& text) = 0;
    virtual void setRadio(RadioGroup g, int element, bool value) = 0;
    // Whether an element of a radio-button array is chosen.
    virtual bool radioValue(RadioGroup g, int element) const = 0;
    virtual void setRadioEnabled(RadioGroup g, int element, bool enabled) = 0;
    virtual void setIP_S_GBoxEnabled(bool enabled) = 0;
    virtual void setCaptionUnderline(int item, bool underline) = 0;  // PH3_Text .. PH6_Text
    virtual void setBrowser_BTNEnabled(bool enabled) = 0;

    // ---- timers
    virtual void timerSetEnabled(TimerId t, bool enabled) = 0;
    virtual void timerSetMode(TimerId t, TimerMode mode) = 0;
    virtual void timerSetPeriod(TimerId t, int ms) = 0;
    virtual void timerReset(TimerId t) = 0;

    // ---- firmware progress (PG2 and its label PG2_Text)
    virtual void setPG2Value(int v) = 0;
    virtual void setPG2Visible(bool visible) = 0;
    virtual void setPG2_Text(const QString& text) = 0;
    virtual void setPG2_TextVisible(bool visible) = 0;

    // ---- sockets and workers
    // Writes one request through UDPS to the units' broadcast address and port.
    virtual void sendDatagram(const QByteArray& datagram) = 0;
    // Lets a worker that waits for a configuration reply go on. A resume that
    // finds the worker not yet waiting is kept for it; a second one is harmless.
    virtual void resumeWorker(Worker w) = 0;

    // ---- progress dialogs
    virtual void appendLogRow(const QString& text) = 0;  // Set_Window.LB1
    virtual void setInstall_chkText(const QString& text) = 0;
    virtual void setInstall_chkColour(std::uint32_t rgb) = 0;
    virtual void setInstall_chkVisible(bool visible) = 0;

    // ---- messages
    virtual void messageBox(const QString& text) = 0;
    virtual DialogButton confirm(const ConfirmDialog& dialog) = 0;
    virtual void beep() = 0;
};

}  // namespace proto
