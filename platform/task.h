// The coroutine type of the cooperative threads: Task<T>.
//
// A Task does nothing until it is awaited (or, for a thread's body, until the
// thread runs it). The awaiting coroutine continues when the task returns, with
// its value, or with its exception rethrown. A Task owns its coroutine frame:
// destroying it destroys the frame wherever it is suspended, and with it the
// Tasks it is awaiting, so killing a thread frees the whole chain at once.
//
// Inside a Task only the platform's awaitables may be awaited (another Task,
// CoopThread::Sleep and Suspend, waitFor); anything else does not compile,
// because a foreign awaitable could resume a frame that a kill has freed.
//
// Beware of coroutine lambdas with captures: the captures live in the lambda
// object, not in the frame. Pass what the coroutine needs as parameters (they
// are copied into the frame) or keep the lambda alive (CoopThread keeps its
// body callable for as long as the body runs).
#pragma once

#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

template<typename T = void>
class Task;

namespace detail {

// True while the step that is executing belongs to a thread that has been
// killed: the chain then stops at its next suspension point.
bool currentRunKilled() noexcept;

template<typename A>
concept PlatformAwaitable = requires { typename std::remove_cvref_t<A>::platform_awaiter; };

template<typename A>
struct AwaitInPlace {
    A* awaitable;
    bool await_ready() { return awaitable->await_ready(); }
    auto await_suspend(std::coroutine_handle<> h) { return awaitable->await_suspend(h); }
    decltype(auto) await_resume() { return awaitable->await_resume(); }
};

class PromiseBase {
public:
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template<typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
        {
            const std::coroutine_handle<> next = h.promise().m_continuation;
            if (next && !currentRunKilled())
                return next;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { m_error = std::current_exception(); }

    // An awaitable named by the caller is awaited in place, through a
    // reference (g++ 12 would copy it otherwise); a temporary is moved into
    // the frame first.
    template<PlatformAwaitable A>
        requires std::is_lvalue_reference_v<A>
    auto await_transform(A&& awaitable) noexcept
    {
        if constexpr (requires { awaitable.operator co_await(); })
            return awaitable.operator co_await();
        else
            return AwaitInPlace<std::remove_reference_t<A>>{&awaitable};
    }
    template<PlatformAwaitable A>
        requires(!std::is_lvalue_reference_v<A>)
    std::remove_cvref_t<A> await_transform(A&& awaitable) noexcept
    {
        return std::move(awaitable);
    }
    template<typename A>
        requires(!PlatformAwaitable<A>)
    void await_transform(A&&) = delete;  // only the platform's awaitables

    void setContinuation(std::coroutine_handle<> c) noexcept { m_continuation = c; }
    std::exception_ptr error() const noexcept { return m_error; }

protected:
    void rethrowIfFailed()
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    std::coroutine_handle<> m_continuation;
    std::exception_ptr m_error;
};

template<typename T>
class Promise : public PromiseBase {
public:
    Task<T> get_return_object() noexcept;

    template<typename U>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& value)
    {
        m_value.emplace(std::forward<U>(value));
    }

    T result()
    {
        rethrowIfFailed();
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
};

template<>
class Promise<void> : public PromiseBase {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void result() { rethrowIfFailed(); }
};

class Run;

}  // namespace detail

template<typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using platform_awaiter = void;

    Task() noexcept = default;
    Task(Task&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { destroy(); }

    bool isValid() const noexcept { return bool(m_handle); }
    bool isDone() const noexcept { return m_handle && m_handle.done(); }

    auto operator co_await() & noexcept { return Awaiter{m_handle}; }
    auto operator co_await() && noexcept { return Awaiter{m_handle}; }

private:
    using Handle = std::coroutine_handle<promise_type>;
    friend class detail::Promise<T>;
    friend class detail::Run;

    explicit Task(Handle h) noexcept
        : m_handle(h)
    {
    }

    void destroy() noexcept
    {
        if (m_handle)
            std::exchange(m_handle, {}).destroy();
    }

    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept
        {
            if (!handle)
                qFatal("platform: awaiting an empty Task");
            return handle.done();
        }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
        {
            if (detail::currentRunKilled())
                return std::noop_coroutine();
            handle.promise().setContinuation(awaiting);
            return handle;
        }
        T await_resume() { return handle.promise().result(); }
    };

    Handle m_handle;
};

namespace detail {

template<typename T>
Task<T> Promise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

}  // namespace detail

}  // namespace platform
