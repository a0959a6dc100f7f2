// Rerouting long routes in overlapping chunks: the ranges, the leg-by-leg write-back, nothing
// written unless every chunk succeeded, and points deleted while the run was away left alone.
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"
#include "routing/chunkedreroute.h"
#include "routing/routelegs.h"
#include "testsupport/fakeclock.h"
#include "testsupport/recordingservice.h"

#include <gtest/gtest.h>

using namespace fq;
using fq::test::RecordingService;

namespace {

// Owns an in-memory model with one route, and runs rerouteInChunks() against a RecordingService
// that notes each request and answers from a script. The members depend on their order: the
// container must exist before the reference to its main context, and the context before the route
// made in it.
class ChunkedRerouteTest : public ::testing::Test
{
public:
    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
    ModelContext &context = container->mainContext();
    Route *route = context.create<Route>(QStringLiteral("Long"));

    // Places the points on one meridian, 0.01° of latitude apart and heading north, with the index
    // as their order. The tests rely on this: latitude rises along the route, and
    // sortedPoints()[i] is point i.
    void addPoints(int n)
    {
        for (int i = 0; i < n; ++i)
            route->addPoint(context.create<RoutePoint>(46.0 + i * 0.01, 7.0, std::nullopt, std::nullopt, i,
                                                       RoutePointType::via));
    }

    // Runs the whole reroute to its end before returning. Without a stop source the run keeps a
    // default token, which never asks for a stop.
    std::optional<ChunkedReroute> reroute(std::shared_ptr<RecordingService> service,
                                          std::stop_source *stop = nullptr)
    {
        RoutingRun run;
        if (stop)
            run.stop = stop->get_token();
        return fq::test::drive(rerouteInChunks(context, *route, route->points(), service,
                                               RouteProfile::drivingCar, RouteOptions{}, run));
    }
};

RoutedPath chunkPath(int coordCount, QList<int> breaks)
{
    RoutedPath path;
    for (int i = 0; i < coordCount; ++i)
        path.coords.append({46.0 + i * 0.001, 7.0, std::nullopt});
    path.segmentBreaks = std::move(breaks);
    return path;
}

// Gives an empty list both for a point without stored data and for one whose data decodes to
// nothing, so tests that must see "never written" ask has_value() instead.
QList<RptPointValue> chunkStored(const RoutePoint *point)
{
    return point->roadSnappedPoints() ? RptPointValue::decode(*point->roadSnappedPoints())
                                      : QList<RptPointValue>();
}

} // namespace

