/*
 * Runs cooperative thread bodies as coroutines that the event loop resumes step by step. A
 * CoopThread owns at most one detail::Run through a shared pointer; Run::start builds the root
 * Task and posts the first wake. Each suspension goes through suspendCurrent, which records the
 * handle under a fresh wait id, and postWake queues a resumption that acts only while the ticket's
 * id still matches. step() sets the thread-local current run around each resume, then frees the
 * frame after a kill or finishes the run once the root task is done. Kill, Resume and the Sleep
 * and Suspend awaiters all work on this shared Run state.
 */
#include "platform/coop_thread.h"

#include "platform/event_queue.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcCoop, "wizard.platform.thread", QtInfoMsg)

namespace platform {

namespace detail {

// One run of a thread's body: owns the body's callable and its root frame.
// It outlives the CoopThread's interest in it while one of its steps is still
// executing (kill from inside the body, thread object destroyed in a step).
class Run : public std::enable_shared_from_this<Run> {
public:
    // The thread pointer is cleared by kill() and finish(); the body is this run's own copy, taken
    // at Run().
    Run(CoopThread* thread, CoopThread::Body body)
        : m_thread(thread)
        , m_body(std::move(body))
    {
    }
    ~Run() { destroyFrame(); }

    bool start();
    void wake(quint64 id);
    WakeTicket suspendAt(std::coroutine_handle<> h, WaitKind kind);
    void markWakePosted(quint64 id)
    {
        // Only a ticket for the current wait marks it; a stale one leaves the flag alone.
        if (id == m_waitId)
            m_wakePosted = true;
    }

    // Detaches the run from its thread and frees the frame, now or, when one
    // of its steps is executing, right after that step.
    void kill();

    CoopThread* thread() const { return m_thread; }
    bool killed() const { return m_killed; }
    CoopThread::State state() const { return m_state; }
    bool suspendedInSuspend() const
    {
        // Resume() posts a wake only in this state, so a Suspend already woken is never woken
        // twice.
        return m_state == CoopThread::State::Suspended && m_waiting && !m_wakePosted;
    }
    WakeTicket ticket() { return WakeTicket{weak_from_this(), m_waitId}; }

    // One resume kept for the next Suspend(): set by CoopThread::Resume, taken by
    // SuspendAwaiter::await_ready.
    bool m_keptResume = false;

private:
    void step(std::coroutine_handle<> h);
    void finish();
    void destroyFrame() noexcept
    {
        m_root = Task<>();  // frees the chain wherever it is suspended
        m_waiting = {};
    }

    CoopThread* m_thread;
    CoopThread::Body m_body;
    Task<> m_root;
    std::coroutine_handle<> m_waiting;  // where the next wake resumes
    quint64 m_waitId = 0;
    bool m_wakePosted = false;
    bool m_inStep = false;
    bool m_killed = false;
    CoopThread::State m_state = CoopThread::State::Running;
};

namespace {
thread_local Run* tCurrent = nullptr;
// One counter for every run, so a wait id is never handed out twice in the process.
quint64 gLastWaitId = 0;
}  // namespace

bool currentRunKilled() noexcept
{
    return tCurrent && tCurrent->killed();
}

bool Run::start()
{
    m_root = m_body();
    if (!m_root.isValid()) {
        qCWarning(lcCoop) << "thread body gave no coroutine";
        return false;
    }
    // The first step is posted rather than resumed here, so the body never runs inside Run().
    m_waiting = m_root.m_handle;
    m_waitId = ++gLastWaitId;
    postWake(ticket());
    return true;
}

WakeTicket Run::suspendAt(std::coroutine_handle<> h, WaitKind kind)
{
    // A killed run returns an empty ticket, so the awaiter registers no timer or wake.
    if (m_killed)
        return {};
    m_waiting = h;
    // The fresh id turns every earlier ticket of this run into a no-op.
    m_waitId = ++gLastWaitId;
    m_wakePosted = false;
    switch (kind) {
    case WaitKind::Sleep: m_state = CoopThread::State::Sleeping; break;
    case WaitKind::Suspend: m_state = CoopThread::State::Suspended; break;
    case WaitKind::Signal: m_state = CoopThread::State::Waiting; break;
    }
    return ticket();
}

void Run::wake(quint64 id)
{
    // Ignores stale tickets: after a wake the id is set to 0, so a second wake posted for the same
    // suspension does nothing.
    if (m_killed || id != m_waitId || !m_waiting)
        return;
    // The handle is cleared before resuming, because the resumed code may suspend again and store
    // a new one.
    const std::coroutine_handle<> h = std::exchange(m_waiting, {});
    m_waitId = 0;
    m_wakePosted = false;
    m_state = CoopThread::State::Running;
    step(h);
}

void Run::step(std::coroutine_handle<> h)
{
    // finish() resets the thread's pointer and Kill() drops it, possibly during the resume; this
    // reference keeps the run alive until step() returns.
    const std::shared_ptr<Run> keep = shared_from_this();
    Run* const outer = tCurrent;  // a step may run in a nested event loop of another
    tCurrent = this;
    m_inStep = true;
    h.resume();
    m_inStep = false;
    tCurrent = outer;

    // A kill made during the step was deferred by m_inStep; the frame is freed here, after the
    // resume has returned.
    if (m_killed)
        destroyFrame();
    else if (m_root.isDone())
        finish();
}

void Run::finish()
{
    // The error lives in the promise, inside the frame, so it is read before the frame is freed.
    const std::exception_ptr error = m_root.m_handle.promise().error();
    destroyFrame();
    m_state = CoopThread::State::NotRunning;
    CoopThread* const thread = std::exchange(m_thread, nullptr);
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            qCCritical(lcCoop) << "unhandled exception in a cooperative thread:" << e.what();
        } catch (...) {
            qCCritical(lcCoop) << "unhandled exception in a cooperative thread";
        }
        std::terminate();
    }
    if (thread) {
        // The reset comes before the signal, so a handler of finished() sees NotRunning and may
        // call Run() again.
        thread->m_run.reset();  // `keep` in step() holds this run until it returns
        emit thread->finished();
    }
}

