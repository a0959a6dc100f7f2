#pragma once

// Admits the keyless router's requests one by one so that the whole program sends at most 45
// in any 60 seconds. A request that would exceed that waits until the oldest admission leaves
// the window (plus a tenth of a second), and the run's progress says so meanwhile.

#include "platform/asyncwait.h"
#include "routing/routingprogress.h"

#include <QList>

#include <QCoroTask>

namespace fq {

class OSRMDirectionsPacer
{
public:
    OSRMDirectionsPacer(int limit = 45, double windowSeconds = 60, SecondsClock now = monotonicSeconds,
                        Sleeper sleep = defaultSleeper());

    // The pacer of the process, made on first use.
    static OSRMDirectionsPacer &shared();

    // Returns true once the caller may send exactly one request, which has been counted; false
    // when the run was stopped while waiting (then nothing is counted). Main thread only.
    QCoro::Task<bool> acquire(RoutingRun run);

    int limit() const { return m_limit; }
    double window() const { return m_window; }
    // The admission times still counted, oldest first.
    const QList<double> &sent() const { return m_sent; }

private:
    int m_limit;
    double m_window;
    SecondsClock m_now;
    Sleeper m_sleep;
    QList<double> m_sent;
};

} // namespace fq
