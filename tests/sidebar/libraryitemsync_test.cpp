#include "state/appstate.h"
#include "library/modelcontext.h"
#include "sidebar/libraryitemsync.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <QSignalSpy>

using namespace fq;
using fq::test::namesOf;

namespace {

// The slice of the window state the sync reads and writes, recording what it was given.
struct WindowState
{
    QList<LibraryItem> items;
    QSet<ObjectId> visible;
    QSet<ObjectId> selected;
    QSet<PersistentIdentifier> pendingHidden;
    QSet<PersistentIdentifier> pendingSelection;
    int selectionStores = 0;

    const QList<LibraryItem> &libraryItems() const { return items; }
    void setLibraryItems(const QList<LibraryItem> &value) { items = value; }
    const QSet<ObjectId> &visibleItems() const { return visible; }
    void setVisibleItems(const QSet<ObjectId> &value) { visible = value; }
    void setSelectedItems(const QSet<ObjectId> &value)
    {
        selected = value;
        ++selectionStores;
    }
    const QSet<PersistentIdentifier> &pendingHiddenModelIDs() const { return pendingHidden; }
    void setPendingHiddenModelIDs(const QSet<PersistentIdentifier> &value) { pendingHidden = value; }
    const QSet<PersistentIdentifier> &pendingSelectionModelIDs() const { return pendingSelection; }
    void setPendingSelectionModelIDs(const QSet<PersistentIdentifier> &value) { pendingSelection = value; }
};

class LibraryItemSyncTest : public fq::test::LibraryFixture
{
protected:
    void sync() { syncLibraryItems(state, context().fetch<Folder>(), context().fetch<GPXList>()); }
    WindowState state;
};

} // namespace

TEST_F(LibraryItemSyncTest, ListsTheLibraryInTreeOrderDescendingIntoSubfolders)
{
    // Created out of order on purpose: the item list follows sort indexes and names, not creation.
    GPXList *loose = list("Loose");
    Folder *trips = folder("Trips", nullptr, 1);
    Folder *alps = folder("Alps", trips, 1);
    Folder *jura = folder("Jura", trips, 0);
    folder("Inbox", nullptr, 0);
    list("Day 1", alps);
    GPXList *overview = list("Overview", trips);
    list("Ridge", jura);
    track("Track 10", overview);
    track("Track 2", overview);
    waypoint("Hut", overview, 1);
    waypoint("Summit", overview, 0);
    route("Way up", overview);
    waypoint("Bench", loose);
    // A waypoint in two lists stands under each.
    loose->addWaypoint(context().fetch<Waypoint>().at(0));

    EXPECT_EQ(namesOf(items()),
              (QStringList{"Inbox", "Trips", "Overview", "Summit", "Hut", "Track 2", "Track 10", "Way up",
                           "Jura", "Ridge", "Alps", "Day 1", "Loose", "Bench", "Hut"}));
}

TEST_F(LibraryItemSyncTest, FirstRunShowsEverythingAndLaterRunsKeepWhatTheUserHid)
{
    GPXList *day = list("Day");
    Waypoint *camp = waypoint("Camp", day);
    Track *walk = track("Walk", day);
    state.visible = {999}; // an identity of something gone: never taken out

    sync();
    EXPECT_EQ(state.visible, (QSet<ObjectId>{999, day->objectId(), camp->objectId(), walk->objectId()}));

    // The user hides the track; a rename, an edit or any other rebuild must not bring it back.
    state.visible.remove(walk->objectId());
    walk->setName("Morning walk");
    sync();
    EXPECT_FALSE(state.visible.contains(walk->objectId()));

    // Something new does show.
    Route *back = route("Back", day);
    sync();
    EXPECT_TRUE(state.visible.contains(back->objectId()));
    EXPECT_FALSE(state.visible.contains(walk->objectId()));
}

TEST_F(LibraryItemSyncTest, PendingSetsAreAppliedOnceTheirModelsAppear)
{
    GPXList *day = list("Day");
    Waypoint *camp = waypoint("Camp", day);
    Waypoint *spring = waypoint("Spring", day);
    state.pendingHidden = {spring->persistentIdentifier()};
    state.pendingSelection = {camp->persistentIdentifier(), spring->persistentIdentifier()};

    sync();
    EXPECT_TRUE(state.visible.contains(camp->objectId()));
    EXPECT_FALSE(state.visible.contains(spring->objectId()));
    EXPECT_EQ(state.selected, (QSet<ObjectId>{camp->objectId(), spring->objectId()}));
    EXPECT_TRUE(state.pendingHidden.isEmpty());
    EXPECT_TRUE(state.pendingSelection.isEmpty());

    // A pending selection of models no longer in the library empties the selection.
    const PersistentIdentifier gone = camp->persistentIdentifier();
    context().deleteModel(camp);
    state.pendingSelection = {gone};
    sync();
    EXPECT_TRUE(state.selected.isEmpty());
    EXPECT_TRUE(state.pendingSelection.isEmpty());
    EXPECT_EQ(state.selectionStores, 2);

    // Without a pending selection the selection is left alone.
    state.selected = {spring->objectId()};
    sync();
    EXPECT_EQ(state.selectionStores, 2);
}

TEST_F(LibraryItemSyncTest, EmptyLibraryGivesNoItemsAndKeepsTheVisibleSet)
{
    state.visible = {7};
    sync();
    EXPECT_TRUE(state.items.isEmpty());
    EXPECT_EQ(state.visible, QSet<ObjectId>{7});
}

TEST_F(LibraryItemSyncTest, RunsOnTheWindowState)
{
    GPXList *day = list("Day");
    Waypoint *camp = waypoint("Camp", day);
    AppState window;
    window.setPendingSelectionModelIDs({camp->persistentIdentifier()});
    syncLibraryItems(window, context().fetch<Folder>(), context().fetch<GPXList>());
    EXPECT_EQ(namesOf(window.libraryItems()), (QStringList{"Day", "Camp"}));
    EXPECT_EQ(window.selectedItems(), QSet<ObjectId>{camp->objectId()});
    EXPECT_EQ(window.visibleItems(), (QSet<ObjectId>{day->objectId(), camp->objectId()}));
    EXPECT_TRUE(window.pendingSelectionModelIDs().isEmpty());
}
