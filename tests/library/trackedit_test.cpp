#include "library/route.h"
#include "library/routepoint.h"
#include "library/simplifyplanar.h"
#include "library/testsupport/librarytesting.h"
#include "library/trackedit.h"
#include "library/undostackregistrar.h"
#include "undotesting_test.h"

#include <gtest/gtest.h>

#include <QUndoStack>

#include <cmath>
#include <random>

using namespace fq;
using namespace fq::testing;

namespace {

class TrackEditTest : public ::testing::Test
{
protected:
    TrackEditTest() : container(makeMemoryContainer()), context(container->mainContext()), registrar(&stack)
    {
        list = context.create<GPXList>("Walks", QDateTime::currentDateTimeUtc());
    }

    Track *makeTrack(const QString &name, const QList<QList<TrackPointValue>> &segments,
                     GPXList *in = nullptr)
    {
        auto *track = context.create<Track>(name, QStringLiteral("c"), QStringLiteral("Blue"));
        for (qsizetype i = 0; i < segments.size(); ++i) {
            auto *segment = context.create<TrackSegment>(i);
            segment->setPoints(segments[i]);
            track->addSegment(segment);
        }
        (in ? in : list)->addTrack(track);
        return track;
    }

    std::unique_ptr<ModelContainer> container;
    ModelContext &context;
    QUndoStack stack;
    UndoStackRegistrar registrar;
    GPXList *list;
};

TEST_F(TrackEditTest, JoinOrdersByStartTimeAndUndoDeletesTheNewTrack)
{
    QList<TrackPointValue> a = walkPoints(3);
    for (auto &p : a)
        p.time = *p.time + 3600; // A starts an hour after B
    auto *other = context.create<GPXList>("Other", QDateTime::currentDateTimeUtc());
    Track *trackA = makeTrack("A", {a});
    Track *trackB = makeTrack("B", {walkPoints(2, 50.0)}, other);
    QList<TrackPointValue> untimed = walkPoints(2, 10.0);
    for (auto &p : untimed)
        p.time = OptionalDouble();
    Track *trackU = makeTrack("U", {untimed});

    EXPECT_EQ(joinTracks({trackA}, context, &registrar), nullptr);
    const std::string before = dumpLibrary(context);
    Track *joined = joinTracks({trackA, trackB}, context, &registrar);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->name(), "B (joined)");
    EXPECT_EQ(joined->lists(), QList<GPXList *>{other});
    EXPECT_EQ(joined->points(), walkPoints(2, 50.0) + a);
    EXPECT_EQ(joined->segments().size(), 1);
    EXPECT_EQ(stack.undoText(), "Join Tracks");
    stack.undo();
    EXPECT_EQ(dumpLibrary(context), before);
    EXPECT_FALSE(stack.canRedo());

    // A track without a timed first point starts in the distant past.
    EXPECT_TRUE(trackStartsBefore(*trackU, *trackB));
    EXPECT_FALSE(trackStartsBefore(*trackB, *trackU));
    EXPECT_EQ(joinTracks({trackB, trackU}, context, nullptr)->name(), "U (joined)");
}

