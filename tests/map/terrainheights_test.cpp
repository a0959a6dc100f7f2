#include "map/terrainheights.h"

#include "common/faketerrain.h"
#include "preferences/apikeyfile.h"
#include "terrainfixture_test.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace fq;
using fq::TerrainRGB::TileKey;

namespace {

constexpr char goodKey[] = "Good-Key-4711";
constexpr char refusedKey[] = "Refused-Key-0815";

// A fake server for both encodings (Terrarium under /terrarium), with the preferences pointed at
// it, in folders of this test's own: the disk cache and the key file start empty.
class TerrainHeightsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt's test mode would put the disk cache in one folder for every test and every run.
        wasTestMode = QStandardPaths::isTestModeEnabled();
        QStandardPaths::setTestModeEnabled(false);
        QSettings settings;
        settings.setValue(QLatin1String(terrainTilesBaseURLKey), QString(server.baseUrl().toString() + "/terrarium"));
        settings.setValue(QLatin1String(mapTilerBaseURLKey), server.baseUrl().toString());
    }
    void TearDown() override
    {
        APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
        QStandardPaths::setTestModeEnabled(wasTestMode);
    }

    QStringList terrainTargets() const
    {
        QStringList targets;
        for (const test::FakeHttpRequest &r : server.requests())
            targets << QString::fromUtf8(r.target);
        return targets;
    }

    // Asks until the height comes, as frames would.
    static std::optional<double> heightOnceLoaded(TerrainHeights &heights, test::TerrainPoint at, int zoom)
    {
        std::optional<double> h;
        (void)QTest::qWaitFor([&] { return (h = heights.heightNow(at.latitude, at.longitude, zoom)).has_value(); }, 10000);
        return h;
    }

    static QString cacheRoot()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Fernquarry");
    }

    bool wasTestMode = false;
    std::atomic<test::TerrainAnswer> answer{test::TerrainAnswer::ridge};
    std::atomic<int> delayMs{0};
    test::FakeHttpServer server{[this](const test::FakeHttpRequest &request) {
        std::optional<test::FakeHttpResponse> response = test::answerTerrain(request, answer);
        if (!response)
            return test::FakeHttpResponse{404, "text/plain", "not here"};
        if (request.target.contains(QByteArray(QByteArray("key=") + refusedKey)))
            return test::FakeHttpResponse{401, "application/json", R"({"message":"Invalid key"})"};
        response->delayMs = delayMs;
        return *response;
    }};
};

} // namespace

TEST_F(TerrainHeightsTest, AsksForEachTileOnceAndAnswersFromItOnceItArrives)
{
    TerrainHeights heights;
    EXPECT_FALSE(heights.usesMapTiler());
    EXPECT_EQ(heights.maximumZoom(), 15);
    EXPECT_EQ(heights.tileSize(), 256);
    QSignalSpy arrived(&heights, &TerrainHeights::tilesArrived);

    // Points on both sides of a tile edge, on the crest and on its flanks.
    const QList<test::TerrainPoint> points{test::ridgePeak, {46.4912, 7.9713}, {46.5093, 8.0248},
                                           {46.5031, 7.9957}, {46.4800, 8.0500}};
    QSet<QString> tiles;
    for (const auto &p : points) {
        const TileKey key = TerrainRGB::tileAndPixel(12, 256, p.latitude, p.longitude).key;
        tiles << QStringLiteral("/terrarium/12/%1/%2.png").arg(key.x).arg(key.y);
    }
    ASSERT_GT(tiles.size(), 1);
    for (int frame = 0; frame < 3; ++frame) {
        for (const auto &p : points)
            EXPECT_FALSE(heights.heightNow(p.latitude, p.longitude, 12)) << "nothing is in memory yet";
    }

    for (const auto &p : points) {
        const auto h = heightOnceLoaded(heights, p, 12);
        ASSERT_TRUE(h) << p.latitude << "," << p.longitude;
        EXPECT_NEAR(*h, test::ridgeHeight(p.latitude, p.longitude), 1.0) << p.latitude << "," << p.longitude;
    }
    const QStringList asked = terrainTargets();
    EXPECT_EQ(QSet<QString>(asked.cbegin(), asked.cend()), tiles);
    EXPECT_EQ(asked.size(), tiles.size()) << asked.join(' ').toStdString();
    EXPECT_TRUE(arrived.count() > 0 || arrived.wait(1000)) << "the view was never told";
    EXPECT_LE(arrived.count(), tiles.size());
    EXPECT_FALSE(heights.trouble());

    // A zoom beyond the source's asks for its finest tiles, and a coarser one answers meanwhile.
    EXPECT_TRUE(heights.heightNow(points[1].latitude, points[1].longitude, 22));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !terrainTargets().filter(QStringLiteral("/terrarium/15/")).isEmpty(); }));
    EXPECT_TRUE(terrainTargets().filter(QStringLiteral("/terrarium/22/")).isEmpty());
}

