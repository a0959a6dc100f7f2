/*
 * Tests how the visible map region becomes a stored position and comes back, when a viewport
 * record is replaced, which content counts for a fit, and how often a canvas reports a change. The
 * table tests compare optional results, so a refused value shows up as clearly as a wrong one. The
 * last test joins the pieces: the canvas signal runs regionDidChange(), which updates the viewport
 * and writes the settings that readLastMapPosition() then reads. Order matters wherever a canvas
 * is used, since a position is given before the widget has its final size.
 */
#include "map/mapcanvas.h"
#include "map/maptoolscontroller.h"
#include "map/tilestore.h"
#include "map/viewporttracking.h"

#include "testsupport/tiles.h"

#include <QResizeEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;
using namespace fq::ViewportTracking;

namespace {
// Settings kept in an INI file of their own. The directory is declared first because the file path
// is built from it. Members are destroyed in reverse, so QSettings writes its pending values while
// the directory still exists.
struct IniSettings
{
    QTemporaryDir dir;
    QSettings settings{dir.filePath("prefs.ini"), QSettings::IniFormat};
};
} // namespace

TEST(LastMapPosition, WrittenOnlyForAUsableRegion)
{
    const struct
    {
        CoordinateRegion region;
        double zoom;
        // What a read gives back after the write; none means that the write is refused and returns
        // false. The span kept is the larger of the two deltas, cut to 180: 0.2 by 0.3 gives 0.3,
        // and 150 by 400 gives 180. A NaN zoom costs only the zoom, while a NaN or infinite centre
        // or delta, or an empty or negative span, costs the whole position.
        std::optional<LastMapPosition> stored;
    } cases[] = {
        {{{46.5, 7.9}, {0.2, 0.3}}, 11.75, LastMapPosition{46.5, 7.9, 0.3, 11.75}},
        {{{10, 20}, {150, 400}}, 1.5, LastMapPosition{10, 20, 180, 1.5}},
        {{{46.5, 7.9}, {0.2, 0.3}}, NAN, LastMapPosition{46.5, 7.9, 0.3}},
        {{{10, 20}, {0, 0}}, 5, std::nullopt},
        {{{10, 20}, {-1, -2}}, 5, std::nullopt},
        {{{NAN, 20}, {1, 1}}, 5, std::nullopt},
        {{{10, INFINITY}, {1, 1}}, 5, std::nullopt},
        {{{10, 20}, {INFINITY, 1}}, 5, std::nullopt},
        {{{10, 20}, {1, NAN}}, 5, std::nullopt},
    };
    for (const auto &c : cases) {
        // A new file for each row: a refused write has to read back as nothing, which a position
        // left by an earlier row would hide.
        IniSettings s;
        EXPECT_EQ(writeLastMapPosition(s.settings, c.region, c.zoom), c.stored.has_value());
        EXPECT_EQ(readLastMapPosition(s.settings), c.stored) << c.region.center.latitude;
    }
}

