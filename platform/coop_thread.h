// Cooperative threads: a body that is a coroutine (Task<>) run in slices on
// the event loop of the one program thread. A slice ("step") runs from one
// suspension point to the next, between two events; nothing else runs in the
// middle of it, so the shared state needs no lock.
//
//   class Main : public QWidget {
//       platform::CoopThread Exec_Thread{[this] { return Exec_Thread_Run(); }, this};
//       platform::Task<> Exec_Thread_Run();
//   };
//   platform::Task<> Main::Exec_Thread_Run()
//   {
//       co_await Exec_Thread.Sleep(3000);
//       bool ok = co_await FTP_Upload(host, pw, "upgrade.rom");  // a Task<bool>
//       co_await Exec_Thread.Suspend();   // until someone calls Resume()
//   }
//
// Every wake-up (end of a sleep, Resume, the signal or time limit of a
// waitFor, the first step after Run) is posted to the event loop; a thread
// never runs inside the code that woke it.
#pragma once

#include "platform/clock.h"
#include "platform/task.h"

#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

class CoopThread;

namespace detail {

// One suspension of a run, as its waker sees it. A wake through a ticket whose
// run has moved on, been killed or gone does nothing.
struct WakeTicket {
    std::weak_ptr<Run> run;
    quint64 id = 0;
};

enum class WaitKind { Sleep, Suspend, Signal };

// Marks the run whose step is executing as suspended at `h`. Returns an empty
// ticket (id 0) when that run has been killed: the awaiter then stays
// suspended and registers nothing, and the frame is freed after the step.
WakeTicket suspendCurrent(std::coroutine_handle<> h, WaitKind kind);

// Posts the wake-up to the event loop.
void postWake(const WakeTicket& ticket);

}  // namespace detail

// co_await thread.Sleep(ms): the thread sleeps `ms` on the process-wide clock
// (0 or less: it only gives way to the events that are waiting).
class [[nodiscard]] SleepAwaiter {
public:
    using platform_awaiter = void;

    explicit SleepAwaiter(qint64 ms) noexcept
        : m_ms(ms)
    {
    }
    SleepAwaiter(SleepAwaiter&& other) noexcept
        : m_ms(other.m_ms)
        , m_clock(std::exchange(other.m_clock, nullptr))
        , m_callback(std::exchange(other.m_callback, 0))
    {
    }
    SleepAwaiter& operator=(SleepAwaiter&&) = delete;
    ~SleepAwaiter();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}

private:
    qint64 m_ms;
    Clock* m_clock = nullptr;
    Clock::CallbackId m_callback = 0;
};

// co_await thread.Suspend(): the thread waits for Resume(). A resume that
// was kept for it is taken at once, without giving way.
class [[nodiscard]] SuspendAwaiter {
public:
    using platform_awaiter = void;

    explicit SuspendAwaiter(CoopThread& thread) noexcept
        : m_thread(&thread)
    {
    }

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}

private:
    CoopThread* m_thread;
};

class CoopThread : public QObject {
    Q_OBJECT
public:
    enum class State {
        NotRunning,  // never run, returned, or killed
        Running,     // started or woken, a step is running or due
        Sleeping,    // in Sleep()
        Suspended,   // in Suspend(), until Resume()
        Waiting,     // in a waitFor()
    };
    Q_ENUM(State)

    // Makes the body of one run; called by Run(). The callable is kept, as
    // given at that Run(), until the run has ended.
    using Body = std::function<Task<>()>;

    explicit CoopThread(QObject* parent = nullptr);
    explicit CoopThread(Body body, QObject* parent = nullptr);
    ~CoopThread() override;  // kills a running body

    // The body of the next Run(); a running body is not affected.
    void setBody(Body body);

    // Starts a new run of the body: its first step runs from the event loop,
    // after the caller's event. A thread that is already running is left as
    // it is (one body per thread at a time; the run goes on) and Run()
    // returns false, as it does without a body.
    bool Run();

    // Ends the run: the body never runs another step; its frame, its nested
    // coroutines and everything they hold are freed, and pending sleeps,
    // waits and wake-ups are dropped. From inside the body itself the run
    // stops at its next suspension point (or at its end) and is freed right
    // after the current step; the thread reads NotRunning at once and may be
    // Run() again. A thread that is not running is left alone.
    void Kill();

    State state() const;
    bool isRunning() const { return state() != State::NotRunning; }

    // Only for the body of this thread (and the coroutines it awaits).
    SleepAwaiter Sleep(qint64 ms) { return SleepAwaiter(ms); }
    SuspendAwaiter Suspend() { return SuspendAwaiter(*this); }

    // Wakes the thread that waits in Suspend(), from the event loop. While
    // the thread runs, sleeps or waits elsewhere, the resume is kept for its
    // next Suspend() (one at most: more resumes add nothing; a sleep is not
    // cut short). A thread already woken, or not running, is not affected.
    void Resume();

    // Drops a kept resume, so that a reply to an earlier request cannot end
    // a later Suspend().
    void ClearResume();
    bool hasKeptResume() const;

    // The thread whose step is executing, or nullptr (outside any step, or
    // after that thread was killed or destroyed in the step).
    static CoopThread* current();

signals:
    // The body has returned (not emitted for a kill).
    void finished();

private:
    friend class detail::Run;
    friend class SuspendAwaiter;

    Body m_body;
    std::shared_ptr<detail::Run> m_run;
};

}  // namespace platform
