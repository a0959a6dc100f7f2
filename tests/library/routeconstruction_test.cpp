#include "library/gpxlist.h"
#include "library/route.h"
#include "library/routeconstruction.h"
#include "library/routepoint.h"
#include "library/waypoint.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fq {
namespace {

TEST(RouteConstruction, namesAndBuildsRoutesFromWaypoints)
{
    const auto a = Waypoint::make(QStringLiteral("A"), 1, 2), b = Waypoint::make(QStringLiteral("B"), 3, 4),
               c = Waypoint::make(QStringLiteral("C"), 5, 6);
    a->setElevation(400.0);
    EXPECT_EQ(defaultRouteName({a.get(), b.get(), c.get()}), QStringLiteral("A to C"));
    EXPECT_EQ(defaultRouteName({a.get()}), QStringLiteral("New Route"));
    EXPECT_EQ(defaultRouteName({}), QStringLiteral("New Route"));

    const std::vector<std::unique_ptr<RoutePoint>> points = makeRoutePoints({a.get(), b.get(), c.get()}, 5);
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i]->order(), qint64(5 + i));
        EXPECT_EQ(points[i]->pointType(), RoutePointType::via);
        EXPECT_FALSE(points[i]->roadSnappedPoints());
        EXPECT_FALSE(points[i]->extensions());
        EXPECT_FALSE(points[i]->isInserted());
    }
    EXPECT_EQ(points[0]->name(), QStringLiteral("A"));
    EXPECT_EQ(points[0]->elevation(), 400.0);
    EXPECT_FALSE(points[1]->elevation());
    EXPECT_EQ(points[2]->coordinate(), (GeoCoordinate{5, 6}));
}

TEST(RouteConstruction, findsNeighboursByOrder)
{
    std::vector<std::unique_ptr<RoutePoint>> owned;
    QList<RoutePoint *> points;
    for (const qint64 order : {2, 0, 1}) {
        owned.push_back(RoutePoint::make(0, 0, std::nullopt, std::nullopt, order, RoutePointType::via));
        points.append(owned.back().get());
    }
    const auto orders = [](const QList<RoutePoint *> &found) {
        QList<qint64> result;
        for (const RoutePoint *point : found)
            result.append(point->order());
        return result;
    };
    EXPECT_EQ(orders(routePointNeighbours(0, points)), (QList<qint64>{0, 1}));
    EXPECT_EQ(orders(routePointNeighbours(1, points)), (QList<qint64>{0, 1, 2}));
    EXPECT_EQ(orders(routePointNeighbours(2, points)), (QList<qint64>{1, 2}));
    EXPECT_TRUE(routePointNeighbours(7, points).isEmpty());
    EXPECT_EQ(orders(routePointNeighbours(0, points.mid(1, 1))), (QList<qint64>{0}));
}

TEST(RouteConstruction, findsTheRouteBehindAnItem)
{
    Route route(QStringLiteral("R"));
    const auto waypoint = Waypoint::make(QStringLiteral("W"), 0, 0);
    GPXList list(QStringLiteral("L"), QDateTime::currentDateTimeUtc());
    const QList<LibraryModel *> items = {&list, waypoint.get(), &route};
    EXPECT_EQ(findRouteItem(route.objectId(), items), &route);
    EXPECT_EQ(findRouteItem(waypoint->objectId(), items), nullptr);
    EXPECT_EQ(findRouteItem(list.objectId(), items), nullptr);
    EXPECT_EQ(findRouteItem(route.objectId() + 1000, items), nullptr);
}

} // namespace
} // namespace fq
