#include "map/mapcanvas.h"
#include "map/overlayrenderer.h"
#include "map/tilestore.h"

#include "testsupport/tiles.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}
// Two pictures whose every pixel is the same give or take a few levels in each channel.
bool looksAlike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (!near(p, q, 8) || std::abs(p.alpha() - q.alpha()) > 8)
                return false;
        }
    }
    return true;
}
// A black line 8 points wide across the middle of a 600 × 400 view, drawn frame by frame
// through one renderer, as the widget does.
struct LineAcrossTheView
{
    MapContent content;
    const MapPoint c{geo::worldSize / 2 + 0.3, geo::worldSize / 2 + 0.7};
    MapRenderer renderer;
    QImage image{600, 400, QImage::Format_ARGB32_Premultiplied};

    LineAcrossTheView()
    {
        content.setBackgroundColor(Qt::white);
        auto line =
            std::make_shared<MapPolyline>(std::vector<MapPoint>{{c.x - 5000, c.y}, {c.x + 5000, c.y}});
        ShapeStyle style;
        style.strokeColor = Qt::black;
        style.lineWidth = 8;
        line->setStyle(style);
        content.addOverlay(line);
    }
    const MapRenderer::Stats &frame(double scale, MapRenderer::Options options)
    {
        options.cacheShapes = true;
        image.fill(Qt::white);
        QPainter p(&image);
        renderer.render(p, MapViewport(QSizeF(600, 400), c, scale), content, options);
        return renderer.lastStats();
    }
};

// A translucent green area with an outline, about the map point (c, c).
void addGreenArea(MapContent &content, double c)
{
    auto area = std::make_shared<MapPolygon>(
        std::vector<MapPoint>{{c - 200, c - 120}, {c + 60, c - 150}, {c + 10, c + 90}, {c - 150, c + 40}});
    ShapeStyle fill;
    fill.fillColor = QColor(40, 160, 60, 70);
    fill.strokeColor = QColor(40, 160, 60);
    fill.lineWidth = 2;
    area->setStyle(fill);
    content.addOverlay(area, OverlayLevel::aboveRoads);
}

// A view that fills its square with one colour and is always made in the same storage (one view
// of its kind at a time).
class SameStorageSwatch : public MapAnnotationView
{
public:
    SameStorageSwatch(MapAnnotation *annotation, QColor colour)
        : MapAnnotationView(annotation), m_colour(colour)
    {
        setSize(QSizeF(20, 20));
    }
    void paint(QPainter &p) const override { p.fillRect(QRectF(QPointF(0, 0), size()), m_colour); }
    static void *operator new(size_t size)
    {
        EXPECT_LE(size, sizeof storage);
        return storage;
    }
    static void operator delete(void *) {}

private:
    QColor m_colour;
    alignas(std::max_align_t) static inline unsigned char storage[256];
};

} // namespace

// The whole widget: tiles from a tile server, a line, markers, the user's position, scale and
// attribution. The picture is also written to $FQ_SCREENSHOT_DIR (or the temp folder) to look at.
TEST(MapCanvasRender, DrawsTilesLinesAndMarkers)
{
    FakeHttpServer server(serveTiles);
    QTemporaryDir cache;
    TileStore tiles(cache.path());
    MapCanvas canvas(nullptr, &tiles);
    canvas.resize(640, 420);
    TileSource source("fake", server.baseUrl().toString() + "/tiles/{z}/{x}/{y}.png");
    source.attribution = TileSources::openStreetMapAttribution();
    canvas.content().setBaseTileSource(source);
    canvas.setRegion({{46.6, 8.0}, {0.4, 0.6}});

    auto line = std::make_shared<MapPolyline>(
        std::vector<GeoCoordinate>{{46.45, 7.75}, {46.55, 7.9}, {46.62, 7.95}, {46.7, 8.2}, {46.75, 8.25}});
    ShapeStyle style;
    style.strokeColor = QColor(220, 30, 30);
    style.lineWidth = 6;
    line->setStyle(style);
    auto outline = std::make_shared<MapPolyline>(line->points());
    ShapeStyle dark = style;
    dark.strokeColor = QColor(0, 0, 0, 90);
    dark.lineWidth = 9;
    outline->setStyle(dark);
    canvas.content().addOverlay(outline);
    canvas.content().addOverlay(line);
    auto area = std::make_shared<MapPolygon>(
        std::vector<GeoCoordinate>{{46.7, 7.75}, {46.75, 7.75}, {46.75, 7.85}, {46.7, 7.85}});
    ShapeStyle fill;
    fill.fillColor = QColor(255, 0, 0, 40);
    fill.strokeColor = QColor(255, 0, 0);
    fill.lineWidth = 1.5;
    fill.dashPattern = {4, 3};
    area->setStyle(fill);
    canvas.content().addOverlay(area, OverlayLevel::aboveRoads);

    auto peak = std::make_shared<MapAnnotation>(GeoCoordinate{46.55, 7.9}, "Schilthorn");
    auto hut = std::make_shared<MapAnnotation>(GeoCoordinate{46.7, 8.2}, "Hut");
    canvas.content().addAnnotations({peak, hut});
    hut->setSubtitle("1,950 m");
    canvas.content().viewFor(hut.get())->setCanShowCallout(true);
    canvas.content().selectAnnotation(hut.get());
    canvas.content().setShowsUserLocation(true);
    canvas.content().setUserLocation(GeoCoordinate{46.62, 8.05}, 900.0);

    canvas.grab(); // asks for the tiles in view
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount() > 0 && tiles.pendingCount() == 0; }, 5000));
    const QImage shot = canvas.grab().toImage();
    const QString dir = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath());
    shot.save(dir + "/fernquarry-map.png");

    // Tiles of the chosen zoom fill the corners.
    const int z = TileMath::zoomForScale(canvas.viewport().scale(), 256, 0, 19);
    EXPECT_TRUE(near(shot.pixelColor(5, 5), colourForZoom(z), 30)) << z;
    // The line is drawn on top, along its course.
    const QPointF onLine = canvas.viewPointForCoordinate({46.62, 7.95});
    EXPECT_TRUE(near(shot.pixelColor(onLine.toPoint()), QColor(220, 30, 30), 20));
    // The marker's balloon stands above its point.
    const QPointF pin = canvas.viewPointForCoordinate(peak->coordinate());
    EXPECT_TRUE(near(shot.pixelColor((pin + QPointF(0, -31)).toPoint()), QColor(255, 59, 48), 20));
    // The user's dot is blue in the middle.
    const QPointF me = canvas.viewPointForCoordinate({46.62, 8.05});
    EXPECT_TRUE(near(shot.pixelColor(me.toPoint()), QColor(0, 122, 255), 20));

    // Off-screen rendering of the same region looks the same.
    const QImage offscreen = canvas.renderImage(canvas.viewport());
    EXPECT_TRUE(near(offscreen.pixelColor(onLine.toPoint()), QColor(220, 30, 30), 20));
}

