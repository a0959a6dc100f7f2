// Frame times of the map with a track of 1,000,000 points and 10,000 waypoints on screen, drawn
// off-screen into a 1920 × 1080 image at zoom levels from the whole track down to the closest.
// Each frame pans the view a little, as a drag does. The first frame at a zoom level also builds
// that level's thinned line, which is printed separately.

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace fq;

namespace {

class DotView : public MapAnnotationView
{
public:
    explicit DotView(MapAnnotation *a) : MapAnnotationView(a) { setSize({18, 18}); }
    void paint(QPainter &p) const override
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 230), 2));
        p.setBrush(QColor(255, 149, 0));
        p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    }
    quint64 appearanceKey() const override { return 1; }
};

struct Scene
{
    MapContent content;
    std::shared_ptr<MapPolyline> track;
    MapRect bounds;

    Scene()
    {
        std::mt19937 rng(42);
        // A recording of many days: a step every few metres, the direction wandering as paths do.
        std::normal_distribution<double> turn(0.0, 0.03);
        std::vector<GeoCoordinate> points;
        points.reserve(1'000'000);
        double lat = 46.5, lon = 7.5, heading = 0.3;
        for (int i = 0; i < 1'000'000; ++i) {
            heading += turn(rng);
            // About 4 m a step; the walk wanders over a few hundred kilometres.
            lat += 3.6e-5 * std::cos(heading);
            lon += 5.2e-5 * std::sin(heading);
            points.push_back({lat, lon});
        }
        track = std::make_shared<MapPolyline>(points);
        ShapeStyle style;
        style.strokeColor = QColor(0, 122, 255);
        style.lineWidth = 4;
        track->setStyle(style);
        content.addOverlay(track);
        bounds = track->boundingMapRect();

        content.setViewFactory([](MapAnnotation &a) { return std::make_unique<DotView>(&a); });
        std::uniform_real_distribution<double> ux(bounds.minX(), bounds.maxX()),
            uy(bounds.minY(), bounds.maxY());
        MapContent::AnnotationList waypoints;
        for (int i = 0; i < 10'000; ++i)
            waypoints.push_back(
                std::make_shared<MapAnnotation>(geo::coordinateForMapPoint({ux(rng), uy(rng)})));
        content.addAnnotations(waypoints);
    }
};

Scene &scene()
{
    static Scene s;
    return s;
}

// Zoom steps below the whole-track view: 0 shows everything, each step doubles the scale twice.
MapViewport viewportAt(int step)
{
    MapViewport v;
    v.setViewSize(QSizeF(1920, 1080));
    v.setVisibleMapRect(scene().bounds);
    v.setScale(v.scale() * std::exp2(2 * step));
    // Look at a part of the track, not at empty land between its loops.
    const auto &pts = scene().track->points();
    v.setCenter(pts[pts.size() / 2]);
    return v;
}

void drawFrames(benchmark::State &state)
{
    const int step = int(state.range(0));
    MapViewport v = viewportAt(step);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    MapRenderer renderer;
    MapRenderer::Options options; // as the widget draws while the map moves
    options.smoothTiles = false;
    options.cacheShapes = true;
    options.shapeBudgetMs = 8;
    {
        QPainter warm(&image);
        renderer.render(warm, v, scene().content, options); // builds this level's line once
    }
    int frame = 0;
    for (auto _ : state) {
        v.panBy(QPointF((frame % 40 < 20) ? 23 : -23, (frame % 30 < 15) ? 11 : -11));
        ++frame;
        QPainter painter(&image);
        renderer.render(painter, v, scene().content, options);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["zoom"] = v.zoomLevel();
    state.counters["linePoints"] = renderer.lastStats().linePointsDrawn;
    state.counters["markers"] = renderer.lastStats().annotationsDrawn;
    state.counters["newSquares"] = renderer.lastStats().shapeTilesDrawn;
}

void printFirstFrames()
{
    std::printf(
        "arriving at a zoom level: all lines drawn at once (thinning the line for the level included),\n"
        "then how many 8 ms frames the widget spreads that over:\n");
    for (int step = 0; step <= 6; ++step) {
        MapViewport v = viewportAt(step);
        QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        MapRenderer whole;
        QElapsedTimer t;
        t.start();
        {
            QPainter painter(&image);
            MapRenderer::Options all;
            all.cacheShapes = true;
            whole.render(painter, v, scene().content, all);
        }
        const double first = t.nsecsElapsed() / 1e6;
        MapRenderer spread;
        MapRenderer::Options budget;
        budget.cacheShapes = true;
        budget.shapeBudgetMs = 8;
        int frames = 0;
        double longest = 0;
        do {
            QPainter painter(&image);
            t.restart();
            spread.render(painter, v, scene().content, budget);
            longest = std::max(longest, t.nsecsElapsed() / 1e6);
            ++frames;
        } while (spread.lastStats().shapeTilesPending > 0 && frames < 1000);
        const auto &stats = whole.lastStats();
        std::printf(
            "  zoom %5.2f: %7.1f ms at once (lines %7.1f, markers %5.1f; %d line points, %d markers); "
            "%d frames of at most %.1f ms\n",
            v.zoomLevel(), first, stats.overlayMs, stats.annotationMs, stats.linePointsDrawn,
            stats.annotationsDrawn, frames, longest);
    }
}

} // namespace

BENCHMARK(drawFrames)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QElapsedTimer t;
    t.start();
    scene();
    std::printf("scene of 1,000,000 track points and 10,000 waypoints built in %.0f ms\n",
                t.nsecsElapsed() / 1e6);
    printFirstFrames();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
