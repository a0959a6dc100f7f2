#include "map/mapzoom.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

using namespace fq;

TEST(MapZoom, ItemTargets)
{
    const MapPoint at = geo::mapPointForCoordinate({46.5, 7.9});
    // A single waypoint: a region of 0.02 degrees around it.
    const auto small = mapzoom::itemZoomTarget(geo::mapRectAt(at));
    ASSERT_TRUE(small && std::holds_alternative<CoordinateRegion>(*small));
    const auto region = std::get<CoordinateRegion>(*small);
    EXPECT_NEAR(region.center.latitude, 46.5, 1e-5);
    EXPECT_EQ(region.span, (CoordinateSpan{0.02, 0.02}));

    struct Case
    {
        MapRect rect;
        MapRect expected;
    };
    const Case grown[] = {
        // 100 wide is no longer small: grown by 20 % of each side.
        {{{1000, 1000}, {100, 10}}, {{980, 998}, {140, 14}}},
        {{{0, 0}, {50, 1000}}, {{-10, -200}, {70, 1400}}},
    };
    for (const Case &c : grown) {
        const auto target = mapzoom::itemZoomTarget(c.rect);
        ASSERT_TRUE(target && std::holds_alternative<MapRect>(*target));
        EXPECT_EQ(std::get<MapRect>(*target), c.expected);
    }
    EXPECT_FALSE(mapzoom::itemZoomTarget(MapRect::null()));
}

TEST(MapZoom, SelectionAndPreviewRectangles)
{
    EXPECT_EQ(mapzoom::selectionZoomRect(MapRect{{5000, 5000}, {1, 1}}),
              (MapRect{{3000, 3000}, {4001, 4001}}));
    EXPECT_EQ(mapzoom::selectionZoomRect(MapRect{{0, 0}, {2000, 10}}), (MapRect{{0, 0}, {2000, 10}}));
    EXPECT_EQ(mapzoom::previewZoomRect(MapRect{{100, 200}, {1000, 100}}), (MapRect{{-50, 185}, {1300, 130}}));
    EXPECT_FALSE(mapzoom::selectionZoomRect(MapRect::null()));
    EXPECT_FALSE(mapzoom::previewZoomRect(MapRect::null()));
}

TEST(MapZoom, ZoomStepsStopAtTheirLimits)
{
    EXPECT_EQ(mapzoom::zoomedInSpan({0.0015, 0.004}), (CoordinateSpan{0.001, 0.002}));
    EXPECT_EQ(mapzoom::zoomedOutSpan({120, 60}), (CoordinateSpan{180, 120}));
}

TEST(MapZoom, ViewportKeepsTheRectangleClearOfThePadding)
{
    MapViewport current;
    current.setViewSize(QSizeF(800, 600));
    const MapRect rect{{100000000, 90000000}, {40000, 20000}};
    const MapViewport v = mapzoom::viewportShowing(current, rect, QMarginsF(60, 80, 60, 100));
    const QPointF topLeft = v.viewPointForMapPoint(rect.origin);
    const QPointF bottomRight = v.viewPointForMapPoint({rect.maxX(), rect.maxY()});
    EXPECT_GE(topLeft.x(), 60 - 1e-6);
    EXPECT_GE(topLeft.y(), 80 - 1e-6);
    EXPECT_LE(bottomRight.x(), 800 - 60 + 1e-6);
    EXPECT_LE(bottomRight.y(), 600 - 100 + 1e-6);
    // It fills the padded area in one direction.
    EXPECT_NEAR(std::max(bottomRight.x() - topLeft.x() - 680, bottomRight.y() - topLeft.y() - 420), 0, 1e-6);
}