TEST(MapCanvasRender, WithoutNetworkTheBackgroundAndContentStillShow)
{
    quint16 port = 0;
    {
        FakeHttpServer probe;
        port = probe.port();
    }
    TileStore tiles(QString{});
    MapCanvas canvas(nullptr, &tiles);
    canvas.resize(300, 200);
    canvas.content().setBaseTileSource(
        TileSource("offline", QString("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port)));
    canvas.setRegion({{46, 7}, {1, 1}});
    auto line = std::make_shared<MapPolyline>(std::vector<GeoCoordinate>{{45.8, 6.8}, {46.2, 7.2}});
    ShapeStyle style;
    style.strokeColor = Qt::blue;
    style.lineWidth = 5;
    line->setStyle(style);
    canvas.content().addOverlay(line);
    canvas.grab();
    QTest::qWait(200);
    const QImage shot = canvas.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(5, 5), canvas.content().backgroundColor(), 2));
    EXPECT_TRUE(near(shot.pixelColor(canvas.viewPointForCoordinate({46, 7}).toPoint()), Qt::blue, 20));
}

TEST(MapCanvasRender, TranslucentLinesDoNotDarkenWhereTheyCrossThemselves)
{
    TileStore tiles(QString{});
    MapCanvas canvas(nullptr, &tiles);
    canvas.resize(200, 200);
    canvas.content().setBackgroundColor(Qt::white);
    canvas.setViewport(MapViewport(QSizeF(200, 200), {geo::worldSize / 2, geo::worldSize / 2}, 1.0));
    const double c = geo::worldSize / 2;
    // A loop that crosses itself at the middle of the view, drawn at half opacity.
    auto loop = std::make_shared<MapPolyline>(
        std::vector<MapPoint>{{c - 60, c}, {c + 60, c}, {c + 60, c - 40}, {c, c - 40}, {c, c + 60}});
    ShapeStyle style;
    style.strokeColor = Qt::black;
    style.lineWidth = 6;
    style.alpha = 0.5;
    loop->setStyle(style);
    canvas.content().addOverlay(loop);
    const QImage image = canvas.renderImage(canvas.viewport());
    const QColor crossing = image.pixelColor(100, 100);
    const QColor plain = image.pixelColor(70, 100);
    EXPECT_TRUE(near(plain, QColor(127, 127, 127), 3)) << plain.name().toStdString();
    EXPECT_TRUE(near(crossing, plain, 3)) << crossing.name().toStdString();
}

// While the scale changes every frame (a pinch) and frames have no time left to draw squares
// anew, the last whole drawing stands in, stretched, instead of the line vanishing.
TEST(MapCanvasRender, LinesStayOnScreenWhileAPinchOutrunsTheirDrawing)
{
    LineAcrossTheView s;
    auto onLine = [&] { return near(s.image.pixelColor(400, 200), Qt::black, 40); };
    auto besideLine = [&] { return near(s.image.pixelColor(400, 230), Qt::white, 10); };
    MapRenderer::Options noTime;
    noTime.shapeBudgetMs = 0;

    s.frame(0.1, {});
    ASSERT_TRUE(onLine());
    // Frames that draw no square at their own scale: the first whole drawing, stretched.
    for (double scale : {0.11, 0.125, 0.14, 0.09}) {
        EXPECT_GT(s.frame(scale, noTime).shapeTilesPending, 0);
        EXPECT_TRUE(onLine()) << scale;
        EXPECT_TRUE(besideLine()) << scale;
    }
    EXPECT_EQ(s.frame(0.14, {}).shapeTilesPending, 0);
    EXPECT_TRUE(onLine());
    EXPECT_TRUE(besideLine());
}

// A scale far from the one whose squares are at hand (a flight to a selected track) shows no
// stand-in: stretched, its squares would be blocks of pixels and lines many times their width.
// Within a zoom level either way, they stand in.
TEST(MapCanvasRender, StandInsAreNotStretchedBeyondAZoomLevel)
{
    MapRenderer::Options noTime;
    noTime.shapeBudgetMs = 0;
    const struct
    {
        double scale;
        int inkedRows; // of the column at x = 400, while the squares of this scale are pending
    } cases[] = {{0.2, 16}, {0.05, 4}, {0.21, 0}, {0.4, 0}, {1.6, 0}, {0.025, 0}};
    for (const auto &c : cases) {
        LineAcrossTheView s;
        s.frame(0.1, {});
        EXPECT_GT(s.frame(c.scale, noTime).shapeTilesPending, 0) << c.scale;
        int rows = 0;
        for (int y = 0; y < 400; ++y)
            rows += s.image.pixelColor(400, y).lightness() < 128;
        EXPECT_EQ(rows, c.inkedRows) << c.scale;
        // Once drawn, the line has its own width again.
        EXPECT_EQ(s.frame(c.scale, {}).shapeTilesPending, 0) << c.scale;
        rows = 0;
        for (int y = 0; y < 400; ++y)
            rows += s.image.pixelColor(400, y).lightness() < 128;
        EXPECT_EQ(rows, 8) << c.scale;
    }
}

// While the scale is on its way, the squares at hand are stretched instead of drawn anew every
// frame, up to a limit; once the zoom ends, the lines are drawn at the exact scale.
TEST(MapCanvasRender, LinesAreStretchedWhileZoomingAndDrawnExactlyAfter)
{
    LineAcrossTheView s;
    auto frame = [&](double scale, bool zooming) {
        MapRenderer::Options options;
        options.zooming = zooming;
        return s.frame(scale, options).shapeTilesDrawn;
    };
    // Rows of the view that the line's ink covers at x = 400.
    auto inkedRows = [&] {
        int rows = 0;
        for (int y = 150; y < 250; ++y)
            rows += s.image.pixelColor(400, y).lightness() < 128;
        return rows;
    };

    EXPECT_GT(frame(0.1, false), 0);
    EXPECT_EQ(inkedRows(), 8);
    EXPECT_EQ(frame(0.14, true), 0); // stretched: the line is 40 % thicker for now
    EXPECT_EQ(inkedRows(), 11);
    EXPECT_GT(frame(0.2, true), 0); // too far to stretch
    EXPECT_EQ(inkedRows(), 8);
    EXPECT_GT(frame(0.14, false), 0); // the zoom has ended
    EXPECT_EQ(inkedRows(), 8);
}

// Short lines at the top of the order that are made anew as the map moves (the grid follows
// every pan) are drawn straight onto the view: the squares of the lines beneath stay as they are.
// A change to a line in the squares still has them drawn again.
TEST(MapCanvasRender, ShortLinesOnTopChangeWithoutRedrawingTheSquares)
{
    LineAcrossTheView s;
    auto gridLine = [&](double dx) {
        auto line = std::make_shared<MapPolyline>(
            std::vector<MapPoint>{{s.c.x + dx, s.c.y - 2000}, {s.c.x + dx, s.c.y + 2000}});
        ShapeStyle style;
        style.strokeColor = QColor(255, 0, 0);
        style.lineWidth = 2;
        style.alpha = 0.5; // a single segment: drawn straight, it blends exactly once
        line->setStyle(style);
        return line;
    };
    auto reddish = [&](int x, int y) {
        const QColor c = s.image.pixelColor(x, y);
        return c.red() > 200 && c.green() < 160 && c.blue() < 160;
    };
    EXPECT_GT(s.frame(0.1, {}).shapeTilesDrawn, 0);

    std::shared_ptr<MapPolyline> grid = gridLine(-1000); // 100 points left of the middle
    s.content.addOverlay(grid, OverlayLevel::aboveLabels);
    EXPECT_EQ(s.frame(0.1, {}).shapeTilesDrawn, 0);
    EXPECT_TRUE(reddish(200, 100));
    EXPECT_TRUE(near(s.image.pixelColor(400, 200), Qt::black, 40)); // the line beneath

    for (double dx : {-500.0, 500.0}) { // the grid moves with the map
        s.content.removeOverlay(grid.get());
        grid = gridLine(dx);
        s.content.addOverlay(grid, OverlayLevel::aboveLabels);
        EXPECT_EQ(s.frame(0.1, {}).shapeTilesDrawn, 0) << dx;
        EXPECT_TRUE(reddish(300 + int(dx / 10), 100)) << dx;
        EXPECT_FALSE(reddish(200, 100)) << dx;
    }

    // The long line changes: its squares are drawn again, in its new colour.
    auto *track = dynamic_cast<MapPolyline *>(s.content.overlays(OverlayLevel::aboveLabels).front().get());
    ASSERT_NE(track, nullptr);
    ShapeStyle style = track->style();
    style.strokeColor = QColor(0, 0, 255);
    track->setStyle(style);
    EXPECT_GT(s.frame(0.1, {}).shapeTilesDrawn, 0);
    EXPECT_TRUE(near(s.image.pixelColor(100, 200), QColor(0, 0, 255), 40));
}

// A frame whose time is gone before the lines (slow annotations) may leave them, but never two
// frames in a row do, so the drawing ends rather than waiting forever for a quicker frame.
TEST(MapCanvasRender, FramesWithNoTimeLeftStillFinishTheLines)
{
    LineAcrossTheView s;
    MapRenderer::Options late;
    late.shapeBudgetMs = 8;
    late.frameBudgetMs = 1e-9;
    int frames = 0, idleInARow = 0;
    do {
        const MapRenderer::Stats &stats = s.frame(0.1, late);
        ++frames;
        idleInARow = stats.shapeTilesDrawn == 0 ? idleInARow + 1 : 0;
        EXPECT_LE(idleInARow, 1) << frames;
    } while (s.renderer.lastStats().shapeTilesPending > 0 && frames < 100);
    EXPECT_LT(frames, 100);
    EXPECT_TRUE(near(s.image.pixelColor(400, 200), Qt::black, 40));
}

// A square with many lines takes more than a frame: it is drawn line by line over several
// frames and shown only once it is whole, pixel for pixel as if drawn in one go. The scene holds
// what draws differently: opaque, dimmed, dashed and outlined lines, arrows, a filled area.
TEST(MapCanvasRender, SquaresDrawnOverManyFramesAreTheSameAsDrawnAtOnce)
{
    const double c = geo::worldSize / 2;
    MapContent content;
    content.setBackgroundColor(Qt::white);
    auto add = [&](std::vector<MapPoint> points, const ShapeStyle &style, bool arrows = false) {
        auto line = std::make_shared<MapPolyline>(std::move(points));
        line->setStyle(style);
        if (arrows)
            line->setDecorator(overlayrenderer::routeArrowDecorator());
        content.addOverlay(line);
    };
    addGreenArea(content, c);
    for (int k = 0; k < 6; ++k) {
        std::vector<MapPoint> zigzag;
        for (int x = -280; x <= 280; x += 14)
            zigzag.push_back({c + x, c - 150 + 55 * k + ((x / 14) % 2 ? 25.0 : -5.0)});
        const double alpha = k % 2 ? overlayrenderer::dimmedAlpha : overlayrenderer::fullAlpha;
        add(zigzag, overlayrenderer::outlineStyle(alpha));
        add(zigzag, overlayrenderer::lineStyle(QColor::fromHsv(60 * k, 220, 200), alpha), k % 3 == 0);
    }
    ShapeStyle dashed = overlayrenderer::lineStyle(Qt::darkBlue, 0.6);
    dashed.dashPattern = {9, 5};
    add({{c - 250, c + 180}, {c + 260, c - 170}}, dashed);

    // Thick and mitred, along the edge between two rows of squares: ink in squares without points.
    ShapeStyle thick = overlayrenderer::lineStyle(Qt::black, 1.0);
    thick.lineWidth = 14;
    thick.join = Qt::MiterJoin;
    thick.cap = Qt::SquareCap;
    add({{c - 250, c - 3}, {c - 20, c - 3}, {c - 10, c - 150}}, thick);

    // At half the scale the outer squares hold nothing.
    for (auto [dpr, scale] : {std::pair{1.0, 1.0}, {2.0, 1.0}, {1.0, 0.5}}) {
        const MapViewport view(QSizeF(600, 400), {c + 0.3, c + 0.6}, scale);
        auto frame = [&](MapRenderer &renderer, double budgetMs) {
            QImage image(QSize(600, 400) * dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            QPainter p(&image);
            MapRenderer::Options options;
            options.cacheShapes = true;
            options.devicePixelRatio = dpr;
            options.shapeBudgetMs = budgetMs; // a tiny budget: one line a frame
            renderer.render(p, view, content, options);
            return image;
        };
        MapRenderer atOnce;
        const QImage whole = frame(atOnce, -1);
        MapRenderer slow;
        QImage image;
        int frames = 0, squares = 0;
        do {
            image = frame(slow, 1e-6);
            ++frames;
            squares += slow.lastStats().shapeTilesDrawn;
            // Every pixel is the background (its square is not whole yet) or already final.
            int wrong = 0;
            for (int y = 0; y < image.height(); ++y) {
                const QRgb *got = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                const QRgb *want = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    wrong += got[x] != want[x] && got[x] != qRgb(255, 255, 255);
            }
            ASSERT_EQ(wrong, 0) << "frame " << frames << " at " << dpr << " " << scale;
        } while (slow.lastStats().shapeTilesPending > 0 && frames < 1000);
        EXPECT_GT(frames, 2 * squares) << dpr << " " << scale; // the squares did take several frames each
        EXPECT_EQ(image, whole) << dpr << " " << scale;
        if (scale == 1.0) { // the thick line's ink below the edge, in a square without its points
            EXPECT_TRUE(near(whole.pixelColor(QPoint(100, 201) * dpr), Qt::black, 10)) << dpr;
        }
    }
}

// A view drawn a band of rows at a time, each band over what the last left, is the view drawn
// whole, pixel for pixel: lines in squares (turned too), dimmed and dashed lines, an area, short
// lines on top, markers and a callout across the bands' edges, the user's position.
TEST(MapCanvasRender, AViewDrawnInBandsIsTheViewDrawnWhole)
{
    const double c = geo::worldSize / 2;
    MapContent content;
    content.setBackgroundColor(Qt::white);
    auto add = [&](std::vector<MapPoint> points, const ShapeStyle &style, OverlayLevel level) {
        auto line = std::make_shared<MapPolyline>(std::move(points));
        line->setStyle(style);
        content.addOverlay(line, level);
    };
    addGreenArea(content, c);
    for (int k = 0; k < 4; ++k) {
        std::vector<MapPoint> zigzag;
        for (int x = -280; x <= 280; x += 14)
            zigzag.push_back({c + x, c - 150 + 80 * k + ((x / 14) % 2 ? 25.0 : -5.0)});
        add(zigzag, overlayrenderer::lineStyle(QColor::fromHsv(60 * k, 220, 200),
                                               k % 2 ? overlayrenderer::dimmedAlpha : 1.0),
            OverlayLevel::aboveRoads);
    }
    ShapeStyle dashed = overlayrenderer::lineStyle(Qt::darkBlue, 0.6);
    dashed.dashPattern = {9, 5};
    add({{c - 250, c + 180}, {c + 260, c - 170}}, dashed, OverlayLevel::aboveRoads);
    add({{c - 300, c + 12.3}, {c + 300, c + 12.3}}, overlayrenderer::lineStyle(Qt::gray, 1.0),
        OverlayLevel::aboveLabels); // a grid line
    MapContent::AnnotationList markers;
    for (int k = 0; k < 40; ++k)
        markers.push_back(std::make_shared<MapAnnotation>(
            geo::coordinateForMapPoint({c - 270 + 13.7 * k, c - 160 + 8.9 * k}), QStringLiteral("M%1").arg(k)));
    content.addAnnotations(markers);
    content.viewFor(markers[20].get())->setCanShowCallout(true);
    content.selectAnnotation(markers[20].get());
    content.setShowsUserLocation(true);
    content.setUserLocation(geo::coordinateForMapPoint({c + 40, c + 30}), 15.0);

    using Layers = MapRenderer::Options::Layers;
    const struct
    {
        double heading, dpr;
        Layers layers;
    } cases[] = {{0, 1, Layers::all}, {33, 1, Layers::aboveTiles}, {0, 2, Layers::aboveTiles}, {200, 2, Layers::all}};
    for (const auto &k : cases) {
        const MapViewport view(QSizeF(600, 400), {c + 0.3, c + 0.6}, 1.0, k.heading);
        MapRenderer::Options options;
        options.cacheShapes = true;
        options.devicePixelRatio = k.dpr;
        options.layers = k.layers;
        auto image = [&] {
            QImage image(QSize(600, 400) * k.dpr, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(k.dpr);
            image.fill(QColor(255, 0, 255)); // shows wherever a band left a pixel undrawn
            return image;
        };
        QImage whole = image();
        {
            QPainter p(&whole);
            MapRenderer().render(p, view, content, options);
        }
        QImage banded = image();
        MapRenderer renderer;
        int top = 0;
        for (int rows : {1, 37, 64, 101, 1000}) {
            const int bottom = std::min(top + rows, banded.height());
            options.area = QRectF(0, top / k.dpr, 600, (bottom - top) / k.dpr);
            QPainter p(&banded);
            renderer.render(p, view, content, options);
            top = bottom;
        }
        // Turned squares come out of the rasterizer a level or so apart at a few edge pixels
        // depending on the clip; everything else is exact.
        int differing = 0, most = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = whole.pixel(x, y), b = banded.pixel(x, y);
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                differing += d > 0;
                most = std::max(most, d);
            }
        }
        if (k.heading == 0) {
            EXPECT_EQ(differing, 0) << k.dpr;
        } else {
            EXPECT_LT(differing, whole.width() * whole.height() / 1000) << k.heading << " " << k.dpr;
            EXPECT_LE(most, 12) << k.heading << " " << k.dpr;
        }
    }
}

// A dimmed line is drawn opaque in a layer of its own within each square and blended once. Over
// a plain background that looks exactly like an opaque line of the blended colour, wherever its
// ink falls: also in a square that holds none of its points (a thick line along a square's edge,
// the tips of sharp miter joins, the caps at its ends).
TEST(MapCanvasRender, DimmedLinesInSquaresLookLikeTheirBlendedColour)
{
    const double c = geo::worldSize / 2; // squares meet at view x 44, 300, 556 and y 200
    struct Case
    {
        const char *name;
        std::vector<MapPoint> points;
        Qt::PenJoinStyle join;
        double width;
        QList<double> dashes;
    };
    const Case cases[] = {
        {"along a square's edge", {{c - 250, c - 3}, {c + 250, c - 3}}, Qt::RoundJoin, 14, {}},
        {"sharp miter tips across edges",
         {{c - 200, c - 150}, {c - 20, c - 8}, {c - 10, c - 150}, {c + 6, c + 120}, {c + 240, c + 100}},
         Qt::MiterJoin,
         9,
         {}},
        {"dashed, ending at an edge", {{c - 150, c + 120}, {c + 256, c - 190}}, Qt::BevelJoin, 7, {12, 6}},
    };
    const QColor colour(0, 90, 200);
    const double alpha = 0.3;
    const QColor blended(qRound(colour.red() * alpha + 255 * (1 - alpha)),
                         qRound(colour.green() * alpha + 255 * (1 - alpha)),
                         qRound(colour.blue() * alpha + 255 * (1 - alpha)));
    for (const Case &k : cases) {
        for (double dpr : {1.0, 2.0}) {
            auto render = [&](const QColor &stroke, double lineAlpha, bool squares = true) {
                MapContent content;
                content.setBackgroundColor(Qt::white);
                auto line = std::make_shared<MapPolyline>(k.points);
                ShapeStyle style;
                style.strokeColor = stroke;
                style.lineWidth = k.width;
                style.join = k.join;
                style.cap = Qt::SquareCap;
                style.dashPattern = k.dashes;
                style.alpha = lineAlpha;
                line->setStyle(style);
                content.addOverlay(line);
                QImage image(QSize(600, 400) * dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                QPainter p(&image);
                MapRenderer renderer;
                MapRenderer::Options options;
                options.cacheShapes = squares;
                options.devicePixelRatio = dpr;
                renderer.render(p, MapViewport(QSizeF(600, 400), {c, c}, 1.0), content, options);
                return image;
            };
            // The opaque line in squares is also checked against one drawn straight into the view.
            const QImage dimmed = render(colour, alpha), reference = render(blended, 1.0),
                         direct = render(blended, 1.0, false);
            int differing = 0, inked = 0, unlikeDirect = 0;
            for (int y = 0; y < dimmed.height(); ++y) {
                for (int x = 0; x < dimmed.width(); ++x) {
                    differing += !near(dimmed.pixelColor(x, y), reference.pixelColor(x, y), 3);
                    unlikeDirect += !near(direct.pixelColor(x, y), reference.pixelColor(x, y), 3);
                    inked += reference.pixelColor(x, y) != QColor(Qt::white);
                }
            }
            EXPECT_EQ(differing, 0) << k.name << " at " << dpr;
            EXPECT_EQ(unlikeDirect, 0) << k.name << " at " << dpr;
            EXPECT_GT(inked, 0) << k.name;
        }
    }
}

// Each dimmed line is blended on its own, so where two of them cross the map shows both.
TEST(MapCanvasRender, CrossingDimmedLinesBothShowWhereTheyCross)
{
    const double c = geo::worldSize / 2;
    MapContent content;
    content.setBackgroundColor(Qt::white);
    ShapeStyle style;
    style.strokeColor = Qt::black;
    style.lineWidth = 8;
    style.alpha = 0.3;
    for (auto points : {std::vector<MapPoint>{{c - 100, c + 50}, {c + 100, c + 50}},
                        std::vector<MapPoint>{{c + 50, c - 100}, {c + 50, c + 100}}}) {
        auto line = std::make_shared<MapPolyline>(points);
        line->setStyle(style);
        content.addOverlay(line);
    }
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    MapRenderer renderer;
    MapRenderer::Options options;
    options.cacheShapes = true;
    renderer.render(p, MapViewport(QSizeF(600, 400), {c, c}, 1.0), content, options);
    EXPECT_TRUE(near(image.pixelColor(300 + 20, 200 + 50), QColor(179, 179, 179), 3));
    EXPECT_TRUE(near(image.pixelColor(300 + 50, 200 + 50), QColor(125, 125, 125), 3));
}

// A renderer works out where the markers go once and keeps it while they stay as they are. Every
// change of an annotation or its view shows in the very next frame, as a new renderer draws it.
// (Alike, not equal: the same label drawn again later in a process may come out a few levels of
// grey lighter or darker at its edges, as Qt's font caches change with what the process drew
// before; a marker drawn from a stale image differs by far more.)
TEST(MapCanvasRender, MarkerChangesShowInTheNextFrame)
{
    const double c = geo::worldSize / 2;
    MapContent content;
    content.setBackgroundColor(Qt::white);
    std::vector<std::shared_ptr<MapAnnotation>> marks;
    for (int k = 0; k < 5; ++k) {
        marks.push_back(std::make_shared<MapAnnotation>(
            geo::coordinateForMapPoint({c - 200 + 90 * k, c + 20}), QStringLiteral("Mark %1").arg(k)));
        content.addAnnotation(marks.back());
    }
    auto view = [&](int k) { return content.viewFor(marks[size_t(k)].get()); };
    const MapViewport viewport(QSizeF(600, 400), {c, c}, 1.0);
    MapRenderer kept;
    auto render = [&](MapRenderer &renderer) {
        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        renderer.render(p, viewport, content, {});
        return image;
    };
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"moved",
         [&] {
             marks[0]->setCoordinate(geo::coordinateForMapPoint({c - 104, c + 28}));
         }},
        {"hidden", [&] { view(1)->setHidden(true); }},
        {"shown dimmed", [&] { view(1)->setHidden(false), view(1)->setAlpha(0.4); }},
        {"transparent", [&] { view(2)->setAlpha(0); }},
        {"resized", [&] { view(3)->setSize(QSizeF(40, 50)); }},
        {"offset", [&] { view(3)->setCenterOffset(QPointF(7, -12)); }},
        {"raised", [&] { view(0)->setZPriority(5); }},
        {"selected", [&] { content.selectAnnotation(marks[4].get()); }},
        {"renamed", [&] { marks[4]->setTitle(QStringLiteral("A much longer name")); }},
        {"removed", [&] { content.removeAnnotation(marks[3].get()); }},
        {"added",
         [&] {
             content.addAnnotation(
                 std::make_shared<MapAnnotation>(geo::coordinateForMapPoint({c, c - 50}), "New"));
         }},
    };
    render(kept);
    for (const auto &[name, change] : changes) {
        const QImage before = render(kept);
        change();
        MapRenderer fresh;
        const QImage after = render(kept);
        EXPECT_FALSE(looksAlike(after, before)) << name;
        EXPECT_TRUE(looksAlike(after, render(fresh))) << name;
    }
}

