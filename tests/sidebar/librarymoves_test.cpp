#include "sidebar/librarymoves.h"
#include "sidebar/libraryordering.h"
#include "sidebar/testsupport/libraryfixture.h"

using namespace fq;
using fq::test::namesOf;

namespace {
using LibraryMovesTest = fq::test::LibraryFixture;
}

TEST_F(LibraryMovesTest, MovingAListIntoAFolderPutsItAfterTheFolderSLists)
{
    Folder *trips = folder("Trips");
    for (qint64 index : {0, 1, 7})
        list(QString::number(index), trips, index);
    GPXList *day = list("Day", nullptr, 2);

    EXPECT_TRUE(moveToFolder(day, trips));
    EXPECT_EQ(day->folder(), trips);
    EXPECT_EQ(day->sortIndex(), 8);
    EXPECT_TRUE(trips->lists().contains(day));

    // Already there: nothing changes.
    EXPECT_FALSE(moveToFolder(day, trips));
    EXPECT_EQ(day->sortIndex(), 8);
    EXPECT_EQ(trips->lists().count(day), 1);

    // Out to the top level: the index stays, the folder lets go.
    EXPECT_TRUE(moveToFolder(day, nullptr));
    EXPECT_EQ(day->folder(), nullptr);
    EXPECT_EQ(day->sortIndex(), 8);
    EXPECT_FALSE(trips->lists().contains(day));
    EXPECT_FALSE(moveToFolder(day, nullptr));

    // Into an empty folder, nested or not, it becomes the first list.
    Folder *nested = folder("Nested", trips);
    EXPECT_TRUE(moveToFolder(day, nested));
    EXPECT_EQ(day->sortIndex(), 0);
}

TEST_F(LibraryMovesTest, MovingItemsMakesTheTargetTheirOnlyListAndAppendsThemInOrder)
{
    GPXList *a = list("A");
    GPXList *b = list("B");
    waypoint("First", a, 0);
    waypoint("Second", a, 1);
    Waypoint *shared = waypoint("Shared", a, 0);
    b->addWaypoint(shared);
    Waypoint *loose = waypoint("Loose");
    Track *home = track("Home", a);
    Route *r1 = route("R1", b);
    Route *r2 = route("R2", b);

    const int moved = moveItems(a, {LibraryItem(folder("F")), LibraryItem(b), LibraryItem(shared),
                                    LibraryItem(loose), LibraryItem(home), LibraryItem(r1), LibraryItem(r2)});
    // The track only in A stays put and is not counted; the folder and list are passed over.
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(shared->lists(), QList<GPXList *>{a});
    EXPECT_EQ(loose->lists(), QList<GPXList *>{a});
    EXPECT_TRUE(b->waypoints().isEmpty());
    EXPECT_TRUE(b->routes().isEmpty());
    EXPECT_EQ(namesOf(sortedInItemOrder(a->waypoints())),
              (QStringList{"First", "Second", "Shared", "Loose"}));
    EXPECT_EQ(namesOf(sortedInItemOrder(a->routes())), (QStringList{"R1", "R2"}));
    EXPECT_LT(r1->sortIndex(), r2->sortIndex());
    EXPECT_EQ(home->sortIndex(), 0);
}

TEST_F(LibraryMovesTest, AMovedItemLandsAfterMembersWhoseIndexesHaveGaps)
{
    // Members numbered 0, 1 and 7 (one between them deleted): counting them would give 3 and put
    // the newcomer in the middle.
    GPXList *target = list("Target");
    for (qint64 index : {0, 1, 7})
        track(QString::number(index), target, index);
    Track *moved = track("Moved", list("Source"));
    EXPECT_EQ(moveItems(target, {LibraryItem(moved)}), 1);
    EXPECT_EQ(sortedInItemOrder(target->tracks()).last(), moved);
}
