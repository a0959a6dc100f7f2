// The shell's hot paths: the selection-order rule, which runs on every selection change, and
// posting a command through the bus. Big selections in the whole window: bigselection_bench.cpp.
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"
#include "map/terrainrgb.h"
#include "map/tilesource.h"
#include "preferences/preferences.h"
#include "state/appstate.h"
#include "state/commandbus.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace fq;

namespace {

struct BigLibrary
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    QList<LibraryItem> items;
    explicit BigLibrary(int waypoints)
    {
        ModelContext &context = container->mainContext();
        GPXList *list = context.create<GPXList>(QStringLiteral("Big"), QDateTime::currentDateTimeUtc());
        items << list;
        for (int i = 0; i < waypoints; ++i) {
            Waypoint *w = context.create<Waypoint>(QStringLiteral("W%1").arg(i), 46.0 + i * 1e-5, 8.0);
            list->addWaypoint(w);
            items << w;
        }
    }
};

// Select a large batch at once (select all), then add one more item, then drop one.
void BM_SelectionOrder(benchmark::State &state)
{
    const int n = int(state.range(0));
    BigLibrary lib(n);
    AppState app;
    app.setLibraryItems(lib.items);
    QSet<ObjectId> all;
    for (const LibraryItem &item : lib.items)
        all.insert(item.id());
    QSet<ObjectId> allButOne = all;
    allButOne.remove(lib.items.last().id());
    for (auto _ : state) {
        app.setSelectedItems({});
        app.setSelectedItems(allButOne); // n items added in library order
        app.setSelectedItems(all);       // one more
        app.setSelectedItems(allButOne); // one fewer
        benchmark::DoNotOptimize(app.selectionOrder().size());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SelectionOrder)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PostScopedCommand(benchmark::State &state)
{
    CommandBus bus;
    QObject windows[4];
    QObject observers[4];
    double sum = 0;
    for (int i = 0; i < 4; ++i)
        bus.observe(
            QStringLiteral("FernquarryAddRouteViaPoint"), &observers[i],
            [&sum](const Command &c) { sum += c.value<double>(QStringLiteral("lat")).value_or(0); },
            &windows[i]);
    const QVariantMap info{
        {QStringLiteral("lat"), 46.5}, {QStringLiteral("lon"), 8.5}, {QStringLiteral("direct"), false}};
    for (auto _ : state)
        bus.postScoped(QStringLiteral("FernquarryAddRouteViaPoint"), &windows[1], info);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PostScopedCommand);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows of the benchmarks keep their settings and caches in a throw-away home, and their
    // maps ask a closed port on this machine for tiles.
    QTemporaryDir home;
    for (const char *variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.path().toUtf8());
    QApplication app(argc, argv);
    Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                         QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    Preferences::setText(QLatin1String(mapTilerBaseURLKey), QStringLiteral("http://127.0.0.1:9"));
    Preferences::setText(QLatin1String(terrainTilesBaseURLKey), QStringLiteral("http://127.0.0.1:9"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
