// The sidebar column over a library of 100,000 waypoints, 5,000 tracks and 2,000 routes in 500
// lists under 150 folders (50 top-level, two levels below each): showing it the first time, a
// keystroke in the search field, a click's way into the window's selection and back, a page of
// scrolling with every row open, and one waypoint added with the window's item list rebuilt.
// Each figure includes painting the column (off-screen).
//
//   QT_QPA_PLATFORM=offscreen bench_sidebarview

#include "state/appstate.h"
#include "state/appstateundo.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/undostackregistrar.h"
#include "library/waypoint.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace fq;

namespace {

struct LargeLibrary
{
    std::unique_ptr<ModelContainer> container;
    QList<GPXList *> lists;

    LargeLibrary()
    {
        LibraryStoreError error;
        container = ModelContainer::open(QStringLiteral(":memory:"), &error);
        ModelContext &c = container->mainContext();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<Folder *> leaves;
        for (int f = 0; f < 50; ++f) {
            auto *top = c.create<Folder>(QStringLiteral("Region %1").arg(f), now);
            auto *middle = c.create<Folder>(QStringLiteral("Year %1").arg(f), now);
            top->addSubfolder(middle);
            auto *leaf = c.create<Folder>(QStringLiteral("Month %1").arg(f), now);
            middle->addSubfolder(leaf);
            leaves << top << middle << leaf;
        }
        for (int l = 0; l < 500; ++l) {
            auto *list = c.create<GPXList>(QStringLiteral("Trip %1").arg(l), now);
            lists.append(list);
            if (l % 5 != 0)
                leaves[l % leaves.size()]->addList(list);
            for (int w = 0; w < 200; ++w)
                list->addWaypoint(c.create<Waypoint>(QStringLiteral("Waypoint %1").arg(w), 47.0, 8.0));
            for (int t = 0; t < 10; ++t)
                list->addTrack(c.create<Track>(QStringLiteral("Track %1").arg(t)));
            for (int r = 0; r < 4; ++r)
                list->addRoute(c.create<Route>(QStringLiteral("Route %1").arg(r)));
        }
        c.save();
        c.flushChanges();
    }

    ModelContext &context() { return container->mainContext(); }
};

LargeLibrary &largeLibrary()
{
    static LargeLibrary library;
    return library;
}

// One window's worth of sidebar: its state, undo and a private expansion store.
struct Column
{
    QTemporaryDir dir;
    AppState state;
    QUndoStack stack;
    UndoStackRegistrar registrar{&stack};
    AppStateUndo undoState{state};
    LibraryExpansion expansion{std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat)};
    std::unique_ptr<SidebarView> view;

    void make(ModelContext &context)
    {
        SidebarEnvironment environment;
        environment.state = &state;
        environment.context = &context;
        environment.undoStack = &stack;
        environment.undoState = &undoState;
        environment.undo = &registrar;
        environment.expansion = &expansion;
        view = std::make_unique<SidebarView>(environment);
        view->resize(280, 900);
    }
    void paint()
    {
        QCoreApplication::processEvents();
        view->tree()->viewport()->grab();
    }
};

void BM_FirstShow(benchmark::State &bench)
{
    LargeLibrary &library = largeLibrary();
    for (auto _ : bench) {
        Column column;
        column.make(library.context());
        column.view->show(); // links lists to folders, lists the library, builds the top rows
        column.paint();
        bench.PauseTiming();
        column.view.reset();
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShow)->Unit(benchmark::kMillisecond);

void BM_FilterKeystroke(benchmark::State &bench)
{
    LargeLibrary &library = largeLibrary();
    Column column;
    column.make(library.context());
    column.view->show();
    column.paint();
    const QString queries[] = {QStringLiteral("Trip 42"), QStringLiteral("Trip 4")};
    int i = 0;
    for (auto _ : bench) {
        column.view->searchField()->setText(queries[i++ % 2]);
        column.paint();
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_ClickSelectionRoundTrip(benchmark::State &bench)
{
    LargeLibrary &library = largeLibrary();
    Column column;
    column.make(library.context());
    column.view->show();
    column.expansion.setExpanded(LibraryExpansion::key(library.lists[0]->persistentIdentifier()), true);
    column.paint();
    SidebarTreeModel &model = column.view->model();
    const QList<QModelIndex> rows = {model.indexesFor(library.lists[0]->waypoints()[3]->objectId()).value(0),
                                     model.indexesFor(library.lists[0]->waypoints()[5]->objectId()).value(0)};
    column.view->tree()->scrollTo(rows[0]);
    column.paint();
    int i = 0;
    for (auto _ : bench) {
        const QRect rect = column.view->tree()->visualRect(rows[i++ % 2]);
        QTest::mouseClick(column.view->tree()->viewport(), Qt::LeftButton, {}, rect.center());
        column.paint();
    }
    bench.counters["selected"] = double(column.state.selectedItems().size());
}
BENCHMARK(BM_ClickSelectionRoundTrip)->Unit(benchmark::kMillisecond);

// Made once, and gone before the application is.
std::unique_ptr<Column> openColumnInstance;

Column &openColumn()
{
    // Every folder and list open: 107,650 rows.
    if (!openColumnInstance) {
        openColumnInstance = std::make_unique<Column>();
        Column &column = *openColumnInstance;
        LargeLibrary &library = largeLibrary();
        QHash<QString, bool> open;
        for (Folder *folder : library.context().fetch<Folder>())
            open.insert(LibraryExpansion::key(folder->persistentIdentifier()), true);
        for (GPXList *list : library.lists)
            open.insert(LibraryExpansion::key(list->persistentIdentifier()), true);
        column.expansion.setState(open);
        column.make(library.context());
        column.view->show();
        column.paint();
    }
    return *openColumnInstance;
}

void BM_ScrollPageFullyOpen(benchmark::State &bench)
{
    Column &column = openColumn();
    QScrollBar *bar = column.view->tree()->verticalScrollBar();
    bar->setValue(bar->maximum() / 3);
    column.paint();
    int direction = 1;
    for (auto _ : bench) {
        if (bar->value() + bar->pageStep() > bar->maximum() || bar->value() - bar->pageStep() < 0)
            direction = -direction;
        bar->setValue(bar->value() + direction * bar->pageStep());
        column.paint();
    }
    bench.counters["rows"] = double(column.view->model().builtRowCount());
}
BENCHMARK(BM_ScrollPageFullyOpen)->Unit(benchmark::kMillisecond);

void BM_AddOneWaypoint(benchmark::State &bench)
{
    LargeLibrary &library = largeLibrary();
    Column &column = openColumn();
    ModelContext &context = library.context();
    GPXList *list = library.lists[7];
    int n = 0;
    for (auto _ : bench) {
        list->addWaypoint(context.create<Waypoint>(QStringLiteral("Added %1").arg(n++), 47.1, 8.1));
        context.flushChanges(); // the window's item list and the rows follow
        column.paint();
    }
    bench.counters["items"] = double(column.state.libraryItems().size());
}
BENCHMARK(BM_AddOneWaypoint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    openColumnInstance.reset();
    return 0;
}