TEST_F(TerrainHeightsTest, CoarserTileAnswersWhileTheFinerLoads)
{
    TerrainHeights heights;
    const test::TerrainPoint at{46.5004, 8.0011};
    ASSERT_TRUE(heightOnceLoaded(heights, at, 9));

    delayMs = 300;
    const auto meanwhile = heights.heightNow(at.latitude, at.longitude, 13);
    ASSERT_TRUE(meanwhile) << "the zoom 9 tile answers while the zoom 13 one loads";
    EXPECT_NEAR(*meanwhile, test::ridgeHeight(at.latitude, at.longitude), 15.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !terrainTargets().filter(QStringLiteral("/terrarium/13/")).isEmpty(); }));

    QSignalSpy arrived(&heights, &TerrainHeights::tilesArrived);
    ASSERT_TRUE(arrived.wait(5000));
    const auto fine = heights.heightNow(at.latitude, at.longitude, 13);
    ASSERT_TRUE(fine);
    EXPECT_NEAR(*fine, test::ridgeHeight(at.latitude, at.longitude), 0.5);
    EXPECT_NE(*fine, *meanwhile);
}

TEST_F(TerrainHeightsTest, RefusedServerSaysSoUntilRetryBringsTiles)
{
    answer = test::TerrainAnswer::refuse;
    TerrainHeights heights;
    QSignalSpy troubleChanged(&heights, &TerrainHeights::troubleChanged);
    const auto p = test::ridgePeak;
    EXPECT_FALSE(heights.heightNow(p.latitude, p.longitude, 12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heights.trouble().has_value(); }, 10000));
    EXPECT_EQ(heights.trouble(), (TileTrouble{TileTrouble::Kind::refused, 503}));
    EXPECT_EQ(troubleChanged.count(), 1);

    // A failed tile is not asked for again by later frames...
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_FALSE(heights.heightNow(p.latitude, p.longitude, 12));
        QTest::qWait(20);
    }
    EXPECT_EQ(server.requestCount(), 1);

    // ...until retry(): the next frame asks again, and the trouble is over once a tile arrives.
    answer = test::TerrainAnswer::ridge;
    heights.retry();
    EXPECT_FALSE(heights.trouble());
    const auto h = heightOnceLoaded(heights, p, 12);
    ASSERT_TRUE(h);
    EXPECT_NEAR(*h, 2000.0, 1.0);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(heights.trouble());
    EXPECT_EQ(troubleChanged.count(), 2);
}

