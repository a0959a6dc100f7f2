// Selecting a long route shows its inspector panel: the statistic tiles, the elevation chart of
// 200,000 road positions and the rows of its 2,000 points, laid out and painted once. The goal is
// under 100 ms for the whole step. The figures alone are measured beside it.
#include "state/appstate.h"
#include "inspector/elevationprofile.h"
#include "inspector/inspectorview.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/routepath.h"
#include "library/routestatistics.h"
#include "library/rptpointvalue.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>

using namespace fq;

namespace {

constexpr int routePoints = 2000;
constexpr int positionsPerLeg = 100; // 200,000 road positions in all

Route *longRoute(ModelContext &context)
{
    auto *route = context.create<Route>(QStringLiteral("Long haul"));
    int position = 0;
    for (int i = 0; i < routePoints; ++i) {
        const double lat = 45.0 + i * 1e-3;
        auto *point = context.create<RoutePoint>(lat, 7.0, 800.0 + 300 * std::sin(i * 0.01),
                                                 i % 10 == 0 ? std::optional(QStringLiteral("Stop %1").arg(i))
                                                             : std::nullopt,
                                                 i, i % 10 == 0 ? RoutePointType::via : RoutePointType::shaping);
        if (i + 1 < routePoints) {
            QList<RptPointValue> road;
            road.reserve(positionsPerLeg);
            for (int k = 0; k < positionsPerLeg; ++k, ++position) {
                const double along = position * 1e-5;
                road.append({45.0 + along, 7.0 + 0.002 * std::sin(position * 0.05),
                             OptionalDouble(800.0 + 300 * std::sin(along * 10) + 20 * std::sin(position * 0.3))});
            }
            point->setRoadSnappedPoints(RptPointValue::encode(road));
        }
        route->addPoint(point);
    }
    return route;
}

void BM_SelectLongRouteShowsItsPanel(benchmark::State &state)
{
    auto container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    auto *list = context.create<GPXList>(QStringLiteral("Tours"), QDateTime::currentDateTimeUtc());
    Route *route = longRoute(context);
    list->addRoute(route);
    AppState appState;
    appState.setLibraryItems({list, route});
    InspectorView view({&appState, &context, nullptr});
    view.resize(300, 1000);
    view.show();
    // The library's own notice of the new route goes out before the first selection, as it would
    // long before a user clicks the route.
    QCoreApplication::processEvents();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        appState.setSelectedItems({route->objectId()});
        view.rebuildNow();
        QCoreApplication::processEvents();
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(view.panel(route->objectId()));
        state.PauseTiming();
        appState.setSelectedItems({});
        view.rebuildNow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectLongRouteShowsItsPanel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The part of that step the panel's figures take, without any widget: the drawn path decoded
// and measured once, its length, its climb and the chart's samples.
void BM_LongRouteFigures(benchmark::State &state)
{
    auto container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    Route *route = longRoute(context);
    for (auto _ : state) {
        const MeasuredPath path = measuredPath(*route);
        benchmark::DoNotOptimize(path.length());
        benchmark::DoNotOptimize(routeStatistics(*route, path));
        benchmark::DoNotOptimize(thinElevationSamples(elevationSamples(path.points, path.along)));
    }
}
BENCHMARK(BM_LongRouteFigures)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
