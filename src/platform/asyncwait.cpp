#include "platform/asyncwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace fq {

void WakeLatch::fire(bool value) const
{
    if (m_state->fired)
        return;
    m_state->fired = true;
    m_state->value = value;
    if (auto handle = std::exchange(m_state->handle, {}))
        handle.resume();
}

bool WakeLatch::Awaiter::await_ready() const noexcept
{
    return state->fired;
}

void WakeLatch::Awaiter::await_suspend(std::coroutine_handle<> handle) noexcept
{
    state->handle = handle;
}

bool WakeLatch::Awaiter::await_resume() const noexcept
{
    return state->value;
}

double monotonicSeconds()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

QueuedStopCallback::QueuedStopCallback(std::stop_token stop, std::function<void()> onStop)
    : m_shared(std::make_shared<Shared>(Shared{std::move(onStop), true}))
{
    std::weak_ptr<Shared> weak = m_shared;
    m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(
        std::move(stop), std::function<void()>([weak] {
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [weak] {
                    if (const auto shared = weak.lock(); shared && shared->alive && shared->onStop)
                        shared->onStop();
                },
                Qt::QueuedConnection);
        }));
}

QueuedStopCallback::~QueuedStopCallback()
{
    m_shared->alive = false;
}

QCoro::Task<bool> sleepFor(double seconds, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return false;
    WakeLatch latch;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Queued: the chain goes on after the timer's own signal has returned, so the timer may end with it.
    QObject::connect(
        &timer, &QTimer::timeout, &timer, [latch] { latch.fire(true); }, Qt::QueuedConnection);
    QueuedStopCallback onStop(stop, [latch] { latch.fire(false); });
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 2.0e9) : 0.0;
    timer.start(int(std::ceil(ms)));
    co_return co_await latch;
}

} // namespace fq