void Run::kill()
{
    m_thread = nullptr;
    m_killed = true;
    m_keptResume = false;
    m_state = CoopThread::State::NotRunning;
    // Inside a step the frame is still executing; step() frees it once the resume returns.
    if (!m_inStep)
        destroyFrame();
}

WakeTicket suspendCurrent(std::coroutine_handle<> h, WaitKind kind)
{
    if (!tCurrent)
        qFatal("platform: a cooperative wait outside a cooperative thread");
    return tCurrent->suspendAt(h, kind);
}

void postWake(const WakeTicket& ticket)
{
    // Marking before posting makes suspendedInSuspend() false at once, so a second Resume() does
    // not post another wake.
    if (const std::shared_ptr<Run> run = ticket.run.lock())
        run->markWakePosted(ticket.id);
    // The queued call holds only a weak reference: a run that is gone by delivery time is not
    // woken.
    postToLoop([ticket] {
        if (const std::shared_ptr<Run> run = ticket.run.lock())
            run->wake(ticket.id);
    });
}

}  // namespace detail

// --- awaiters ---

SleepAwaiter::~SleepAwaiter()
{
    // Freeing a killed frame destroys this awaiter, which drops its pending clock callback;
    // cancelling an id that has already run is ignored.
    if (m_clock && m_callback != 0)
        m_clock->cancel(m_callback);
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> h)
{
    const detail::WakeTicket ticket = detail::suspendCurrent(h, detail::WaitKind::Sleep);
    if (ticket.id == 0)
        return;
    m_clock = &clock();
    // The clock callback only posts the wake, so even a 0 ms sleep gives way to waiting events.
    m_callback = m_clock->schedule(m_ms, [ticket] { detail::postWake(ticket); });
}

bool SuspendAwaiter::await_ready() const noexcept
{
    detail::Run* const run = m_thread->m_run.get();
    // A kept resume is used up here and the coroutine goes on without suspending.
    if (run && !run->killed() && run->m_keptResume) {
        run->m_keptResume = false;
        return true;
    }
    return false;
}

void SuspendAwaiter::await_suspend(std::coroutine_handle<> h)
{
    const CoopThread* const running = CoopThread::current();
    if (running && running != m_thread)
        qFatal("platform: a thread suspended through another thread's Suspend()");
    detail::suspendCurrent(h, detail::WaitKind::Suspend);
}

// --- CoopThread ---

CoopThread::CoopThread(QObject* parent)
    : QObject(parent)
{
}

CoopThread::CoopThread(Body body, QObject* parent)
    : QObject(parent)
    , m_body(std::move(body))
{
}

CoopThread::~CoopThread()
{
    Kill();
}

void CoopThread::setBody(Body body)
{
    m_body = std::move(body);
}

bool CoopThread::Run()
{
    if (m_run)
        return false;
    if (!m_body) {
        qCWarning(lcCoop) << "Run() on a thread without a body";
        return false;
    }
    // The run keeps its own copy of the body, so setBody() during a run does not affect it.
    m_run = std::make_shared<detail::Run>(this, m_body);
    if (!m_run->start()) {
        m_run.reset();
        return false;
    }
    return true;
}

void CoopThread::Kill()
{
    // m_run is cleared before kill(), so state() reads NotRunning at once, even from inside the
    // body.
    if (const std::shared_ptr<detail::Run> run = std::exchange(m_run, nullptr))
        run->kill();
}

CoopThread::State CoopThread::state() const
{
    return m_run ? m_run->state() : State::NotRunning;
}

void CoopThread::Resume()
{
    if (!m_run)
        return;
    // A Suspend whose wake is already posted gets nothing; a thread that runs, sleeps or waits
    // keeps the resume, at most one.
    if (m_run->suspendedInSuspend())
        detail::postWake(m_run->ticket());
    else if (m_run->state() != State::Suspended)
        m_run->m_keptResume = true;
}

void CoopThread::ClearResume()
{
    if (m_run)
        m_run->m_keptResume = false;
}

bool CoopThread::hasKeptResume() const
{
    return m_run && m_run->m_keptResume;
}

CoopThread* CoopThread::current()
{
    // Null once the current run was killed or finished, since both clear its thread pointer.
    return detail::tCurrent ? detail::tCurrent->thread() : nullptr;
}

}  // namespace platform
