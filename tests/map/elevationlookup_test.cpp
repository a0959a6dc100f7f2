#include "map/elevationlookup.h"
#include "terrainfixture_test.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

using namespace fq;
using fq::TerrainRGB::TileKey;
using Cache = fq::TerrainTileCache;

namespace {

class ElevationLookupTest : public ::testing::Test
{
protected:
    void SetUp() override { QStandardPaths::setTestModeEnabled(true); }

    std::shared_ptr<Cache> makeCache(const QString &key = QStringLiteral("k1"), QUrl base = {})
    {
        return std::make_shared<Cache>(key, dir.path(), Cache::defaultFetch,
                                       base.isEmpty() ? server.baseUrl() : base);
    }

    QTemporaryDir dir;
    test::FakeTerrainServer server;
};

} // namespace

TEST_F(ElevationLookupTest, HeightsAtKnownPixelsOnePerPoint)
{
    const QList<GeoCoordinate> points{
        {46.5580, 7.9800}, // two points on one tile
        {46.5581, 7.9812}, //
        {46.0000, 8.0000}, // a tile that is not there
        {89.9, 7.98},      // beyond the grid: read at 85.0511
        {-12.25, -77.5},   //
    };
    server.setAnswer(TerrainRGB::tileAndPixel(12, 512, 46.0, 8.0).key, {404, "text/plain", "missing"});

    ElevationLookup lookup(makeCache());
    const ElevationLookup::Heights heights = test::waitForResult(lookup.elevations(points));
    ASSERT_EQ(heights.size(), points.size());
    EXPECT_EQ(heights[0], test::syntheticHeightAt(46.5580, 7.9800));
    EXPECT_EQ(heights[1], test::syntheticHeightAt(46.5581, 7.9812));
    EXPECT_NE(heights[0], heights[1]);
    EXPECT_FALSE(heights[2]);
    EXPECT_EQ(heights[3], test::syntheticHeightAt(85.0511, 7.98));
    EXPECT_EQ(heights[4], test::syntheticHeightAt(-12.25, -77.5));
    EXPECT_EQ(server.requestCount(), 4); // one download per tile

    // The same points again come from memory.
    EXPECT_EQ(test::waitForResult(lookup.elevations(points)), heights);
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(ElevationLookupTest, EmptyInputTouchesNothing)
{
    std::atomic<int> fetches = 0;
    auto cache = std::make_shared<Cache>(QStringLiteral("k"), dir.path(), [&](const QUrl &) {
        ++fetches;
        return Cache::FetchResult{};
    });
    const auto future = ElevationLookup(cache).elevations({});
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.result().isEmpty());
    EXPECT_EQ(fetches, 0);
}

TEST_F(ElevationLookupTest, PixelIsScaledToTheTilesRealSize)
{
    const auto tileOf = [](qint64 size) {
        HeightTile tile{size, size, std::vector<float>(size_t(size * size))};
        for (size_t i = 0; i < tile.meters.size(); ++i)
            tile.meters[i] = float(i);
        return tile;
    };
    const HeightTile small = tileOf(256), large = tileOf(1024);
    EXPECT_EQ(ElevationLookup::heightAt(small, 511, 511), 255 + 256 * 255);
    EXPECT_EQ(ElevationLookup::heightAt(small, 1, 3), 0 + 256 * 1);
    EXPECT_EQ(ElevationLookup::heightAt(large, 511, 0), 1022);
    // A tile whose grid is shorter than it claims gives no height instead of a read past its end.
    HeightTile broken = small;
    broken.meters.resize(100);
    EXPECT_FALSE(ElevationLookup::heightAt(broken, 511, 511));
    EXPECT_FALSE(ElevationLookup::heightAt(HeightTile{}, 0, 0));
}

// A pixel that decodes to a height no place has is no height, so no fill stores it and no climb
// is measured from it: terrain-RGB's white reads 1,667,721.5 m up, Terrarium's black 32,768 m down.
TEST(ElevationLookupHeights, AHeightNoPlaceHasIsNone)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float pixel;
        std::optional<double> height;
    } cases[] = {
        {8848.9f, 8848.9f},
        {-10994.f, -10994.0},
        {100000.f, 100000.0},
        {-12000.f, -12000.0},
        {100001.f, {}},
        {-12001.f, {}},
        {1667721.5f, {}},
        {-32768.f, {}},
        {1e9f, {}},
        {-1.23e23f, {}},
        {inf, {}},
        {-inf, {}},
        {std::numeric_limits<float>::quiet_NaN(), {}},
    };
    for (const auto &c : cases) {
        const HeightTile tile{1, 1, {c.pixel}};
        EXPECT_EQ(ElevationLookup::heightAt(tile, 0, 0), c.height) << c.pixel;
    }
}

