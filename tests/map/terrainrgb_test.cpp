#include "map/terrainrgb.h"
#include "terrainfixture_test.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

using namespace fq;
using fq::TerrainRGB::TileKey;
using fq::TerrainRGB::TilePixel;

TEST(TerrainRGB, TileAndPixel)
{
    const double nan = std::nan("");
    struct Case
    {
        qint64 z, size;
        double lat, lon;
        TilePixel expected;
    } cases[] = {
        {12, 512, 0, 0, {{12, 2048, 2048}, 0, 0}},
        {12, 512, 0, 180, {{12, 4095, 2048}, 511, 0}}, // eastern edge: last pixel of the last column
        {12, 512, 90, 0, {{12, 2048, 0}, 0, 1}},       // clamped to 85.0511, not to the Mercator limit
        {12, 512, 85.0511, 0, {{12, 2048, 0}, 0, 1}},  // the same as the clamp
        {12, 512, -90, -180, {{12, 0, 4095}, 0, 510}}, // south-western corner
        {0, 512, 0, 0, {{0, 0, 0}, 256, 256}},         // one tile for the whole world
        {0, 512, 47.3, -122.1, {{0, 0, 0}, 82, 179}},
        {12, 256, 46.55, 7.98, {{12, 2138, 1448}, 203, 37}}, // 256-pixel tiles
        {12, 512, nan, nan, {{12, 0, 0}, 0, 0}},             // not a number stays inside the grid
    };
    for (const auto &c : cases) {
        const TilePixel got = TerrainRGB::tileAndPixel(c.z, c.size, c.lat, c.lon);
        EXPECT_EQ(got.key, c.expected.key)
            << c.lat << "," << c.lon << " → " << got.key.z << "/" << got.key.x << "/" << got.key.y;
        EXPECT_EQ(got.px, c.expected.px) << c.lat << "," << c.lon;
        EXPECT_EQ(got.py, c.expected.py) << c.lat << "," << c.lon;
    }
}

TEST(TerrainRGB, TileURL)
{
    const QUrl base(QStringLiteral("https://api.example.test/"));
    const auto url = TerrainRGB::tileURL(base, 12, 2138, 1447, QStringLiteral("Ab12cD"));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(),
              QStringLiteral("https://api.example.test/tiles/terrain-rgb-v2/12/2138/1447.webp?key=Ab12cD"));
    EXPECT_FALSE(TerrainRGB::tileURL(base, 12, 1, 1, QStringLiteral("has space")));
}

TEST(TerrainRGB, DecodesHeightsFromPixelColours)
{
    // (1, 134, 160) is sea level, (0, 0, 0) the lowest height the encoding has.
    const qint64 seaLevel = (1 << 16) | (134 << 8) | 160;
    const qint64 everest = 88489 + 100000; // 8848.9 m
    for (const char *format : {"webp", "png"}) {
        const QByteArray bytes = test::encodeTile(
            2,
            [&](int x, int y) {
                return x == 0 && y == 0 ? seaLevel : x == 1 && y == 0 ? 0 : x == 0 ? everest : 100000;
            },
            format);
        const auto tile = TerrainRGB::decode(bytes);
        ASSERT_TRUE(tile) << format;
        EXPECT_EQ(tile->width, 2);
        EXPECT_EQ(tile->height, 2);
        ASSERT_EQ(tile->meters.size(), 4u);
        EXPECT_FLOAT_EQ(tile->meters[0], 0.0f) << format;
        EXPECT_FLOAT_EQ(tile->meters[1], -10000.0f) << format;
        EXPECT_FLOAT_EQ(tile->meters[2], 8848.9f) << format; // row 1 follows row 0
        EXPECT_FLOAT_EQ(tile->meters[3], 0.0f) << format;
    }
    EXPECT_FALSE(TerrainRGB::decode(QByteArray()));
    EXPECT_FALSE(TerrainRGB::decode(QByteArray("<html>quota exceeded</html>")));
    EXPECT_FALSE(TerrainRGB::decode(test::syntheticTile({12, 1, 1}).left(200))); // cut off mid-image
}

