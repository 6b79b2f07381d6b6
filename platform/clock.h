// One clock for every sleep, timer and time limit of the program. Code asks
// the process-wide clock() for the time and for delayed callbacks; the
// program runs on a SystemClock, the tests install a VirtualClock so that a
// wait of minutes passes in microseconds and in a known order.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QtGlobal>

#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace platform {

class Clock {
public:
    // Identifies one scheduled callback. Never 0, never reused by a clock.
    using CallbackId = quint64;

    virtual ~Clock();

    // Milliseconds since an arbitrary, fixed start; never goes backwards.
    virtual qint64 nowMs() const = 0;

    // Calls `callback` once, from the event loop of the calling thread, when
    // `delayMs` have passed (a negative delay counts as 0). The callback is
    // forgotten before it runs, so it may schedule and cancel freely.
    virtual CallbackId schedule(qint64 delayMs, std::function<void()> callback) = 0;

    // Drops a callback that has not run yet. An id that has run, has been
    // cancelled or is 0 is ignored.
    virtual void cancel(CallbackId id) = 0;
};

// Wall-clock time from a monotonic source; callbacks through precise Qt
// timers of the thread that schedules them.
class SystemClock : public QObject, public Clock {
    Q_OBJECT
public:
    SystemClock();
    ~SystemClock() override;

    qint64 nowMs() const override;
    CallbackId schedule(qint64 delayMs, std::function<void()> callback) override;
    void cancel(CallbackId id) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Entry {
        int qtTimerId;
        std::function<void()> callback;
    };
    QElapsedTimer m_elapsed;
    CallbackId m_lastId = 0;
    std::unordered_map<CallbackId, Entry> m_entries;
    std::unordered_map<int, CallbackId> m_byQtTimer;
};

// Time that moves only when the test moves it. Between the callbacks it runs,
// advance() delivers the events posted to the event loop (a coroutine that a
// callback wakes runs there, and may schedule again within the same advance).
class VirtualClock : public Clock {
public:
    explicit VirtualClock(qint64 startMs = 0);
    ~VirtualClock() override;  // uninstalls itself when it is the current clock

    qint64 nowMs() const override { return m_now; }
    CallbackId schedule(qint64 delayMs, std::function<void()> callback) override;
    void cancel(CallbackId id) override;

    // Moves the time `ms` forward, running every callback that falls due on
    // the way in time order (same due time: in the order scheduled), those
    // scheduled by the callbacks themselves included. The time then reads
    // exactly the old time + ms.
    void advance(qint64 ms);

    // Moves the time forward one due callback at a time until `done` holds,
    // checked first and after each callback, or until `maxMs` have passed.
    // Returns whether `done` holds. The time stays where `done` came true.
    bool advanceUntil(const std::function<bool()>& done, qint64 maxMs);

    // Delivers the posted events (queued resumptions and queued signals)
    // without moving the time.
    void settle();

    // Callbacks still waiting, and when the next one is due (-1: none).
    int pendingCount() const { return int(m_queue.size()); }
    qint64 nextDueMs() const;

private:
    using Key = std::pair<qint64, CallbackId>;  // due time, then scheduling order
    bool runNext(qint64 limit);

    qint64 m_now;
    CallbackId m_lastId = 0;
    std::map<Key, std::function<void()>> m_queue;
    std::unordered_map<CallbackId, qint64> m_due;
};

// The process-wide clock: a SystemClock until setClock() installs another.
Clock& clock();

// Installs `c` as the process-wide clock (nullptr: back to the SystemClock).
// The caller keeps ownership, and `c` must outlive everything scheduled on it.
void setClock(Clock* c);

}  // namespace platform
