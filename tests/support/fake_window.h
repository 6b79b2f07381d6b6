// A recording stand-in for the wizard window: it keeps the state that the
// protocol writes (unit and disk lists, fields, radios, timers, progress) and
// a log of every call in order, so that tests can assert both.
#pragma once

#include "protocol/window.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace testing_support {

// Implements every WizardWindow override by writing into the public fields below, so a test drives
// the protocol and then reads those fields directly. Only some overrides also append to `calls`:
// the phase, button, unit-row, disk-clear, browser-button, datagram, worker, message and confirm
// calls, plus setOld_PW and setINSTALL_DONE. The others change state only, so tests of them must
// assert the fields.
class FakeWindow : public proto::WizardWindow {
public:
    // Entries are created with these defaults the first time a timer method touches a TimerId,
    // because each timer override goes through the map's operator[].
    struct TimerState {
        bool enabled = false;
        proto::TimerMode mode = proto::TimerMode::Off;
        int period = 0;
        // Counts timerReset calls and is never cleared.
        int resets = 0;
    };

    // ---- what the protocol left behind
    QString wizard_ip = "192.168.1.5";
    QString old_pw;
    std::int32_t install_done = 0;
    std::int32_t phase = 0;
    // Each appended row is padded with empty cells up to proto::unit_list_columns.
    std::vector<QStringList> units;  // rows of ListBox1, 14 cells each
    // Stays -1 until the first unitAppendRow.
    int unit_last_added = -1;
    // The edge is stored as int(CellEdge); a later style for the same cell and edge replaces the
    // earlier one.
    std::map<std::tuple<int, int, int>, int> unit_borders;  // (row, column, edge) -> style
    std::vector<QStringList> disks;  // rows of HDD_List, 5 cells each
    int disk_last_added = -1;
    QMap<proto::Field, QString> fields;
    // A pair that was never set reads as false through radioValue.
    std::map<std::pair<proto::RadioGroup, int>, bool> radio;
    std::map<std::pair<proto::RadioGroup, int>, bool> radio_enabled;
    bool ip_s_gbox_enabled = true;
    std::map<int, bool> underline;
    bool browser_enabled = true;
    std::map<proto::TimerId, TimerState> timers;
    int pg2_value = 0;
    bool pg2_visible = false;
    QString pg2_text = "Progress:";
    bool pg2_text_visible = false;
    std::vector<QByteArray> sent;
    std::vector<proto::Worker> resumed;
    QStringList log_rows;
    QString install_chk_text = "OK";
    std::uint32_t install_chk_colour = 0;
    bool install_chk_visible = false;
    QStringList messages;
    std::vector<proto::ConfirmDialog> dialogs;
    // When this runs out, confirm answers Cancel.
    std::deque<proto::DialogButton> dialog_answers;  // answers to give, in order
    int beeps = 0;
    // The three button states that move_to_phase and control_buttons write, in the order r, n, e;
    // all start at 1.
    int buttons[3] = {1, 1, 1};
    QStringList calls;  // every call, in order

    // ---- WizardWindow
    QString Wizard_IP() const override { return wizard_ip; }
    void setOld_PW(const QString& pw) override { old_pw = pw; calls << "setOld_PW"; }
    std::int32_t INSTALL_DONE() const override { return install_done; }
    void setINSTALL_DONE(std::int32_t v) override { install_done = v; calls << QString("INSTALL_DONE=%1").arg(v); }

    // Re-enables the first two buttons but leaves the third as it was. The progress bar and its
    // text are shown only in phase 8, and phase 7 then disables the first button. For example,
    // move_to_phase(7) gives buttons {0, 1, e} with the progress bar hidden.
    void move_to_phase(std::int32_t n) override
    {
        phase = n;
        buttons[0] = buttons[1] = 1;
        pg2_visible = pg2_text_visible = (n == 8);
        if (n == 7)
            buttons[0] = 0;
        calls << QString("move_to_phase(%1)").arg(n);
    }
    // Only the values 0 and 1 are applied, so any other value keeps that button unchanged. For
    // example, control_buttons(0, -1, 1) sets buttons[0] to 0 and buttons[2] to 1, and leaves
    // buttons[1] alone.
    void control_buttons(std::int32_t r, std::int32_t n, std::int32_t e) override
    {
        const std::int32_t v[3] = {r, n, e};
        for (int i = 0; i < 3; ++i)
            if (v[i] == 0 || v[i] == 1)
                buttons[i] = v[i];
        calls << QString("control_buttons(%1,%2,%3)").arg(r).arg(n).arg(e);
    }