// A view made where a removed view lived is drawn with its own look. Every swatch lives in the
// same storage, as the allocator often hands a freed view's address to the next view made; both
// views are at the same revision, so only the view's identity tells their images apart.
TEST(MapCanvasRender, AViewMadeWhereARemovedOneLivedDrawsItsOwnLook)
{
    const double c = geo::worldSize / 2;
    MapContent content;
    content.setBackgroundColor(Qt::white);
    QColor colour = Qt::red;
    content.setViewFactory(
        [&colour](MapAnnotation &a) { return std::make_unique<SameStorageSwatch>(&a, colour); });
    MapRenderer renderer;
    auto centrePixel = [&] {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        renderer.render(p, MapViewport(QSizeF(200, 200), {c, c}, 1.0), content, {});
        p.end();
        return image.pixelColor(100, 100);
    };
    auto first = std::make_shared<MapAnnotation>(geo::coordinateForMapPoint({c, c}));
    content.addAnnotation(first);
    const MapAnnotationView *firstView = content.viewFor(first.get());
    EXPECT_EQ(centrePixel(), QColor(Qt::red));

    content.removeAnnotation(first.get());
    colour = Qt::blue;
    auto second = std::make_shared<MapAnnotation>(geo::coordinateForMapPoint({c, c}));
    content.addAnnotation(second);
    ASSERT_EQ(content.viewFor(second.get()), firstView) << "the second view was made elsewhere";
    EXPECT_EQ(centrePixel(), QColor(Qt::blue));
}

