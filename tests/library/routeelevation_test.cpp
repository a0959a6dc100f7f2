#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routeelevation.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "library/testsupport/librarytesting.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

class RouteElevationTest : public ::testing::Test
{
protected:
    ModelContext &context() { return container->mainContext(); }

    // A route whose points are given as (order, elevation, road-snapped points).
    Route *makeRoute(
        std::initializer_list<std::tuple<qint64, std::optional<double>, std::optional<QByteArray>>> points)
    {
        auto *route = context().create<Route>(QStringLiteral("Route"));
        for (const auto &[order, elevation, snapped] : points) {
            auto *point = context().create<RoutePoint>(46.5 + double(order) * 0.01, 7.9, elevation,
                                                       std::nullopt, order, RoutePointType::via);
            point->setRoadSnappedPoints(snapped);
            route->addPoint(point);
        }
        return route;
    }

    static QByteArray snapped(std::initializer_list<RptPointValue> values)
    {
        return RptPointValue::encode(values);
    }

    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
};

} // namespace

TEST_F(RouteElevationTest, WhichRoutesNeedElevation)
{
    const std::optional<double> none;
    const QByteArray bare = snapped({{46.5, 7.9, {}}, {46.51, 7.91, {}}});
    const QByteArray withHeight = snapped({{46.5, 7.9, {}}, {46.51, 7.91, 812.0}});
    struct Case
    {
        const char *what;
        Route *route;
        bool expected;
    } cases[] = {
        {"two straight points", makeRoute({{0, none, {}}, {1, none, {}}}), true},
        {"one point", makeRoute({{0, none, {}}}), false},
        {"no points", makeRoute({}), false},
        {"one elevation anywhere", makeRoute({{0, none, {}}, {1, 0.0, {}}}), false},
        {"road-snapped without heights", makeRoute({{0, none, bare}}), true},
        {"a road-snapped height", makeRoute({{0, none, withHeight}, {1, none, {}}}), false},
        // A point's own elevation does not count when its road-snapped points stand for it.
        {"own elevation behind road geometry", makeRoute({{0, 500.0, bare}}), true},
        {"empty road-snapped data is a straight leg", makeRoute({{0, none, QByteArray()}, {1, none, {}}}),
         true},
    };
    Route *stored = makeRoute({{0, none, {}}, {1, none, {}}});
    stored->setOrsAscentMeters(0.0);
    EXPECT_FALSE(routeNeedsElevation(*stored)) << "a stored ascent, even 0";
    for (const auto &c : cases)
        EXPECT_EQ(routeNeedsElevation(*c.route), c.expected) << c.what;
}

TEST_F(RouteElevationTest, GeometryChangesThatStopAFill)
{
    const QByteArray legA = snapped({{46.5, 7.9, {}}, {46.505, 7.905, {}}});
    const QByteArray legB = snapped({{46.5, 7.9, {}}, {46.507, 7.903, {}}});
    struct Case
    {
        const char *what;
        std::function<void(Route *)> edit;
        bool changed;
    } cases[] = {
        {"nothing", [](Route *) {}, false},
        {"renamed point", [](Route *r) { r->sortedPoints()[0]->setName(QStringLiteral("Camp")); }, false},
        {"elevation set", [](Route *r) { r->sortedPoints()[0]->setElevation(3.0); }, false},
        {"re-routed leg", [&](Route *r) { r->sortedPoints()[0]->setRoadSnappedPoints(legB); }, true},
        {"road geometry dropped", [&](Route *r) { r->sortedPoints()[0]->setRoadSnappedPoints(std::nullopt); },
         true},
        {"point added",
         [&](Route *r) {
             r->addPoint(
                 context().create<RoutePoint>(46.6, 7.9, std::nullopt, std::nullopt, 5, RoutePointType::via));
         },
         true},
        {"point removed", [](Route *r) { r->removePoint(r->sortedPoints()[1]); }, true},
        {"straight point moved", [](Route *r) { r->sortedPoints()[1]->setLatitude(46.7); }, true},
        {"road-snapped point moved", [](Route *r) { r->sortedPoints()[0]->setLatitude(46.7); }, false},
        {"points reordered", [](Route *r) { r->sortedPoints()[0]->setOrder(9); }, true},
    };
    for (const auto &c : cases) {
        Route *route = makeRoute({{0, std::nullopt, legA}, {1, std::nullopt, {}}});
        const RouteGeometry captured = captureRouteGeometry(route->sortedPoints());
        c.edit(route);
        EXPECT_EQ(routeGeometryChanged(*route, captured), c.changed) << c.what;
    }
}

TEST_F(RouteElevationTest, HeightsGoIntoRoadSnappedPointsAndBarePoints)
{
    const QByteArray undecodable("\x01\x02\x03", 3);
    Route *route = makeRoute({
        {0, std::nullopt, {}}, // straight, no elevation
        {1, std::nullopt, snapped({{46.51, 7.9, 700.0}, {46.515, 7.9, {}}, {46.52, 7.9, {}}})},
        {2, 640.0, {}},                 // keeps its own
        {3, std::nullopt, undecodable}, // no coordinates at all
        {4, std::nullopt, {}},          // its lookup gave nothing
    });
    const QList<RoutePoint *> sorted = route->sortedPoints();
    const auto groups = routeCoordinateGroups(sorted);
    ASSERT_EQ(groups.size(), 5);
    EXPECT_EQ(groups[1].size(), 3);
    EXPECT_TRUE(groups[3].isEmpty());
    EXPECT_EQ(groups[4], QList<GeoCoordinate>{sorted[4]->coordinate()});

    applyRouteElevations({600.5, 710.0, std::nullopt, 730.0, 655.0, std::nullopt}, groups, sorted);
    EXPECT_EQ(sorted[0]->elevation(), 600.5);
    EXPECT_FALSE(sorted[1]->elevation()) << "road-snapped points carry the heights";
    const QList<RptPointValue> legs = sorted[1]->roadSnappedValues();
    ASSERT_EQ(legs.size(), 3);
    EXPECT_EQ(legs[0].elevation.toOptional(), 710.0) << "every road-snapped point gets the terrain height";
    EXPECT_FALSE(legs[1].elevation);
    EXPECT_EQ(legs[2].elevation.toOptional(), 730.0);
    EXPECT_EQ(legs[1].latitude, 46.515);
    EXPECT_EQ(sorted[2]->elevation(), 640.0);
    EXPECT_EQ(sorted[3]->roadSnappedPoints(), std::optional<QByteArray>(undecodable));
    EXPECT_FALSE(sorted[4]->elevation());
}

TEST(ElevationRounding, NearestTenthHalvesAwayFromZero)
{
    for (auto [in, out] :
         {std::pair{123.25, 123.3}, {-0.25, -0.3}, {123.24, 123.2}, {0.04, 0.0}, {8848.86, 8848.9}})
        EXPECT_EQ(elevationRoundedToTenth(in), out) << in;
}