TEST(LastMapPosition, ReadBackOnlyWhenComplete)
{
    // Builds the stored map and leaves out the key of any invalid QVariant. A missing entry can so
    // be told from one that is present but unusable, such as NaN.
    auto map = [](QVariant lat, QVariant lon, QVariant span, QVariant zoom = {}) {
        QVariantMap m;
        if (lat.isValid())
            m["lat"] = lat;
        if (lon.isValid())
            m["lon"] = lon;
        if (span.isValid())
            m["span"] = span;
        if (zoom.isValid())
            m["zoom"] = zoom;
        return QVariant(m);
    };
    const struct
    {
        QVariant stored;
        // The limits themselves are accepted: latitude 90, longitude -180, span 180, zoom 21. Just
        // past them, 90.0001, 180.5 and a span of 180.5 or 0 reject the position, but a zoom of
        // 21.5 is only dropped. Text must be a number with a decimal point, so "46,5" rejects the
        // position.
        std::optional<LastMapPosition> read;
    } cases[] = {
        {map(46.5, 7.9, 0.3), LastMapPosition{46.5, 7.9, 0.3}},
        {map(90, -180, 180), LastMapPosition{90, -180, 180}},
        {map(3, 4, 5), LastMapPosition{3, 4, 5}},
        {map("46.5", "7.9", "0.3"), LastMapPosition{46.5, 7.9, 0.3}}, // numbers as text, read without locale
        // The zoom level comes along when the map can show it; the place stands without it.
        {map(46.5, 7.9, 0.3, 12.5), LastMapPosition{46.5, 7.9, 0.3, 12.5}},
        {map(46.5, 7.9, 0.3, "12.5"), LastMapPosition{46.5, 7.9, 0.3, 12.5}},
        {map(46.5, 7.9, 0.3, -2), LastMapPosition{46.5, 7.9, 0.3, -2}},
        {map(46.5, 7.9, 0.3, 21), LastMapPosition{46.5, 7.9, 0.3, 21}},
        {map(46.5, 7.9, 0.3, 21.5), LastMapPosition{46.5, 7.9, 0.3}},
        {map(46.5, 7.9, 0.3, NAN), LastMapPosition{46.5, 7.9, 0.3}},
        {map(46.5, 7.9, 0.3, "near"), LastMapPosition{46.5, 7.9, 0.3}},
        {map(46.5, 7.9, QVariant(), 12.5), std::nullopt},
        {map(46.5, 7.9, 0), std::nullopt},
        {map(46.5, 7.9, 180.5), std::nullopt},
        {map(90.0001, 7.9, 1), std::nullopt},
        {map(1, 180.5, 1), std::nullopt},
        {map(46.5, QVariant(), 1), std::nullopt},
        {map(46.5, 7.9, NAN), std::nullopt},
        {map("46,5", 7.9, 1), std::nullopt},
        {map(QVariantList{1}, 7.9, 1), std::nullopt},
        {QVariant("46.5,7.9,1"), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto &c : cases) {
        IniSettings s;
        // An invalid QVariant stands for a key that was never written, as on a first start.
        if (c.stored.isValid())
            s.settings.setValue(lastMapPositionKey, c.stored);
        // Push the pending write out before a second QSettings object opens the same file by name.
        s.settings.sync();
        QSettings reread(s.settings.fileName(), QSettings::IniFormat);
        EXPECT_EQ(readLastMapPosition(reread), c.read) << c.stored.toString().toStdString();
    }
}

// The map is set up before its window is laid out and passes through other sizes on the way; it
// opens as it was left at its final size, whatever that is.
TEST(LastMapPosition, OpensAsItWasLeftAtTheFinalSize)
{
    test::IsolatedSettings isolated;
    const struct
    {
        QSize size;
        // Latitude, longitude, the larger span in degrees and, where known, the zoom level.
        LastMapPosition last;
    } cases[] = {
        {{1200, 700}, {46.5, 7.9, 0.3, 12.4}},
        {{400, 900}, {46.5, 7.9, 0.3, 12.4}}, // the same scale in another window
        {{1200, 700}, {0, 18.4, 180, -1}},    // wider than the world: the widest the view goes
        // Earlier versions kept only the larger span: it is the larger span again.
        {{1200, 700}, {46.5, 7.9, 0.3}},
        {{400, 900}, {-20, 30, 5}},
        {{1200, 700}, {75, -150, 40}},
    };
    for (const auto &c : cases) {
        TileStore tiles{QString()};
        MapCanvas canvas(nullptr, &tiles);
        // The position is handed over before the canvas gets any of the sizes below, so it has to
        // survive both resizes rather than be applied once to the size of the moment.
        showLastMapPosition(canvas, c.last);
        for (const QSize size : {QSize(640, 480), c.size}) {
            canvas.resize(size);
            // The canvas is not shown here, and Qt holds back the resize event of a hidden widget
            // until it is shown. Sending the event by hand lets the canvas react to each size in
            // turn.
            QResizeEvent resized(size, QSize());
            QApplication::sendEvent(&canvas, &resized);
        }
        const CoordinateRegion region = canvas.region();
        EXPECT_NEAR(region.center.latitude, c.last.latitude, 1e-9) << c.last.span;
        EXPECT_NEAR(region.center.longitude, c.last.longitude, 1e-9) << c.last.span;
        // What can be compared depends on the row. A zoom of 0 or more must come back itself,
        // whatever the window size. The row with zoom -1 asks for more than the view can show, so
        // its scale must rest at the minimum. Without a zoom only the span is known.
        if (c.last.zoom && *c.last.zoom >= 0) {
            EXPECT_NEAR(canvas.viewport().zoomLevel(), *c.last.zoom, 1e-9) << c.last.span;
        } else if (c.last.zoom) {
            EXPECT_DOUBLE_EQ(canvas.viewport().scale(), canvas.viewport().minimumScale());
        } else {
            // Which delta is the larger depends on the shape of the window, so the maximum is
            // compared. The tolerance grows with the span: 5e-9 for 5, 4e-8 for 40.
            EXPECT_NEAR(std::max(region.span.latitudeDelta, region.span.longitudeDelta), c.last.span,
                        c.last.span * 1e-9);
        }
    }
}

TEST(Viewport, ReplacedOnlyWhenRegionOrHeadingChanged)
{
    std::optional<Viewport> viewport;
    const CoordinateRegion region{{46.5, 7.9}, {0.2, 0.3}};
    // An empty viewport counts as changed, so the first call fills it and returns true.
    EXPECT_TRUE(updateViewport(viewport, region, 0));
    EXPECT_EQ(viewport, (Viewport{46.5, 7.9, 0.2, 0.3, 0}));
    EXPECT_FALSE(updateViewport(viewport, region, 0));
    EXPECT_TRUE(updateViewport(viewport, region, 15)); // turning the map without moving it
    EXPECT_EQ(viewport->heading, 15);
    EXPECT_TRUE(updateViewport(viewport, region, NAN));
    EXPECT_TRUE(updateViewport(viewport, region, NAN)); // NaN never equals itself
}

TEST(Viewport, FitsDrawnContentButNotTileLayersOrToolLines)
{
    MapContent content;
    EXPECT_FALSE(fitRectForContent(content));
    EXPECT_FALSE(hasBoundedOverlay(content));

    auto waypoint = std::make_shared<MapAnnotation>(GeoCoordinate{46, 7});
    content.addAnnotation(waypoint);
    const auto single = fitRectForContent(content);
    ASSERT_TRUE(single);
    // A lone point has no extent, so it is taken as a 1 by 1 square with its corner on the point.
    // Growing that by 15 % on every side gives 1.3, and the middle lies 0.5 past the point.
    EXPECT_NEAR(single->size.width, 1.3, 1e-9);
    EXPECT_NEAR(single->size.height, 1.3, 1e-9);
    EXPECT_NEAR(single->midX(), waypoint->mapPoint().x + 0.5, 1e-6);

    content.addOverlay(std::make_shared<MapTileOverlay>(TileSource("t", "https://x/{z}/{x}/{y}")));
    EXPECT_FALSE(hasBoundedOverlay(content));
    EXPECT_NEAR(fitRectForContent(content)->size.width, 1.3, 1e-9);

    // The tools' lines are no content: neither a first fit nor a fit waits for or counts them.
    content.addOverlay(std::make_shared<GridPolyline>(std::vector<MapPoint>{{0, 5e6}, {2e8, 5e6}}));
    content.addOverlay(std::make_shared<MeasurePolyline>(std::vector<MapPoint>{{10, 10}, {9e7, 9e7}}));
    content.addOverlay(std::make_shared<AvoidAreaPolygon>(
        std::vector<MapPoint>{{1e8, 1e8}, {1.01e8, 1e8}, {1.01e8, 1.01e8}, {1e8, 1.01e8}, {1e8, 1e8}}));
    EXPECT_FALSE(hasBoundedOverlay(content));
    // The grid line alone reaches 2e8 in x, so an unchanged rectangle shows that none of the three
    // was counted.
    EXPECT_EQ(fitRectForContent(content), single);

    auto line = std::make_shared<MapPolyline>(std::vector<MapPoint>{{1000, 2000}, {1100, 2400}});
    content.addOverlay(line);
    EXPECT_TRUE(hasBoundedOverlay(content));
    // Filtered out, the waypoint no longer counts: 100 × 400 grown by 15 % on every side.
    const auto lineOnly = fitRectForContent(content, [](const MapAnnotation &) { return false; });
    ASSERT_TRUE(lineOnly);
    // 15 % of 100 is 15 and 15 % of 400 is 60: the origin moves from 1000, 2000 to 985, 1940, and
    // the size grows by twice those amounts.
    EXPECT_EQ(*lineOnly, (MapRect{{985, 1940}, {130, 520}}));
}

TEST(Viewport, EveryRegionChangeIsSignalledAndRemembered)
{
    test::IsolatedSettings isolated;
    TileStore tiles{QString()};
    MapCanvas canvas(nullptr, &tiles);
    // Set up before the window is laid out: the region holds at the final size.
    canvas.setRegion({{46.5, 7.9}, {0.2, 0.3}});
    canvas.resize(800, 600);
    EXPECT_NEAR(canvas.region().span.latitudeDelta, 0.2, 1e-3);
    IniSettings prefs;
    std::optional<Viewport> viewport;
    int changes = 0;
    // Connected after the set-up calls above, so the count starts with the next change.
    QObject::connect(&canvas, &MapCanvas::regionChanged, [&] {
        ++changes;
        regionDidChange(canvas, viewport, prefs.settings);
    });

    // Asking for the same region again is still reported.
    canvas.setRegion({{46.5, 7.9}, {0.2, 0.3}});
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(viewport);
    EXPECT_NEAR(viewport->centerLatitude, 46.5, 1e-9);
    const auto stored = readLastMapPosition(prefs.settings);
    ASSERT_TRUE(stored);
    EXPECT_NEAR(stored->latitude, 46.5, 1e-9);
    EXPECT_NEAR(stored->longitude, 7.9, 1e-9);
    // The span comes from the region the canvas really shows, not from the 0.3 that was asked for.
    EXPECT_NEAR(stored->span, std::max(viewport->latitudeDelta, viewport->longitudeDelta), 1e-12);

    // Turning the map: the viewport changes, the stored position keeps its values.
    MapCamera camera = canvas.camera();
    camera.heading = 30;
    canvas.setCamera(camera);
    EXPECT_EQ(changes, 2);
    EXPECT_DOUBLE_EQ(viewport->heading, 30);

    // A wheel step zooms about the pointer and is a change like any other.
    canvas.show();
    QWheelEvent wheel(QPointF(100, 100), canvas.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Taken before the wheel event: the place under the pointer must still be at 100, 100 once the
    // scale has changed.
    const GeoCoordinate under = canvas.coordinateForViewPoint({100, 100});
    QApplication::sendEvent(&canvas, &wheel);
    EXPECT_EQ(changes, 3);
    const QPointF after = canvas.viewPointForCoordinate(under);
    EXPECT_NEAR(after.x(), 100, 1e-6);
    EXPECT_NEAR(after.y(), 100, 1e-6);

    // So is a drag, once, when it ends.
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(&canvas, QPoint(420, 300));
    QTest::mouseMove(&canvas, QPoint(460, 320));
    // Still three, from the region, the heading and the wheel step. Moves within a drag are not
    // reported, so regionDidChange() does not write the settings for each of them.
    EXPECT_EQ(changes, 3);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(460, 320));
    EXPECT_EQ(changes, 4);

    // An animated change reports once it has arrived.
    canvas.setRegion({{47.0, 8.0}, {0.5, 0.5}}, true);
    // setRegion() returns before the move is done, and the animation needs the event loop, which
    // qWaitFor() keeps running. The centre is checked afterwards to tie the fifth report to the
    // arrival.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes == 5; }, 3000));
    EXPECT_NEAR(canvas.region().center.latitude, 47.0, 1e-9);
}