TEST_F(TerrainHeightsTest, FollowsTheStoredKeyAndNeverShowsIt)
{
    test::LogCapture log;
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QString::fromLatin1(goodKey)));
    TerrainHeights heights;
    EXPECT_TRUE(heights.usesMapTiler());
    EXPECT_EQ(heights.tileSize(), 512);
    EXPECT_EQ(heights.maximumZoom(), 12);

    const test::TerrainPoint at{46.4973, 7.9892};
    const auto h = heightOnceLoaded(heights, at, 12);
    ASSERT_TRUE(h);
    EXPECT_NEAR(*h, test::ridgeHeight(at.latitude, at.longitude), 1.0);
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.requests()[0].target.startsWith("/tiles/terrain-rgb-v2/12/"));
    EXPECT_TRUE(server.requests()[0].target.endsWith(QByteArray(QByteArray(".webp?key=") + goodKey)));

    // Another key, saved while the view runs: MapTiler refuses it, and the trouble says so. (A
    // tile on disk still answers: the point lies in a tile not fetched before.)
    QSignalSpy arrived(&heights, &TerrainHeights::tilesArrived);
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QString::fromLatin1(refusedKey)));
    ASSERT_TRUE(arrived.wait(5000)) << "the heights of the old key are not told to go";
    const test::TerrainPoint elsewhere{46.30, 8.40};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            heights.heightNow(elsewhere.latitude, elsewhere.longitude, 12);
            return heights.trouble().has_value();
        },
        10000));
    EXPECT_EQ(heights.trouble(), (TileTrouble{TileTrouble::Kind::refused, 401}));

    // Without a key, the open tiles.
    APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heights.usesMapTiler(); }));
    EXPECT_FALSE(heights.trouble());
    ASSERT_TRUE(heightOnceLoaded(heights, elsewhere, 12));
    EXPECT_TRUE(server.requests().last().target.startsWith("/terrarium/12/"));

    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String(goodKey)) || line.contains(QLatin1String(refusedKey)))
            << line.toStdString();
    }
    for (QDirIterator it(cacheRoot(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        EXPECT_FALSE(path.contains(QLatin1String(goodKey))) << path.toStdString();
    }
}

TEST_F(TerrainHeightsTest, AnswersFromTheDiskCacheAfterARestartWithoutTheNetwork)
{
    const test::TerrainPoint at{46.5050, 7.9612};
    std::optional<double> before;
    {
        TerrainHeights heights;
        before = heightOnceLoaded(heights, at, 11);
        ASSERT_TRUE(before);
    }
    const TileKey key = TerrainRGB::tileAndPixel(11, 256, at.latitude, at.longitude).key;
    EXPECT_TRUE(QFileInfo::exists(
        cacheRoot() + QStringLiteral("/terrain-terrarium/11/%1/%2.png").arg(key.x).arg(key.y)));

    // The server is gone: nothing answers on port 1.
    QSettings().setValue(QLatin1String(terrainTilesBaseURLKey), QStringLiteral("http://127.0.0.1:1/terrarium"));
    const int requests = server.requestCount();
    TerrainHeights restarted;
    EXPECT_FALSE(restarted.heightNow(at.latitude, at.longitude, 11)) << "the disk is not read in the frame";
    const auto after = heightOnceLoaded(restarted, at, 11);
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ(*after, *before);
    EXPECT_FALSE(restarted.trouble());
    EXPECT_EQ(server.requestCount(), requests);
}

TEST_F(TerrainHeightsTest, ReadsTheRealTileAsStored)
{
    answer = test::TerrainAnswer::burrard;
    TerrainHeights heights;
    // Above Burrard Inlet: the shore, the slopes and the summits north of it.
    const QList<test::TerrainPoint> points{{49.3352, -123.1984}, {49.3601, -123.1702}, {49.3757, -123.1421},
                                           {49.3456, -123.2151}};
    double highest = 0;
    for (const auto &p : points) {
        const auto h = heightOnceLoaded(heights, p, 12);
        ASSERT_TRUE(h) << p.latitude << "," << p.longitude;
        EXPECT_NEAR(*h, test::burrardHeight(p.latitude, p.longitude), 0.01) << p.latitude << "," << p.longitude;
        highest = std::max(highest, *h);
    }
    EXPECT_GT(highest, 300.0) << "the tile holds mountains";
    ASSERT_EQ(terrainTargets(), QStringList{QStringLiteral("/terrarium/12/646/1400.png")});

    // Outside the tile the fake server's tiles are at sea level.
    const auto sea = heightOnceLoaded(heights, {49.30, -123.30}, 12);
    ASSERT_TRUE(sea);
    EXPECT_NEAR(*sea, 0.0, 0.01);
}

TEST_F(TerrainHeightsTest, GoesAtOnceWhileDownloadsAreUnderWay)
{
    delayMs = 1000;
    auto heights = std::make_unique<TerrainHeights>();
    for (double lon : {7.90, 7.99, 8.08, 8.17})
        heights->heightNow(46.5, lon, 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 4; }));

    QElapsedTimer destroying;
    destroying.start();
    heights.reset();
    EXPECT_LT(destroying.elapsed(), 500) << "the destructor waited for the downloads";
    // The downloads end after their owner: what they bring back goes nowhere.
    QTest::qWait(1300);
}
