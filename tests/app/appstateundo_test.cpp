#include "state/appstateundo.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "library/deleteundo.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routeedit.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/undostackregistrar.h"
#include "library/waypoint.h"

#include <QUndoStack>
#include <gtest/gtest.h>

using namespace fq;

namespace {

// Deletes and undoes through the window's real state. The library: folder Trips { folder Alps
// { list Day 1 { track Ridge, route Pass } } }, list A { w0, Shared }, list B { Shared, Hidden },
// with the route also in A. Everything is shown on the map but Hidden.
class AppStateUndoTest : public ::testing::Test
{
protected:
    AppStateUndoTest()
    {
        const QDateTime created = QDateTime::fromString(QStringLiteral("2025-03-04T05:06:07Z"), Qt::ISODate);
        trips = context.create<Folder>(QStringLiteral("Trips"), created);
        alps = context.create<Folder>(QStringLiteral("Alps"), created);
        trips->addSubfolder(alps);
        day1 = context.create<GPXList>(QStringLiteral("Day 1"), created);
        alps->addList(day1);
        listA = context.create<GPXList>(QStringLiteral("A"), created);
        listB = context.create<GPXList>(QStringLiteral("B"), created);
        listB->setSortIndex(1);
        w0 = context.create<Waypoint>(QStringLiteral("w0"), 46.5, 7.5);
        shared = context.create<Waypoint>(QStringLiteral("Shared"), 46.25, 7.75);
        hidden = context.create<Waypoint>(QStringLiteral("Hidden"), 45.0, 6.0);
        listA->addWaypoint(w0);
        listA->addWaypoint(shared);
        listB->addWaypoint(shared);
        listB->addWaypoint(hidden);
        track = context.create<Track>(QStringLiteral("Ridge"));
        auto *segment = context.create<TrackSegment>(0);
        segment->setPoints({{46.0, 7.0, 1200.5, 10.25}, {46.001, 7.001, std::nullopt, 11.5}});
        track->addSegment(segment);
        day1->addTrack(track);
        route = context.create<Route>(QStringLiteral("Pass"), std::nullopt, QStringLiteral("hiking"));
        for (int i = 0; i < 2; ++i)
            route->addPoint(context.create<RoutePoint>(46.0 + i * 0.01, 7.5, std::nullopt, std::nullopt, i,
                                                       RoutePointType::via));
        day1->addRoute(route);
        listA->addRoute(route);
        context.save();

        state.setLibraryItems(listLibrary());
        QSet<ObjectId> visible;
        for (const LibraryItem &item : state.libraryItems())
            visible.insert(item.id());
        visible.remove(hidden->objectId());
        state.setVisibleItems(visible);
    }

    // The library in the order the sidebar lists it: folders with their lists and subfolders,
    // then the top-level lists, each list followed by its waypoints, tracks and routes.
    QList<LibraryItem> listLibrary() const
    {
        QList<LibraryItem> items;
        const auto addList = [&](GPXList *list) {
            items.append(list);
            for (Waypoint *w : list->waypoints())
                items.append(w);
            for (Track *t : list->tracks())
                items.append(t);
            for (Route *r : list->routes())
                items.append(r);
        };
        const std::function<void(Folder *)> addFolder = [&](Folder *folder) {
            items.append(folder);
            for (GPXList *list : folder->lists())
                addList(list);
            for (Folder *subfolder : folder->subfolders())
                addFolder(subfolder);
        };
        for (Folder *folder : context.topLevelFolders())
            addFolder(folder);
        for (GPXList *list : context.topLevelLists())
            addList(list);
        return items;
    }

    // What the sidebar's refresh does with the window state: list the library again, show what is
    // new unless an undo holds it back hidden, and select what a pending selection names.
    void resync()
    {
        const QList<LibraryItem> items = listLibrary();
        QSet<ObjectId> known;
        for (const LibraryItem &item : state.libraryItems())
            known.insert(item.id());
        QSet<ObjectId> visible = state.visibleItems();
        QSet<ObjectId> selected;
        for (const LibraryItem &item : items) {
            const PersistentIdentifier id = item.model()->persistentIdentifier();
            if (!known.contains(item.id()) && !state.pendingHiddenModelIDs().contains(id))
                visible.insert(item.id());
            known.insert(item.id());
            if (state.pendingSelectionModelIDs().contains(id))
                selected.insert(item.id());
        }
        state.setVisibleItems(visible);
        if (!state.pendingSelectionModelIDs().isEmpty())
            state.setSelectedItems(selected);
        state.setPendingHiddenModelIDs({});
        state.setPendingSelectionModelIDs({});
        state.setLibraryItems(items);
    }

    QList<LibraryModel *> models() const
    {
        QList<LibraryModel *> out;
        for (const LibraryItem &item : state.libraryItems())
            out.append(item.model());
        return out;
    }

