/*
 * Keeps a sliding window of admission times: acquire() drops expired ones, admits and records the
 * caller if there is room, and otherwise sleeps and counts again.
 */
#include "routing/osrmdirectionspacer.h"

namespace fq {

OSRMDirectionsPacer::OSRMDirectionsPacer(int limit, double windowSeconds, SecondsClock now, Sleeper sleep)
    : m_limit(limit), m_window(windowSeconds), m_now(std::move(now)), m_sleep(std::move(sleep))
{
}

OSRMDirectionsPacer &OSRMDirectionsPacer::shared()
{
    static OSRMDirectionsPacer pacer;
    return pacer;
}

QCoro::Task<bool> OSRMDirectionsPacer::acquire(RoutingRun run)
{
    // Counted afresh after every wait: others may have taken the freed places meanwhile.
    for (;;) {
        if (run.stop.stop_requested())
            co_return false;
        const double t = m_now();
        m_sent.removeIf([&](double d) { return t - d >= m_window; });
        if (m_sent.size() < m_limit) {
            m_sent.append(t);
            co_return true;
        }
        // With the oldest admission at 100 s and now 130 s, this waits 60 - 30 + 0.1 = 30.1 s.
        // Needs a limit of at least 1, or the list could be empty here.
        const double wait = m_window - (t - m_sent.first()) + 0.1;
        if (run.progress)
            run.progress->setWaiting(true);
        QCoro::Task<bool> pause = m_sleep(wait, run.stop);
        const bool slept = co_await pause;
        if (run.progress)
            run.progress->setWaiting(false);
        if (!slept)
            co_return false;
    }
}

} // namespace fq
