// Waiting in a cooperative thread for a signal, with a time limit:
//
//   auto reply = platform::waitFor(&protocol, &Protocol::configReplied, 10'000);
//   udps.writeDatagram(request, target, port);     // only after arming
//   std::optional<ConfigReply> r = co_await reply; // empty: time-out or sender gone
//
// The wait is armed when waitFor() returns: from then on the first emission
// of the signal is kept, even one that comes synchronously from the code
// that writes the request, or while the thread still runs towards the
// co_await. Emissions before arming are never seen, and each waitFor() takes
// one emission only, so a reply that ended (or came after) one wait cannot
// end the next. Arm first, then write the request; `co_await
// platform::waitFor(...)` in one expression is right when the reply can only
// follow something that happens later.
//
// The time limit runs on the process-wide clock from arming (negative: no
// limit). The sender is watched through a QPointer: destroyed before the
// signal, the wait ends empty. The thread is woken from the event loop,
// never inside the code that emitted the signal. A wait that is destroyed
// (its thread killed) disconnects and cancels everything it armed.
//
// The result is std::optional of: std::monostate for a signal without
// arguments, the decayed argument type for one argument, a std::tuple of
// them for more. Signals with a QPrivateSignal tag cannot be waited for.
#pragma once

#include "platform/clock.h"
#include "platform/coop_thread.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <concepts>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>

namespace platform {

namespace detail {

template<typename... Args>
struct SignalValue {
    using type = std::tuple<std::decay_t<Args>...>;
};
template<>
struct SignalValue<> {
    using type = std::monostate;
};
template<typename Arg>
struct SignalValue<Arg> {
    using type = std::decay_t<Arg>;
};

// What every signal wait shares: the time limit, the watch on the sender and
// the wake-up of the waiting thread. Lives on the heap, so that the awaitable
// that owns it may be moved; the connections point here.
class WaitState {
public:
    WaitState(QObject* sender, qint64 timeoutMs);
    virtual ~WaitState();
    WaitState(const WaitState&) = delete;
    WaitState& operator=(const WaitState&) = delete;

    bool isDone() const noexcept { return m_done; }
    void suspend(std::coroutine_handle<> h);

    // Ends the wait (first caller only: returns false after that), drops the
    // connections and the time limit; then the caller stores its value and
    // calls wake().
    bool end();
    void wake();

    QMetaObject::Connection m_signal;

private:
    void disarm();

    QPointer<QObject> m_sender;
    QMetaObject::Connection m_destroyed;
    Clock* m_clock = nullptr;
    Clock::CallbackId m_timeout = 0;
    bool m_done = false;
    WakeTicket m_ticket;
};

template<typename Value>
class ValueWaitState : public WaitState {
public:
    using WaitState::WaitState;
    std::optional<Value> value;
};

}  // namespace detail

template<typename... Args>
class [[nodiscard]] SignalWait {
public:
    using platform_awaiter = void;
    using Value = typename detail::SignalValue<Args...>::type;

    template<typename Sender>
    SignalWait(Sender* sender, void (Sender::*signal)(Args...), qint64 timeoutMs)
        : m_state(std::make_unique<detail::ValueWaitState<Value>>(sender, timeoutMs))
    {
        if (m_state->isDone())
            return;
        m_state->m_signal = QObject::connect(sender, signal, [state = m_state.get()](Args... args) {
            if (!state->end())
                return;
            if constexpr (sizeof...(Args) == 0)
                state->value.emplace();
            else
                state->value.emplace(args...);
            state->wake();
        });
    }
    SignalWait(SignalWait&&) noexcept = default;
    SignalWait& operator=(SignalWait&&) = delete;

    // The wait has ended (the signal came, the time ran out or the sender
    // went), whether or not the thread has reached the co_await yet.
    bool isDone() const noexcept { return m_state->isDone(); }

    bool await_ready() const noexcept { return m_state->isDone(); }
    void await_suspend(std::coroutine_handle<> h) { m_state->suspend(h); }
    std::optional<Value> await_resume() { return std::move(m_state->value); }

private:
    std::unique_ptr<detail::ValueWaitState<Value>> m_state;
};

template<typename Sender, typename Base, typename... Args>
    requires std::derived_from<Sender, Base> && std::derived_from<Base, QObject>
SignalWait<Args...> waitFor(Sender* sender, void (Base::*signal)(Args...), qint64 timeoutMs)
{
    return SignalWait<Args...>(static_cast<Base*>(sender), signal, timeoutMs);
}

}  // namespace platform