    // The window as the user sees it: every listed row with its place, whether the map shows it
    // and whether it is selected, and the points of tracks and routes.
    QString windowText() const
    {
        QStringList lines;
        for (const LibraryItem &item : state.libraryItems()) {
            QString line =
                QStringLiteral("%1 %2 %3%4")
                    .arg(int(item.kind()))
                    .arg(item.name(),
                         state.visibleItems().contains(item.id()) ? QStringLiteral("shown")
                                                                  : QStringLiteral("hidden"),
                         state.selectedItems().contains(item.id()) ? QStringLiteral(" selected") : QString());
            if (const Track *t = item.track()) {
                for (const TrackSegment *segment : t->sortedSegments())
                    line += QLatin1Char(' ') + QString::fromLatin1(segment->pointsData().toHex());
            }
            if (const Route *r = item.route())
                line += QStringLiteral(" points=%1").arg(r->sortedPoints().size());
            lines.append(line);
        }
        return lines.join(QLatin1Char('\n'));
    }

    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    Folder *trips = nullptr;
    Folder *alps = nullptr;
    GPXList *day1 = nullptr;
    GPXList *listA = nullptr;
    GPXList *listB = nullptr;
    Waypoint *w0 = nullptr;
    Waypoint *shared = nullptr;
    Waypoint *hidden = nullptr;
    Track *track = nullptr;
    Route *route = nullptr;
    AppState state;
    CommandBus bus;
    AppStateUndo window{state, &bus};
    QUndoStack stack;
    UndoStackRegistrar registrar{&stack};
};

TEST_F(AppStateUndoTest, DeleteUndoAndRedoLeaveTheWindowAsTheyFoundIt)
{
    // A waypoint in two lists, a hidden one, and a folder whose track and shared route go with it.
    state.setSelectedItems({shared->objectId(), hidden->objectId(), alps->objectId()});
    const QString before = windowText();
    const qsizetype rowsBefore = state.libraryItems().size();

    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        if (cycle == 0)
            DeleteUndo::deleteItems(models(), state.selectedItems(), context, window, &registrar);
        else
            stack.redo();
        EXPECT_TRUE(state.selectedItems().isEmpty());
        EXPECT_TRUE(state.selectionOrder().isEmpty());
        resync();
        // Trips, A { w0 }, B: the folder, both waypoints and the route shared with A are gone.
        EXPECT_EQ(state.libraryItems().size(), 4);
        EXPECT_EQ(stack.undoText(), "Delete");

        const QUuid token = state.forceSyncToken();
        stack.undo();
        EXPECT_NE(state.forceSyncToken(), token) << "undo asks the window to list the library again";
        EXPECT_EQ(state.pendingSelectionModelIDs().size(), 3);
        EXPECT_EQ(state.pendingHiddenModelIDs().size(), 1);
        resync();

        EXPECT_EQ(state.libraryItems().size(), rowsBefore);
        EXPECT_EQ(state.selectionOrder().size(), 3);
        EXPECT_TRUE(state.pendingSelectionModelIDs().isEmpty());
        EXPECT_TRUE(state.pendingHiddenModelIDs().isEmpty());
        EXPECT_EQ(windowText().toStdString(), before.toStdString());
        EXPECT_EQ(stack.redoText(), "Delete");
    }
}

TEST_F(AppStateUndoTest, UndoingANewRouteStopsDrawingAndForgetsTheRoute)
{
    const ObjectId id = route->objectId();
    state.setDraftRouteID(id);
    state.setIsCreatingRoute(true);
    state.setIsExtendingRoute(true);
    state.setSelectedItems({id, track->objectId()});
    const qsizetype rowsBefore = state.libraryItems().size();
    ASSERT_TRUE(state.visibleItems().contains(id));
    const QUuid token = state.forceSyncToken();

    undoNewRoute(context, route->persistentIdentifier(), &window);

    EXPECT_FALSE(state.draftRouteID());
    EXPECT_FALSE(state.isCreatingRoute());
    EXPECT_FALSE(state.isExtendingRoute());
    EXPECT_EQ(state.selectionOrder(), QList<ObjectId>{track->objectId()});
    EXPECT_FALSE(state.visibleItems().contains(id));
    // The route stood under "Day 1" and "A": both rows go.
    EXPECT_EQ(state.libraryItems().size(), rowsBefore - 2);
    EXPECT_FALSE(findLibraryItem(id, state.libraryItems()));
    EXPECT_NE(state.forceSyncToken(), token);
}

TEST_F(AppStateUndoTest, SelectionRenameAndPendingSetsGoThroughTheWindowState)
{
    // Only the new item stays selected; taking an item out keeps the others in their order.
    state.setSelectedItems({track->objectId()});
    window.selectOnly(listA->objectId());
    EXPECT_EQ(state.selectionOrder(), QList<ObjectId>{listA->objectId()});
    state.setSelectedItems({listA->objectId(), listB->objectId(), w0->objectId()});
    const QList<ObjectId> order = state.selectionOrder();
    window.deselect(order[1]);
    EXPECT_EQ(state.selectionOrder(), (QList<ObjectId>{order[0], order[2]}));

    // Pending hidden models add up; a pending selection replaces the last one.
    window.addPendingHidden({shared->persistentIdentifier()});
    window.addPendingHidden({track->persistentIdentifier()});
    EXPECT_EQ(state.pendingHiddenModelIDs().size(), 2);
    window.setPendingSelection({route->persistentIdentifier()});
    window.setPendingSelection({track->persistentIdentifier()});
    EXPECT_EQ(state.pendingSelectionModelIDs(), QSet<PersistentIdentifier>{track->persistentIdentifier()});

    // Hiding an item already hidden stores nothing.
    int visibilityStores = 0;
    QObject::connect(&state, &AppState::visibleItemsChanged, [&] { ++visibilityStores; });
    window.setVisible(hidden->objectId(), false);
    window.setVisible(hidden->objectId(), true);
    EXPECT_TRUE(window.isVisible(hidden->objectId()));
    EXPECT_EQ(visibilityStores, 1);

    // The rename request reaches the sidebar as a command carrying the item's identity.
    QObject observer;
    std::optional<ObjectId> renamed;
    bus.observe(QStringLiteral("FernquarryRenameLibraryItem"), &observer,
                [&](const Command &command) { renamed = command.objectValue<ObjectId>(); });
    window.requestRename(listA->objectId());
    EXPECT_EQ(renamed, listA->objectId());
}

} // namespace
