#include "map/tilesource.h"
#include "map/topotileoverlay.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

using namespace fq;

TEST(TileSource, BuildsAddressesWithThePercentEncodedKey)
{
    const TileSource source("test", "https://tiles.example.org/{z}/{x}/{y}.png?key={key}", "a b&c=d+e/é%#");
    const struct
    {
        TilePath path;
        const char *url; // empty: no address
    } cases[] = {
        {{3, 4, 5}, "https://tiles.example.org/3/4/5.png?key=a%20b%26c%3Dd%2Be%2F%C3%A9%25%23"},
        {{0, 0, 0}, "https://tiles.example.org/0/0/0.png?key=a%20b%26c%3Dd%2Be%2F%C3%A9%25%23"},
        {{3, 8, 0}, ""},  // outside the grid
        {{3, -1, 0}, ""}, // outside the grid
        {{20, 0, 0}, ""}, // above the source's zoom range
    };
    for (const auto &c : cases) {
        const QUrl url = source.urlForTile(c.path);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url)) << c.path.z << "/" << c.path.x;
    }
    // The server reads the key back exactly as typed.
    const QUrl url = source.urlForTile({1, 1, 1});
    EXPECT_EQ(QUrlQuery(url).queryItemValue("key", QUrl::FullyDecoded), QString::fromUtf8("a b&c=d+e/é%#"));
}

TEST(TileSource, RedactsTheKeyAsTypedAndEncoded)
{
    const TileSource source("test", "https://t.example.org/{z}/{x}/{y}.png?key={key}", "s3cr&t");
    const QString message = "Error transferring https://t.example.org/1/1/1.png?key=s3cr%26t - s3cr&t";
    const QString redacted = source.redacted(message);
    EXPECT_FALSE(redacted.contains("s3cr"));
    EXPECT_TRUE(redacted.contains("key=<key>"));
}

TEST(TileSource, RefusesIdsThatCouldLeaveTheCacheFolder)
{
    EXPECT_FALSE(TileSource("../x", "https://a/{z}/{x}/{y}").isValid());
    EXPECT_FALSE(TileSource("A/B", "https://a/{z}/{x}/{y}").isValid());
    EXPECT_TRUE(TileSource("maptiler-outdoor-v2", "https://a/{z}/{x}/{y}").isValid());
}

TEST(TileSource, TopographicTilesComeFromTheOutdoorMapUpToZoom18)
{
    const TopoTileOverlay topo("k", "https://api.example.org");
    EXPECT_EQ(topo.source().urlForTile({18, 1, 2}).toString(),
              "https://api.example.org/maps/outdoor-v2/18/1/2.png?key=k");
    EXPECT_FALSE(topo.source().urlForTile({19, 1, 2}).isValid());
    EXPECT_EQ(topo.source().tileSize, 256);
    EXPECT_TRUE(topo.canReplaceMapContent());
    EXPECT_EQ(topo.apiKey(), "k");
}

TEST(TileMath, TilesAndZoomLevels)
{
    // Zoom 2 tiles are a quarter of the world wide.
    EXPECT_EQ(TileMath::mapRectForTile({2, 1, 3}), (MapRect{{geo::worldSize / 4, 3 * geo::worldSize / 4},
                                                            {geo::worldSize / 4, geo::worldSize / 4}}));
    // A 256-point tile shows at natural size at zoom z when the scale is 2^(z - 20).
    EXPECT_EQ(TileMath::zoomForScale(1.0, 256, 0, 22), 20);
    EXPECT_EQ(TileMath::zoomForScale(1.0 / 1024, 256, 0, 22), 10);
    EXPECT_EQ(TileMath::zoomForScale(1.0, 256, 0, 18), 18); // held at the source's top level
    EXPECT_EQ(TileMath::zoomForScale(1.0 / 1024, 512, 0, 22), 9);

    const double span = TileMath::tileSpan(4);
    const auto range = TileMath::tilesCovering(MapRect{{-0.5 * span, 2.5 * span}, {2 * span, span}}, 4);
    EXPECT_EQ(range.x0, -1);
    EXPECT_EQ(range.x1, 1);
    EXPECT_EQ(range.y0, 2);
    EXPECT_EQ(range.y1, 3);
    EXPECT_EQ(TileMath::wrapColumn(-1, 4), 15);
    EXPECT_EQ(TileMath::wrapColumn(16, 4), 0);
}
