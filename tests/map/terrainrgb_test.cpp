#include "map/terrainrgb.h"
#include "terrainfixture_test.h"

#include <gtest/gtest.h>

#include <cmath>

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