    int unitRowCount() const override { return int(units.size()); }
    // A row or column out of range reads as an empty string instead of indexing past the lists.
    QString unitCell(int row, int column) const override
    {
        if (row < 0 || row >= int(units.size()) || column < 0 || column >= units[size_t(row)].size())
            return {};
        return units[size_t(row)][column];
    }
    void unitAppendRow(const QString& column0) override
    {
        QStringList row(proto::unit_list_columns, QString());
        row[0] = column0;
        units.push_back(row);
        unit_last_added = int(units.size()) - 1;
        calls << "unitAppendRow";
    }
    int unitLastAddedIndex() const override { return unit_last_added; }
    // Copies only the cells both lists have: extra entries in f are ignored, and cells past f's
    // end keep their text. A row out of range is dropped without a log entry.
    void unitSetRow(int row, const QStringList& f) override
    {
        if (row < 0 || row >= int(units.size()))
            return;
        QStringList& r = units[size_t(row)];
        for (int i = 0; i < r.size() && i < f.size(); ++i)
            r[i] = f[i];
        calls << "unitSetRow";
    }
    int unitColumnCount() const override { return proto::unit_list_columns; }
    void unitSetCellBorder(int row, int column, proto::CellEdge edge, int style) override
    {
        unit_borders[{row, column, int(edge)}] = style;
    }

    // Also resets disk_last_added, so diskAppendRow numbering starts again at 0.
    void diskDeleteAllRows() override { disks.clear(); disk_last_added = -1; calls << "diskDeleteAllRows"; }
    // Not recorded in `calls`, unlike unitAppendRow.
    void diskAppendRow(const QString& column0) override
    {
        QStringList row(proto::disk_list_columns, QString());
        row[0] = column0;
        disks.push_back(row);
        disk_last_added = int(disks.size()) - 1;
    }
    int diskRowCount() const override { return int(disks.size()); }
    // Writes to cells out of range are ignored.
    void diskSetCell(int row, int column, const QString& text) override
    {
        if (row < 0 || row >= int(disks.size()) || column < 0 || column >= proto::disk_list_columns)
            return;
        disks[size_t(row)][column] = text;
    }

    void setFieldText(proto::Field f, const QString& text) override { fields[f] = text; }
    void setRadio(proto::RadioGroup g, int element, bool value) override
    {
        // One group: turning one element on turns the others off.
        if (value)
            for (auto& [k, v] : radio)
                if (k.first == g)
                    v = false;
        // Turning an element off clears only that element; the others in the group keep their
        // values.
        radio[{g, element}] = value;
    }
    bool radioValue(proto::RadioGroup g, int element) const override
    {
        const auto it = radio.find({g, element});
        return it != radio.end() && it->second;
    }
    void setRadioEnabled(proto::RadioGroup g, int element, bool enabled) override { radio_enabled[{g, element}] = enabled; }
    void setIP_S_GBoxEnabled(bool enabled) override { ip_s_gbox_enabled = enabled; }
    void setCaptionUnderline(int item, bool u) override { underline[item] = u; }
    void setBrowser_BTNEnabled(bool enabled) override { browser_enabled = enabled; calls << QString("Browser_BTN=%1").arg(enabled); }

    void timerSetEnabled(proto::TimerId t, bool enabled) override { timers[t].enabled = enabled; }
    void timerSetMode(proto::TimerId t, proto::TimerMode mode) override { timers[t].mode = mode; }
    void timerSetPeriod(proto::TimerId t, int ms) override { timers[t].period = ms; }
    void timerReset(proto::TimerId t) override { ++timers[t].resets; }

    void setPG2Value(int v) override { pg2_value = v; }
    void setPG2Visible(bool v) override { pg2_visible = v; }
    void setPG2_Text(const QString& t) override { pg2_text = t; }
    void setPG2_TextVisible(bool v) override { pg2_text_visible = v; }

    void sendDatagram(const QByteArray& d) override { sent.push_back(d); calls << "sendDatagram"; }
    void resumeWorker(proto::Worker w) override { resumed.push_back(w); calls << "resumeWorker"; }

    void appendLogRow(const QString& text) override { log_rows << text; }
    void setInstall_chkText(const QString& t) override { install_chk_text = t; }
    void setInstall_chkColour(std::uint32_t rgb) override { install_chk_colour = rgb; }
    void setInstall_chkVisible(bool v) override { install_chk_visible = v; }

    void messageBox(const QString& text) override { messages << text; calls << "messageBox: " + text; }
    // The dialog is recorded and logged before the answer is chosen, so a test can check what was
    // asked even when the answer is Cancel. Queued answers are used front first.
    proto::DialogButton confirm(const proto::ConfirmDialog& d) override
    {
        dialogs.push_back(d);
        calls << "confirm: " + d.message;
        if (dialog_answers.empty())
            return proto::DialogButton::Cancel;
        const auto a = dialog_answers.front();
        dialog_answers.pop_front();
        return a;
    }
    void beep() override { ++beeps; }
};

}  // namespace testing_support
