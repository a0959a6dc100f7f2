// The inspector's hot paths: the samples, thinning and one paint of a 100,000-point elevation
// profile at 300 × 110 (beside Qt Charts drawing the same thinned series), and showing the
// inspector for 10,000 selected waypoints.
#include "state/appstate.h"
#include "inspector/elevationchart.h"
#include "inspector/inspectorview.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/trackpointvalue.h"
#include "library/waypoint.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <benchmark/benchmark.h>

#include <cmath>

using namespace fq;

namespace {

// Builds a smooth synthetic track. Each point moves 1e-5 degrees north, so 100,000 points run from
// latitude 46.0 to just under 47.0.
QList<TrackPointValue> longTrack(int n)
{
    QList<TrackPointValue> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        TrackPointValue p;
        p.latitude = 46.0 + i * 1e-5;
        p.longitude = 8.0 + std::sin(i * 1e-3) * 0.01;
        // Two waves on a base of 1200 keep the elevation between 770 and 1630. The long one takes
        // about 31,400 points per cycle, the short one about 900, so thinning meets both broad
        // hills and fine ripples.
        p.elevation = 1200 + 400 * std::sin(i * 2e-4) + 30 * std::sin(i * 7e-3);
        points.append(p);
    }
    return points;
}

// Built on the first call and returned by reference, so the three profile benchmarks work on the
// same points without a copy.
const QList<TrackPointValue> &track100k()
{
    static const QList<TrackPointValue> points = longTrack(100000);
    return points;
}

// The chart is never shown: paintChart draws straight into the image, which leaves window handling
// out of the figure.
void BM_ProfileSamplesThinningAndPaint(benchmark::State &state)
{
    ElevationChart chart;
    chart.resize(300, ElevationChart::chartHeight);
    QImage image(300, ElevationChart::chartHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Samples are derived from the raw points again in every round, so their cost counts
        // together with the paint.
        chart.setSamples(elevationSamples(track100k()));
        image.fill(Qt::transparent);
        QPainter painter(&image);
        chart.paintChart(painter, QRectF(0, 0, 300, ElevationChart::chartHeight));
    }
    state.counters["drawn"] = double(chart.drawnSamples().size());
}
BENCHMARK(BM_ProfileSamplesThinningAndPaint)->Unit(benchmark::kMillisecond);

// Leaves out the painting, so the gap to the benchmark above is roughly what drawing costs.
void BM_ProfileSamplesOnly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(thinElevationSamples(elevationSamples(track100k())));
}
BENCHMARK(BM_ProfileSamplesOnly)->Unit(benchmark::kMillisecond);

void BM_ProfileSamplesThinningAndQtCharts(benchmark::State &state)
{
    QImage image(300, ElevationChart::chartHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const QList<ElevationSample> drawn = thinElevationSamples(elevationSamples(track100k()));
        const ElevationUnits units = ElevationUnits::forSystem(MeasurementSystem::metric);
        // The range comes from the thinned samples; its lower end also serves as the floor of the
        // filled area.
        const ElevationAxisRange range = elevationAxisRange(drawn, units);
        auto *upper = new QLineSeries;
        auto *lower = new QLineSeries;
        QList<QPointF> line, floor;
        line.reserve(drawn.size());
        for (const ElevationSample &s : drawn) {
            // Distances are divided by 1000 for the axis, so 2500 becomes 2.5. The floor gets the
            // same x values at a constant height.
            line.append({s.x / 1000, s.ele});
            floor.append({s.x / 1000, range.lower});
        }
        // Replacing the whole list notifies the series once instead of once per point.
        upper->replace(line);
        lower->replace(floor);
        auto *area = new QAreaSeries(upper, lower);
        auto *chart = new QChart;
        chart->addSeries(area);
        chart->legend()->hide();
        auto *x = new QValueAxis, *y = new QValueAxis;
        y->setRange(range.lower, range.upper);
        y->setTickCount(4);
        // An axis must belong to the chart before a series can be attached to it, so addAxis comes
        // before attachAxis.
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        area->attachAxis(x);
        area->attachAxis(y);
        // The view takes ownership of the chart, which owns the area series and the axes added to
        // it; they are freed at the end of each round, within the timed part.
        QChartView view(chart);
        view.resize(300, ElevationChart::chartHeight);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.render(&painter);
    }
}
BENCHMARK(BM_ProfileSamplesThinningAndQtCharts)->Unit(benchmark::kMillisecond);

void BM_SelectTenThousandWaypoints(benchmark::State &state)
{
    auto container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    AppState appState;
    QList<LibraryItem> items;
    QSet<ObjectId> ids;
    for (int i = 0; i < 10000; ++i) {
        auto *w = context.create<Waypoint>(QStringLiteral("W%1").arg(i), 46.0 + i * 1e-4, 8.0);
        items.append(w);
        ids.insert(w->objectId());
    }
    appState.setLibraryItems(items);
    InspectorView view({&appState, &context, nullptr});
    view.resize(300, 800);
    view.show();
    for (auto _ : state) {
        appState.setSelectedItems(ids);
        // Called directly, so the rebuild falls inside the timed part and does not wait for the
        // event loop.
        view.rebuildNow();
        benchmark::DoNotOptimize(view.itemColumn()->builtPanelCount());
        // Clearing the selection and running queued events stays untimed, and the next round
        // starts from an empty selection again.
        state.PauseTiming();
        appState.setSelectedItems({});
        view.rebuildNow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectTenThousandWaypoints)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must run before QApplication is constructed, because that is when Qt picks its platform
    // plugin. A platform already set in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