TEST_F(ElevationLookupTest, CancelledLookupStopsBetweenPoints)
{
    ElevationLookup lookup(makeCache());
    int asked = 0;
    const auto heights = lookup.elevationsNow({{1, 1}, {1, 1}, {1, 1}, {1, 1}}, [&] { return ++asked > 2; });
    EXPECT_EQ(heights.size(), 2);
}

TEST(ResamplePath, SpacesSamplesAlongThePath)
{
    // Metres north of the equator per degree of latitude on the sphere used.
    const double metresPerDegree = 12742000.0 * M_PI / 360.0;
    const auto north = [&](double metres) { return GeoCoordinate{metres / metresPerDegree, 0}; };
    struct Case
    {
        const char *what;
        QList<GeoCoordinate> path;
        double spacing;
        QList<double> expectedMetres; // distance of each sample from the equator
    } cases[] = {
        {"empty", {}, 50, {}},
        {"one point", {north(0)}, 50, {0}},
        {"repeated point", {north(0), north(0)}, 50, {0, 0}},
        {"120 m", {north(0), north(120)}, 50, {0, 50, 100, 120}},
        {"sample on the end point", {north(0), north(100)}, 50, {0, 50, 100, 100}},
        {"30 m + 30 m", {north(0), north(30), north(60)}, 50, {0, 50, 60}},
        {"corner skipped", {north(0), north(40), north(40), north(140)}, 50, {0, 50, 100, 140}},
    };
    for (const auto &c : cases) {
        const QList<GeoCoordinate> got = resamplePath(c.path, c.spacing);
        ASSERT_EQ(got.size(), c.expectedMetres.size()) << c.what;
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].latitude * metresPerDegree, c.expectedMetres[i], 1e-6) << c.what << " #" << i;
            EXPECT_EQ(got[i].longitude, 0) << c.what;
        }
    }
    // A spacing that would never advance still ends.
    EXPECT_EQ(resamplePath({north(0), north(100)}, 0).size(), 2);
    EXPECT_NEAR(haversineMetres({0, 0}, {0, 1}), metresPerDegree, 1e-6);
}

TEST(ElevationCoverage, EightyPercentIsEnough)
{
    const auto heights = [](int found, int total) {
        ElevationLookup::Heights h(total);
        for (int i = 0; i < found; ++i)
            h[i] = 100.0;
        return h;
    };
    EXPECT_TRUE(hasElevationCoverage(heights(8, 10)));
    EXPECT_FALSE(hasElevationCoverage(heights(7, 10)));
    EXPECT_TRUE(hasElevationCoverage(heights(4, 5)));
    EXPECT_FALSE(hasElevationCoverage(heights(0, 0)));
}

TEST_F(ElevationLookupTest, FailedLookupsGiveTheirMessages)
{
    struct Case
    {
        const char *what;
        std::optional<int> status; // none: no server listening
        QString message;
    } cases[] = {
        {"401", 401, QStringLiteral("Elevation couldn't load: MapTiler key was rejected.")},
        {"403", 403, QStringLiteral("Elevation couldn't load: MapTiler key was rejected.")},
        {"500", 500, QStringLiteral("Elevation couldn't load from MapTiler.")},
        {"404", 404, QStringLiteral("Elevation couldn't load from MapTiler.")},
        {"offline", std::nullopt, QStringLiteral("Elevation couldn't load: no internet connection.")},
    };
    const QList<GeoCoordinate> points{{46.55, 7.98}, {46.56, 7.99}};
    for (const auto &c : cases) {
        if (c.status)
            server.server.setHandler([&](const test::FakeHttpRequest &) {
                return test::FakeHttpResponse{*c.status, "text/plain", "no"};
            });
        auto cache =
            makeCache(QStringLiteral("k1"), c.status ? QUrl() : QUrl(QStringLiteral("http://127.0.0.1:1")));
        const auto heights = test::waitForResult(ElevationLookup(cache).elevations(points));
        EXPECT_FALSE(hasElevationCoverage(heights)) << c.what;
        EXPECT_EQ(elevationFillMessage(cache->lastError()), c.message) << c.what;
    }
    EXPECT_EQ(elevationFillMessage(std::nullopt), QStringLiteral("Elevation couldn't load."));
}
