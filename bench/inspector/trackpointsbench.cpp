// The track points table and the map's markers for a track of 1,000,000 points, its cache entry
// already made: the table ready (totals included), one screen of rows, Select All written to the
// window state with its markers placed on a map, and the memory the table takes beyond the
// points. Beside it, the same rows (100,000 of them, eight columns) put into a QStandardItemModel,
// the ordinary way to fill a table, whose memory and fill time grow with every row.

#include "state/appstate.h"
#include "inspector/trackpointstable.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/trackpointcache.h"
#include "library/tracksegment.h"
#include "map/mapcanvas.h"
#include "map/tilestore.h"
#include "map/trackpointmarkers.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>

using namespace fq;

namespace {

constexpr int pointCount = 1'000'000;
// A tenth of pointCount; the peer's memory is scaled up by that ratio to compare with the full
// track.
constexpr int peerRows = 100'000;
constexpr int screenRows = 40;

// The members depend on their order: the container is made first, then the context taken from it,
// then the track created in that context. Destruction runs the other way, so the state goes before
// the container.
struct TrackScene
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    AppState state;
    Track *track = context.create<Track>(QStringLiteral("Long"));

    // Point i lies at latitude 46.0 + i × 1e-5 and one second after the point before it. Point
    // 50,000 is therefore at latitude 46.5, which the map benchmarks use as their centre.
    TrackScene()
    {
        QList<TrackPointValue> points;
        points.reserve(pointCount);
        for (int i = 0; i < pointCount; ++i) {
            TrackPointValue p;
            p.latitude = 46.0 + i * 1e-5;
            p.longitude = 8.0 + std::sin(i * 1e-3) * 0.01;
            p.elevation = 1200 + 400 * std::sin(i * 2e-4);
            p.time = 7e8 + i;
            points.append(p);
        }
        auto *segment = context.create<TrackSegment>(0);
        segment->setPoints(points);
        track->addSegment(segment);
        state.setLibraryItems({track});
        state.setSelectedItems({track->objectId()});
        TrackPointCache::lookup(*track); // the entry exists before the table asks
    }
    // The entry without the totals the table keeps in it.
    void forgetTotals()
    {
        // Works on a copy of the entry: only `rows` is emptied before it is stored again, so the
        // next table has to work out its totals anew.
        TrackPointCache::Entry entry = TrackPointCache::lookup(*track);
        entry.rows = QVariant();
        TrackPointCache::storeRows(*track, entry);
    }
};

// Made on the first call and shared by the benchmarks below, each of which calls it before its
// timed loop. Changes to its state carry over from one benchmark to the next.
TrackScene &scene()
{
    static TrackScene s;
    return s;
}