// Each pair holds the first and last index, both included, and the next range starts on the last
// index of the one before, so no leg falls between two chunks. With 100 points and size 50 the
// start moves by 49: 0 to 49, 49 to 98, 98 to 99. Fewer than two points have no leg, and with size
// 1 the start could not advance, so both give no ranges.
TEST(ChunkRanges, OverlapByOnePoint)
{
    using Ranges = QList<std::pair<int, int>>;
    const struct
    {
        int count, size;
        Ranges ranges;
    } cases[] = {
        {0, 50, {}},
        {1, 50, {}},
        {5, 1, {}},
        {2, 50, {{0, 1}}},
        {50, 50, {{0, 49}}},
        {51, 50, {{0, 49}, {49, 50}}},
        {100, 50, {{0, 49}, {49, 98}, {98, 99}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(chunkRanges(c.count, c.size), c.ranges) << c.count;
}

TEST_F(ChunkedRerouteTest, WriteBackSlicesLegByLeg)
{
    addPoints(3);
    const QList<RoutePoint *> points = route->sortedPoints();
    // Breaks [0, 1, 4] over five positions: a one-position slice grows by one.
    const RoutedPath path = chunkPath(5, {0, 1, 4});
    writeRoadSnappedPoints(path, points);
    EXPECT_EQ(chunkStored(points[0]).size(), 2);
    EXPECT_EQ(chunkStored(points[1]).size(), 4);
    EXPECT_EQ(chunkStored(points[1]).first().latitude, path.coords[1].lat);
    EXPECT_FALSE(points[2]->roadSnappedPoints().has_value());
}

TEST_F(ChunkedRerouteTest, UnusableBreaksNeverMakeTheLineRevisitAViaPoint)
{
    addPoints(5);
    const QList<RoutePoint *> points = route->sortedPoints();
    // A line through the five points (0.002° steps between them) with only two breaks.
    RoutedPath path;
    for (int i = 0; i <= 20; ++i)
        path.coords.append({46.0 + i * 0.002, 7.0, std::nullopt});
    path.segmentBreaks = {0, 20};
    writeRoadSnappedPoints(path, points);
    const QList<RptPointValue> line = pathPoints(*route);
    // Both the points and the line head north, so a falling latitude can only come from a leg that
    // goes back over a stretch already drawn.
    for (qsizetype i = 1; i < line.size(); ++i)
        EXPECT_GE(line[i].latitude, line[i - 1].latitude) << "the drawn line doubles back at " << i;
    EXPECT_EQ(chunkStored(points[1]).first().latitude, path.coords[5].lat);
    // The four legs share out the 21 positions without repeating any, and the route's own last
    // point makes 22.
    EXPECT_EQ(line.size(), 22) << "the whole line once, then the last point itself";

    // Breaks out of order or outside the line are not used either.
    for (const QList<int> &bad : {QList<int>{0, 10, 5, 15, 20}, QList<int>{0, 5, 10, 15, 99}}) {
        path.segmentBreaks = bad;
        writeRoadSnappedPoints(path, points);
        EXPECT_EQ(chunkStored(points[3]).first().latitude, path.coords[15].lat);
    }
}

TEST_F(ChunkedRerouteTest, FiftyOnePointsGoInTwoChunksAndWriteEveryLeg)
{
    addPoints(51);
    auto service = std::make_shared<RecordingService>();
    const auto outcome = reroute(service);
    ASSERT_TRUE(outcome && outcome->succeeded() && outcome->written);
    ASSERT_EQ(service->calls.size(), 2);
    EXPECT_EQ(service->calls[0].via.size(), 50);
    EXPECT_EQ(service->calls[1].via.size(), 2);
    const QList<RoutePoint *> points = route->sortedPoints();
    // Point 49 ends the first range (0 to 49) and starts the second (49 to 50).
    EXPECT_EQ(outcome->chunks[1].pointIds.first(), points[49]->objectId());
    // A chunk writes nothing to its own last point, so the first chunk leaves point 49 alone and
    // the second gives it the leg to point 50. Point 48 gets its leg from the first chunk.
    EXPECT_EQ(chunkStored(points[49]).size(), 2) << "the shared point takes its leg from the later chunk";
    EXPECT_EQ(chunkStored(points[48]).size(), 2);
    EXPECT_FALSE(points[50]->roadSnappedPoints().has_value());
}

// 120 points make three chunks: 0 to 49, 49 to 98 and 98 to 119. The script lets the first succeed
// and refuses the second.
TEST_F(ChunkedRerouteTest, AFailingChunkWritesNothingAndStopsTheRest)
{
    addPoints(120);
    auto service = std::make_shared<RecordingService>();
    service->script.push_back(RoutingResult(RecordingService::straightPath({{46, 7}, {46.1, 7}})));
    service->script.push_back(RoutingResult(RoutingError::rateLimited()));
    const auto outcome = reroute(service);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->succeeded());
    EXPECT_TRUE(outcome->failure->error());
    EXPECT_EQ(service->calls.size(), 2) << "the third chunk is never asked for";
    // The first chunk did return a path. It is still not written, because writing waits until all
    // chunks are in; otherwise the route would be left half old and half new.
    for (const RoutePoint *point : route->points())
        EXPECT_FALSE(point->roadSnappedPoints().has_value());

    // Fewer than two points: nothing asked, nothing written.
    Route *single = context.create<Route>(QStringLiteral("One"));
    single->addPoint(
        context.create<RoutePoint>(46.0, 7.0, std::nullopt, std::nullopt, 0, RoutePointType::via));
    auto quiet = std::make_shared<RecordingService>();
    const auto none = fq::test::drive(rerouteInChunks(
        context, *single, single->points(), quiet, RouteProfile::drivingCar, RouteOptions{}, RoutingRun{}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->chunks.isEmpty());
    EXPECT_TRUE(quiet->calls.isEmpty());
}

TEST_F(ChunkedRerouteTest, CancellingOrDeletingWhileAwayWritesNothingThere)
{
    // Two chunks, 0 to 49 and 49 to 59, so there is a moment between requests to act in.
    addPoints(60);
    { // Stopped during the first of two chunks: nothing written, no second request.
        auto service = std::make_shared<RecordingService>();
        // A held service keeps its replies until releaseAll(), which lets the test change things
        // while a request is under way.
        service->hold = true;
        std::stop_source stop;
        RoutingRun run{stop.get_token(), nullptr};
        // Declared before the task that fills it through a pointer, so it is destroyed after the
        // task.
        std::optional<ChunkedReroute> outcome;
        auto task = fq::test::storeResult(rerouteInChunks(context, *route, route->points(), service,
                                                          RouteProfile::drivingCar, RouteOptions{}, run),
                                          &outcome);
        ASSERT_TRUE(fq::test::driveUntil([&] { return service->held.size() == 1; }));
        // The stop comes before the release, so the reply arrives in a run that is already
        // cancelled. It must then be dropped, and the second chunk not requested.
        stop.request_stop();
        service->releaseAll();
        ASSERT_TRUE(fq::test::driveUntil([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome->failure && outcome->failure->isCancelled());
        EXPECT_EQ(service->calls.size(), 1);
        for (const RoutePoint *point : route->points())
            EXPECT_FALSE(point->roadSnappedPoints().has_value());
    }
    { // A point deleted while its chunk is away is skipped; the others are written.
        auto service = std::make_shared<RecordingService>();
        service->hold = true;
        std::optional<ChunkedReroute> outcome;
        auto task =
            fq::test::storeResult(rerouteInChunks(context, *route, route->points(), service,
                                                  RouteProfile::drivingCar, RouteOptions{}, RoutingRun{}),
                                  &outcome);
        ASSERT_TRUE(fq::test::driveUntil([&] { return service->held.size() == 1; }));
        RoutePoint *victim = route->sortedPoints()[10];
        // The point leaves the route before the model is deleted, so the route holds no pointer to
        // a deleted object. The run still has the point's id from before.
        route->removePoint(victim);
        context.deleteModel(victim);
        service->releaseAll();
        // Releasing the first reply lets the run send the second chunk, which is held as well and
        // needs its own release.
        ASSERT_TRUE(fq::test::driveUntil([&] { return service->held.size() == 1; }));
        service->releaseAll();
        ASSERT_TRUE(fq::test::driveUntil([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome->written);
        // The list has closed up: left[9] is still the old point 9, whose leg led to the deleted
        // one, and left[10] is the old point 11.
        const QList<RoutePoint *> left = route->sortedPoints();
        EXPECT_TRUE(left[9]->roadSnappedPoints().has_value());
        EXPECT_TRUE(left[10]->roadSnappedPoints().has_value());
    }
    { // The route itself deleted while away: nothing written anywhere.
        auto service = std::make_shared<RecordingService>();
        service->hold = true;
        Route *doomed = context.create<Route>(QStringLiteral("Doomed"));
        QList<RoutePoint *> kept;
        for (int i = 0; i < 3; ++i) {
            kept.append(context.create<RoutePoint>(47.0 + i * 0.01, 7.0, std::nullopt, std::nullopt, i,
                                                   RoutePointType::via));
            doomed->addPoint(kept.last());
        }
        std::optional<ChunkedReroute> outcome;
        auto task =
            fq::test::storeResult(rerouteInChunks(context, *doomed, doomed->points(), service,
                                                  RouteProfile::drivingCar, RouteOptions{}, RoutingRun{}),
                                  &outcome);
        ASSERT_TRUE(fq::test::driveUntil([&] { return service->held.size() == 1; }));
        // Here the route goes while its single chunk is away. The run still finishes and delivers
        // an outcome, but with written false.
        context.deleteModel(doomed);
        service->releaseAll();
        ASSERT_TRUE(fq::test::driveUntil([&] { return outcome.has_value(); }));
        EXPECT_FALSE(outcome->written);
    }
}

TEST_F(ChunkedRerouteTest, NeighboursByOrderExcludeThePointItself)
{
    addPoints(4);
    const QList<RoutePoint *> points = route->sortedPoints();
    const auto middle = routePointNeighboursByOrder(1, route->points());
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->first, points[0]);
    EXPECT_EQ(middle->second, points[2]);
    // Both neighbours are required. Order 0 has none before it and 3 none after it; 7 and -1 lie
    // outside the route, with points on one side only.
    for (const qint64 order : {0, 3, 7, -1})
        EXPECT_FALSE(routePointNeighboursByOrder(order, route->points())) << order;
}
