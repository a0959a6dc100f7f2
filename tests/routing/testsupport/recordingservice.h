#pragma once

// A routing service for tests: records every call (via points, profile, options) and answers with
// the next scripted result, or else a straight path through the via points with one break each
// and 1000 m a leg. A held service parks each call on a latch until the test releases it.

#include "platform/asyncwait.h"
#include "routing/routingservice.h"

#include <QList>

#include <deque>
#include <optional>

namespace fq::test {

struct RecordedCall
{
    QList<GeoCoordinate> via;
    RouteProfile profile = RouteProfile::drivingCar;
    RouteOptions options;
};

class RecordingService : public RoutingService
{
public:
    QList<RecordedCall> calls;
    std::deque<RoutingResult> script; // answers in order; a straight path when empty
    bool hold = false;
    QList<WakeLatch> held;

    static RoutedPath straightPath(const QList<GeoCoordinate> &via)
    {
        RoutedPath path;
        for (qsizetype i = 0; i < via.size(); ++i) {
            path.coords.append({via[i].latitude, via[i].longitude, 100.0 + double(i)});
            path.segmentBreaks.append(int(i));
        }
        path.distanceMeters = 1000.0 * double(std::max<qsizetype>(0, via.size() - 1));
        path.durationSeconds = 60.0 * double(std::max<qsizetype>(0, via.size() - 1));
        return path;
    }

    void releaseAll()
    {
        const QList<WakeLatch> waiting = held;
        held.clear();
        for (const WakeLatch &latch : waiting)
            latch.fire(true);
    }

    QCoro::Task<RoutingResult> route(QList<GeoCoordinate> via, RouteProfile profile, RouteOptions options,
                                     RoutingRun run) override
    {
        return answer(this, std::move(via), profile, std::move(options), std::move(run));
    }

private:
    static QCoro::Task<RoutingResult> answer(RecordingService *self, QList<GeoCoordinate> via,
                                             RouteProfile profile, RouteOptions options, RoutingRun run)
    {
        self->calls.append({via, profile, options});
        std::optional<RoutingResult> scripted;
        if (!self->script.empty()) {
            scripted = self->script.front();
            self->script.pop_front();
        }
        if (self->hold) {
            WakeLatch latch;
            self->held.append(latch);
            co_await latch;
        }
        if (run.stop.stop_requested())
            co_return RoutingResult::cancelled();
        if (scripted)
            co_return *scripted;
        co_return RoutingResult(straightPath(via));
    }
};

} // namespace fq::test
