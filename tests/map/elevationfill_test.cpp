#include "library/waypoint.h"
#include "map/elevationfill.h"
#include "map/elevationlookup.h"
#include "preferences/apikeyfile.h"
#include "terrainfixture_test.h"

#include <gtest/gtest.h>

using namespace fq;
using Kind = fq::ElevationFillOutcome::Kind;

namespace {

class ElevationFillTest : public test::TerrainLibraryTest
{
protected:
    // Records the line it is given and reports a fixed climb.
    ClimbMeasure recordingMeasure(std::optional<std::pair<double, double>> climb = std::pair{12.5, 3.5})
    {
        return [this, climb](const QList<RptPointValue> &line) {
            measuredLine = line;
            return climb;
        };
    }

    QList<RptPointValue> measuredLine;
};

} // namespace

TEST_F(ElevationFillTest, RouteGetsTerrainHeightsAndItsClimb)
{
    Route *route = straightRoute({7.84, 7.85});
    auto *snappedPoint =
        context().create<RoutePoint>(lat, 7.86, std::nullopt, std::nullopt, 2, RoutePointType::via);
    snappedPoint->setRoadSnappedPoints(RptPointValue::encode({{lat, 7.86, {}}, {lat + 0.001, 7.865, 321.0}}));
    route->addPoint(snappedPoint);

    const auto outcome = test::waitForResult(fillRouteElevations(*route, cache, recordingMeasure()));
    EXPECT_EQ(outcome.kind, Kind::filled);
    const auto points = route->sortedPoints();
    EXPECT_EQ(points[0]->elevation(), test::syntheticHeightAt(lat, 7.84));
    EXPECT_EQ(points[1]->elevation(), test::syntheticHeightAt(lat, 7.85));
    EXPECT_FALSE(points[2]->elevation()) << "its road-snapped points carry the heights";
    const auto snapped = points[2]->roadSnappedValues();
    ASSERT_EQ(snapped.size(), 2);
    EXPECT_EQ(snapped[0].elevation.toOptional(), test::syntheticHeightAt(lat, 7.86));
    EXPECT_EQ(snapped[1].elevation.toOptional(), test::syntheticHeightAt(lat + 0.001, 7.865));
    EXPECT_EQ(route->orsAscentMeters(), 12.5);
    EXPECT_EQ(route->orsDescentMeters(), 3.5);

    // The climb was measured on the line resampled every 50 m, every sample with its height.
    const QList<GeoCoordinate> resampled =
        resamplePath({{lat, 7.84}, {lat, 7.85}, {lat, 7.86}, {lat + 0.001, 7.865}}, 50);
    ASSERT_EQ(measuredLine.size(), resampled.size());
    for (qsizetype i = 0; i < resampled.size(); ++i) {
        EXPECT_EQ(measuredLine[i].latitude, resampled[i].latitude);
        EXPECT_EQ(measuredLine[i].longitude, resampled[i].longitude);
        EXPECT_EQ(measuredLine[i].elevation.toOptional(),
                  test::syntheticHeightAt(resampled[i].latitude, resampled[i].longitude));
    }
    EXPECT_EQ(server.requestCount(), 1);

    // A measure that can tell nothing stores 0 and 0, so the route is not filled again and again.
    Route *twoClose = straightRoute({7.87, 7.8701});
    EXPECT_EQ(test::waitForResult(fillRouteElevations(*twoClose, cache, recordingMeasure(std::nullopt))).kind,
              Kind::filled);
    EXPECT_EQ(twoClose->orsAscentMeters(), 0.0);
    EXPECT_EQ(twoClose->orsDescentMeters(), 0.0);
}

TEST_F(ElevationFillTest, TooFewHeightsWriteNothingAndSayWhy)
{
    struct Case
    {
        const char *what;
        int failing; // of ten points, how many lie on the failing tile
        int status;
        std::optional<Kind> expected;
        QString message;
    } cases[] = {
        {"8 of 10", 2, 404, Kind::filled, {}},
        {"7 of 10", 3, 404, Kind::couldNotLoad, QStringLiteral("Elevation couldn't load from MapTiler.")},
        {"refused key", 10, 403, Kind::couldNotLoad,
         QStringLiteral("Elevation couldn't load: MapTiler key was rejected.")},
        {"refused key 401", 10, 401, Kind::couldNotLoad,
         QStringLiteral("Elevation couldn't load: MapTiler key was rejected.")},
    };
    for (const auto &c : cases) {
        server.setAnswer(eastTile, {c.status, "text/plain", "no"});
        QList<double> longitudes;
        for (int i = 0; i < 10; ++i)
            longitudes.append(i < 10 - c.failing ? 7.83 + i * 0.005 : 7.95 + i * 0.001);
        Route *route = straightRoute(longitudes);
        const auto outcome = test::waitForResult(fillRouteElevations(*route, cache, recordingMeasure()));
        EXPECT_EQ(outcome.kind, c.expected) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        if (outcome.kind == Kind::couldNotLoad) {
            for (const RoutePoint *p : route->sortedPoints())
                EXPECT_FALSE(p->elevation()) << c.what;
            EXPECT_FALSE(route->orsAscentMeters()) << c.what;
        }
    }

    // Without a connection.
    auto offline =
        std::make_shared<TerrainTileCache>(QStringLiteral("k1"), dir.path() + QStringLiteral("/none"),
                                           TerrainTileCache::defaultFetch, QUrl("http://127.0.0.1:1"));
    const auto outcome = test::waitForResult(fillRouteElevations(*straightRoute({7.84, 7.85}), offline, {}));
    EXPECT_EQ(outcome.message, QStringLiteral("Elevation couldn't load: no internet connection."));
}

