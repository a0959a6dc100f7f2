#pragma once

// Runs one routing job of a window: its service calls one after another (one per chunk of via
// points), with the job's own progress for long runs, under a generation. Starting a job stops
// the one before it, and only the result of the newest generation is current, so an older run
// never overwrites what a newer one wrote.

#include "routing/routingservice.h"

#include <QObject>

#include <memory>
#include <stop_token>

namespace fq {

struct RoutingJob
{
    std::shared_ptr<RoutingService> service;
    QList<QList<GeoCoordinate>> calls; // the via points of each service call, in order
    RouteProfile profile = RouteProfile::drivingCar;
    RouteOptions options;

    // Legs over all calls: one fewer than the points of each call.
    int legCount() const;
};

struct RoutingRunOutcome
{
    quint64 generation = 0;
    // One per call made; the run stops after the first result that is not a path.
    QList<RoutingResult> results;

    bool succeeded() const;
};

class RoutingRunner : public QObject
{
    Q_OBJECT
public:
    // Runs of this many legs or more show which leg is being routed.
    static constexpr int progressLegThreshold = 11;

    explicit RoutingRunner(QObject *parent = nullptr);
    ~RoutingRunner() override;

    // Stops the running job, if any, and runs this one under a new generation. The runner must
    // outlive the returned task.
    QCoro::Task<RoutingRunOutcome> run(RoutingJob job);
    // Stops the running job; its outcome ends cancelled and is no longer current.
    void cancel();

    quint64 generation() const { return m_generation; }
    // Whether an outcome still belongs to the newest job, and so may be written.
    bool isCurrent(const RoutingRunOutcome &outcome) const { return outcome.generation == m_generation; }

Q_SIGNALS:
    // The status text of a long run ("Routing leg 3 of 14…"), first at its start.
    void progressChanged(quint64 generation, const QString &statusText);

private:
    quint64 m_generation = 0;
    std::unique_ptr<std::stop_source> m_stop;
};

} // namespace fq
