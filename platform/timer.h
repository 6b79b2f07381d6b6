// A timer with the design's three modes, driven by the process-wide clock.
//
// It counts while it is on: Enabled and Mode 1 or 2. When the count ends it
// emits action() from the event loop; in Mode 2 the next count starts before
// the signal, in Mode 1 the timer stops counting (Mode and Enabled keep their
// values) and counts again only when it is armed anew.
//
// What each setting does:
//  - Reset(): starts a fresh count of Period from now, when the timer is on;
//    otherwise nothing. This is how a sender arms it.
//  - setEnabled / setMode: a change that turns the timer on starts a fresh
//    count; a change that turns it off stops the count; switching a counting
//    timer between Mode 1 and Mode 2 keeps its count. Writing the value it
//    already has changes nothing (it does not re-arm a fired single shot).
//  - setPeriod: a counting timer starts a fresh count of the new period from
//    now; a timer that is not counting only keeps the value for later.
//
// A timer created with Mode 0 never fires until it is armed. action() may
// delete the timer.
#pragma once

#include "platform/clock.h"

#include <QObject>

namespace platform {

class Timer : public QObject {
    Q_OBJECT
public:
    enum Modes : int { ModeOff = 0, ModeSingle = 1, ModeMultiple = 2 };

    // Mode 0, Period 1000 ms, Enabled: it does not count until it is armed.
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    int Mode() const { return m_mode; }
    void setMode(int mode);  // 0, 1 or 2; any other value is refused with a warning

    qint64 Period() const { return m_period; }
    void setPeriod(qint64 ms);  // a negative period counts as 0

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    void Reset();

    // A count is running: action() will follow unless something changes.
    bool isCounting() const { return m_pending != 0; }

signals:
    void action();

private:
    bool isOn() const { return m_enabled && m_mode != ModeOff; }
    void startCount();
    void stopCount();
    void fire();

    int m_mode = ModeOff;
    qint64 m_period = 1000;
    bool m_enabled = true;
    Clock* m_clock = nullptr;  // the clock of the running count
    Clock::CallbackId m_pending = 0;
};

}  // namespace platform