// Dimmed markers that share one look are blended at their view's opacity, each one: two at the
// same spot show darker than one, and a marker of another opacity is not taken for them.
TEST(MapCanvasRender, DimmedMarkersBlendAtTheirOwnOpacity)
{
    class Square : public MapAnnotationView
    {
    public:
        using MapAnnotationView::MapAnnotationView;
        void paint(QPainter &p) const override { p.fillRect(QRectF(QPointF(0, 0), size()), Qt::black); }
        quint64 appearanceKey() const override { return 7; }
    };
    const double c = geo::worldSize / 2;
    MapContent content;
    content.setBackgroundColor(Qt::white);
    content.setViewFactory([](MapAnnotation &a) { return std::make_unique<Square>(&a); });
    struct Marker
    {
        double dx;
        double alpha;
    };
    // Alone at 0.3; twice at 0.3 on one spot; at 0.5; at full strength.
    const Marker markers[] = {{-100, 0.3}, {0, 0.3}, {0, 0.3}, {100, 0.5}, {200, 1.0}};
    for (const Marker &m : markers) {
        auto a = std::make_shared<MapAnnotation>(geo::coordinateForMapPoint({c + m.dx, c}));
        content.addAnnotation(a);
        content.viewFor(a.get())->setAlpha(m.alpha);
    }
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    MapRenderer renderer;
    renderer.render(p, MapViewport(QSizeF(600, 400), {c, c}, 1.0), content, {});
    const struct
    {
        int x;
        int grey;
    } expected[] = {{200, 179}, {300, 125}, {400, 128}, {500, 0}};
    for (const auto &e : expected) {
        EXPECT_TRUE(near(image.pixelColor(e.x, 200), QColor(e.grey, e.grey, e.grey), 3))
            << e.x << " " << image.pixelColor(e.x, 200).name().toStdString();
    }
}

// The tilted map keeps the image of its lines and markers while the view only pans: what it
// shows then is what a map drawn afresh shows there, and every change to the lines, the markers
// or the short lines on top (the grid, made anew as the map moves) shows in the next frame.
TEST(MapCanvasRender, TiltedGroundKeptWhilePanningShowsWhatAFreshMapShows)
{
    struct Scene
    {
        MapCanvas canvas;
        std::shared_ptr<MapPolyline> line;
        std::shared_ptr<MapAnnotation> marker;
        Scene()
        {
            canvas.resize(600, 400);
            canvas.content().setBaseTileSource(std::nullopt);
            canvas.content().setBackgroundColor(Qt::white);
            line = std::make_shared<MapPolyline>(
                std::vector<GeoCoordinate>{{46.40, 7.80}, {46.45, 7.90}, {46.50, 7.95}, {46.60, 8.10}});
            ShapeStyle style;
            style.strokeColor = Qt::black;
            style.lineWidth = 6;
            line->setStyle(style);
            canvas.content().addOverlay(line);
            marker = std::make_shared<MapAnnotation>(GeoCoordinate{46.48, 7.86}, "Hut");
            canvas.content().addAnnotations({marker});
            canvas.setRegion({{46.5, 7.95}, {0.2, 0.3}});
            MapCamera camera = canvas.camera();
            camera.pitch = 60;
            canvas.setCamera(camera);
        }
        QImage frame()
        {
            QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            canvas.render(&painter);
            return image;
        }
        void pan(QPointF by)
        {
            MapViewport v = canvas.viewport();
            v.panBy(by);
            canvas.setViewport(v);
        }
    };
    // Mean difference per channel, and the pixels that differ by more than 64.
    auto compare = [](const QImage &a, const QImage &b) {
        double sum = 0;
        int far = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                const int d = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                        std::abs(p.blue() - q.blue())});
                sum += d;
                far += d > 64;
            }
        }
        return std::pair{sum / (a.width() * a.height()), far};
    };
    Scene kept, fresh;
    kept.frame();
    const MapViewport start = kept.canvas.viewport();
    for (QPointF by : {QPointF(3, 1), QPointF(-7, 2), QPointF(0, -40), QPointF(60, 30), QPointF(-300, 0)}) {
        kept.pan(by);
        fresh.pan(by);
        Scene once;
        once.canvas.setViewport(fresh.canvas.viewport());
        const auto [mean, far] = compare(kept.frame(), once.frame());
        EXPECT_LT(mean, 0.5) << by.x() << "," << by.y();
        EXPECT_LT(far, 60) << by.x() << "," << by.y();
    }

    // Panning on and on: the image is drawn anew ahead of the view, a band at a time, and put
    // in the kept one's place; what shows is still what a fresh map shows.
    for (int step = 1; step <= 90; ++step) {
        const QPointF by(step % 2 ? 5 : -2, 3);
        kept.pan(by);
        fresh.pan(by);
        const QImage shown = kept.frame();
        if (step % 6)
            continue;
        Scene once;
        once.canvas.setViewport(fresh.canvas.viewport());
        const auto [mean, far] = compare(shown, once.frame());
        EXPECT_LT(mean, 0.5) << step;
        EXPECT_LT(far, 60) << step;
    }

    // Changes show at once, panning on.
    kept.canvas.setViewport(start);
    auto colourAt = [&](GeoCoordinate c) { return kept.frame().pixelColor(kept.canvas.viewPointForCoordinate(c).toPoint()); };
    const GeoCoordinate onLine{46.45, 7.90};
    ASSERT_TRUE(near(colourAt(onLine), Qt::black, 40));
    ShapeStyle red = kept.line->style();
    red.strokeColor = QColor(220, 0, 0);
    kept.line->setStyle(red);
    kept.pan(QPointF(2, 1));
    EXPECT_TRUE(near(colourAt(onLine), QColor(220, 0, 0), 40));
    // Also in the images drawn ahead while it pans on, of which one was begun before the change.
    for (int step = 1; step <= 40; ++step) {
        kept.pan(QPointF(step % 2 ? 4 : -3, 3));
        if (step == 20) {
            red.strokeColor = QColor(0, 0, 220);
            kept.line->setStyle(red);
        }
        ASSERT_TRUE(near(colourAt(onLine), step < 20 ? QColor(220, 0, 0) : QColor(0, 0, 220), 40)) << step;
    }
    kept.canvas.setViewport(start);

    // Ink in a box standing on a point: where a marker is drawn.
    auto inkAbove = [&](GeoCoordinate c) {
        const QImage image = kept.frame();
        const QPoint p = kept.canvas.viewPointForCoordinate(c).toPoint();
        int ink = 0;
        for (int y = p.y() - 24; y <= p.y(); ++y)
            for (int x = p.x() - 12; x <= p.x() + 12; ++x)
                ink += !near(image.pixelColor(x, y), Qt::white, 10);
        return ink;
    };
    const GeoCoordinate before = kept.marker->coordinate(), after{46.47, 8.02};
    ASSERT_GT(inkAbove(before), 20);
    ASSERT_EQ(inkAbove(after), 0);
    kept.marker->setCoordinate(after);
    kept.pan(QPointF(-2, 1));
    EXPECT_EQ(inkAbove(before), 0);
    EXPECT_GT(inkAbove(after), 20);

    // A short line on top, made anew elsewhere.
    auto shortLine = [](GeoCoordinate from, GeoCoordinate to) {
        auto l = std::make_shared<MapPolyline>(std::vector<GeoCoordinate>{from, to});
        ShapeStyle style;
        style.strokeColor = QColor(0, 160, 0);
        style.lineWidth = 4;
        l->setStyle(style);
        return l;
    };
    auto grid = shortLine({46.40, 7.98}, {46.60, 7.98});
    kept.canvas.content().addOverlay(grid, OverlayLevel::aboveLabels);
    EXPECT_TRUE(near(colourAt({46.47, 7.98}), QColor(0, 160, 0), 40));
    kept.canvas.content().removeOverlay(grid.get());
    grid = shortLine({46.40, 8.00}, {46.60, 8.00});
    kept.canvas.content().addOverlay(grid, OverlayLevel::aboveLabels);
    kept.pan(QPointF(1, 1));
    EXPECT_TRUE(near(colourAt({46.47, 7.98}), Qt::white, 10));
    EXPECT_TRUE(near(colourAt({46.47, 8.00}), QColor(0, 160, 0), 40));

    // A map that goes while an image is being drawn ahead leaves nothing behind to run.
    auto gone = std::make_unique<Scene>();
    for (int step = 0; step < 12; ++step) {
        gone->pan(QPointF(0, 4));
        gone->frame();
    }
    gone.reset();
    QCoreApplication::processEvents();
}

// Markers and line points that no number places (an infinite or NaN coordinate, a longitude of
// 3.3e41) are not drawn, whichever way the map is turned: the picture is the one without them.
TEST(MapCanvasRender, PositionsThatAreNoPlaceAreNotDrawn)
{
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<GeoCoordinate> noPlaces{
        {46.5, inf}, {46.5, -inf}, {inf, 8.0}, {nan, 8.0}, {46.5, 3.3e41}};
    auto contentWith = [&](bool noPlacesToo) {
        auto content = std::make_unique<MapContent>();
        content->setBackgroundColor(Qt::white);
        std::vector<GeoCoordinate> line{{46.45, 7.9}, {46.5, 8.0}, {46.55, 8.1}};
        content->addAnnotation(std::make_shared<MapAnnotation>(GeoCoordinate{46.5, 8.0}, "Kept"));
        if (noPlacesToo) {
            for (const GeoCoordinate &c : noPlaces) {
                content->addAnnotation(std::make_shared<MapAnnotation>(c, "Nowhere"));
                line.insert(line.begin() + 2, c);
            }
        }
        auto polyline = std::make_shared<MapPolyline>(line);
        ShapeStyle style;
        style.strokeColor = Qt::red;
        style.lineWidth = 5;
        polyline->setStyle(style);
        content->addOverlay(polyline);
        return content;
    };
    const auto clean = contentWith(false), spoilt = contentWith(true);
    for (const double heading : {0.0, 30.0}) {
        MapViewport viewport(QSizeF(600, 400), geo::mapPointForCoordinate({46.5, 8.0}), 0.002);
        viewport.setHeading(heading);
        auto render = [&](const MapContent &content) {
            QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&image);
            MapRenderer renderer;
            renderer.render(p, viewport, content, {});
            return image;
        };
        EXPECT_EQ(render(*spoilt), render(*clean)) << heading;
    }
}