// Counts bytes in use, not the resident size, so memory that was freed but kept by the allocator
// does not add to it.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Times only setTrack and the row count. Dropping the totals, constructing the table and
// destroying it happen while the clock is paused.
void BM_TableReady(benchmark::State &state)
{
    TrackScene &s = scene();
    size_t beyond = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.forgetTotals();
        auto table = std::make_unique<TrackPointsTable>(false, &s.state, &s.context);
        // Taken after the table is constructed, so the widget's own memory stays out of the
        // difference.
        const size_t before = heapInUse();
        state.ResumeTiming();
        table->setTrack(s.track->objectId());
        benchmark::DoNotOptimize(table->model()->rowCount());
        state.PauseTiming();
        // Must be read before the table is reset, while its data is still held. Each round
        // overwrites the value, so the counter shows the last one.
        beyond = heapInUse() - before;
        table.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = pointCount;
    state.counters["MBbeyondPoints"] = double(beyond) / (1024 * 1024);
}
BENCHMARK(BM_TableReady)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneScreenOfRows(benchmark::State &state)
{
    TrackScene &s = scene();
    TrackPointsModel model(false);
    model.setTrack(s.track);
    int first = 0;
    for (auto _ : state) {
        // Jumps 316,760 rows per round, so successive screens lie far apart: 316,760, 633,520,
        // 950,280, then 267,080 after wrapping at 999,960. The modulus leaves room for a whole
        // screen, so the last row read is at most 999,998.
        first = (first + 7919 * screenRows) % (pointCount - screenRows);
        for (int r = first; r < first + screenRows; ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
    }
}
BENCHMARK(BM_OneScreenOfRows)->Unit(benchmark::kMicrosecond);

void BM_SelectAllAndMarkers(benchmark::State &state)
{
    TrackScene &s = scene();
    TrackPointsTable table(false, &s.state, &s.context);
    table.resize(900, 520);
    table.setTrack(s.track->objectId());
    TileStore tiles{QString()};
    MapCanvas canvas{nullptr, &tiles};
    // Without a base tile source no map tiles are drawn or loaded, which keeps the figure to the
    // selection and its markers.
    canvas.content().setBaseTileSource(std::nullopt);
    canvas.resize(1200, 800);
    // Qt holds back the resize event of a widget that is not shown, so it is sent by hand; the
    // canvas then knows its size before the region is set.
    QResizeEvent resized(canvas.size(), QSize());
    QCoreApplication::sendEvent(&canvas, &resized);
    canvas.setRegion({{46.5, 8.0}, {1.2, 1.2}});
    TrackPointMarkers markers;
    for (auto _ : state) {
        // Select All has to reach the window state within this call, since the markers are updated
        // from that state right after it, with no event loop in between.
        table.view()->selectAll();
        markers.update(canvas, s.state);
        state.PauseTiming();
        // Checks the outcome outside the timing: all 1,000,000 indices selected, yet exactly 500
        // markers drawn. Otherwise the benchmark reports an error instead of a time.
        if (s.state.trackPointSelection().indices.size() != pointCount || markers.drawn().size() != 500)
            state.SkipWithError("not all selected");
        // Returns selection and markers to empty, so the next Select All has the full change to
        // make.
        table.view()->clearSelection();
        markers.update(canvas, s.state);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAllAndMarkers)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PickAPointOnTheMap(benchmark::State &state)
{
    TrackScene &s = scene();
    TileStore tiles{QString()};
    MapCanvas canvas{nullptr, &tiles};
    canvas.content().setBaseTileSource(std::nullopt);
    canvas.resize(1200, 800);
    QResizeEvent resized(canvas.size(), QSize());
    QCoreApplication::sendEvent(&canvas, &resized);
    canvas.setRegion({{46.5, 8.0}, {0.05, 0.05}});
    TrackPointMarkers markers;
    // The exact position of point 50,000, by the formulas of TrackScene: latitude 46.5 and
    // longitude 8.0 + sin(50) × 0.01, about 7.9974. The click thus lands on a track point.
    const QPointF at = canvas.viewPointForCoordinate({46.5, 8.0 + std::sin(50'000 * 1e-3) * 0.01});
    for (auto _ : state)
        benchmark::DoNotOptimize(markers.handleMapClick(canvas, s.state, at));
}
BENCHMARK(BM_PickAPointOnTheMap)->Unit(benchmark::kMillisecond);

// The peer: the rows' eight texts as items, for 100,000 rows.
void BM_StandardItemModelPeer(benchmark::State &state)
{
    TrackScene &s = scene();
    TrackPointsModel rows(false);
    rows.setTrack(s.track);
    size_t beyond = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = std::make_unique<QStandardItemModel>(0, rows.columnCount());
        const size_t before = heapInUse();
        state.ResumeTiming();
        // The texts are formatted inside the timed part, so the fill time includes making them as
        // well as the items.
        for (int r = 0; r < peerRows; ++r) {
            QList<QStandardItem *> items;
            items.reserve(rows.columnCount());
            for (int c = 0; c < rows.columnCount(); ++c)
                items.append(new QStandardItem(rows.cellText(r, rows.columnKind(c))));
            // The model takes ownership of the items, so resetting it frees them all.
            peer->appendRow(items);
        }
        state.PauseTiming();
        beyond = heapInUse() - before;
        peer.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = peerRows;
    state.counters["MB"] = double(beyond) / (1024 * 1024);
    // Multiplies before dividing, in floating point: 120 MB for 100,000 rows gives 1,200 MB per
    // million.
    state.counters["MBper1MRows"] = double(beyond) / (1024 * 1024) * pointCount / peerRows;
}
BENCHMARK(BM_StandardItemModelPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StandardItemModelScreenOfRows(benchmark::State &state)
{
    TrackScene &s = scene();
    TrackPointsModel rows(false);
    rows.setTrack(s.track);
    QStandardItemModel peer(0, rows.columnCount());
    // Filled before the loop, so only reading the finished items is timed.
    for (int r = 0; r < peerRows; ++r) {
        QList<QStandardItem *> items;
        for (int c = 0; c < rows.columnCount(); ++c)
            items.append(new QStandardItem(rows.cellText(r, rows.columnKind(c))));
        peer.appendRow(items);
    }
    int first = 0;
    for (auto _ : state) {
        // The same jump wraps at 99,960 here, which moves the screen by 16,880 rows a round and
        // keeps all 40 rows within the peer.
        first = (first + 7919 * screenRows) % (peerRows - screenRows);
        for (int r = first; r < first + screenRows; ++r)
            for (int c = 0; c < peer.columnCount(); ++c)
                benchmark::DoNotOptimize(peer.data(peer.index(r, c)));
    }
}
BENCHMARK(BM_StandardItemModelScreenOfRows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which chooses the platform plugin when constructed; a value
    // set by the caller wins over offscreen.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
