// Big selections in the main window (shown off-screen, its lists open in the sidebar): deleting
// every other waypoint of a list of 10,000 through the confirmation's "Delete" button, undoing
// that through the window's undo stack (each until the window has done what the action left for
// the event loop), one change of a selection of 20,000 and of 100,000 waypoints, and selecting
// and deselecting all of 100,000.
//
//   bench_app --benchmark_filter=BigSelection

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "state/appstate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QUndoStack>
#include <benchmark/benchmark.h>

using namespace fq;

namespace {

// What the window left for the event loop: the library's change notice, the rows, the map's pass,
// painting.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// A main window over lists of waypoints, each list open in the sidebar.
struct BigWindow
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    QList<GPXList *> lists;
    std::unique_ptr<MainWindow> window;

    BigWindow(int listCount, int waypointsPerList)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int l = 0; l < listCount; ++l) {
            auto *list = context.create<GPXList>(QStringLiteral("List %1").arg(l), now);
            for (int w = 0; w < waypointsPerList; ++w) {
                auto *waypoint = context.create<Waypoint>(
                    QStringLiteral("W%1").arg(w, 6, 10, QLatin1Char('0')), 46.0 + w * 1e-4, 8.0 + l * 1e-3);
                waypoint->setSortIndex(w);
                list->addWaypoint(waypoint);
            }
            lists << list;
        }
        context.save();
        context.flushChanges();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        window->show();
        settle();
        if (auto *sidebar = window->findChild<SidebarView *>()) {
            for (GPXList *list : lists)
                sidebar->model().expansion().setExpanded(LibraryExpansion::key(list->persistentIdentifier()),
                                                         true);
        }
        settle();
    }
    ~BigWindow() { window.reset(); }

    AppState &state() const { return *window->appState(); }

    // The names of a list's waypoints in member order.
    static QStringList names(const GPXList *list)
    {
        QStringList out;
        for (const Waypoint *w : list->waypoints())
            out << w->name();
        return out;
    }

    // The window's "Delete" command and the confirmation's "Delete" button.
    bool deleteSelection()
    {
        ContentView *content = window->content();
        content->setShowDeleteSelectionConfirm(true);
        QMessageBox *box = content->deleteConfirmation();
        auto *button = box ? box->findChild<QPushButton *>(QStringLiteral("delete")) : nullptr;
        if (!button)
            return false;
        button->click();
        settle();
        return true;
    }

    void undo()
    {
        window->undoStack()->undo();
        settle();
    }
};

// 5,000 of 10,000: every other waypoint, so each one comes back between two that stayed.
void selectEveryOther(BigWindow &big)
{
    QSet<ObjectId> selected;
    const QList<Waypoint *> &waypoints = big.lists.first()->waypoints();
    for (qsizetype i = 0; i < waypoints.size(); i += 2)
        selected.insert(waypoints[i]->objectId());
    big.state().setSelectedItems(selected);
    settle();
}

void BM_BigSelectionDeleteHalfOfTenThousand(benchmark::State &state)
{
    BigWindow big(1, 10000);
    const QStringList before = BigWindow::names(big.lists.first());
    for (auto _ : state) {
        state.PauseTiming();
        selectEveryOther(big);
        state.ResumeTiming();
        if (!big.deleteSelection()) {
            state.SkipWithError("no delete confirmation");
            return;
        }
        state.PauseTiming();
        const qsizetype left = big.lists.first()->waypoints().size();
        big.undo();
        state.ResumeTiming();
        if (left != 5000 || BigWindow::names(big.lists.first()) != before) {
            state.SkipWithError("the delete or its undo went wrong");
            return;
        }
    }
}
BENCHMARK(BM_BigSelectionDeleteHalfOfTenThousand)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BigSelectionUndoDeleteHalfOfTenThousand(benchmark::State &state)
{
    BigWindow big(1, 10000);
    const QStringList before = BigWindow::names(big.lists.first());
    for (auto _ : state) {
        state.PauseTiming();
        selectEveryOther(big);
        if (!big.deleteSelection()) {
            state.SkipWithError("no delete confirmation");
            return;
        }
        state.ResumeTiming();
        big.undo();
        state.PauseTiming();
        const bool restored =
            BigWindow::names(big.lists.first()) == before && big.state().selectedItems().size() == 5000;
        state.ResumeTiming();
        if (!restored) {
            state.SkipWithError("the undo did not restore the list and its selection");
            return;
        }
    }
}
BENCHMARK(BM_BigSelectionUndoDeleteHalfOfTenThousand)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every waypoint of the window's lists.
QSet<ObjectId> allWaypoints(const BigWindow &big)
{
    QSet<ObjectId> all;
    for (const GPXList *list : big.lists) {
        for (const Waypoint *w : list->waypoints())
            all.insert(w->objectId());
    }
    return all;
}

// One change of the window's selection, timed with all the window then does for it on its
// thread until the event loop is idle: the iteration's time, and its two parts as counters.
struct SelectionTiming
{
    double changeMs = 0;
    double deferredMs = 0;

    void run(benchmark::State &state, BigWindow &big, const QSet<ObjectId> &selection)
    {
        QElapsedTimer timer;
        timer.start();
        big.state().setSelectedItems(selection);
        const qint64 changed = timer.nsecsElapsed();
        settle();
        const qint64 total = timer.nsecsElapsed();
        state.SetIterationTime(double(total) / 1e9);
        changeMs += double(changed) / 1e6;
        deferredMs += double(total - changed) / 1e6;
    }
    void report(benchmark::State &state, const BigWindow &big) const
    {
        state.counters["selected"] = double(big.state().selectedItems().size());
        state.counters["changeMs"] = changeMs / double(state.iterations());
        state.counters["deferredMs"] = deferredMs / double(state.iterations());
    }
};

// Every waypoint of 20 (or 100) lists of 1,000 selected (select all), then one waypoint leaves
// the selection or comes back: one change of a selection of 20,000 (or 100,000) items. The time
// is all the window does for it on its thread: the change as the window takes it (the menus, the
// sidebar's rows, everything that follows the selection at once) and what it then does on the
// event loop's next turns (the map's pass, the inspector, painting). "changeMs" is the first part,
// "deferredMs" the second.
void BM_BigSelectionChange(benchmark::State &state)
{
    BigWindow big(int(state.range(0)), 1000);
    const QSet<ObjectId> all = allWaypoints(big);
    QSet<ObjectId> allButOne = all;
    allButOne.remove(big.lists[7]->waypoints()[500]->objectId());
    big.state().setSelectedItems(all);
    settle();
    int i = 0;
    SelectionTiming timing;
    for (auto _ : state)
        timing.run(state, big, i++ % 2 ? all : allButOne);
    timing.report(state, big);
}
BENCHMARK(BM_BigSelectionChange)
    ->ArgName("lists")
    ->Arg(20)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Every waypoint of 100 lists of 1,000 selected at once from nothing selected (select all), or
// all of them let go at once (deselect all); timed as above.
void BM_BigSelectionAll(benchmark::State &state)
{
    const bool selecting = state.range(0) != 0;
    BigWindow big(100, 1000);
    const QSet<ObjectId> all = allWaypoints(big);
    SelectionTiming timing;
    for (auto _ : state) {
        big.state().setSelectedItems(selecting ? QSet<ObjectId>() : all);
        settle();
        timing.run(state, big, selecting ? all : QSet<ObjectId>());
    }
    timing.report(state, big);
}
BENCHMARK(BM_BigSelectionAll)
    ->ArgName("select")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace
