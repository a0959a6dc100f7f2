#include "map/reliefsurface.h"

#include "map/mapcanvas.h"
#include "map/mapchrome.h"
#include "map/tilestore.h"

#include "platform/geo.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace fq;

namespace {

// A ridge running east–west through a 2,000 m peak at 46.50° N 8.00° E, over ground at 200 m.
constexpr GeoCoordinate peak{46.50, 8.00};
double ridge(double latitude, double longitude)
{
    const double north = (latitude - peak.latitude) * 111'000;
    const double east = (longitude - peak.longitude) * 76'400;
    const double across = std::exp(-(north * north) / (2 * 900.0 * 900.0));
    const double along = 1 - 0.4 * std::min(1.0, std::abs(east) / 5000);
    return 200 + 1800 * across * along;
}

ReliefSurface::Heights ridgeHeights()
{
    ReliefSurface::Heights heights;
    heights.at = [](const MapPoint &p, int) -> std::optional<double> {
        const GeoCoordinate c = geo::coordinateForMapPoint(p);
        return ridge(c.latitude, c.longitude);
    };
    return heights;
}

// Looking north at the ridge from 3 km south of the peak, pitched 60°.
struct LookingAtTheRidge
{
    QSizeF size{800, 600};
    MapViewport viewport;
    PitchProjection tilt{size, 60};
    QRectF band{-80, 150, 960, 630}; // the drawn map begins 150 points down

    LookingAtTheRidge()
    {
        viewport = MapViewport(size, geo::mapPointForCoordinate({46.473, 8.0}), 1.0 / 128);
        viewport.setViewSize(size);
    }
    QPointF flatTilted(GeoCoordinate c) const
    {
        return tilt.screenPoint(viewport.viewPointForCoordinate(c));
    }
};

} // namespace

TEST(ReliefSurface, withoutAnyHeightNothingIsLaidAndTheFlatTiltedMapShows)
{
    LookingAtTheRidge view;
    ReliefSurface surface;
    ReliefSurface::Heights none;
    none.at = [](const MapPoint &, int) -> std::optional<double> { return std::nullopt; };
    EXPECT_FALSE(surface.prepare(view.viewport, view.tilt, view.band, none));
    EXPECT_FALSE(surface.isPrepared());
    EXPECT_FALSE(surface.place(geo::mapPointForCoordinate(peak)));
}

TEST(ReliefSurface, thePeakRisesTheMiddleStaysAndWhatLiesBehindTheRidgeIsHidden)
{
    LookingAtTheRidge view;
    ReliefSurface surface;
    ASSERT_TRUE(surface.prepare(view.viewport, view.tilt, view.band, ridgeHeights()));
    const GeoCoordinate middle = view.viewport.coordinateForViewPoint({400, 300});
    EXPECT_NEAR(surface.datum(), ridge(middle.latitude, middle.longitude), 1.0);

    // The peak stands well above where the flat tilted map has its foot; the middle, which the
    // camera looks at, stays where it was.
    const auto top = surface.place(geo::mapPointForCoordinate(peak));
    ASSERT_TRUE(top);
    EXPECT_LT(top->screen.y(), view.flatTilted(peak).y() - 40);
    const auto centre = surface.place(geo::mapPointForCoordinate(middle));
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->screen.x(), 400, 0.5);
    EXPECT_NEAR(centre->screen.y(), 300, 0.5);

    ReliefSurface::Ground ground;
    ground.background = qRgb(200, 200, 200);
    ground.skyTop = ground.skyBottom = qRgb(0, 0, 255);
    QImage frame(800, 600, QImage::Format_RGB32);
    surface.draw(frame, ground, 1.0);

    // Below the land's skyline no sky shows, to the view's very edges.
    int skyBelow = 0;
    for (int y = 300; y < 600; ++y)
        for (int x : {0, 1, 2, 797, 798, 799})
            skyBelow += frame.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_EQ(skyBelow, 0);
    // Ground shows at the peak, shaded; the sky above the land stays.
    const QPoint peakPixel = top->screen.toPoint() + QPoint(0, 2);
    ASSERT_TRUE(frame.rect().contains(peakPixel));
    EXPECT_NE(frame.pixelColor(peakPixel), QColor(Qt::blue));
    EXPECT_EQ(frame.pixelColor(400, 0), QColor(Qt::blue)) << "no ground beyond the drawn map";

    // The valley floor just behind the ridge is hidden; the ground in front of it is not.
    const MapPoint behind = geo::mapPointForCoordinate({46.53, 8.0});
    const MapPoint before = geo::mapPointForCoordinate({46.478, 8.0});
    ASSERT_TRUE(surface.place(behind));
    EXPECT_FALSE(surface.placeVisible(behind));
    EXPECT_TRUE(surface.placeVisible(before));
    EXPECT_TRUE(surface.placeVisible(geo::mapPointForCoordinate(peak)));

    // Placed many at once (on the drawing threads), each stands where it stands placed alone:
    // on the slopes, hidden behind the ridge, or beyond the ground drawn.
    std::vector<MapPoint> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(geo::mapPointForCoordinate({46.44 + 0.00004 * i, 7.97 + 0.00002 * i}));
    std::vector<std::optional<QPointF>> placed;
    surface.placeVisible(many, placed);
    ASSERT_EQ(placed.size(), many.size());
    int differ = 0, shown = 0;
    for (size_t i = 0; i < many.size(); ++i) {
        differ += placed[i] != surface.placeVisible(many[i]);
        shown += placed[i].has_value();
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(shown, 100);
    EXPECT_LT(shown, 2900) << "some are hidden or beyond the ground";

    // The pointer on the peak finds the ground of the peak, within a cell of the mesh.
    const auto flat = surface.flatPointAt(top->screen);
    ASSERT_TRUE(flat);
    const MapPoint picked = view.viewport.mapPointForViewPoint(*flat);
    EXPECT_LT(geo::metresBetweenMapPoints(picked, geo::mapPointForCoordinate(peak)), 150);
    EXPECT_NEAR(*surface.heightAt(geo::mapPointForCoordinate(peak)), 2000, 1);
    EXPECT_FALSE(surface.flatPointAt({400, 0})) << "the sky has no ground";
}

// The ground's colours come from the tiles of the zoom level each part of it shows at, finer near
// the camera than far off, with the nearest coarser tile at hand standing in for one not yet
// loaded (which is asked for, the nearest last); lines over the tiles lie on the relief.
TEST(ReliefSurface, theGroundIsColouredFromTilesAtTheDetailItShowsAndFromWhatLiesAboveThem)
{
    LookingAtTheRidge view;
    ReliefSurface surface;
    ASSERT_TRUE(surface.prepare(view.viewport, view.tilt, view.band, ridgeHeights()));

    // Every tile is one colour, its red telling its zoom level; at first, those finer than
    // `finest` are not in memory yet.
    std::map<int, QImage> levels;
    for (int z = 0; z <= 16; ++z) {
        levels[z] = QImage(256, 256, QImage::Format_RGB32);
        levels[z].fill(qRgb(z * 15, 100, 100));
    }
    int finest = 11;
    std::vector<TilePath> asked;
    ReliefSurface::Ground ground;
    ReliefSurface::Ground::Tiles tiles;
    tiles.cached = [&](const TilePath &p) -> const QImage * { return p.z <= finest ? &levels[p.z] : nullptr; };
    tiles.request = [&](const TilePath &p) { asked.push_back(p); };
    tiles.maximumZ = 16;
    ground.tiles.push_back(tiles);
    // A red line across the flat map, just in front of the peak.
    const QPointF lineAt = view.viewport.viewPointForCoordinate({46.497, 8.0});
    QImage above(1200, 1200, QImage::Format_ARGB32_Premultiplied);
    above.fill(Qt::transparent);
    QPainter(&above).fillRect(QRectF(0, 590, 1200, 20), Qt::red);
    ground.above = &above;
    ground.aboveOrigin = lineAt - QPointF(600, 600);
    ground.aboveRevision = 1;
    QImage frame(800, 600, QImage::Format_RGB32);
    surface.draw(frame, ground, 1.0);

    // The level from the red of a pixel, shaded darker (toward black) or lighter (toward white)
    // alike in every channel: green, 100 unshaded, tells by how much.
    auto levelAt = [&](QPoint p) {
        const QColor c = frame.pixelColor(p);
        double red = c.red();
        if (c.green() >= 100) {
            const double f = (c.green() - 100) / 155.0;
            red = (red - 255 * f) / (1 - f);
        } else {
            red = red * 100 / std::max(1, c.green());
        }
        return std::lround(red / 15);
    };
    EXPECT_EQ(levelAt({400, 590}), 11) << "the finest at hand stands in";
    ASSERT_FALSE(asked.empty());
    EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](const TilePath &p) { return p.z > 11; }));
    // The last asked for lies under the nearest ground shown (the camera looks north: the same
    // row of tiles, or the next).
    const auto nearest = surface.flatPointAt({400, 598});
    ASSERT_TRUE(nearest);
    const TilePath last = asked.back();
    EXPECT_LE(std::abs(std::floor(view.viewport.mapPointForViewPoint(*nearest).y / TileMath::tileSpan(last.z)) - last.y), 1)
        << "the nearest asked for last";
    const auto middleY = [](const TilePath &p) { return (p.y + 0.5) * TileMath::tileSpan(p.z); };
    EXPECT_LT(middleY(asked.front()), middleY(last)) << "the farthest (northernmost) first";

    // The line shows red where the relief raises its ground, not where the flat tilt has it.
    const auto lifted = surface.place(view.viewport.mapPointForViewPoint(lineAt));
    ASSERT_TRUE(lifted);
    const QColor onLine = frame.pixelColor(lifted->screen.toPoint());
    EXPECT_GT(onLine.red(), 2 * onLine.green());
    const QColor flatPlace = frame.pixelColor(view.tilt.screenPoint(lineAt).toPoint());
    EXPECT_LT(flatPlace.red(), 2 * flatPlace.green());

    // Once all are loaded, level ground near the camera shows finer tiles than that far off.
    ReliefSurface::Heights level;
    level.at = [](const MapPoint &, int) -> std::optional<double> { return 500.0; };
    ASSERT_TRUE(surface.prepare(view.viewport, view.tilt, view.band, level));
    finest = 16;
    asked.clear();
    surface.draw(frame, ground, 1.0);
    EXPECT_TRUE(asked.empty());
    EXPECT_GT(levelAt({400, 590}), levelAt({400, 200}));
}

TEST(ReliefSurface, theCameraStaysAboveTheGroundBeneathIt)
{
    LookingAtTheRidge view;
    // A mountain far higher than the camera right under it.
    const GeoCoordinate below = view.viewport.coordinateForViewPoint(view.tilt.cameraFlatPoint());
    ReliefSurface::Heights heights;
    heights.at = [below](const MapPoint &p, int) -> std::optional<double> {
        const GeoCoordinate c = geo::coordinateForMapPoint(p);
        const double d = std::hypot((c.latitude - below.latitude) * 111'000, (c.longitude - below.longitude) * 76'400);
        return d < 3000 ? 20'000.0 : 200.0;
    };
    ReliefSurface surface;
    ASSERT_TRUE(surface.prepare(view.viewport, view.tilt, view.band, heights));
    const double perMetre = geo::mapPointsPerMetre(below.latitude) * view.viewport.scale();
    EXPECT_LT((20'000 - surface.datum()) * perMetre, view.tilt.cameraHeight());
}

// The map widget, without tiles, looking north at the ridge pitched 60° over its heights.
struct RidgeOnTheMap
{
    QTemporaryDir dir;
    TileStore tiles{dir.path()};
    MapCanvas canvas{nullptr, &tiles};

    RidgeOnTheMap(int width, int height)
    {
        canvas.resize(width, height);
        canvas.content().setBaseTileSource(std::nullopt);
        canvas.setCamera(MapCamera{{46.478, 8.0}, 9000, 0, 60});
        canvas.setReliefHeights(ridgeHeights());
    }
};

// Through the map widget: a marker dragged over the relief lands on the ground under the pointer,
// not where the flat tilted map has that point of the screen.
TEST(ReliefSurface, aMarkerDraggedOnTheMapLandsOnTheGroundUnderThePointer)
{
    RidgeOnTheMap map(800, 600);
    MapCanvas &canvas = map.canvas;
    auto marker = std::make_shared<MapAnnotation>(GeoCoordinate{46.482, 8.0}, QStringLiteral("Camp"));
    canvas.content().addAnnotation(marker);
    MapAnnotationView *view = canvas.content().viewFor(marker.get());
    ASSERT_NE(view, nullptr);
    view->setDraggable(true);
    canvas.grab();
    ASSERT_TRUE(canvas.showsRelief());

    // Grab the marker where a click finds it, and drop it on the slope below the summit.
    const QPointF anchor = canvas.viewPointForCoordinate(marker->coordinate());
    std::optional<QPoint> grip;
    for (int dy = 0; dy <= 30 && !grip; ++dy) {
        if (canvas.annotationViewAt(anchor - QPointF(0, dy)) == view)
            grip = (anchor - QPointF(0, dy)).toPoint();
    }
    ASSERT_TRUE(grip);
    const GeoCoordinate slope{46.494, 8.0};
    const QPointF ground = canvas.viewPointForCoordinate(slope);
    const QPoint drop = (ground - (anchor - QPointF(*grip))).toPoint();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, *grip);
    QTest::mouseMove(&canvas, *grip + QPoint(0, -20));
    QTest::mouseMove(&canvas, drop);
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, drop);

    const auto metres = [](GeoCoordinate a, GeoCoordinate b) {
        return geo::metresBetweenMapPoints(geo::mapPointForCoordinate(a), geo::mapPointForCoordinate(b));
    };
    EXPECT_LT(metres(marker->coordinate(), slope), 120);
    // The flat tilted map has that point of the screen far beyond the ridge.
    const auto flat = canvas.projection().flatPoint(ground);
    ASSERT_TRUE(flat);
    EXPECT_GT(metres(canvas.viewport().coordinateForViewPoint(*flat), slope), 1000);
}

// Drawn straight into the pixels of a window (here an image the widget is rendered into, at an
// offset), the relief is what the widget draws through an image of its own, as it does where the
// painter clips.
TEST(ReliefSurface, drawnStraightIntoTheWindowsPixelsItShowsTheSame)
{
    RidgeOnTheMap map(400, 300);
    MapCanvas &canvas = map.canvas;
    // Markers (one chosen, with its callout) over the relief, some behind others.
    std::vector<std::shared_ptr<MapAnnotation>> markers;
    for (int i = 0; i < 40; ++i)
        markers.push_back(std::make_shared<MapAnnotation>(GeoCoordinate{46.476 + 0.0006 * i, 7.99 + 0.0005 * (i % 7)},
                                                          QStringLiteral("Mark %1").arg(i)));
    markers.push_back(std::make_shared<MapAnnotation>(peak, QStringLiteral("Summit")));
    for (const auto &m : markers)
        canvas.content().addAnnotation(m);
    canvas.content().selectAnnotation(markers.back().get());
    canvas.grab();
    ASSERT_TRUE(canvas.showsRelief());

    auto rendered = [&](bool clipped) {
        QImage window(460, 340, QImage::Format_ARGB32_Premultiplied);
        window.fill(Qt::black);
        QPainter painter(&window);
        if (clipped)
            painter.setClipRect(window.rect());
        canvas.render(&painter, QPoint(30, 20));
        return window;
    };
    const QImage straight = rendered(false), throughItsOwn = rendered(true);
    EXPECT_EQ(straight, throughItsOwn);
    EXPECT_NE(straight.pixelColor(230, 250), QColor(Qt::black)) << "the relief is drawn";
    EXPECT_EQ(straight.pixelColor(10, 10), QColor(Qt::black)) << "nothing written outside the widget";
    EXPECT_EQ(straight.pixelColor(445, 330), QColor(Qt::black));
}

// The map's notice says the true cause: a refusal is the key's only where the key was sent.
TEST(ReliefSurface, theNoticeSaysWhyTheReliefIsMissing)
{
    using K = TileTrouble::Kind;
    const struct
    {
        TileTrouble trouble;
        bool fromMapTiler;
        const char *text;
    } cases[] = {
        {{K::offline, 0}, false, "No internet connection: the 3D map shows no relief."},
        {{K::refused, 503}, false, "The terrain server refused the heights (HTTP 503): the 3D map shows no relief."},
        {{K::refused, 403}, false, "The terrain server refused the heights (HTTP 403): the 3D map shows no relief."},
        {{K::refused, 401}, true, "MapTiler refused the key (HTTP 401): the 3D map shows no relief."},
        {{K::refused, 503}, true, "The terrain server refused the heights (HTTP 503): the 3D map shows no relief."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MapTileNotice::reliefTextFor(c.trouble, c.fromMapTiler).toStdString(), c.text);
}
