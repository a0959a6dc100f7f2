#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/routestatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace fq {
namespace {

// Metres per degree of latitude on the sphere the distances use.
constexpr double metresPerDegree = 12742000.0 / 2 * 3.141592653589793 / 180;

// A route that owns its points (the geometry needs no store).
struct TestRoute
{
    Route route{QStringLiteral("R")};
    std::vector<std::unique_ptr<RoutePoint>> owned;

    RoutePoint *add(double latitude, double longitude, qint64 order,
                    std::optional<QByteArray> snapped = std::nullopt)
    {
        owned.push_back(
            RoutePoint::make(latitude, longitude, 100.0, std::nullopt, order, RoutePointType::via));
        if (snapped)
            owned.back()->setRoadSnappedPoints(*snapped);
        route.addPoint(owned.back().get());
        return owned.back().get();
    }
};

QList<double> latitudes(const QList<RptPointValue> &path)
{
    QList<double> result;
    for (const RptPointValue &point : path)
        result.append(point.latitude);
    return result;
}

// Points every `spacing` metres north from the equator with the given elevations.
QList<RptPointValue> northward(const QList<std::optional<double>> &elevations, double spacing = 50)
{
    QList<RptPointValue> path;
    for (qsizetype i = 0; i < elevations.size(); ++i)
        path.append({double(i) * spacing / metresPerDegree, 0, OptionalDouble(elevations[i])});
    return path;
}

QList<std::optional<double>> stretches(double first, double second)
{
    QList<std::optional<double>> elevations;
    for (int i = 0; i <= 40; ++i)
        elevations.append(first);
    for (int i = 1; i <= 40; ++i)
        elevations.append(second);
    return elevations;
}

TEST(RoutePath, followsRoadSnappedPointsInPointOrder)
{
    TestRoute r;
    const QByteArray abc = RptPointValue::encode({{1.1, 0}, {1.2, 0}, {1.3, 0}});
    r.add(3, 0, 2);
    r.add(1, 0, 1, abc);
    r.add(0, 0, 0);
    EXPECT_EQ(latitudes(pathPoints(r.route)), (QList<double>{0, 1.1, 1.2, 1.3, 3}));

    // Stored bytes that hold no point contribute nothing; empty bytes count as a straight leg.
    TestRoute empty;
    empty.add(0, 0, 0);
    empty.add(1, 0, 1, QByteArray("\x01", 1));
    empty.add(2, 0, 2, QByteArray());
    EXPECT_EQ(latitudes(pathPoints(empty.route)), (QList<double>{0, 2}));

    TestRoute none;
    EXPECT_TRUE(pathPoints(none.route).isEmpty());
    EXPECT_EQ(pathLength(none.route), 0);
    none.route.setOrsAscentMeters(120.0);
    EXPECT_EQ(routeStatistics(none.route), (RouteClimb{120.0, std::nullopt}));
}

TEST(RoutePath, measuresGreatCircleDistances)
{
    EXPECT_NEAR(greatCircleDistance(0, 0, 1, 0), metresPerDegree, 1e-6);
    EXPECT_NEAR(greatCircleDistanceAsin(0, 0, 1, 0), metresPerDegree, 1e-6);
    // Paris to London on a sphere of radius 6 371 km.
    EXPECT_NEAR(greatCircleDistance(48.8566, 2.3522, 51.5074, -0.1278), 343556, 1);
    EXPECT_NEAR(pathLength(northward({1, 2, 3, 4}, 100)), 300, 1e-6);
}

// Paths with gaps between points, missing and unusable elevations, a repeated position, a leg
// across the date line and one of thousands of kilometres.
QList<QList<RptPointValue>> awkwardPaths()
{
    const double inf = std::numeric_limits<double>::infinity();
    QList<RptPointValue> gappy = northward({100.0, std::nullopt, 130.0, 131.0, std::nullopt, 90.0, 95.0}, 37.5);
    gappy.append({gappy.last().latitude + 0.2, 0.01, OptionalDouble(140.0)}); // a 22 km gap
    const RptPointValue repeated = gappy.last(); // the same place again
    gappy.append(repeated);
    gappy.append({gappy.last().latitude, 0.02, OptionalDouble(std::nullopt)});
    QList<RptPointValue> hills;
    for (int i = 0; i < 400; ++i)
        hills.append({46.0 + i * 3e-4, 8.0 + 2e-4 * std::sin(i * 0.3),
                      i % 7 == 3 ? OptionalDouble(std::nullopt) : OptionalDouble(900 + 250 * std::sin(i * 0.02))});
    return {
        {},
        {{46.0, 8.0, OptionalDouble(500.0)}},
        gappy,
        hills,
        {{10, 179.9995, OptionalDouble(5.0)}, {10.0001, -179.9995, OptionalDouble(inf)}, {10.0002, -179.999, OptionalDouble(40.0)}},
        {{-33.9, 18.4, OptionalDouble(10.0)}, {51.5, -0.1, OptionalDouble(30.0)}, {51.5001, -0.1, OptionalDouble(12.0)}},
    };
}

TEST(RoutePath, distancesAlongAddUpTheSameLegsAsTheLength)
{
    for (const QList<RptPointValue> &path : awkwardPaths()) {
        // The running sum of greatCircleDistance over consecutive points, to the last bit.
        QList<double> expected;
        double sum = 0;
        for (qsizetype i = 0; i < path.size(); ++i) {
            if (i > 0)
                sum += greatCircleDistance(path[i - 1], path[i]);
            expected.append(sum);
        }
        const QList<double> along = distancesAlong(path);
        EXPECT_EQ(along, expected) << path.size() << " points";
        EXPECT_EQ(pathLength(path), sum) << path.size() << " points";
        EXPECT_EQ(pathStatistics(path, along), pathStatistics(path)) << path.size() << " points";
        // Distances that belong to another path are not used.
        EXPECT_EQ(pathStatistics(path, along.mid(1)), pathStatistics(path)) << path.size() << " points";
    }
}

TEST(RoutePath, measuredPathGivesTheRoutesFiguresOnce)
{
    TestRoute r;
    QList<RptPointValue> road = awkwardPaths()[3];
    r.add(45.99, 7.99, 0, RptPointValue::encode(road.mid(0, 200)));
    r.add(46.03, 8.0, 1, QByteArray("\x01\x02", 2)); // broken bytes: no positions
    r.add(46.06, 8.0, 2, RptPointValue::encode(road.mid(200)));
    r.add(46.2, 8.1, 3, QByteArray());
    r.add(46.3, 8.1, 4);
    const MeasuredPath measured = measuredPath(r.route);
    EXPECT_EQ(measured.points, pathPoints(r.route));
    EXPECT_EQ(measured.along, distancesAlong(measured.points));
    EXPECT_EQ(measured.length(), pathLength(r.route));
    EXPECT_EQ(routeStatistics(r.route, measured), routeStatistics(r.route));
    EXPECT_TRUE(routeStatistics(r.route, measured).ascent);

    TestRoute none;
    none.route.setOrsDescentMeters(40.0);
    const MeasuredPath empty = measuredPath(none.route);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(routeStatistics(none.route, empty), (RouteClimb{std::nullopt, 40.0}));
}

TEST(PathStatistics, smoothsAndCountsClimbs)
{
    struct Case
    {
        const char *what;
        QList<RptPointValue> path;
        std::optional<AscentDescent> expected;
    };
    QList<std::optional<double>> eightOfTen(10, 100.0), sevenOfTen(10, 100.0), notNumbers(10, 100.0);
    eightOfTen[3] = eightOfTen[7] = std::nullopt;
    sevenOfTen[1] = sevenOfTen[3] = sevenOfTen[7] = std::nullopt;
    // Stored by an older import: infinite and NaN elevations count as none.
    notNumbers[3] = std::numeric_limits<double>::infinity();
    notNumbers[7] = std::nan("");
    const Case cases[] = {
        {"80 % with elevation", northward(eightOfTen), AscentDescent{0, 0}},
        {"70 % with elevation", northward(sevenOfTen), std::nullopt},
        {"infinite and NaN elevations count as none", northward(notNumbers), AscentDescent{0, 0}},
        {"none with elevation", northward(QList<std::optional<double>>(5)), std::nullopt},
        {"one point", northward({100.0}), std::nullopt},
        {"10 m over 100 m lies in one window", northward({100.0, 110.0}, 100), AscentDescent{0, 0}},
        {"a 9 m step counts through the remainder", northward(stretches(100, 109)), AscentDescent{9, 0}},
        {"a 9 m drop likewise", northward(stretches(109, 100)), AscentDescent{0, 9}},
        {"two points at one place are averaged", northward({100.0, 140.0}, 0), AscentDescent{0, 0}},
    };
    for (const Case &c : cases) {
        const std::optional<AscentDescent> result = pathStatistics(c.path);
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.what;
        if (result) {
            EXPECT_NEAR(result->ascent, c.expected->ascent, 1e-9) << c.what;
            EXPECT_NEAR(result->descent, c.expected->descent, 1e-9) << c.what;
        }
    }

    // Climbs and drops of more than 15 m are counted step by step.
    QList<std::optional<double>> hill;
    for (int i = 0; i <= 200; ++i)
        hill.append(i <= 100 ? 100.0 + i : 300.0 - i);
    const std::optional<AscentDescent> both = pathStatistics(northward(hill));
    ASSERT_TRUE(both);
    EXPECT_GT(both->ascent, 85);
    EXPECT_LT(both->ascent, 100);
    EXPECT_GT(both->descent, 85);
    EXPECT_LT(both->descent, 100);
}

// The figures by their plain definition, every 50 m sample kept: what pathStatistics must give
// however it gets there.
AscentDescent figuresSampleBySample(const QList<RptPointValue> &path)
{
    const QList<double> along = distancesAlong(path);
    std::vector<std::pair<double, double>> series; // distance, elevation
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i].elevation)
            series.emplace_back(along[i], *path[i].elevation);
    }
    std::vector<double> samples;
    std::size_t b = 0;
    for (double c = 0; c <= series.back().first; c += 50) {
        while (b + 2 < series.size() && c > series[b + 1].first)
            ++b;
        const auto [d0, e0] = series[b];
        const auto [d1, e1] = series[b + 1];
        samples.push_back(e0 + (e1 - e0) * std::clamp((c - d0) / (d1 - d0), 0.0, 1.0));
    }
    const std::size_t n = samples.size();
    AscentDescent result;
    double anchor = 0, last = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k >= 5 ? k - 5 : 0, hi = std::min(n - 1, k + 5);
        double sum = 0;
        for (std::size_t j = lo; j <= hi; ++j)
            sum += samples[j];
        last = sum / double(hi - lo + 1);
        if (k == 0) {
            anchor = last;
        } else if (last - anchor >= 15) {
            result.ascent += last - anchor;
            anchor = last;
        } else if (last - anchor <= -15) {
            result.descent += anchor - last;
            anchor = last;
        }
    }
    (last > anchor ? result.ascent : result.descent) += std::fabs(last - anchor);
    return result;
}

