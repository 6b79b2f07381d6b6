/*
 * Implements the process-wide clock switch and its two clocks. clock() hands out the installed
 * clock or a SystemClock built on first use. SystemClock turns each scheduled callback into a
 * one-shot precise Qt timer and keeps two maps, from callback id to entry and from Qt timer id to
 * callback id, that schedule, cancel and timerEvent keep in step. VirtualClock keeps callbacks in
 * a map ordered by due time, then id; advance and advanceUntil run them one at a time through
 * runNext and deliver posted events with settle between them.
 */
#include "platform/clock.h"

#include "platform/event_queue.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

Clock* gCurrent = nullptr;

SystemClock& systemClock()
{
    static SystemClock instance;
    return instance;
}

}  // namespace

Clock::~Clock() = default;

Clock& clock()
{
    return gCurrent ? *gCurrent : systemClock();
}

void setClock(Clock* c)
{
    gCurrent = c;
}

// --- SystemClock ---

SystemClock::SystemClock()
{
    m_elapsed.start();
}

SystemClock::~SystemClock() = default;  // QObject kills its timers

qint64 SystemClock::nowMs() const
{
    return m_elapsed.elapsed();
}

Clock::CallbackId SystemClock::schedule(qint64 delayMs, std::function<void()> callback)
{
    // startTimer takes an int, so the delay is clamped: -5 becomes 0 and 3,000,000,000 becomes
    // 2,147,483,647.
    const qint64 bounded = std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max());
    const int qtId = startTimer(int(bounded), Qt::PreciseTimer);
    // Qt returns timer id 0 when no timer could be made; id 0 is never stored, because ids start
    // at 1, so a later cancel(0) finds nothing.
    if (qtId == 0) {
        qWarning("platform: no timer available for a %lld ms callback", static_cast<long long>(delayMs));
        return 0;
    }
    const CallbackId id = ++m_lastId;
    m_entries.emplace(id, Entry{qtId, std::move(callback)});
    m_byQtTimer.emplace(qtId, id);
    return id;
}

void SystemClock::cancel(CallbackId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    killTimer(it->second.qtTimerId);
    m_byQtTimer.erase(it->second.qtTimerId);
    m_entries.erase(it);
}

void SystemClock::timerEvent(QTimerEvent* event)
{
    const int qtId = event->timerId();
    // Qt timers repeat, so each is killed on its first event to act as a one-shot.
    killTimer(qtId);
    const auto byQt = m_byQtTimer.find(qtId);
    if (byQt == m_byQtTimer.end())
        return;
    const auto it = m_entries.find(byQt->second);
    m_byQtTimer.erase(byQt);
    if (it == m_entries.end())
        return;
    // The entry is erased before the call, so the callback may schedule, or cancel any id
    // including its own, without touching a live entry.
    std::function<void()> callback = std::move(it->second.callback);
    m_entries.erase(it);
    callback();
}

// --- VirtualClock ---

VirtualClock::VirtualClock(qint64 startMs)
    : m_now(startMs)
{
}

VirtualClock::~VirtualClock()
{
    if (gCurrent == this)
        gCurrent = nullptr;
}

Clock::CallbackId VirtualClock::schedule(qint64 delayMs, std::function<void()> callback)
{
    const CallbackId id = ++m_lastId;
    // Due times never lie before the current time: a negative delay counts as 0.
    const qint64 due = m_now + std::max<qint64>(delayMs, 0);
    m_queue.emplace(Key{due, id}, std::move(callback));
    m_due.emplace(id, due);
    return id;
}

void VirtualClock::cancel(CallbackId id)
{
    const auto it = m_due.find(id);
    if (it == m_due.end())
        return;
    // The queue key is rebuilt from the due time kept in m_due, which is why both maps must be
    // updated together.
    m_queue.erase(Key{it->second, id});
    m_due.erase(it);
}

qint64 VirtualClock::nextDueMs() const
{
    return m_queue.empty() ? -1 : m_queue.begin()->first.first;
}

void VirtualClock::settle()
{
    // A call posted while the posted events are being delivered waits for
    // the next delivery, so deliver until none of ours is left, then once
    // more for what they queued in turn.
    for (int pass = 0; pass < 100000; ++pass) {
        // The loop is capped at 100000 passes, so posts that keep re-posting cannot hang a test.
        QCoreApplication::sendPostedEvents();
        if (detail::pendingPosts() == 0)
            break;
    }
    QCoreApplication::sendPostedEvents();
}

bool VirtualClock::runNext(qint64 limit)
{
    settle();
    // Nothing runs when the earliest callback is due after `limit`.
    if (m_queue.empty() || m_queue.begin()->first.first > limit)
        return false;
    const auto it = m_queue.begin();
    const CallbackId id = it->first.second;
    // max keeps nowMs from ever going backwards.
    m_now = std::max(m_now, it->first.first);
    std::function<void()> callback = std::move(it->second);
    m_queue.erase(it);
    // Removing the id first makes a cancel of it from inside the callback a no-op.
    m_due.erase(id);
    callback();
    return true;
}

void VirtualClock::advance(qint64 ms)
{
    const qint64 target = m_now + std::max<qint64>(ms, 0);
    // Callbacks scheduled by earlier ones run too if due in time: at time 0, advance(100) runs one
    // due at 30, which schedules another 50 later, due at 80, and then the time reads 100.
    while (runNext(target)) {
    }
    m_now = target;
    settle();
}

bool VirtualClock::advanceUntil(const std::function<bool()>& done, qint64 maxMs)
{
    const qint64 limit = m_now + std::max<qint64>(maxMs, 0);
    settle();
    if (done())
        return true;
    while (runNext(limit)) {
        settle();
        if (done())
            return true;
    }
    // When `done` never held, the time ends at the limit, as with advance.
    m_now = limit;
    settle();
    return done();
}

}  // namespace platform
