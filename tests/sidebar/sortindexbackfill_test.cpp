#include "library/modelcontext.h"
#include "sidebar/libraryordering.h"
#include "sidebar/sortindexbackfill.h"
#include "sidebar/testsupport/libraryfixture.h"

using namespace fq;
using fq::test::namesOf;

namespace {

using SortIndexBackfillTest = fq::test::LibraryFixture;

template <class T> QList<qint64> indexesOf(const QList<T *> &items)
{
    QList<qint64> indexes;
    for (const T *item : items)
        indexes.append(item->sortIndex());
    return indexes;
}

} // namespace

TEST_F(SortIndexBackfillTest, NumbersUnorderedRunsByNameAndLeavesOrderedOnesAlone)
{
    GPXList *day = list("Day");
    Waypoint *camp10 = waypoint("Camp 10", day);
    Waypoint *camp2 = waypoint("Camp 2", day);
    Waypoint *bridge = waypoint("Bridge", day);
    for (qint64 index : {0, 1, 2})
        track("T" + QString::number(index), day, 2 - index);
    for (qint64 index : {0, 0, 3})
        route("R", day, index);
    route("Track 10", list("Single"));
    ASSERT_TRUE(context().save());

    EXPECT_TRUE(backfillListSortIndexes(context()));
    EXPECT_FALSE(context().hasChanges()); // saved once
    EXPECT_EQ(bridge->sortIndex(), 0);
    EXPECT_EQ(camp2->sortIndex(), 1);
    EXPECT_EQ(camp10->sortIndex(), 2);
    EXPECT_EQ(indexesOf(day->tracks()), (QList<qint64>{2, 1, 0}));
    EXPECT_EQ(indexesOf(day->routes()), (QList<qint64>{0, 0, 3}));

    // Everything numbered: a second run finds nothing to do and does not save.
    camp10->setName("Camp 10a");
    EXPECT_FALSE(backfillListSortIndexes(context()));
    EXPECT_TRUE(context().hasChanges());
}

TEST_F(SortIndexBackfillTest, AnItemInTwoListsTakesItsPlaceInEachRunThatStillQualifies)
{
    GPXList *first = list("First");
    GPXList *second = list("Second");
    Track *track2 = track("Track 2", first);
    Track *track10 = track("Track 10", first);
    Track *shared = track("Shared", first);
    second->addTrack(shared);
    Track *alpha = track("Alpha", second);
    GPXList *third = list("Third");
    third->addTrack(track10);
    Track *zulu = track("Zulu", third);

    backfillListSortIndexes(context());
    // The first list puts the shared track first (0), so the second list's run is still all zeros
    // and is numbered too; the third list's run holds the 2 given by the first list and is left.
    EXPECT_EQ(track2->sortIndex(), 1);
    EXPECT_EQ(track10->sortIndex(), 2);
    EXPECT_EQ(alpha->sortIndex(), 0);
    EXPECT_EQ(shared->sortIndex(), 1);
    EXPECT_EQ(zulu->sortIndex(), 0);
}
