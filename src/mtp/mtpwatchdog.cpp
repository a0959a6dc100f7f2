#include "mtp/mtpwatchdog.h"

#include "platform/mtperror.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <climits>
#include <cmath>

namespace fq {

QThreadPool *mtpWorkPool()
{
    // Never destroyed: a thread still held by a stalled device must not hold up the exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

QThreadPool *mtpBackgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return pool;
}

double defaultSendDeadline(qint64 bytes)
{
    return double(bytes / 20000 + 180);
}

namespace {

int wholeSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return seconds >= double(INT_MAX) ? INT_MAX : int(seconds);
}

QCoro::Task<> stallTimer(std::shared_ptr<ResumeOnce> race, double seconds, Sleeper sleeper, std::stop_token workEnded)
{
    try {
        // The work's end stops the sleep, so its timer goes with the step rather than minutes
        // later; by then the work has decided the race, and the timer's answer is ignored. Nothing
        // else ends the sleep early, and an early end still decides.
        auto sleep = sleeper(seconds, std::move(workEnded));
        co_await sleep;
    } catch (...) {
    }
    race->resume(std::make_exception_ptr(MTPStalled(wholeSeconds(seconds))));
}

} // namespace

QFuture<std::exception_ptr> runMTPStepRace(std::optional<double> deadline, std::function<void()> work,
                                           std::function<void()> finished, const Sleeper &sleeper)
{
    auto race = std::make_shared<ResumeOnce>();
    QFuture<std::exception_ptr> future = race->future();
    std::stop_source workEnded;
    mtpWorkPool()->start([race, work = std::move(work), finished = std::move(finished), workEnded]() mutable {
        std::exception_ptr outcome;
        try {
            work();
        } catch (...) {
            outcome = std::current_exception();
        }
        race->resume(outcome);
        workEnded.request_stop();
        if (finished)
            finished();
    });
    if (deadline)
        stallTimer(race, *deadline, sleeper, workEnded.get_token());
    return future;
}

WakeLatch nextEventLoopTurn()
{
    WakeLatch latch;
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [latch] { latch.fire(true); }, Qt::QueuedConnection);
    else
        latch.fire(true);
    return latch;
}

} // namespace fq