// Long straight stretches, as GPS glitches make them (a jump across the world and back), give the
// figures of their plain definition: gentle and steep slopes, level stretches, a stretch that
// climbs less than a step, one that climbs a step every sample or every few, ordinary detail
// around them.
TEST(PathStatistics, longStretchesGiveTheFiguresOfEverySample)
{
    struct Leg
    {
        double latitude, longitude, elevation;
    };
    const struct
    {
        const char *what;
        std::vector<Leg> legs;
    } cases[] = {
        {"to the antimeridian and back, twice",
         {{0, 0, 100}, {0, 180, 400}, {0, 0, 120}, {0, 180, 700}, {0, 0, 95}}},
        {"level, then less than a step", {{10, 0, 500}, {10, 30, 500}, {10, 60, 512}, {10, 61, 490}}},
        {"a step every sample or more",
         {{0, 0, 0}, {0, 2, 200000}, {0, 4, 30}, {0, 6, 70000}, {0, 6.5, 71000}}},
        {"a step every two and every three samples", {{0, 0, 0}, {0, 1, 20000}, {0, 2, 0}, {0, 3, 11000}}},
        {"ordinary detail around a jump to (0, 0)",
         {{46.5, 8, 900},
          {46.5001, 8.0001, 905},
          {46.5002, 8.0003, 930},
          {0, 0, 0},
          {46.5003, 8.0004, 960},
          {46.5004, 8.0006, 940},
          {46.5006, 8.0007, 990}}},
    };
    for (const auto &c : cases) {
        QList<RptPointValue> path;
        for (const Leg &leg : c.legs)
            path.append({leg.latitude, leg.longitude, OptionalDouble(leg.elevation)});
        const std::optional<AscentDescent> figures = pathStatistics(path);
        ASSERT_TRUE(figures) << c.what;
        const AscentDescent expected = figuresSampleBySample(path);
        EXPECT_NEAR(figures->ascent, expected.ascent, 1e-6 * (1 + expected.ascent)) << c.what;
        EXPECT_NEAR(figures->descent, expected.descent, 1e-6 * (1 + expected.descent)) << c.what;
    }

    // A position that is no number gives no length to measure along: no figures, and no endless
    // walk along it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(pathStatistics({{46.5, 8, 900.0}, {nan, 8, 950.0}, {46.6, 8, 990.0}}), std::nullopt);
}

