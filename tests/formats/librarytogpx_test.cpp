/*
 * Builds library routes, tracks and waypoints in memory and checks the GPX structures made from
 * them. The points and segments get latitudes that match their stored order, so a latitude in the
 * result tells which object it came from. Route tests go through TestRoute, which keeps the points
 * alive while the route refers to them. The last test covers a whole document made from separate
 * lists, including extension data that cannot be decoded.
 */
#include "import/librarytogpx.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include "testsupport/printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fq {
namespace {

// The route is handed plain pointers, so the points are owned beside it. They sit behind
// unique_ptr, and growth of the vector moves those owners without moving the points.
struct TestRoute
{
    Route route{QStringLiteral("Morning")};
    std::vector<std::unique_ptr<RoutePoint>> owned;

    void add(double latitude, RoutePointType type, qint64 order, QList<RptPointValue> snapped = {})
    {
        owned.push_back(RoutePoint::make(latitude, 8.0, std::nullopt, std::nullopt, order, type));
        // Without snapped points the field is left unset, rather than filled with an encoded empty
        // list.
        if (!snapped.isEmpty())
            owned.back()->setRoadSnappedPoints(RptPointValue::encode(snapped));
        route.addPoint(owned.back().get());
    }
};

QList<GPXRoutePointType> types(const GPXRoute &route)
{
    QList<GPXRoutePointType> result;
    for (const GPXRoutePoint &point : route.points)
        result.append(point.pointType);
    return result;
}

TEST(LibraryToGPX, keepsShapingPointsOnlyBetweenTheEnds)
{
    using enum RoutePointType;
    // The using declaration above already brings in via and shaping from the library's enum, so
    // the GPX values need names of their own.
    constexpr auto gVia = GPXRoutePointType::via, gShaping = GPXRoutePointType::shaping;
    struct Case
    {
        QList<RoutePointType> stored;
        QList<GPXRoutePointType> exported;
    };
    // A route has to start and end at a via point, so shaping points at either end are converted:
    // shaping, via, shaping becomes three vias. A single shaping point is both ends at once.
    const Case cases[] = {
        {{shaping, via, shaping}, {gVia, gVia, gVia}},
        {{via, shaping, shaping, via}, {gVia, gShaping, gShaping, gVia}},
        {{shaping}, {gVia}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        TestRoute r;
        // Stored out of order: the export follows `order`.
        for (qsizetype i = c.stored.size() - 1; i >= 0; --i)
            r.add(double(i), c.stored[i], i);
        const GPXRoute route = routeAsGPXRoute(r.route);
        EXPECT_EQ(types(route), c.exported);
        // Latitude i was stored with order i, so this holds if the points were sorted even though
        // they were added backwards.
        for (qsizetype i = 0; i < route.points.size(); ++i)
            EXPECT_EQ(route.points[i].latitude, double(i));
    }
}

TEST(LibraryToGPX, exportsARouteWithItsRoadSnappedLine)
{
    TestRoute snapped;
    snapped.add(1, RoutePointType::via, 0, {{1.1, 8, 300.0}, {1.2, 8}});
    snapped.add(2, RoutePointType::via, 1);
    snapped.add(3, RoutePointType::via, 2, {{3.1, 8}});

    const GPXDocument document = routeExportDocument(snapped.route);
    EXPECT_EQ(document.metadata, GPXMetadata{QStringLiteral("Morning")});
    ASSERT_EQ(document.routes.size(), 1);
    ASSERT_EQ(document.tracks.size(), 1);
    EXPECT_EQ(document.tracks[0].name, QStringLiteral("Morning"));
    // Only road-snapped points: the second point's own position is not part of it.
    EXPECT_EQ(document.tracks[0].segments, (QList<GPXTrackSegment>{{{{1.1, 8, 300.0}, {1.2, 8}, {3.1, 8}}}}));

    // As a track along the drawn path, the straight leg's point is included.
    const GPXTrack asTrack = routeAsGPXTrack(snapped.route);
    // A point with snapped points contributes those in place of its own position, which is why
    // latitudes 1 and 3 are missing. The second point has none, so its own latitude 2 fills the
    // gap.
    EXPECT_EQ(asTrack.segments, (QList<GPXTrackSegment>{{{{1.1, 8, 300.0}, {1.2, 8}, {2, 8}, {3.1, 8}}}}));

    TestRoute straight;
    straight.add(1, RoutePointType::via, 0);
    EXPECT_TRUE(routeExportDocument(straight.route).tracks.isEmpty());
    // A route without points still gives one segment, which is empty, not an empty list of
    // segments.
    EXPECT_EQ(routeAsGPXTrack(Route(QStringLiteral("Empty"))).segments, (QList<GPXTrackSegment>{{}}));
}

TEST(LibraryToGPX, ordersSegmentsAndSurvivesBrokenExtensions)
{
    Track track(QStringLiteral("T"));
    std::vector<std::unique_ptr<TrackSegment>> segments;
    // The segments are added in the order 2, 0, 1, and each has its order as the latitude of its
    // one point.
    for (const qint64 order : {2, 0, 1}) {
        segments.push_back(std::make_unique<TrackSegment>(order));
        segments.back()->setPoints({TrackPointValue{double(order), 0}});
        track.addSegment(segments.back().get());
    }
    // This JSON breaks off inside a string. The export must drop the extensions and still deliver
    // the track with its segments.
    track.setExtensions(QByteArray("[{\"broken"));
    const auto waypoint = Waypoint::make(QString(), 1, 2);
    waypoint->setExtensions(QByteArray("not json"));

    const GPXDocument document = makeGPXDocument({waypoint.get()}, {&track}, {});
    ASSERT_EQ(document.tracks.size(), 1);
    const GPXTrack &exported = document.tracks[0];
    ASSERT_EQ(exported.segments.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exported.segments[i].points.value(0).latitude, double(i));
    EXPECT_TRUE(exported.extensions.isEmpty());
    ASSERT_EQ(document.waypoints.size(), 1);
    EXPECT_EQ(document.waypoints[0].name, QString()); // an empty name stays a name
    EXPECT_TRUE(document.waypoints[0].extensions.isEmpty());
    // A document made from lists carries no metadata, whereas routeExportDocument puts the route's
    // name there.
    EXPECT_FALSE(document.metadata);
}

} // namespace
} // namespace fq
