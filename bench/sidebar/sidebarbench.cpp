// The sidebar's walks over a large library: rebuilding the window's item list, filtering by name,
// a folder's whole content, and the start-up sort-index repair.
//
//   bench_sidebar                           all of them
//   bench_sidebar --benchmark_filter=Sync

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "sidebar/libraryitemsync.h"
#include "sidebar/librarysearch.h"
#include "sidebar/selectiontargets.h"
#include "sidebar/sortindexbackfill.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace fq;

namespace {

// 100,000 waypoints, 5,000 tracks and 2,000 routes in 500 lists, spread over 50 top-level folders
// with two levels of subfolders below each. Members all hold sortIndex 0 (as an old library does),
// so ordering them falls back to names, the slow path.
struct LargeLibrary
{
    std::unique_ptr<ModelContainer> container;
    QList<Folder *> topFolders;

    LargeLibrary()
    {
        LibraryStoreError error;
        container = ModelContainer::open(QStringLiteral(":memory:"), &error);
        ModelContext &c = container->mainContext();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<Folder *> leaves;
        for (int f = 0; f < 50; ++f) {
            auto *top = c.create<Folder>(QStringLiteral("Region %1").arg(f), now);
            topFolders.append(top);
            auto *middle = c.create<Folder>(QStringLiteral("Year %1").arg(f), now);
            top->addSubfolder(middle);
            auto *leaf = c.create<Folder>(QStringLiteral("Month %1").arg(f), now);
            middle->addSubfolder(leaf);
            leaves << top << middle << leaf;
        }
        for (int l = 0; l < 500; ++l) {
            auto *list = c.create<GPXList>(QStringLiteral("Trip %1").arg(l), now);
            if (l % 5 != 0)
                leaves[l % leaves.size()]->addList(list);
            for (int w = 0; w < 200; ++w)
                list->addWaypoint(c.create<Waypoint>(QStringLiteral("Waypoint %1").arg(w), 47.0, 8.0));
            for (int t = 0; t < 10; ++t)
                list->addTrack(c.create<Track>(QStringLiteral("Track %1").arg(t)));
            for (int r = 0; r < 4; ++r)
                list->addRoute(c.create<Route>(QStringLiteral("Route %1").arg(r)));
        }
    }

    ModelContext &context() { return container->mainContext(); }
};

LargeLibrary &largeLibrary()
{
    static LargeLibrary library;
    return library;
}

void BM_SyncLibraryItems(benchmark::State &state)
{
    LargeLibrary &library = largeLibrary();
    const QList<Folder *> folders = library.context().fetch<Folder>();
    const QList<GPXList *> lists = library.context().fetch<GPXList>();
    LibraryItemSyncInput input{buildLibraryItems(folders, lists), {}, {}, {}};
    for (auto _ : state) {
        LibraryItemSyncResult result = syncLibraryItems(folders, lists, input);
        benchmark::DoNotOptimize(result.items.size());
    }
    state.counters["items"] = double(input.previousItems.size());
}
BENCHMARK(BM_SyncLibraryItems)->Unit(benchmark::kMillisecond);

void BM_FolderSearchMiss(benchmark::State &state)
{
    // A query that matches nothing walks every folder's whole subtree.
    LargeLibrary &library = largeLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize(foldersMatchingQuery(library.topFolders, QStringLiteral("glacier")).size());
}
BENCHMARK(BM_FolderSearchMiss)->Unit(benchmark::kMillisecond);

void BM_ItemIDsInAllFolders(benchmark::State &state)
{
    LargeLibrary &library = largeLibrary();
    for (auto _ : state) {
        qsizetype total = 0;
        for (const Folder *folder : library.topFolders)
            total += itemIDsInFolder(folder).size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ItemIDsInAllFolders)->Unit(benchmark::kMillisecond);

void BM_BackfillFirstRun(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        LargeLibrary library;
        state.ResumeTiming();
        benchmark::DoNotOptimize(backfillListSortIndexes(library.context()));
    }
}
BENCHMARK(BM_BackfillFirstRun)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BackfillAlreadyNumbered(benchmark::State &state)
{
    LargeLibrary &library = largeLibrary();
    backfillListSortIndexes(library.context());
    for (auto _ : state)
        benchmark::DoNotOptimize(backfillListSortIndexes(library.context()));
}
BENCHMARK(BM_BackfillAlreadyNumbered)->Unit(benchmark::kMillisecond);

// After the repair every member has its own index, so ordering rarely compares names.
BENCHMARK(BM_SyncLibraryItems)->Name("BM_SyncLibraryItemsNumbered")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