TEST_F(ElevationFillTest, RouteChangedWhileTilesLoadIsLeftAsTheEditLeftIt)
{
    server.setAnswer(servedTile, {200, "image/webp", test::syntheticTile(servedTile), {}, 300});
    const QByteArray rerouted = RptPointValue::encode({{lat, 7.84, {}}, {lat, 7.845, {}}});
    struct Case
    {
        const char *what;
        std::function<void(Route *)> edit;
    } cases[] = {
        {"recalculated", [&](Route *r) { r->sortedPoints()[0]->setRoadSnappedPoints(rerouted); }},
        {"extended",
         [&](Route *r) {
             r->addPoint(
                 context().create<RoutePoint>(lat, 7.88, std::nullopt, std::nullopt, 9, RoutePointType::via));
         }},
        {"deleted", [&](Route *r) { context().deleteModel(r); }},
    };
    for (const auto &c : cases) {
        Route *route = straightRoute({7.84, 7.85});
        auto future = fillRouteElevations(*route, cache, recordingMeasure());
        c.edit(route);
        EXPECT_EQ(test::waitForResult(future).kind, Kind::routeChanged) << c.what;
        for (const RoutePoint *p : route->sortedPoints())
            EXPECT_FALSE(p->elevation()) << c.what;
        EXPECT_FALSE(route->orsAscentMeters()) << c.what;
    }
}

// A recalculated route is up to date only when no fill would still bring it heights: it lacks them
// and a MapTiler key is there to fetch them.
TEST_F(ElevationFillTest, AFillIsNeededOnlyForAMissingHeightThatTheTerrainCanGive)
{
    Route *bare = straightRoute({7.000, 7.010});
    Route *oneHeight = straightRoute({7.000, 7.010});
    oneHeight->sortedPoints().at(1)->setElevation(1200.0);
    Route *climbStored = straightRoute({7.000, 7.010});
    climbStored->setOrsAscentMeters(0.0);
    APIKeyFile keys(dir.path() + QStringLiteral("/fill-keys/api-keys.json"));
    const struct
    {
        const char *what;
        Route *route;
        const char *key; // stored MapTiler key, null for none
        bool needsFill;
    } cases[] = {
        {"no heights, a key", bare, "key-one", true},
        {"no heights, no key: nothing would come", bare, nullptr, false},
        {"no heights, a key of blanks", bare, " \t", false},
        {"a height on the path", oneHeight, "key-one", false},
        {"a stored ascent", climbStored, "key-one", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.key)
            ASSERT_TRUE(keys.setKey(APIKeyKind::mapTiler, QString::fromLatin1(c.key)));
        else
            keys.removeKey(APIKeyKind::mapTiler);
        EXPECT_EQ(routeNeedsElevationFill(*c.route, keys), c.needsFill);
    }
}

TEST_F(ElevationFillTest, WaypointHeightIsRoundedToATenth)
{
    auto *waypoint = context().create<Waypoint>(QStringLiteral("Camp"), lat, 7.84);
    const double sampled = test::syntheticHeightAt(lat, 7.84);
    ASSERT_NE(sampled, std::round(sampled * 10) / 10) << "the raw sample is a 32-bit float, not a tenth";
    EXPECT_TRUE(test::waitForResult(fillElevationIfMissing(*waypoint, cache)));
    EXPECT_EQ(waypoint->elevation(), std::round(sampled * 10) / 10);

    // One that has an elevation, even 0 m, is left alone without a lookup.
    auto *zero = context().create<Waypoint>(QStringLiteral("Shore"), lat, 7.85);
    zero->setElevation(0.0);
    const int requests = server.requestCount();
    EXPECT_FALSE(test::waitForResult(fillElevationIfMissing(*zero, cache)));
    EXPECT_EQ(zero->elevation(), 0.0);
    EXPECT_EQ(server.requestCount(), requests);

    // No tile for the position: nothing stored.
    server.setAnswer(eastTile, {404, "text/plain", "no"});
    auto *east = context().create<Waypoint>(QStringLiteral("East"), lat, 7.95);
    EXPECT_FALSE(test::waitForResult(fillElevationIfMissing(*east, cache)));
    EXPECT_FALSE(east->elevation());
}

TEST_F(ElevationFillTest, LateWaypointHeightNeverLandsOnAMovedOrNewerRequest)
{
    server.setAnswer(servedTile, {200, "image/webp", test::syntheticTile(servedTile), {}, 300});

    auto *moved = context().create<Waypoint>(QStringLiteral("Moved"), lat, 7.84);
    auto pending = fillElevationIfMissing(*moved, cache);
    moved->setLongitude(7.85);
    EXPECT_FALSE(test::waitForResult(pending));
    EXPECT_FALSE(moved->elevation());

    // Asked again before the first answer: only the newer request may write.
    auto *twice = context().create<Waypoint>(QStringLiteral("Twice"), lat, 7.86);
    auto first = fillElevationIfMissing(*twice, cache);
    auto second = fillElevationIfMissing(*twice, cache);
    EXPECT_FALSE(test::waitForResult(first));
    EXPECT_TRUE(test::waitForResult(second));
    EXPECT_TRUE(twice->elevation());
}
