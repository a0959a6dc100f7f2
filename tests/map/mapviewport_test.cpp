#include "map/mapviewport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;

namespace {
MapViewport viewAt(GeoCoordinate centre, double scale, double heading = 0)
{
    return MapViewport(QSizeF(800, 600), geo::mapPointForCoordinate(centre), scale, heading);
}
} // namespace

TEST(MapViewport, MapPointUnitIsTwoToTheTwentyEighth)
{
    // At scale 1 a view point is one map point: 256-point tiles of zoom 20.
    MapViewport v = viewAt({0, 0}, 1.0);
    EXPECT_DOUBLE_EQ(v.zoomLevel(), 20.0);
    const QPointF a = v.viewPointForMapPoint({geo::worldSize / 2 + 100, geo::worldSize / 2 - 50});
    EXPECT_NEAR(a.x(), 400 + 100, 1e-9);
    EXPECT_NEAR(a.y(), 300 - 50, 1e-9);
    // Longitude 90° east lies a quarter of the world east of the centre.
    EXPECT_NEAR(geo::mapPointForCoordinate({0, 90}).x - geo::mapPointForCoordinate({0, 0}).x,
                geo::worldSize / 4, 1e-6);
}

TEST(MapViewport, ViewPointsRoundTripAtEveryHeading)
{
    const GeoCoordinate places[] = {
        {46.5, 7.9}, {-33.9, 151.2}, {64.1, -21.9}, {0.0, 179.99}, {-0.001, -179.99}};
    for (double heading : {0.0, 37.0, 90.0, 271.5}) {
        for (const GeoCoordinate &c : places) {
            const MapViewport v = viewAt(c, 1.0 / 64, heading);
            for (QPointF p : {QPointF(0, 0), QPointF(800, 0), QPointF(123.5, 456.25), QPointF(800, 600)}) {
                const QPointF back = v.viewPointForCoordinate(v.coordinateForViewPoint(p));
                EXPECT_NEAR(back.x(), p.x(), 1e-6) << heading << " " << c.latitude;
                EXPECT_NEAR(back.y(), p.y(), 1e-6) << heading << " " << c.latitude;
            }
        }
    }
}

TEST(MapViewport, HeadingTurnsTheDirectionItNamesUp)
{
    // Heading 90: the camera looks east, so a point east of the centre appears above it.
    const MapViewport v = viewAt({10, 10}, 1.0 / 64, 90);
    const QPointF east = v.viewPointForCoordinate({10, 10.01});
    EXPECT_NEAR(east.x(), 400, 1e-6);
    EXPECT_LT(east.y(), 300);
    EXPECT_DOUBLE_EQ(v.camera().heading, 90);
}

TEST(MapViewport, RegionRoundTripKeepsCentreAndCoversTheSpans)
{
    struct Case
    {
        CoordinateRegion region;
    } cases[] = {
        {{{46.5, 7.9}, {0.2, 0.3}}},
        {{{46.8, 8.2}, {10, 10}}},
        {{{-45.0, 170.0}, {0.01, 0.5}}},
        {{{60.0, -150.0}, {2.0, 0.1}}},
    };
    for (const Case &c : cases) {
        MapViewport v(QSizeF(800, 600), {}, 1);
        v.setRegion(c.region);
        const CoordinateRegion r = v.region();
        EXPECT_NEAR(r.center.latitude, c.region.center.latitude, 1e-9);
        EXPECT_NEAR(r.center.longitude, c.region.center.longitude, 1e-9);
        // The region shows (up to Mercator's stretch north of the centre), filling the view in one
        // direction.
        EXPECT_GE(r.span.latitudeDelta, c.region.span.latitudeDelta * 0.999);
        EXPECT_GE(r.span.longitudeDelta, c.region.span.longitudeDelta * (1 - 1e-9));
        const bool fitsWidth = std::fabs(r.span.longitudeDelta - c.region.span.longitudeDelta) < 1e-9;
        const bool fitsHeight = std::fabs(r.span.latitudeDelta - c.region.span.latitudeDelta) <
                                c.region.span.latitudeDelta * 1e-2;
        EXPECT_TRUE(fitsWidth || fitsHeight) << c.region.span.latitudeDelta;
    }
}

TEST(MapViewport, ZoomKeepsThePointUnderTheAnchor)
{
    MapViewport v = viewAt({47.0, 8.0}, 1.0 / 256);
    const QPointF anchor(650, 120);
    const GeoCoordinate under = v.coordinateForViewPoint(anchor);
    v.zoomBy(2.5, anchor);
    const QPointF after = v.viewPointForCoordinate(under);
    EXPECT_NEAR(after.x(), anchor.x(), 1e-6);
    EXPECT_NEAR(after.y(), anchor.y(), 1e-6);
    EXPECT_DOUBLE_EQ(v.scale(), 2.5 / 256);
}

TEST(MapViewport, ScaleStaysBetweenTheWorldAndTheClosestZoom)
{
    MapViewport v = viewAt({0, 0}, 1.0);
    v.setScale(1000);
    EXPECT_DOUBLE_EQ(v.scale(), MapViewport::maximumScale);
    v.setScale(1e-12);
    EXPECT_DOUBLE_EQ(v.scale(), 600.0 / geo::worldSize);
    // Zoomed out fully the world's height fits and the centre sits in the middle.
    EXPECT_DOUBLE_EQ(v.center().y, geo::worldSize / 2);
}

TEST(MapViewport, PanningWestWrapsAroundTheAntimeridian)
{
    MapViewport v = viewAt({0, -179.9}, 1.0 / 1024);
    v.panBy(QPointF(2000, 0)); // drag to the right: the view moves west
    EXPECT_GT(v.region().center.longitude, 0);
    EXPECT_GE(v.center().x, 0);
    EXPECT_LT(v.center().x, geo::worldSize);
}

TEST(MapViewport, CameraRoundTripKeepsDistanceHeadingAndPitch)
{
    MapViewport v = viewAt({46.0, 7.0}, 1.0 / 64);
    MapCamera cam{{46.2, 7.3}, 15000, 30, 60};
    v.setCamera(cam);
    const MapCamera back = v.camera();
    EXPECT_NEAR(back.centerCoordinate.latitude, 46.2, 1e-9);
    EXPECT_NEAR(back.centerCoordinate.longitude, 7.3, 1e-9);
    EXPECT_NEAR(back.centerCoordinateDistance, 15000, 1e-6);
    EXPECT_DOUBLE_EQ(back.heading, 30);
    EXPECT_DOUBLE_EQ(back.pitch, 60);
    // Halving the distance doubles the scale.
    const double scale = v.scale();
    cam.centerCoordinateDistance = 7500;
    v.setCamera(cam);
    EXPECT_NEAR(v.scale(), 2 * scale, 1e-12);
}

TEST(MapViewport, ZoomLevelScaleOfTheMapCommands)
{
    const struct
    {
        double span;
        double level;
    } cases[] = {{360.0 / 1024, 10}, {360.0 / 4, 2}, {400, 2}, {0, 19}, {-1, 19}, {NAN, 19}, {1e-9, 19}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(zoomLevelForLongitudeSpan(c.span), c.level) << c.span;
    EXPECT_DOUBLE_EQ(longitudeSpanForZoomLevel(11), 360.0 / 2048);
}
