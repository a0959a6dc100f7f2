// Opening a large library, saving a large import, the packed point codecs, and undoing the delete
// of waypoints spread over a big list.
//
//   bench_library                      all of them
//   bench_library --benchmark_filter=Open

#include "library/deleteundo.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryorderable.h"
#include "library/librarystore.h"
#include "library/rptpointvalue.h"
#include "library/track.h"
#include "library/trackpointcache.h"
#include "library/tracksegment.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <malloc.h>

using namespace fq;

namespace {

constexpr int libraryWaypoints = 100000;
constexpr int libraryTracks = 2000;
constexpr int pointsPerTrack = 1000; // 2,000,000 track points in all

QList<TrackPointValue> makePoints(qsizetype count, double start)
{
    QList<TrackPointValue> points(count);
    for (qsizetype i = 0; i < count; ++i)
        points[i] = {start + i * 1e-5, 8 + i * 1e-5, 400.0 + double(i % 500), 7.0e8 + double(i)};
    return points;
}

// Bytes handed out by the allocator (heap and mapped chunks); unlike the resident size it does not
// depend on what earlier benchmarks freed.
qint64 allocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The large library, made once per run in a temporary folder.
const QString &largeLibraryPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath("Library.store");
        LibraryStoreError error;
        auto container = ModelContainer::open(file, &error);
        ModelContext &c = container->mainContext();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<Folder *> folders;
        for (int f = 0; f < 10; ++f)
            folders.append(c.create<Folder>(QString("Folder %1").arg(f), now));
        QList<GPXList *> lists;
        for (int l = 0; l < 100; ++l) {
            auto *list = c.create<GPXList>(QString("List %1").arg(l), now);
            folders[l % 10]->addList(list);
            lists.append(list);
        }
        for (int w = 0; w < libraryWaypoints; ++w) {
            auto *waypoint = c.create<Waypoint>(QString("Waypoint %1").arg(w), 45 + w * 1e-5, 7 + w * 1e-5);
            waypoint->setElevation(500.0 + w % 1000);
            waypoint->setSymbol(QString("Flag, Blue"));
            lists[w % 100]->addWaypoint(waypoint);
        }
        for (int t = 0; t < libraryTracks; ++t) {
            auto *track = c.create<Track>(QString("Track %1").arg(t));
            auto *segment = c.create<TrackSegment>(0);
            segment->setPoints(makePoints(pointsPerTrack, 46 + t * 1e-3));
            track->addSegment(segment);
            lists[t % 100]->addTrack(track);
        }
        c.save();
        return file;
    }();
    return path;
}

