#include "platform/geo.h"

#include <gtest/gtest.h>

using namespace fq;

TEST(Geo, KnownMapPoints)
{
    struct Case
    {
        GeoCoordinate c;
        MapPoint p;
    } cases[] = {
        {{0, 0}, {geo::worldSize / 2, geo::worldSize / 2}},
        {{0, -180}, {0, geo::worldSize / 2}},
        {{geo::maxMercatorLatitude, 180}, {geo::worldSize, 0}},
        {{-geo::maxMercatorLatitude, 0}, {geo::worldSize / 2, geo::worldSize}},
        {{89.9, 0}, {geo::worldSize / 2, 0}}, // clamped to the Mercator limit
    };
    for (const auto &c : cases) {
        const MapPoint p = geo::mapPointForCoordinate(c.c);
        EXPECT_NEAR(p.x, c.p.x, 1e-3) << c.c.latitude << "," << c.c.longitude;
        EXPECT_NEAR(p.y, c.p.y, 1e-3) << c.c.latitude << "," << c.c.longitude;
    }
}

TEST(Geo, RoundTripsAndRegions)
{
    for (double lat = -85; lat <= 85; lat += 8.5)
        for (double lon = -179.5; lon <= 180; lon += 17.9) {
            const GeoCoordinate back = geo::coordinateForMapPoint(geo::mapPointForCoordinate({lat, lon}));
            EXPECT_NEAR(back.latitude, lat, 1e-9);
            EXPECT_NEAR(back.longitude, lon, 1e-9);
        }
    const CoordinateRegion region{{46.8, 8.2}, {1.0, 1.0}};
    const CoordinateRegion back = geo::regionForMapRect(geo::mapRectForRegion(region));
    EXPECT_NEAR(back.span.latitudeDelta, 1.0, 1e-9);
    EXPECT_NEAR(back.span.longitudeDelta, 1.0, 1e-9);
    EXPECT_NEAR(back.center.longitude, 8.2, 1e-9);
    EXPECT_NEAR(back.center.latitude, 46.8, 0.01); // Mercator centre sits slightly north
}

TEST(Geo, NullRectIsTheIdentityOfUnion)
{
    const MapRect a{{10, 20}, {5, 5}};
    EXPECT_TRUE(MapRect::null().isNull());
    EXPECT_EQ(MapRect::null().united(a), a);
    EXPECT_EQ(a.united(MapRect::null()), a);
    EXPECT_EQ(a.united(MapRect{{0, 0}, {1, 1}}), (MapRect{{0, 0}, {15, 25}}));
    EXPECT_EQ(a.insetBy(-2, -3), (MapRect{{8, 17}, {9, 11}}));
    EXPECT_FALSE(MapRect::null().contains({0, 0}));
}

TEST(Geo, GroundScale)
{
    // At the equator the world is 40,075 km wide.
    EXPECT_NEAR(geo::worldSize / geo::mapPointsPerMetre(0), 40075016.686, 1e-3);
    EXPECT_NEAR(geo::metresBetweenMapPoints(geo::mapPointForCoordinate({0, 0}), geo::mapPointForCoordinate({0, 1})),
                111319.49, 0.01);
}
