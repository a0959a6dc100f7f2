#pragma once

// Small pieces for chains written as QCoro coroutines on the main thread: a one-time wake-up a
// coroutine can await, a pause that a stop token ends early, and the clock and sleep types that
// pacers and retry loops take so that tests can run them on a fake clock.

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <stop_token>

namespace fq {

struct WakeLatchState
{
    std::coroutine_handle<> handle;
    bool fired = false;
    bool value = false;
};

// One wake-up: the first fire() resumes the coroutine waiting on it (or makes a later co_await
// return at once) with the value given; later fires are ignored. Copies share the one wake-up.
class WakeLatch
{
public:
    WakeLatch() : m_state(std::make_shared<State>()) {}

    void fire(bool value) const;
    bool fired() const { return m_state->fired; }

    struct Awaiter
    {
        std::shared_ptr<WakeLatchState> state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle) noexcept;
        bool await_resume() const noexcept;
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    using State = WakeLatchState;
    std::shared_ptr<State> m_state;
};

// Monotonic seconds since an arbitrary start.
using SecondsClock = std::function<double()>;
// Waits the given seconds; false when the stop token ended the wait first (also when it had
// already been stopped). Never blocks the thread.
using Sleeper = std::function<QCoro::Task<bool>(double seconds, std::stop_token stop)>;

double monotonicSeconds();
QCoro::Task<bool> sleepFor(double seconds, std::stop_token stop);
inline Sleeper defaultSleeper()
{
    return [](double seconds, std::stop_token stop) { return sleepFor(seconds, std::move(stop)); };
}

// Calls `onStop` on the main thread's next event-loop turn once `stop` is requested (from any
// thread), for as long as this object lives. Never calls it synchronously inside request_stop(),
// so a stop cannot re-enter the code that asked for it.
class QueuedStopCallback
{
public:
    QueuedStopCallback(std::stop_token stop, std::function<void()> onStop);
    ~QueuedStopCallback();
    QueuedStopCallback(const QueuedStopCallback &) = delete;
    QueuedStopCallback &operator=(const QueuedStopCallback &) = delete;

private:
    struct Shared
    {
        std::function<void()> onStop;
        bool alive = true;
    };
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

} // namespace fq
