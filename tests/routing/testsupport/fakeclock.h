#pragma once

// A clock and sleep for pacers and retry loops that tests advance by hand, and a way to run a
// coroutine to its end on that clock: whenever nothing else is left to do, the clock jumps to
// the earliest pending wake-up.

#include "platform/asyncwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>

#include <QCoroTask>

#include <algorithm>
#include <optional>

namespace fq::test {

class FakeClock
{
public:
    double now = 0;
    QList<double> sleeps; // every requested pause, in order

    SecondsClock clock()
    {
        return [this] { return now; };
    }
    Sleeper sleeper()
    {
        return [this](double seconds, std::stop_token stop) { return sleep(this, seconds, std::move(stop)); };
    }

    bool hasPending() const { return !m_pending.isEmpty(); }

    // Jumps to the earliest wake-up and wakes everyone due then; false when nobody sleeps.
    bool step()
    {
        if (m_pending.isEmpty())
            return false;
        const double next =
            std::min_element(m_pending.cbegin(), m_pending.cend(), [](const auto &a, const auto &b) {
                return a.at < b.at;
            })->at;
        now = std::max(now, next);
        QList<Pending> due;
        for (qsizetype i = 0; i < m_pending.size();) {
            if (m_pending[i].at <= now) {
                due << m_pending.takeAt(i);
            } else {
                ++i;
            }
        }
        for (const Pending &p : due)
            p.latch.fire(true);
        return true;
    }

private:
    struct Pending
    {
        double at;
        WakeLatch latch;
    };
    QList<Pending> m_pending;

    static QCoro::Task<bool> sleep(FakeClock *self, double seconds, std::stop_token stop)
    {
        self->sleeps << seconds;
        if (stop.stop_requested())
            co_return false;
        WakeLatch latch;
        self->m_pending << Pending{self->now + seconds, latch};
        QueuedStopCallback onStop(stop, [self, latch] {
            latch.fire(false);
            self->m_pending.removeIf([](const Pending &p) { return p.latch.fired(); });
        });
        co_return co_await latch;
    }
};

template <class T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await task;
}

// Runs the event loop (and the fake clock, when nothing else is pending) until `done` holds.
template <class Done> bool driveUntil(Done done, FakeClock *clock = nullptr, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done())
            break;
        if (clock && clock->hasPending())
            clock->step();
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (timer.elapsed() > timeoutMs)
            return false;
    }
    return true;
}

template <class T>
std::optional<T> drive(QCoro::Task<T> task, FakeClock *clock = nullptr, int timeoutMs = 10000)
{
    std::optional<T> result;
    auto runner = storeResult(std::move(task), &result);
    driveUntil([&] { return result.has_value(); }, clock, timeoutMs);
    return result;
}

} // namespace fq::test