TEST(Terrarium, DecodesHeightsFromPixelColours)
{
    // R × 256 + G + B / 256 − 32768 metres, read row by row.
    struct Case
    {
        int r, g, b;
        float meters;
    } cases[] = {
        {128, 0, 0, 0.0f},          // sea level
        {127, 246, 0, -10.0f},      // below sea level, as by the Dead Sea or in polders
        {0, 0, 0, -32768.0f},       // the lowest the encoding holds
        {130, 141, 128, 653.5f},    // fractions of a metre come from blue
        {162, 144, 64, 8848.25f},
        {255, 255, 255, 32767.99609375f},
    };
    const int count = int(std::size(cases));
    const QByteArray bytes = test::encodeTile(
        count,
        [&](int x, int y) {
            const Case &c = cases[(x + y) % count]; // each row shifted by one
            return (qint64(c.r) << 16) | (qint64(c.g) << 8) | qint64(c.b);
        },
        "png");
    const auto tile = Terrarium::decode(bytes);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->width, count);
    for (int i = 0; i < count; ++i) {
        EXPECT_FLOAT_EQ(*tile->at(i, 0), cases[i].meters) << cases[i].r << "," << cases[i].g << "," << cases[i].b;
    }
    EXPECT_FLOAT_EQ(*tile->at(0, 1), cases[1].meters); // rows are read in order
    EXPECT_FALSE(Terrarium::decode(QByteArray("<Error><Code>AccessDenied</Code></Error>")));
    // The source decodes by its own encoding: the same pixel is another height in terrain-RGB.
    EXPECT_FLOAT_EQ(*TerrainSource::terrarium(QUrl()).decode(bytes)->at(0, 0), 0.0f);
    EXPECT_NE(*TerrainSource::mapTiler(QStringLiteral("k"), QUrl()).decode(bytes)->at(0, 0), 0.0f);
}

TEST(Terrarium, TileAddressAndServerPreference)
{
    const auto url = Terrarium::tileURL(QUrl(QStringLiteral("https://tiles.example.test/terrarium/")), 12, 646, 1400);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString(), QStringLiteral("https://tiles.example.test/terrarium/12/646/1400.png"));
    // Terrarium tiles carry no key, even when one is stored; MapTiler's keep theirs.
    const auto open = TerrainSource::terrarium(QUrl(QStringLiteral("http://127.0.0.1:8/t"))).tileURL(3, 4, 5);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->toString(), QStringLiteral("http://127.0.0.1:8/t/3/4/5.png"));
    const auto keyed =
        TerrainSource::mapTiler(QStringLiteral("Ab12"), QUrl(QStringLiteral("http://127.0.0.1:8"))).tileURL(3, 4, 5);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->toString(), QStringLiteral("http://127.0.0.1:8/tiles/terrain-rgb-v2/3/4/5.webp?key=Ab12"));

    struct Case
    {
        const char *stored;
        const char *expected;
    } cases[] = {
        {"", defaultTerrainTilesBaseURL},
        {"https://mirror.example.test/elevation/terrarium", "https://mirror.example.test/elevation/terrarium"},
        {"http://mirror.example.test/terrarium", defaultTerrainTilesBaseURL}, // plain http leaves this machine
        {"http://127.0.0.1:8080/terrarium", "http://127.0.0.1:8080/terrarium"},
        {"http://localhost:8080/terrarium", "http://localhost:8080/terrarium"},
        {"ftp://127.0.0.1/terrarium", defaultTerrainTilesBaseURL},
        {"not a url at all", defaultTerrainTilesBaseURL},
    };
    QSettings settings;
    for (const auto &c : cases) {
        settings.setValue(QLatin1String(terrainTilesBaseURLKey), QString::fromLatin1(c.stored));
        EXPECT_EQ(terrainTilesBaseURL(), QUrl(QString::fromLatin1(c.expected))) << c.stored;
    }
    settings.remove(QLatin1String(terrainTilesBaseURLKey));
}

TEST(TerrainRGB, PixelReadsStayInsideTheTile)
{
    HeightTile tile{3, 2, {1, 2, 3, 4, 5, 6}};
    EXPECT_EQ(tile.at(2, 1), 6.0f);
    EXPECT_EQ(tile.at(0, 1), 4.0f);
    for (auto [px, py] : {std::pair<qint64, qint64>{3, 0}, {0, 2}, {-1, 0}, {0, -1}})
        EXPECT_FALSE(tile.at(px, py)) << px << "," << py;
    tile.meters.resize(4); // a tile whose grid is shorter than its size says
    EXPECT_FALSE(tile.at(2, 1));
    EXPECT_EQ(tile.at(0, 1), 4.0f);
}

TEST(TerrainRGB, KeyNeverSurvivesInText)
{
    const QString key = QStringLiteral("s3cr3t+k/y");
    const QString text =
        QStringLiteral("Error transferring https://x.test/t/1.webp?key=s3cr3t+k/y and s3cr3t%2Bk%2Fy");
    const QString clean = withoutKey(text, key);
    EXPECT_FALSE(clean.contains(QStringLiteral("s3cr3t"))) << clean.toStdString();
    EXPECT_TRUE(clean.contains(QStringLiteral("https://x.test/t/1.webp?key=<key>")));
    EXPECT_EQ(withoutKey(text, QString()), text);
}

TEST(TerrainRGB, UserAgentNamesTheApplication)
{
    EXPECT_TRUE(httpUserAgent().startsWith(QStringLiteral("Fernquarry/")));
    EXPECT_TRUE(httpUserAgent().endsWith(QStringLiteral(" (Linux)")));
}
