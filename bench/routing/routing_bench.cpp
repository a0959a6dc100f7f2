// Two route edits on big routes: splitting a 2,000 km route whose legs carry 400,000 road
// positions into 80 km days, and writing back a 1,000-point reroute answered at once by a fake
// service, in 21 overlapping chunks of at most 50 points.

#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "routing/chunkedreroute.h"
#include "routing/routetransforms.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace fq;

namespace {

std::unique_ptr<ModelContainer> memoryContainer()
{
    LibraryStoreError error;
    auto container = ModelContainer::open(QStringLiteral(":memory:"), &error);
    container->loadMainContext(&error);
    return container;
}

// 100 points 20 km apart due north, each leg with 4,000 road positions: 2,000 km, 400,000 positions.
Route *longRoadRoute(ModelContext &context)
{
    constexpr int points = 100;
    constexpr int perLeg = 4000;
    const double legDegrees = 20000.0 / 111195.0;
    Route *route = context.create<Route>(QStringLiteral("Long"));
    for (int i = 0; i < points; ++i) {
        const double lat = 30.0 + i * legDegrees;
        auto *point = context.create<RoutePoint>(lat, 7.0, 400.0, std::nullopt, i, RoutePointType::via);
        if (i + 1 < points) {
            QList<RptPointValue> road;
            road.reserve(perLeg);
            for (int k = 0; k < perLeg; ++k)
                road.append(
                    {lat + legDegrees * k / perLeg, 7.0 + 0.001 * (k % 7), OptionalDouble(400.0 + k % 50)});
            point->setRoadSnappedPoints(RptPointValue::encode(road));
        }
        route->addPoint(point);
    }
    return route;
}

void BM_SplitIntoDays(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto container = memoryContainer();
        ModelContext &context = container->mainContext();
        Route *route = longRoadRoute(context);
        state.ResumeTiming();
        const QList<Route *> days =
            RouteTransforms::splitIntoDays(*route, RouteTransforms::DayTarget::kilometers(80), context);
        benchmark::DoNotOptimize(days.size());
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplitIntoDays)->Unit(benchmark::kMillisecond);

class InstantService : public RoutingService
{
public:
    QCoro::Task<RoutingResult> route(QList<GeoCoordinate> via, RouteProfile, RouteOptions,
                                     RoutingRun) override
    {
        // Twenty road positions a leg, with a break at every via point.
        RoutedPath path;
        for (qsizetype i = 0; i < via.size(); ++i) {
            path.segmentBreaks.append(int(path.coords.size()));
            const int steps = i + 1 < via.size() ? 20 : 1;
            for (int k = 0; k < steps; ++k) {
                const double t = double(k) / steps;
                const GeoCoordinate next = i + 1 < via.size() ? via[i + 1] : via[i];
                path.coords.append({via[i].latitude + t * (next.latitude - via[i].latitude),
                                    via[i].longitude + t * (next.longitude - via[i].longitude), 500.0});
            }
        }
        co_return path;
    }
};

QCoro::Task<> keepOutcome(QCoro::Task<ChunkedReroute> task, std::optional<ChunkedReroute> *out)
{
    *out = co_await task;
}

void BM_RerouteWriteBack(benchmark::State &state)
{
    auto container = memoryContainer();
    ModelContext &context = container->mainContext();
    Route *route = context.create<Route>(QStringLiteral("Thousand"));
    for (int i = 0; i < 1000; ++i)
        route->addPoint(context.create<RoutePoint>(45.0 + i * 0.01, 7.0, std::nullopt, std::nullopt, i,
                                                   RoutePointType::via));
    auto service = std::make_shared<InstantService>();
    for (auto _ : state) {
        std::optional<ChunkedReroute> outcome;
        auto task = keepOutcome(rerouteInChunks(context, *route, route->points(), service,
                                                RouteProfile::drivingCar, RouteOptions{}, RoutingRun{}),
                                &outcome);
        while (!outcome)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(outcome->written);
    }
}
BENCHMARK(BM_RerouteWriteBack)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
