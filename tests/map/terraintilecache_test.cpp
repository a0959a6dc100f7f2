#include "map/terraintilecache.h"
#include "preferences/apikeyfile.h"
#include "terrainfixture_test.h"

#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fq;
using fq::TerrainRGB::TileKey;
using Cache = fq::TerrainTileCache;

namespace {

class TerrainTileCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(dir.isValid());
    }

    std::unique_ptr<Cache> makeCache(const QString &key = QStringLiteral("k1"), QUrl base = {})
    {
        return std::make_unique<Cache>(key, dir.path(), Cache::defaultFetch,
                                       base.isEmpty() ? server.baseUrl() : base);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    test::FakeTerrainServer server;
};

} // namespace

TEST_F(TerrainTileCacheTest, KeepsTilesInMemoryAndOnDisk)
{
    const TileKey key{12, 2138, 1448};
    auto cache = makeCache();
    auto tile = cache->tile(key);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->width, 512);
    for (auto [px, py] : {std::pair{0, 0}, {511, 0}, {0, 511}, {203, 37}, {511, 511}})
        EXPECT_FLOAT_EQ(*tile->at(px, py), test::syntheticHeight(key, px, py)) << px << "," << py;

    ASSERT_EQ(server.requestCount(), 1);
    const test::FakeHttpRequest request = server.requests().first();
    EXPECT_EQ(request.target, QByteArray("/tiles/terrain-rgb-v2/12/2138/1448.webp?key=k1"));
    EXPECT_EQ(QString::fromUtf8(request.headers.value("user-agent")), httpUserAgent());

    // The downloaded bytes are kept unchanged under z/x/y.webp.
    const QString path = dir.path() + QStringLiteral("/12/2138/1448.webp");
    EXPECT_EQ(cache->filePath(12, 2138, 1448), path);
    EXPECT_EQ(readFile(path), test::syntheticTile(key));

    EXPECT_EQ(cache->tile(key), tile); // from memory, the same decoded tile
    auto second = makeCache();         // a later run: from disk
    auto fromDisk = second->tile(key);
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->meters, tile->meters);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(TerrainTileCacheTest, FailedTilesAreNotAskedForAgainUntilCleared)
{
    struct Case
    {
        const char *what;
        test::FakeHttpResponse answer;
        Cache::Error expected;
    } cases[] = {
        {"not found", {404, "text/plain", "missing"}, Cache::TileError{404}},
        {"refused key", {403, "text/plain", "Invalid key"}, Cache::TileError{403}},
        {"server error", {500, "text/plain", "oops"}, Cache::TileError{500}},
        {"no image", {200, "text/html", "<html>quota</html>"}, Cache::TileError{0}},
    };
    int x = 0;
    for (const auto &c : cases) {
        const TileKey key{12, ++x, 7};
        server.setAnswer(key, c.answer);
        auto cache = makeCache();
        const int before = server.requestCount();
        EXPECT_FALSE(cache->tile(key)) << c.what;
        EXPECT_EQ(cache->lastError(), c.expected) << c.what;
        EXPECT_TRUE(cache->failed().contains(key)) << c.what;
        EXPECT_FALSE(QFile::exists(cache->filePath(key.z, key.x, key.y))) << c.what;
        EXPECT_FALSE(cache->tile(key)) << c.what;
        EXPECT_EQ(server.requestCount(), before + 1) << c.what << ": a failed tile is not downloaded again";

        cache->clearFailures();
        EXPECT_FALSE(cache->lastError()) << c.what;
        EXPECT_FALSE(cache->tile(key)) << c.what;
        EXPECT_EQ(server.requestCount(), before + 2) << c.what << ": cleared failures are tried again";
    }
}