TEST_F(TrackEditTest, EachEditIsUndoneToTheSameSegmentsAndBytes)
{
    const QList<TrackPointValue> points = walkPoints(10);
    const struct
    {
        const char *name;
        std::function<bool(Track &)> edit;
        int segmentsAfter;
        int tracksAfter;
    } cases[] = {
        {"Reverse Track",
         [&](Track &t) {
             reverseTrack(t, context, &registrar);
             return true;
         },
         1, 1},
        {"Split Track", [&](Track &t) { return splitTrack(t, 4, context, &registrar) != nullptr; }, 1, 2},
        {"Trim Track",
         [&](Track &t) {
             trimTrack(t, 2, 7, context, &registrar);
             return true;
         },
         1, 1},
        {"Trim Track",
         [&](Track &t) {
             trimTrack(t, 0, 9, context, &registrar);
             return true;
         },
         1, 1},
        {"Convert to Route",
         [&](Track &t) { return convertTrackToRoute(t, 50, context, &registrar) != nullptr; }, 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Track *track = makeTrack("T", {points.mid(0, 3), points.mid(3, 3), points.mid(6)});
        const std::string before = dumpLibrary(context);
        ASSERT_TRUE(c.edit(*track));
        EXPECT_EQ(track->segments().size(), c.segmentsAfter);
        EXPECT_EQ(list->tracks().size(), c.tracksAfter);
        EXPECT_EQ(stack.undoText(), c.name);
        stack.undo();
        EXPECT_EQ(dumpLibrary(context), before);
        EXPECT_EQ(stack.count(), 0) << "no redo is offered";
        list->removeTrack(track);
        context.deleteModel(track);
    }
}

TEST_F(TrackEditTest, EdgeIndexesAndResults)
{
    const QList<TrackPointValue> points = walkPoints(10);
    Track *track = makeTrack("T", {points});
    for (qsizetype index : {qsizetype(0), qsizetype(9), qsizetype(-1), qsizetype(10)})
        EXPECT_EQ(splitTrack(*track, index, context, &registrar), nullptr) << index;
    for (auto [s, e] : {std::pair{7, 7}, {8, 3}, {-1, 4}, {2, 10}})
        trimTrack(*track, s, e, context, &registrar);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(track->points(), points);

    Track *second = splitTrack(*track, 4, context, &registrar);
    EXPECT_EQ(track->points(), points.mid(0, 5));
    EXPECT_EQ(second->points(), points.mid(4));
    EXPECT_EQ(second->name(), "T (2)");
    EXPECT_EQ(second->displayColor(), "Blue");
    EXPECT_EQ(second->lists(), track->lists());

    trimTrack(*second, 1, 3, context, nullptr);
    EXPECT_EQ(second->points(), points.mid(5, 3));

    reverseTrack(*second, context, nullptr);
    EXPECT_EQ(second->points().first(), points.at(7));
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(TrackEditTest, ConvertThinsToTheMaximumWithViaPointsInOrder)
{
    // A day's wiggly walk.
    QList<TrackPointValue> points;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.0004, 0.0004);
    for (int i = 0; i < 1000; ++i)
        points.append({46.0 + i * 0.0002 + jitter(random), 7.0 + std::sin(i / 40.0) * 0.01, OptionalDouble(),
                       OptionalDouble()});
    Track *track = makeTrack("Day", {points});
    Route *route = convertTrackToRoute(*track, 50, context, &registrar);
    ASSERT_LE(route->points().size(), 50);
    EXPECT_GE(route->points().size(), 45);
    EXPECT_EQ(route->name(), "Day");
    EXPECT_EQ(route->lists(), QList<GPXList *>{list});
    const QList<RoutePoint *> routePoints = route->points();
    for (qsizetype i = 0; i < routePoints.size(); ++i) {
        EXPECT_EQ(routePoints[i]->order(), i);
        EXPECT_EQ(routePoints[i]->pointType(), RoutePointType::via);
        EXPECT_FALSE(routePoints[i]->elevation().has_value());
    }
    Route *whole = convertTrackToRoute(*track, 1000, context, nullptr);
    EXPECT_EQ(whole->points().size(), 1000);
}

// The recursive form, kept here as the reference the iterative one must match.
QList<TrackPointValue> recursiveSimplify(const QList<TrackPointValue> &p, double tolerance)
{
    if (p.size() < 3)
        return p;
    const TrackPointValue &f = p.first();
    const TrackPointValue &l = p.last();
    const double dx = l.longitude - f.longitude, dy = l.latitude - f.latitude, q = dx * dx + dy * dy;
    double best = -1;
    qsizetype index = 0;
    for (qsizetype i = 1; i + 1 < p.size(); ++i) {
        double x = f.longitude, y = f.latitude;
        if (q > 0) {
            const double t = std::clamp(
                ((p[i].longitude - f.longitude) * dx + (p[i].latitude - f.latitude) * dy) / q, 0.0, 1.0);
            x += t * dx;
            y += t * dy;
        }
        const double d = std::hypot(p[i].longitude - x, p[i].latitude - y);
        if (d > best) {
            best = d;
            index = i;
        }
    }
    if (best <= tolerance)
        return {f, l};
    QList<TrackPointValue> left = recursiveSimplify(p.mid(0, index + 1), tolerance);
    left.removeLast();
    return left + recursiveSimplify(p.mid(index), tolerance);
}

TEST(SimplifyPlanarTest, MatchesTheRecursiveForm)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> step(-0.001, 0.001);
    QList<TrackPointValue> points;
    for (int i = 0; i < 3000; ++i)
        points.append({46.0 + step(random), 7.0 + i * 0.0001, OptionalDouble(), OptionalDouble()});
    points.append(points.first()); // a closed loop: first and last coincide
    for (double tolerance : {0.0, 0.0001, 0.0005, 0.002, 1.0})
        EXPECT_EQ(simplifyPlanar(points, tolerance), recursiveSimplify(points, tolerance)) << tolerance;

    EXPECT_EQ(simplifyToCount(points, points.size()), points);
    const QList<TrackPointValue> thinned = simplifyToCount(points, 40);
    EXPECT_LE(thinned.size(), 40);
    EXPECT_EQ(thinned.first(), points.first());
}

TEST(TrackDistanceTest, SumsEveryStepAcrossSegments)
{
    auto container = makeMemoryContainer();
    ModelContext &context = container->mainContext();
    auto *track = context.create<Track>("T");
    EXPECT_EQ(trackTotalDistance(*track), 0);
    auto *one = context.create<TrackSegment>(0);
    one->setPoints({{0, 0, OptionalDouble(), OptionalDouble()}});
    track->addSegment(one);
    EXPECT_EQ(trackTotalDistance(*track), 0);
    auto *two = context.create<TrackSegment>(1);
    two->setPoints({{0, 1, OptionalDouble(), OptionalDouble()}, {1, 1, OptionalDouble(), OptionalDouble()}});
    track->addSegment(two);
    // Two one-degree steps on a sphere of 6,371 km.
    EXPECT_NEAR(trackTotalDistance(*track), 2 * 6371000.0 * M_PI / 180.0, 0.01);
}

} // namespace
