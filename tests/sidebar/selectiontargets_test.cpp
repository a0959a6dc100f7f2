#include "sidebar/libraryordering.h"
#include "sidebar/selectiontargets.h"
#include "sidebar/testsupport/libraryfixture.h"

using namespace fq;
using fq::test::namesOf;

namespace {

using SelectionTargetsTest = fq::test::LibraryFixture;

QSet<ObjectId> ids(std::initializer_list<const LibraryModel *> models)
{
    QSet<ObjectId> result;
    for (const LibraryModel *model : models)
        result.insert(model->objectId());
    return result;
}

} // namespace

TEST_F(SelectionTargetsTest, LibraryOrderIsSortIndexThenNameAndStable)
{
    QList<GPXList *> lists{list("Zeta", nullptr, 10),  list("Day 10", nullptr, 3), list("Day 9", nullptr, 3),
                           list("Minus", nullptr, -1), list("Same", nullptr, 5),   list("same", nullptr, 5)};
    const GPXList *firstSame = lists[4];
    sortInLibraryOrder(lists);
    EXPECT_EQ(namesOf(lists), (QStringList{"Minus", "Day 9", "Day 10", "Same", "same", "Zeta"}));
    EXPECT_EQ(lists[3], firstSame);
}

TEST_F(SelectionTargetsTest, PathTextsAndSortingListsByPath)
{
    Folder *trips = folder("Trips");
    Folder *alps = folder("Alps", trips);
    GPXList *day1 = list("Day 1", alps);
    GPXList *day10 = list("Day 10", alps);
    GPXList *day2 = list("Day 2", alps);
    GPXList *top = list("Bivouacs");
    EXPECT_EQ(pathText(day1), QString::fromUtf8("Trips › Alps › Day 1"));
    EXPECT_EQ(pathText(alps), QString::fromUtf8("Trips › Alps"));
    EXPECT_EQ(pathText(top), "Bivouacs");

    QList<GPXList *> lists{day10, top, day2, day1};
    sortListsByPath(lists);
    EXPECT_EQ(lists, (QList<GPXList *>{top, day1, day2, day10}));
}

TEST_F(SelectionTargetsTest, TheListASelectionPointsTo)
{
    GPXList *camps = list("Camps", nullptr, 0);
    GPXList *walks = list("Walks", nullptr, 1);
    Waypoint *camp = waypoint("Camp", camps);
    Waypoint *orphan = waypoint("Orphan");
    Track *shared = track("Shared", walks);
    camps->addTrack(shared);
    // A folder with no lists of its own, an empty first subfolder and a list in the second.
    Folder *outer = folder("Outer");
    folder("A empty", outer, 0);
    Folder *second = folder("B", outer, 1);
    GPXList *inner = list("Inner", second);
    // A folder with a list of its own and a subfolder that sorts before it.
    Folder *mixed = folder("Mixed");
    list("Deeper", folder("0 first", mixed, -5));
    GPXList *own = list("Own", mixed, 3);
    Folder *bare = folder("Bare");
    folder("Also bare", bare);

    const QList<LibraryItem> all = items();
    struct Case
    {
        const char *what;
        QSet<ObjectId> selected;
        GPXList *target;
    };
    const Case cases[] = {
        {"a selected list wins over an earlier waypoint", ids({camp, walks}), walks},
        {"an item gives its first list", ids({orphan, shared}), walks},
        {"an item in one list", ids({camp}), camps},
        {"first list found depth first in a folder", ids({outer}), inner},
        {"a folder's own list before its subfolders'", ids({mixed}), own},
        {"a folder with no list anywhere", ids({bare}), nullptr},
        {"nothing selected", {}, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(selectionTargetList(c.selected, all), c.target) << c.what;

    EXPECT_EQ(firstSelectedFolderWithoutLists(ids({outer, bare}), all), bare);
    EXPECT_EQ(firstSelectedFolderWithoutLists(ids({outer}), all), nullptr);
}

TEST_F(SelectionTargetsTest, WhatASelectedFolderOrListStandsFor)
{
    Folder *trips = folder("Trips");
    GPXList *day1 = list("Day 1", trips);
    GPXList *day2 = list("Day 2", folder("Later", trips));
    Waypoint *camp = waypoint("Camp", day1);
    day2->addWaypoint(camp);
    Track *walk = track("Walk", day2);
    Route *way = route("Way", day1);
    Route *elsewhere = route("Elsewhere", list("Elsewhere"));
    Folder *empty = folder("Empty");
    folder("Empty inside", empty);
    GPXList *blank = list("Blank");
    const QList<LibraryItem> all = items();

    EXPECT_EQ(itemIDsInFolder(trips), ids({camp, walk, way}));
    EXPECT_TRUE(itemIDsInFolder(empty).isEmpty());
    EXPECT_EQ(itemIDsInList(day1), ids({camp, way}));

    struct Case
    {
        const char *what;
        QSet<ObjectId> selected;
        QSet<ObjectId> drawn;
    };
    const Case cases[] = {
        {"a folder draws its whole subtree", ids({trips}), ids({camp, walk, way})},
        {"a list and one of its routes", ids({day1, way}), ids({camp, way})},
        {"a single route", ids({elsewhere}), ids({elsewhere})},
        {"an empty folder", ids({empty}), {}},
        {"something not in the item list", {424242}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(showOnlySelectedMembers(c.selected, all), c.drawn) << c.what;

    // The export takes each model once, where it was first met.
    const SelectedModels models = modelsForSelection(all, ids({trips, day1, walk}));
    EXPECT_EQ(models.waypoints, QList<Waypoint *>{camp});
    EXPECT_EQ(models.tracks, QList<Track *>{walk});
    EXPECT_EQ(models.routes, QList<Route *>{way});
    EXPECT_TRUE(modelsForSelection(all, ids({empty, blank})).isEmpty());
}

TEST_F(SelectionTargetsTest, WaypointsFollowTheOrderTheyWereClicked)
{
    GPXList *day = list("Day");
    Waypoint *a = waypoint("A", day);
    Waypoint *b = waypoint("B", day);
    Waypoint *c = waypoint("C", day);
    Waypoint *d = waypoint("D", day);
    const QList<Waypoint *> inLibrary{a, b, c, d};
    EXPECT_EQ(waypointsInSelectionOrder(inLibrary, {}), inLibrary);
    EXPECT_EQ(waypointsInSelectionOrder(inLibrary, {c->objectId(), a->objectId(), c->objectId(), 99}),
              (QList<Waypoint *>{c, a, b, d}));
}

TEST(ShowOnlySelectedHint, OnlyWhileTheModeIsOnWithNothingSelected)
{
    EXPECT_EQ(showOnlySelectedHint(true, {}), QString("Select items in the sidebar to show them"));
    EXPECT_EQ(showOnlySelectedHint(true, {1}), std::nullopt);
    EXPECT_EQ(showOnlySelectedHint(false, {}), std::nullopt);
}
