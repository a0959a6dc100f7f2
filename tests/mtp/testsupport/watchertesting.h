#pragma once

// A clock the tests move by hand for the watcher's scan delays and step deadlines, a way to run a
// coroutine from a test and pump events until something holds, and a watcher wired to the fake
// device.

#include "common/fakemtpdevice.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "preferences/preferences.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <memory>
#include <vector>

namespace fq {

class FakeClock
{
public:
    double now = 0;
    // Every wait asked for, in order.
    QList<double> requested;

    Sleeper sleeper()
    {
        return [this](double seconds, std::stop_token stop) { return sleep(seconds, std::move(stop)); };
    }
    // Moves time on and wakes what is due, without running the event loop.
    void fire(double seconds)
    {
        now += seconds;
        for (;;) {
            auto due = std::find_if(m_waits.begin(), m_waits.end(),
                                    [&](const Wait &w) { return w.due <= now + 1e-9; });
            if (due == m_waits.end())
                return;
            WakeLatch latch = due->latch;
            m_waits.erase(due);
            latch.fire(true);
        }
    }
    // As fire(), in small steps, letting the event loop run after each.
    void advance(double seconds)
    {
        const double end = now + seconds;
        while (now + 1e-9 < end) {
            const double step = std::min(0.05, end - now);
            fire(step);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }
    int pending() const { return int(m_waits.size()); }

private:
    struct Wait
    {
        double due;
        WakeLatch latch;
        int id = 0;
    };
    int m_lastID = 0;
    QCoro::Task<bool> sleep(double seconds, std::stop_token stop)
    {
        if (stop.stop_requested())
            co_return false;
        requested << seconds;
        WakeLatch latch;
        m_waits.push_back({now + seconds, latch});
        const int id = m_waits.back().id = ++m_lastID;
        // The stop may come after this clock is gone (a session of an earlier test stopped
        // late): the wait then only ends.
        QueuedStopCallback onStop(stop, [alive = std::weak_ptr<bool>(m_alive), this, latch, id] {
            if (alive.lock())
                std::erase_if(m_waits, [id](const Wait &w) { return w.id == id; });
            latch.fire(false);
        });
        const bool ok = co_await latch;
        co_return ok;
    }
    std::vector<Wait> m_waits;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// How long a wait may take before the test fails: a bound for a test that is broken, never a
// timing it relies on (a sanitizer build runs the watcher's work many times slower).
constexpr int patientWaitMs = 30000;

// Pumps events until `done` holds or the time is up; returns whether it held.
template <typename Pred> bool pumpUntil(Pred done, int ms = patientWaitMs)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A coroutine started from a test: its value or its failure once it has ended.
template <typename T> struct Launched
{
    struct State
    {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr failure;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    bool done() const { return state->done; }
    bool wait(int ms = patientWaitMs) const
    {
        auto s = state;
        return pumpUntil([s] { return s->done; }, ms);
    }
    template <typename E> std::optional<E> error() const
    {
        if (!state->failure)
            return std::nullopt;
        try {
            std::rethrow_exception(state->failure);
        } catch (const E &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <typename T>
QCoro::Task<> driveLaunched(QCoro::Task<T> task, std::shared_ptr<typename Launched<T>::State> s)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            s->value = co_await task;
        }
    } catch (...) {
        s->failure = std::current_exception();
    }
    s->done = true;
}

template <typename T> Launched<std::conditional_t<std::is_void_v<T>, int, T>> launch(QCoro::Task<T> task)
{
    using V = std::conditional_t<std::is_void_v<T>, int, T>;
    Launched<V> launched;
    if constexpr (std::is_void_v<T>) {
        auto s = launched.state;
        [](QCoro::Task<> t, std::shared_ptr<typename Launched<V>::State> st) -> QCoro::Task<> {
            try {
                co_await t;
            } catch (...) {
                st->failure = std::current_exception();
            }
            st->done = true;
        }(std::move(task), s);
    } else {
        driveLaunched<T>(std::move(task), launched.state);
    }
    return launched;
}

inline USBGarminCandidate fakeCandidate(quint64 registryID = 7, qint64 interfaceClass = 6)
{
    USBInterfaceSummary mtp{registryID << 8, 0, interfaceClass, 1, 1, "MTP", std::nullopt};
    return USBGarminCandidate{registryID, 0x091E, 0x4F42, "eTrex", {mtp}, std::nullopt};
}

// "MTPExperimentalSend" stored as false for the life of this object.
struct SendingSwitchedOff
{
    SendingSwitchedOff() { Preferences::setBoolean(QStringLiteral("MTPExperimentalSend"), false); }
    ~SendingSwitchedOff() { Preferences::remove(QStringLiteral("MTPExperimentalSend")); }
};

struct WatcherRig
{
    FakeClock clock;
    PersistentMTPSessions sessions;
    std::shared_ptr<FakeMTPDevice> device = std::make_shared<FakeMTPDevice>();
    QList<USBGarminCandidate> candidates{fakeCandidate()};
    int usbScans = 0;
    USBMTPDeviceWatcher watcher;
    int scansDone = 0;

    WatcherRig()
    {
        QObject::connect(&watcher, &USBMTPDeviceWatcher::isScanningChanged, [this] {
            if (!watcher.isScanning())
                ++scansDone;
        });
        watcher.sleeper = clock.sleeper();
        watcher.keptSessions = &sessions;
        std::shared_ptr<FakeMTPDevice> fake = device;
        watcher.opener = [fake](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> { return fake; };
        watcher.usbScan = [this] {
            ++usbScans;
            return QList<USBDeviceSummary>{};
        };
        watcher.findCandidates = [this](const QList<USBDeviceSummary> &) { return candidates; };
        watcher.titleFormat = {QStringLiteral("de_DE"), QTimeZone("Europe/Berlin")};
    }
    ~WatcherRig()
    {
        // Let the background pass end before the fake and the sessions go.
        auto stop = launch(watcher.stopNameTask());
        stop.wait();
        sessions.closeSessions({});
    }
    // Scans now and waits for the results and the title-and-health pass.
    void scan()
    {
        const int before = scansDone;
        watcher.scheduleScan(0);
        pumpUntil([&] { return scansDone > before; });
        finishPass();
    }
    // Waits for the title-and-health pass to end by itself and for what it posted.
    void finishPass()
    {
        const QFuture<void> done = watcher.nameTaskDone();
        pumpUntil([&] { return done.isFinished(); });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    MTPDevice firstDevice() const { return watcher.devices().value(0); }
};

} // namespace fq