TEST(PathStatistics, smoothedMeasureNeedsTheThreshold)
{
    EXPECT_EQ(smoothedAscentDescent(northward(stretches(100, 109)), 10, 400), (AscentDescent{0, 0}));
    EXPECT_EQ(smoothedAscentDescent(northward(stretches(100, 110)), 10, 400), (AscentDescent{10, 0}));
    EXPECT_EQ(smoothedAscentDescent(northward(stretches(110, 100)), 10, 400), (AscentDescent{0, 10}));
    EXPECT_EQ(smoothedAscentDescent(northward({100.0}), 10, 400), (AscentDescent{0, 0}));
    // Within a metre nothing is averaged.
    EXPECT_EQ(smoothedAscentDescent(northward({100.0, 120.0}, 0.5), 10, 400), (AscentDescent{20, 0}));
}

TEST(RoadSnap, movesPointsThatAreNearButNotOnTheRoad)
{
    const auto north = [](double metres) { return GeoCoordinate{metres / metresPerDegree, 0}; };
    const QList<GeoCoordinate> road = {north(0), north(1000), north(3000), north(6000)};
    const QList<GeoCoordinate> points = {north(4.999), north(1005.001), north(1000.1), north(999.9),
                                         north(3000)};
    // Each point against its break: 4.999 m, 5.001 m, 1999.9 m, 2000.1 m, and one past the end.
    const QList<qsizetype> breaks = {0, 1, 2, 2, 4};
    const QList<RoadSnap::Move> moves = RoadSnap::moves(points, road, breaks);
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[0], (RoadSnap::Move{1, road[1].latitude, road[1].longitude}));
    EXPECT_EQ(moves[1], (RoadSnap::Move{2, road[2].latitude, road[2].longitude}));

    EXPECT_TRUE(RoadSnap::moves(points, road, breaks.mid(1)).isEmpty());
    EXPECT_TRUE(RoadSnap::moves({}, road, {}).isEmpty());
}

} // namespace
} // namespace fq
