/*
 * Ends a signal wait only once, on the signal, the sender's destruction or the time-out, whichever
 * comes first, and wakes the suspended coroutine with postWake.
 */
#include "platform/wait_for.h"

namespace platform::detail {

WaitState::WaitState(QObject* sender, qint64 timeoutMs)
    : m_sender(sender)
{
    if (!sender) {
        // Ended at once with nothing connected, so await_ready() is true and the result stays
        // empty.
        m_done = true;
        return;
    }
    m_destroyed = QObject::connect(sender, &QObject::destroyed, [this] {
        if (end())
            wake();
    });
    if (timeoutMs >= 0) {
        m_clock = &clock();
        m_timeout = m_clock->schedule(timeoutMs, [this] {
            m_timeout = 0;  // it has run
            if (end())
                wake();
        });
    }
}

WaitState::~WaitState()
{
    disarm();
}

void WaitState::disarm()
{
    QObject::disconnect(m_signal);
    QObject::disconnect(m_destroyed);
    if (m_clock && m_timeout != 0)
        m_clock->cancel(m_timeout);
    m_timeout = 0;
}

bool WaitState::end()
{
    if (m_done)
        return false;
    m_done = true;
    disarm();
    return true;
}

void WaitState::wake()
{
    // A zero id means the coroutine has not suspended yet; its await_ready() then sees m_done and
    // it never suspends.
    if (m_ticket.id != 0)
        postWake(m_ticket);
}

void WaitState::suspend(std::coroutine_handle<> h)
{
    m_ticket = suspendCurrent(h, WaitKind::Signal);
}

}  // namespace platform::detail
