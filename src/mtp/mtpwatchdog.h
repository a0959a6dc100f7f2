#pragma once

// The race behind every device step: the blocking work on the MTP worker pool against a timer on
// the boot clock. Whichever ends first decides the step; the loser's outcome is dropped. The work
// is never interrupted: after a lost race it runs on to its own end and only tells that it ended.

#include "platform/asyncwait.h"

#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace fq {

// The pool every blocking MTP step and scan runs on: four threads of its own, so that a step a
// stalled device holds forever never takes a thread from the rest of the application.
QThreadPool *mtpWorkPool();
// The low-priority thread the GPX titles and Current.gpx check run on.
QThreadPool *mtpBackgroundPool();

// 180 s plus one second per whole 20,000 bytes.
double defaultSendDeadline(qint64 bytes);

// One step's stall bookkeeping. `stalled` is only touched on the main thread; `workEnded` is
// set by the worker the moment the work returns, so a step whose work ended just after the timer
// (before the main thread saw the timer win) is never counted as stalled.
struct StallState
{
    bool stalled = false;
    bool finished = false; // the main thread has seen the work end
    std::atomic<bool> workEnded{false};
};

// Hands the first outcome to the waiting caller; later ones are dropped.
class ResumeOnce
{
public:
    ResumeOnce() { m_promise.start(); }
    QFuture<std::exception_ptr> future() { return m_promise.future(); }
    // Null for success. Returns whether this outcome was the one handed on.
    bool resume(std::exception_ptr outcome)
    {
        QMutexLocker lock(&m_lock);
        if (m_used)
            return false;
        m_used = true;
        m_promise.addResult(outcome);
        m_promise.finish();
        return true;
    }

private:
    QMutex m_lock;
    QPromise<std::exception_ptr> m_promise;
    bool m_used = false;
};

// Starts `work` on the pool and, with a deadline, a timer on `sleeper` (awaited on the calling
// thread, which must be the main thread). The future holds the first outcome: null when the work
// returned, its exception when it threw, MTPStalled with the whole seconds when the timer won.
// `finished` runs on the worker once the work has ended, whoever won.
QFuture<std::exception_ptr> runMTPStepRace(std::optional<double> deadline, std::function<void()> work,
                                           std::function<void()> finished, const Sleeper &sleeper);

// Resumes on the main thread's next event-loop turn.
WakeLatch nextEventLoopTurn();

} // namespace fq