// The part of an 800 × 600 map that the floating panels leave free for a fit, by the shape fitted.
TEST(MapZoom, FreeRectKeepsClearOfThePanelsAndShowsTheShapeLargest)
{
    const QSizeF view(800, 600);
    const QRectF notice(300, 60, 200, 30);    // a notice at the top middle
    const QRectF panel(300, 10, 200, 290);    // a tall panel there
    const QRectF controls(750, 400, 40, 190); // zoom buttons at the bottom right
    const QRectF bar(250, 540, 300, 44);      // the control bar at the bottom
    const QRectF leftOfGap(0, 0, 395, 50);    // two panels along the top, 10 points apart
    const QRectF rightOfGap(405, 0, 395, 50);
    const struct
    {
        const char *name;
        QList<QRectF> covered;
        QSizeF shape;
        QRectF expected;
        double room = 0;
    } cases[] = {
        {"nothing floats", {}, {4, 3}, {0, 0, 800, 600}},
        {"a wide block goes below the notice", {notice}, {4, 1}, {0, 90, 800, 510}},
        {"a tall one too: nearly as large there as beside it, and in the middle",
         {notice},
         {1, 4},
         {0, 90, 800, 510}},
        {"beside a tall panel, where it shows twice as large", {panel}, {1, 4}, {0, 0, 300, 600}},
        {"between the notice, the buttons and the bar", {notice, controls, bar}, {4, 3}, {0, 90, 750, 450}},
        {"panels outside the view count only inside it",
         {QRectF(-50, -50, 40, 40)},
         {4, 3},
         {0, 0, 800, 600}},
        {"no room left: the whole view", {QRectF(-10, -10, 900, 700)}, {4, 3}, {0, 0, 800, 600}},
        // A line of points due north fills any strip, but its markers need room on both sides.
        {"a line fills the gap between two panels", {leftOfGap, rightOfGap}, {0, 4}, {395, 0, 10, 600}},
        {"its markers need room wider than the gap", {leftOfGap, rightOfGap}, {0, 4}, {0, 50, 800, 550}, 20},
    };
    for (const auto &c : cases) {
        const QRectF free = mapzoom::freeRect(view, c.covered, c.shape, c.room);
        EXPECT_EQ(free, c.expected) << c.name;
        if (free == QRectF(QPointF(0, 0), view))
            continue;
        for (const QRectF &panel : c.covered)
            EXPECT_FALSE(free.intersects(panel)) << c.name;
    }
}

TEST(MapZoom, ItemCoordinatesSpanTheValidPositions)
{
    auto container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    auto *route = context.create<Route>(QStringLiteral("r"));
    // A point at 200° is never made: the route goes on without it.
    for (auto [lat, lon, order] : {std::tuple{46.0, 7.0, 0}, {47.0, 9.0, 1}, {200.0, 9.5, 2}}) {
        route->addPoint(
            context.create<RoutePoint>(lat, lon, std::nullopt, std::nullopt, order, RoutePointType::via));
    }
    const MapRect rect = mapzoom::itemCoordinateRect(*route);
    const MapPoint a = geo::mapPointForCoordinate({47.0, 7.0}), b = geo::mapPointForCoordinate({46.0, 9.0});
    EXPECT_EQ(rect, (MapRect{a, {b.x - a.x, b.y - a.y}}));
    EXPECT_EQ(route->points().size(), 2);
    EXPECT_EQ(context.create<Waypoint>(QStringLiteral("w"), NAN, 1.0), nullptr);

    // A track's points count; folders, lists and items without a valid position give nothing.
    auto *track = context.create<Track>(QStringLiteral("t"));
    auto *segment = context.create<TrackSegment>(0);
    segment->setPoints({TrackPointValue{45.0, 6.0}, TrackPointValue{45.5, 6.5}});
    track->addSegment(segment);
    const MapPoint c = geo::mapPointForCoordinate({45.5, 6.0}), d = geo::mapPointForCoordinate({45.0, 6.5});
    EXPECT_EQ(mapzoom::itemCoordinateRect(*track), (MapRect{c, {d.x - c.x, d.y - c.y}}));
    const LibraryModel *nothing[] = {context.create<Track>(QStringLiteral("empty")),
                                     context.create<Folder>(QStringLiteral("f"), QDateTime::currentDateTimeUtc()),
                                     context.create<GPXList>(QStringLiteral("l"), QDateTime::currentDateTimeUtc())};
    for (const LibraryModel *model : nothing)
        EXPECT_TRUE(mapzoom::itemCoordinateRect(*model).isNull());
}