// Open the store and get everything the sidebar shows on launch: the sorted top level, every
// folder's sorted lists and the members of every list.
void BM_OpenLargeLibrary(benchmark::State &state)
{
    const QString path = largeLibraryPath();
    for (auto _ : state) {
        LibraryStoreError error;
        auto container = ModelContainer::open(path, &error);
        container->loadMainContext(&error);
        ModelContext &c = container->mainContext();
        qsizetype shown = 0;
        for (Folder *folder : c.topLevelFolders())
            shown += libraryorder::sorted(folder->lists()).size();
        for (GPXList *list : c.fetch<GPXList>())
            shown += list->waypoints().size() + list->tracks().size();
        benchmark::DoNotOptimize(shown);
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["waypoints"] = libraryWaypoints;
    state.counters["trackPoints"] = libraryTracks * pointsPerTrack;
}
BENCHMARK(BM_OpenLargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same open as the application does it, through the library store: the store engine's quick
// check runs on a worker thread beside the read, and the store takes writes once it passed.
// "shownMs" is when the window could show the library (the check still running); the timed
// figure runs until the check has answered. Compare with BM_OpenLargeLibrary (no check).
void BM_OpenLargeLibraryWithCheck(benchmark::State &state)
{
    const QString path = largeLibraryPath();
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryDir settingsDir;
    auto settings = std::make_shared<QSettings>(settingsDir.filePath("settings.ini"), QSettings::IniFormat);
    const LibraryStore store(folder, std::nullopt, settings);
    // Recorded as opened by this build before, so no backup is due: only the check is measured.
    settings->setValue(store.versionKey, LibraryStore::schemaVersion());
    settings->setValue(store.buildKey, QStringLiteral("bench"));
    double shownMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        LibraryStoreError error;
        auto container = store.openContainer(QStringLiteral("bench"), &error);
        if (!container) {
            state.SkipWithError(qPrintable(error.message));
            return;
        }
        ModelContext &c = container->mainContext();
        qsizetype shown = 0;
        for (Folder *folder : c.topLevelFolders())
            shown += libraryorder::sorted(folder->lists()).size();
        for (GPXList *list : c.fetch<GPXList>())
            shown += list->waypoints().size() + list->tracks().size();
        benchmark::DoNotOptimize(shown);
        shownMs += double(timer.nsecsElapsed()) / 1e6;
        if (!container->waitForCheck(&error)) {
            state.SkipWithError(qPrintable(error.message));
            return;
        }
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.counters["shownMs"] = shownMs / double(state.iterations());
}
BENCHMARK(BM_OpenLargeLibraryWithCheck)->Unit(benchmark::kMillisecond)->Iterations(5);

// The check alone (PRAGMA quick_check on a read-only connection), as the worker thread runs it.
void BM_QuickCheckLargeLibrary(benchmark::State &state)
{
    const QString path = largeLibraryPath();
    for (auto _ : state) {
        SqliteDatabase db;
        db.open(path, SqliteDatabase::Mode::readOnly);
        const QString problems = db.quickCheck();
        if (!problems.isEmpty()) {
            state.SkipWithError(qPrintable(problems));
            return;
        }
    }
    state.counters["bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_QuickCheckLargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

// Memory held for track points after every track has been read once through the cache, as the
// map does when it draws the whole library, relative to the packed size of all points.
void BM_TrackPointMemory(benchmark::State &state)
{
    const QString path = largeLibraryPath();
    for (auto _ : state) {
        TrackPointCache::clear();
        LibraryStoreError error;
        auto container = ModelContainer::open(path, &error);
        container->loadMainContext(&error);
        const qint64 before = allocatedBytes();
        qsizetype points = 0;
        for (Track *track : container->mainContext().fetch<Track>())
            points += track->points().size();
        const qint64 after = allocatedBytes();
        const double packed = double(points) * sizeof(TrackPointValue) + libraryTracks;
        state.counters["points"] = double(points);
        state.counters["heldPerPacked"] = double(after - before) / packed;
        state.counters["unpackedPerPacked"] = double(sizeof(TrackPointValue)) / 32.0;
        state.PauseTiming();
        container.reset();
        TrackPointCache::clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrackPointMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One imported track of 1,000,000 points in 100 segments, saved into an existing library.
void BM_SaveImportOfOneMillionPoints(benchmark::State &state)
{
    QList<QByteArray> segments;
    for (int s = 0; s < 100; ++s)
        segments.append(TrackPointValue::encode(makePoints(10000, 40 + s * 0.1)));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        LibraryStoreError error;
        auto container = ModelContainer::open(dir.filePath("Library.store"), &error);
        container->loadMainContext(&error);
        ModelContext &c = container->mainContext();
        auto *list = c.create<GPXList>("Import", QDateTime::currentDateTimeUtc());
        auto *track = c.create<Track>("Recorded");
        list->addTrack(track);
        for (int s = 0; s < segments.size(); ++s) {
            auto *segment = c.create<TrackSegment>(s);
            segment->setPointsData(segments[s]);
            track->addSegment(segment);
        }
        state.ResumeTiming();
        if (!c.save())
            state.SkipWithError("save failed");
        state.PauseTiming();
        container.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 1000000LL * 32);
}
BENCHMARK(BM_SaveImportOfOneMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EncodeTrackPoints(benchmark::State &state)
{
    const auto points = makePoints(state.range(0), 47);
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackPointValue::encode(points));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 32);
}
// 1,000 and 100,000 points work in memory the allocator reuses; 1,000,000 points (32 MB) get fresh
// pages from the system every time, so that case also measures the cost of first touching memory.
BENCHMARK(BM_EncodeTrackPoints)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_DecodeTrackPoints(benchmark::State &state)
{
    const QByteArray blob = TrackPointValue::encode(makePoints(state.range(0), 47));
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackPointValue::decode(blob));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 32);
}
BENCHMARK(BM_DecodeTrackPoints)->Arg(1000)->Arg(100000)->Arg(1000000);

void BM_DecodeRoadSnappedPoints(benchmark::State &state)
{
    QList<RptPointValue> points(state.range(0));
    for (qsizetype i = 0; i < points.size(); ++i)
        points[i] = {47 + i * 1e-5, 8, {}};
    const QByteArray blob = RptPointValue::encode(points);
    for (auto _ : state)
        benchmark::DoNotOptimize(RptPointValue::decode(blob));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 24);
}
BENCHMARK(BM_DecodeRoadSnappedPoints)->Arg(1000);

// The window's side of a delete, kept as plain sets, and the one step a delete records.
class WindowSets final : public UndoWindowState
{
public:
    bool isVisible(ObjectId id) const override { return visible.contains(id); }
    void setVisible(const QSet<ObjectId> &ids, bool shown) override
    {
        shown ? visible.unite(ids) : visible.subtract(ids);
    }
    void deselect(const QSet<ObjectId> &ids) override { selected.subtract(ids); }
    void selectOnly(ObjectId id) override { selected = {id}; }
    void addPendingHidden(const QSet<PersistentIdentifier> &) override {}
    void setPendingSelection(const QSet<PersistentIdentifier> &) override {}
    void forceSync() override {}
    void requestRename(ObjectId) override {}
    void removeFromLibraryItems(ObjectId) override {}
    ObjectId draftRouteId() const override { return 0; }
    void stopDrawingRoute() override {}

    QSet<ObjectId> visible, selected;
};

struct LastStep final : UndoRegistrar
{
    void registerUndo(const QString &, std::function<void()> undoStep,
                      std::function<void()> redoStep) override
    {
        undo = std::move(undoStep);
        redo = std::move(redoStep);
    }
    void forgetRedo() override {}
    std::function<void()> undo, redo;
};

// One list of 50,000 waypoints; every 50th is deleted (1,000), and the undo puts each back
// between the two it sat between.
void BM_UndoDeleteOfThousandSpreadOverFiftyThousand(benchmark::State &state)
{
    auto container = makeInMemoryLibraryContainer();
    ModelContext &c = container->mainContext();
    auto *list = c.create<GPXList>(QStringLiteral("Big"), QDateTime::currentDateTimeUtc());
    QStringList before;
    for (int w = 0; w < 50000; ++w) {
        list->addWaypoint(c.create<Waypoint>(QStringLiteral("W%1").arg(w), 46 + w * 1e-5, 8));
        before << list->waypoints().last()->name();
    }
    c.save();
    WindowSets window;
    LastStep step;
    const auto names = [list] {
        QStringList out;
        for (const Waypoint *w : list->waypoints())
            out << w->name();
        return out;
    };
    for (auto _ : state) {
        state.PauseTiming();
        QList<LibraryModel *> items;
        QSet<ObjectId> selected;
        for (Waypoint *w : list->waypoints()) {
            items << w;
            if (items.size() % 50 == 1)
                selected.insert(w->objectId());
        }
        DeleteUndo::deleteItems(items, selected, c, window, &step);
        state.ResumeTiming();
        step.undo();
        state.PauseTiming();
        const bool restored = names() == before;
        state.ResumeTiming();
        if (!restored) {
            state.SkipWithError("the undo did not put the waypoints back in place");
            return;
        }
    }
}
BENCHMARK(BM_UndoDeleteOfThousandSpreadOverFiftyThousand)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
