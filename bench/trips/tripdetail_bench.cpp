// The trip detail of a 21-day trip over a 40,000-point route line: working out its texts, and
// bringing the whole view up to date, which happens on every keystroke in the trip's name.
// Both should stay well under a frame (16 ms) so that typing never lags.
#include "state/appstate.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/trip.h"
#include "trips/tripdays.h"
#include "trips/tripdetailcontent.h"
#include "trips/ui/tripdetailview.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace fq;

namespace {

struct LongTrip
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    Trip *trip = nullptr;

    LongTrip()
    {
        QList<RptPointValue> line;
        for (int i = 0; i < 40000; ++i) {
            const double f = i / 40000.0;
            line.append({45.0 + 3 * f + 0.02 * std::sin(i / 50.0), 6.0 + 10 * f,
                         OptionalDouble(800 + 600 * std::sin(i / 700.0))});
        }
        auto *route = context.create<Route>(QStringLiteral("Long way"));
        auto *a = context.create<RoutePoint>(line.first().latitude, line.first().longitude, std::nullopt,
                                             QStringLiteral("Geneva"), 0, RoutePointType::via);
        auto *b = context.create<RoutePoint>(line.last().latitude, line.last().longitude, std::nullopt,
                                             QStringLiteral("Vienna"), 1, RoutePointType::via);
        route->addPoint(a);
        route->addPoint(b);
        a->setRoadSnappedPoints(RptPointValue::encode(line));
        trip = context.create<Trip>(QStringLiteral("Alps in three weeks"));
        trip->setRoute(route);
        trip->setActivity(QStringLiteral("cycling-regular"));
        trip->setStartName(QStringLiteral("Geneva"));
        trip->setEndName(QStringLiteral("Vienna"));
        trip->setStartDate(QDateTime(QDate(2025, 6, 2), QTime(0, 0)));
        trip->setDailyStartMinutes(510);
        const double length = alongDistances(line).last();
        trip->setLimit(DayLimit::meters(length / 21));
        trip->setHubs(placeHubs(line, {}, length / 21 * 1.0001));
        context.flushChanges();
    }
};

void BM_TripDetailContent(benchmark::State &state)
{
    LongTrip fixture;
    for (auto _ : state) {
        const TripDetailContent content = tripDetailContent(*fixture.trip, 15, MeasurementSystem::metric);
        benchmark::DoNotOptimize(content.days.size());
    }
    state.counters["days"] = double(tripDetailContent(*fixture.trip, 15, MeasurementSystem::metric).days.size());
}
BENCHMARK(BM_TripDetailContent)->Unit(benchmark::kMillisecond);

void BM_TripDetailRefresh(benchmark::State &state)
{
    LongTrip fixture;
    AppState appState;
    TripDetailView view(*fixture.trip, appState, fixture.context);
    view.resize(300, 900);
    view.show();
    QCoreApplication::processEvents();
    int typed = 0;
    for (auto _ : state) {
        // One keystroke's worth: the name changes and the view catches up.
        fixture.trip->setName(QStringLiteral("Alps in three weeks %1").arg(++typed));
        view.refresh();
        benchmark::DoNotOptimize(view.dayCardCount());
    }
    state.counters["cards"] = view.dayCardCount();
}
BENCHMARK(BM_TripDetailRefresh)->Unit(benchmark::kMillisecond);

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