TEST_F(TerrainTileCacheTest, TransferFailuresAreNetworkErrors)
{
    server.setAnswer({12, 3, 3}, {200, "image/webp", {}, {}, 0, true}); // connection dropped
    auto dropped = makeCache();
    EXPECT_FALSE(dropped->tile(12, 3, 3));
    ASSERT_TRUE(dropped->lastError());
    EXPECT_TRUE(std::holds_alternative<Cache::NetworkError>(*dropped->lastError()));

    auto unreachable = makeCache(QStringLiteral("k1"), QUrl(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_FALSE(unreachable->tile(12, 3, 3));
    ASSERT_TRUE(unreachable->lastError());
    EXPECT_TRUE(std::holds_alternative<Cache::NetworkError>(*unreachable->lastError()));
    EXPECT_TRUE(unreachable->failed().contains({12, 3, 3}));
}

TEST_F(TerrainTileCacheTest, AnswerThatIsNotHttpFailsWithMinusOne)
{
    // A file URL answers without any HTTP status, even though the bytes are a good tile.
    const QString root = dir.path() + QStringLiteral("/origin");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/tiles/terrain-rgb-v2/12/5/5")));
    QFile tileFile(root + QStringLiteral("/tiles/terrain-rgb-v2/12/5/5.webp"));
    ASSERT_TRUE(tileFile.open(QIODevice::WriteOnly));
    tileFile.write(test::syntheticTile({12, 5, 5}, 4));
    tileFile.close();

    Cache cache(QStringLiteral("k1"), dir.path() + QStringLiteral("/cache"), Cache::defaultFetch,
                QUrl::fromLocalFile(root));
    EXPECT_FALSE(cache.tile(12, 5, 5));
    EXPECT_EQ(cache.lastError(), Cache::Error(Cache::TileError{-1}));
}

TEST_F(TerrainTileCacheTest, DamagedFileIsDownloadedAgainAndReplaced)
{
    const TileKey key{12, 9, 9};
    auto cache = makeCache();
    const QString path = cache->filePath(key.z, key.x, key.y);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(test::syntheticTile(key).left(100));
    damaged.close();

    ASSERT_TRUE(cache->tile(key));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(readFile(path), test::syntheticTile(key));
}

TEST_F(TerrainTileCacheTest, AddressThatCannotBeFormedRecordsNothing)
{
    auto cache = makeCache(QStringLiteral("not a key"));
    cache->setLastError(Cache::TileError{500});
    EXPECT_FALSE(cache->tile(12, 1, 1));
    EXPECT_EQ(cache->lastError(), Cache::Error(Cache::TileError{500}));
    EXPECT_TRUE(cache->failed().isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(TerrainTileCacheTest, KeyNeverReachesLogsErrorsOrCacheFiles)
{
    const QString key = QStringLiteral("SeCrEtKeY4711");
    server.setAnswer({12, 1, 2}, {404, "text/plain", "missing"});
    server.setAnswer({12, 1, 3}, {200, "text/plain", "not an image"});
    server.setAnswer({12, 1, 4}, {200, "image/webp", {}, {}, 0, true});

    test::LogCapture log;
    auto cache = makeCache(key);
    EXPECT_TRUE(cache->tile(12, 1, 1));
    EXPECT_FALSE(cache->tile(12, 1, 2));
    EXPECT_FALSE(cache->tile(12, 1, 3));
    EXPECT_FALSE(cache->tile(12, 1, 4));
    const auto dropped = cache->lastError();
    auto offline = makeCache(key, QUrl(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_FALSE(offline->tile(12, 1, 5));
    const auto refused = offline->lastError();

    const QStringList lines = log.lines();
    EXPECT_TRUE(
        lines.filter(QStringLiteral("terrain tile /tiles/terrain-rgb-v2/12/1/2.webp HTTP 404")).size() == 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("terrain tile 12/1/3 could not be decoded (12 bytes)")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("network error")).size(), 2);
    EXPECT_TRUE(lines.filter(key, Qt::CaseInsensitive).isEmpty()) << lines.join('\n').toStdString();
    for (const auto &error : {dropped, refused}) {
        ASSERT_TRUE(error);
        EXPECT_FALSE(describeTerrainError(error).contains(key)) << describeTerrainError(error).toStdString();
    }

    int files = 0;
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        ++files;
        EXPECT_FALSE(path.contains(key)) << path.toStdString();
        EXPECT_FALSE(readFile(path).contains(key.toUtf8())) << path.toStdString();
    }
    EXPECT_EQ(files, 1);
}

TEST_F(TerrainTileCacheTest, OneCachePerKeyForTheProcess)
{
    const auto first = Cache::forKey(QStringLiteral("key-one"));
    ASSERT_TRUE(first);
    EXPECT_EQ(Cache::forKey(QStringLiteral("  key-one\n")), first);
    const auto second = Cache::forKey(QStringLiteral("key-two"));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(Cache::forKey(QStringLiteral("key-two")), second);
    EXPECT_TRUE(second->directory().endsWith(QStringLiteral("/Fernquarry/terrain-rgb")));

    test::LogCapture log;
    EXPECT_FALSE(Cache::forKey(QStringLiteral(" \t\n")));
    EXPECT_EQ(log.lines().filter(QStringLiteral("MapTiler key present: false")).size(), 1);

    // From the key file: the stored key, trimmed; nothing without one.
    APIKeyFile keys(dir.path() + QStringLiteral("/keys/api-keys.json"));
    EXPECT_FALSE(makeTerrainTileCache(keys));
    ASSERT_TRUE(keys.setKey(APIKeyKind::mapTiler, QStringLiteral(" key-two ")));
    EXPECT_EQ(makeTerrainTileCache(keys), second);
    ASSERT_TRUE(keys.setKey(APIKeyKind::mapTiler, QStringLiteral("key-three")));
    const auto third = makeTerrainTileCache(keys);
    ASSERT_TRUE(third);
    EXPECT_NE(third, second);
    EXPECT_EQ(makeTerrainTileCache(keys), third);
}

TEST_F(TerrainTileCacheTest, BaseAddressPreferenceKeepsTheKeyOffPlainHttp)
{
    struct Case
    {
        const char *stored;
        const char *expected;
    } cases[] = {
        {"", defaultMapTilerBaseURL},
        {"https://tiles.example.test", "https://tiles.example.test"},
        {"http://tiles.example.test", defaultMapTilerBaseURL}, // the key would travel in the clear
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"not a url at all", defaultMapTilerBaseURL},
    };
    QSettings settings;
    for (const auto &c : cases) {
        settings.setValue(QLatin1String(mapTilerBaseURLKey), QString::fromLatin1(c.stored));
        EXPECT_EQ(mapTilerBaseURL(), QUrl(QString::fromLatin1(c.expected))) << c.stored;
    }
    settings.remove(QLatin1String(mapTilerBaseURLKey));
}
