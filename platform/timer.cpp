/*
 * Runs the timer as at most one scheduled clock callback whose id is kept in m_pending; each
 * setter compares isOn() before and after its change to decide whether to start a fresh count or
 * stop.
 */
#include "platform/timer.h"

#include <QLoggingCategory>

#include <algorithm>

namespace platform {

Timer::Timer(QObject* parent)
    : QObject(parent)
{
}

Timer::~Timer()
{
    // Cancels a count still scheduled, so the clock never calls fire() on a destroyed timer.
    stopCount();
}

void Timer::setMode(int mode)
{
    if (mode != ModeOff && mode != ModeSingle && mode != ModeMultiple) {
        qWarning("platform: timer mode %d refused (0 off, 1 single, 2 repeating)", mode);
        return;
    }
    if (mode == m_mode)
        return;
    const bool wasOn = isOn();
    m_mode = mode;
    if (!isOn())
        stopCount();
    else if (!wasOn)
        startCount();
}

void Timer::setPeriod(qint64 ms)
{
    ms = std::max<qint64>(ms, 0);
    if (ms == m_period)
        return;
    m_period = ms;
    if (isCounting())
        startCount();
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (isOn())
        startCount();
    else
        stopCount();
}

void Timer::Reset()
{
    if (isOn())
        startCount();
}

void Timer::startCount()
{
    stopCount();
    // Kept so that stopCount() cancels on the clock that took the callback.
    m_clock = &clock();
    // A repeating count of 0 ms would fire without end at one instant.
    const qint64 delay = m_mode == ModeMultiple ? std::max<qint64>(m_period, 1) : m_period;
    m_pending = m_clock->schedule(delay, [this] { fire(); });
}

void Timer::stopCount()
{
    if (m_pending != 0 && m_clock)
        m_clock->cancel(m_pending);
    m_pending = 0;
}

void Timer::fire()
{
    // Cleared first: the clock has already run this callback, so stopCount() must not cancel it.
    m_pending = 0;
    if (m_mode == ModeMultiple && m_enabled)
        startCount();
    emit action();  // last: the handler may delete this timer
}

}  // namespace platform
