// What the sidebar's rows do apart from drawing: renames with undo, the zoom request of a
// selection, the menus' targets, what a row sends, and the group eye's undo step.

#include "state/appstate.h"
#include "library/libraryitempayload.h"
#include "library/undostackregistrar.h"
#include "sidebar/sidebaractions.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <QUndoStack>

using namespace fq;
using namespace fq::test;

namespace {

class SidebarActionsTest : public LibraryFixture
{
protected:
    SidebarActionsTest() : registrar(&stack) {}

    QUndoStack stack;
    UndoStackRegistrar registrar;
    AppState state;
};

TEST_F(SidebarActionsTest, ItemRenameUndoesAndRedoesAndIgnoresBlanksAndTheSameName)
{
    Waypoint *camp = waypoint("Camp", list("Day 1"));
    EXPECT_FALSE(renameLibraryItem(context(), camp->objectId(), "   ", &registrar));
    EXPECT_FALSE(renameLibraryItem(context(), camp->objectId(), " Camp ", &registrar));
    EXPECT_EQ(stack.count(), 0);

    EXPECT_TRUE(renameLibraryItem(context(), camp->objectId(), "  Base camp\n", &registrar));
    EXPECT_EQ(camp->name(), "Base camp");
    EXPECT_EQ(stack.undoText(), "Rename");
    stack.undo();
    EXPECT_EQ(camp->name(), "Camp");
    EXPECT_EQ(stack.redoText(), "Rename");
    stack.redo();
    EXPECT_EQ(camp->name(), "Base camp");
}

TEST_F(SidebarActionsTest, ItemRenameStepsFindAnItemMadeAnewByAnUndoneDeleteAndSkipAGoneOne)
{
    GPXList *day = list("Day 1");
    Waypoint *camp = waypoint("Camp", day);
    const ObjectId old = camp->objectId();
    renameLibraryItem(context(), old, "Base camp", &registrar);

    // A delete and its undo bring the waypoint back as a new object.
    context().deleteModel(camp);
    Waypoint *again = waypoint("Base camp", day);
    UndoIdentity::noteSuccessor(old, again->objectId());
    stack.undo();
    EXPECT_EQ(again->name(), "Camp");
    stack.redo();
    EXPECT_EQ(again->name(), "Base camp");

    context().deleteModel(again);
    stack.undo(); // nothing left to rename: no crash, no change
    EXPECT_EQ(again->name(), "Base camp");
}

TEST_F(SidebarActionsTest, ContainerRenameSavesAndHasNoUndo)
{
    Folder *alps = folder("Alps");
    EXPECT_TRUE(renameContainer(context(), alps->objectId(), " Alpen "));
    EXPECT_EQ(alps->name(), "Alpen");
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(renameContainer(context(), alps->objectId(), ""));
}

TEST_F(SidebarActionsTest, ZoomTargetRules)
{
    struct Case
    {
        const char *what;
        QSet<ObjectId> selection;
        bool fromMap;
        bool drawingRoute;
        std::optional<ObjectId> target;
    };
    const Case cases[] = {
        {"one item picked in the sidebar", {7}, false, false, 7},
        {"two items", {7, 8}, false, false, std::nullopt},
        {"nothing", {}, false, false, std::nullopt},
        {"while drawing a route", {7}, false, true, std::nullopt},
        {"picked on the map", {7}, true, false, std::nullopt},
    };
    for (const Case &c : cases) {
        state.setZoomToSelectionItemID(99);
        state.setIsCreatingRoute(c.drawingRoute);
        state.setSelectionFromMap(c.fromMap);
        state.setSelectedItems(c.selection);
        applySelectionZoomRule(state);
        EXPECT_EQ(state.zoomToSelectionItemID(), c.target) << c.what;
        EXPECT_FALSE(state.selectionFromMap()) << c.what;
    }
}

TEST_F(SidebarActionsTest, MenuTargetsAreOrderedByPathAndLeaveOutTheOwnList)
{
    Folder *alps = folder("Alps");
    Folder *summer = folder("Summer", alps);
    GPXList *ridge = list("Ridge", summer);
    GPXList *day1 = list("Day 1", alps);
    GPXList *zeta = list("Zeta");
    Waypoint *camp = waypoint("Camp", day1);
    Waypoint *shared = waypoint("Shared", day1);
    zeta->addWaypoint(shared);
    state.setLibraryItems(items());

    auto paths = [](const QList<GPXList *> &lists) {
        QStringList out;
        for (const GPXList *l : lists)
            out << listPathText(*l);
        return out;
    };
    EXPECT_EQ(paths(itemMoveTargets(items(), LibraryItem(camp))), (QStringList{"Alps › Summer › Ridge", "Zeta"}));
    EXPECT_EQ(paths(itemMoveTargets(items(), LibraryItem(shared))),
              (QStringList{"Alps › Day 1", "Alps › Summer › Ridge", "Zeta"}));
    EXPECT_EQ(paths(itemCopyTargets(items())), (QStringList{"Alps › Day 1", "Alps › Summer › Ridge", "Zeta"}));

    QStringList folders;
    for (const FolderTarget &t : listFolderTargets(items(), *ridge))
        folders << t.pathText;
    EXPECT_EQ(folders, QStringList{"Alps"});
    folders.clear();
    for (const FolderTarget &t : listFolderTargets(items(), *zeta))
        folders << t.pathText;
    EXPECT_EQ(folders, (QStringList{"Alps", "Alps › Summer"}));
}

TEST_F(SidebarActionsTest, ActedOnItemsAndSendRequests)
{
    Folder *alps = folder("Alps");
    GPXList *day1 = list("Day 1", alps);
    Track *a = track("A", day1);
    Track *b = track("B", day1);
    Track *c = track("C", day1);
    state.setLibraryItems(items());
    state.setSelectedItems({a->objectId(), b->objectId()});
    const SidebarDevice device{"1", "eTrex 32x"};

    // An unselected row acts alone and leaves the selection; a selected one takes the selection.
    SidebarSendRequest alone = sendRequestForRow(state, LibraryItem(c), device);
    ASSERT_EQ(alone.items.size(), 1);
    EXPECT_EQ(alone.items[0].id(), c->objectId());
    EXPECT_EQ(state.selectedItems().size(), 2);
    EXPECT_EQ(sendRequestForRow(state, LibraryItem(b), device).items.size(), 2);

    // A list inside a folder sends that list, not the whole folder.
    EXPECT_EQ(sendRequestForRow(state, LibraryItem(day1), device).container, day1->objectId());
    EXPECT_EQ(sendRequestForRow(state, LibraryItem(alps), device).container, alps->objectId());

    selectRowForCommand(state, c->objectId());
    EXPECT_EQ(state.selectedItems(), QSet<ObjectId>{c->objectId()});
    selectRowForCommand(state, c->objectId());
    EXPECT_EQ(state.selectedItems(), QSet<ObjectId>{c->objectId()});
}

TEST_F(SidebarActionsTest, MoveAndCopyCommands)
{
    GPXList *day1 = list("Day 1");
    GPXList *day2 = list("Day 2");
    Waypoint *camp = waypoint("Camp", day1);
    state.setLibraryItems(items());
    const QUuid token = state.forceSyncToken();

    const QList<LibraryModel *> copies = copyItemsToListCommand(context(), *day1, {LibraryItem(camp)}, &registrar);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(day1->waypoints().size(), 2);
    EXPECT_EQ(stack.undoText(), "Copy");
    stack.undo();
    EXPECT_EQ(day1->waypoints().size(), 1);

    EXPECT_EQ(moveItemsToListCommand(state, context(), *day2, {LibraryItem(camp), LibraryItem(day1)}), 1);
    EXPECT_EQ(camp->lists(), QList<GPXList *>{day2});
    EXPECT_NE(state.forceSyncToken(), token);
}

TEST_F(SidebarActionsTest, GroupEyeShowsOrHidesAllWithOneUndoStep)
{
    GPXList *day1 = list("Day 1");
    Waypoint *a = waypoint("A", day1);
    Waypoint *b = waypoint("B", day1);
    state.setVisibleItems({a->objectId()});
    const QSet<ObjectId> members{a->objectId(), b->objectId()};

    toggleGroupVisibility(state, members, &stack);
    EXPECT_EQ(state.visibleItems(), members);
    EXPECT_EQ(stack.undoText(), "Show on Map");
    toggleGroupVisibility(state, members, &stack);
    EXPECT_TRUE(state.visibleItems().isEmpty());
    EXPECT_EQ(stack.undoText(), "Hide on Map");
    stack.undo();
    EXPECT_EQ(state.visibleItems(), members);
    stack.undo();
    EXPECT_EQ(state.visibleItems(), QSet<ObjectId>{a->objectId()});
    const int steps = stack.count();
    toggleGroupVisibility(state, {}, &stack); // an empty group does nothing
    EXPECT_EQ(stack.count(), steps);
}

} // namespace
