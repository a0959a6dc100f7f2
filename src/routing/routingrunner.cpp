/*
 * Works through a job's calls in one coroutine, gathering results until one has no path. Each run
 * has its own stop source and generation: the token reaches the service through RoutingRun and is
 * also checked between calls, while the generation lets the caller tell a newer outcome from an
 * older one.
 */
#include "routing/routingrunner.h"

#include <QPointer>

namespace fq {

int RoutingJob::legCount() const
{
    // Calls of 3 and 2 points give 2 + 1 = 3 legs; an empty call counts 0, not -1.
    int legs = 0;
    for (const QList<GeoCoordinate> &call : calls)
        legs += std::max<int>(0, int(call.size()) - 1);
    return legs;
}

bool RoutingRunOutcome::succeeded() const
{
    // Without this, a job that made no calls would pass the loop and count as a success.
    if (results.isEmpty())
        return false;
    for (const RoutingResult &result : results) {
        if (!result.hasPath())
            return false;
    }
    return true;
}

RoutingRunner::RoutingRunner(QObject *parent) : QObject(parent) {}

RoutingRunner::~RoutingRunner()
{
    cancel();
}

void RoutingRunner::cancel()
{
    if (m_stop)
        m_stop->request_stop();
}

QCoro::Task<RoutingRunOutcome> RoutingRunner::run(RoutingJob job)
{
    // Must precede the new source, since it acts on whatever m_stop holds. The older run's token
    // shares the stop state, so it still sees the request after its source is replaced.
    cancel();
    m_stop = std::make_unique<std::stop_source>();
    const std::stop_token stop = m_stop->get_token();
    RoutingRunOutcome outcome;
    outcome.generation = ++m_generation;

    RoutingRun run{stop, nullptr};
    const int legs = job.legCount();
    if (legs >= progressLegThreshold) {
        // The callback can be held beyond the runner's life through the shared progress, hence the
        // guarded pointer and the copied generation.
        QPointer<RoutingRunner> self(this);
        const quint64 generation = outcome.generation;
        run.progress = std::make_shared<RoutingProgress>(legs, [self, generation](const QString &text) {
            if (self)
                Q_EMIT self->progressChanged(generation, text);
        });
        run.progress->publish();
    }
    if (!job.service) {
        outcome.results << RoutingResult(RoutingError::noAPIKey());
        co_return outcome;
    }
    for (const QList<GeoCoordinate> &via : std::as_const(job.calls)) {
        if (stop.stop_requested()) {
            outcome.results << RoutingResult::cancelled();
            break;
        }
        // Made first, awaited after: no temporary lives across the co_await (GCC 12).
        QCoro::Task<RoutingResult> call = job.service->route(via, job.profile, job.options, run);
        RoutingResult result = co_await call;
        const bool goOn = result.hasPath();
        outcome.results << std::move(result);
        if (!goOn)
            break;
    }
    co_return outcome;
}

} // namespace fq
