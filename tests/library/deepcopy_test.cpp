#include "library/deepcopy.h"
#include "library/testsupport/librarytesting.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QUndoStack>

using namespace fq;
using namespace fq::testing;

namespace {

class DeepCopyTest : public LibraryEditTest
{
protected:
    DeepCopyTest() { target = context.create<GPXList>("Target", QDateTime::currentDateTimeUtc()); }

    GPXList *target = nullptr;
};

TEST_F(DeepCopyTest, CopiesAreIndependentAndByteForByte)
{
    for (int i = 0; i < 3; ++i)
        target->addWaypoint(context.create<Waypoint>(QString::number(i), 0, 0));
    const QList<LibraryModel *> copies =
        copyItems({lib.listA, lib.shared, lib.track, lib.route}, *target, context);
    ASSERT_EQ(copies.size(), 3);
    auto *waypoint = static_cast<Waypoint *>(copies[0]);
    auto *track = static_cast<Track *>(copies[1]);
    auto *route = static_cast<Route *>(copies[2]);

    EXPECT_EQ(waypoint->lists(), QList<GPXList *>{target});
    EXPECT_EQ(lib.shared->lists().size(), 2);
    EXPECT_EQ(waypoint->sortIndex(), 3);
    EXPECT_EQ(target->waypoints().last(), waypoint);
    EXPECT_EQ(track->sortIndex(), 0);

    // Same content apart from identity, lists and sort index.
    LibraryDump dump(context, nullptr);
    EXPECT_EQ(dump.contentOf(waypoint), dump.contentOf(lib.shared));
    EXPECT_EQ(dump.contentOf(track), dump.contentOf(lib.track));
    EXPECT_EQ(dump.contentOf(route), dump.contentOf(lib.route));
    // Segments keep their orders (sorted) and bytes; a copy edited leaves the source alone.
    const QList<TrackSegment *> sourceSegments = lib.track->sortedSegments();
    const QList<TrackSegment *> copySegments = track->segments();
    ASSERT_EQ(copySegments.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copySegments[i]->order(), sourceSegments[i]->order());
        EXPECT_EQ(copySegments[i]->pointsData(), sourceSegments[i]->pointsData());
    }
    EXPECT_EQ(route->routingProfile(), "foot-hiking");
    EXPECT_EQ(route->points().at(0)->roadSnappedPoints(), lib.route->points().at(0)->roadSnappedPoints());
    route->points().at(0)->setRoadSnappedPoints(std::nullopt);
    EXPECT_TRUE(lib.route->points().at(0)->roadSnappedPoints().has_value());

    Track *empty = context.create<Track>("Empty");
    EXPECT_TRUE(copyTrack(*empty, *target, context)->segments().isEmpty());
}

TEST_F(DeepCopyTest, UndoDeletesTheCopiesWhereverTheyAreAndTheNewList)
{
    context.deleteModel(target);
    const std::string before = dumpLibrary(context);
    GPXList *created = context.create<GPXList>("New List", QDateTime::currentDateTimeUtc());
    const QList<LibraryModel *> copies = copyItems({lib.shared, lib.track}, *created, context);
    registerCopyUndo(copies, context, created, registrar);
    lib.listB->addTrack(static_cast<Track *>(copies[1])); // listed elsewhere since
    EXPECT_EQ(stack.undoText(), "Copy");
    stack.undo();
    EXPECT_FALSE(stack.canRedo());
    EXPECT_EQ(dumpLibrary(context), before);

    // A copy by drop: the list stays.
    const QList<LibraryModel *> dropped = copyItems({lib.route}, *lib.listB, context);
    registerCopyUndo(dropped, context, nullptr, registrar);
    stack.undo();
    EXPECT_EQ(dumpLibrary(context), before);
}

} // namespace
