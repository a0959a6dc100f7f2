// Frame times of the map with one route of 100,000 points and its direction arrows, drawn
// off-screen into a 1920 × 1080 image at zoom levels from the whole route down to the closest,
// panning a little each frame as a drag does; then a pinch zoom, where every frame has a new
// scale and so new arrow marks.

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"
#include "map/overlayrenderer.h"
#include "mapbenchframes.h"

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

struct RouteScene
{
    MapContent content;
    MapContent plain; // the same line without arrows
    std::shared_ptr<MapPolyline> route;
    MapRect bounds;

    RouteScene()
    {
        // A road route of a few hundred kilometres: a point every 20 m or so, turning as roads do.
        std::mt19937 rng(11);
        std::normal_distribution<double> turn(0.0, 0.02);
        std::vector<GeoCoordinate> points;
        points.reserve(100'000);
        double lat = 46.2, lon = 6.5, heading = 0.9;
        for (int i = 0; i < 100'000; ++i) {
            heading += turn(rng);
            lat += 1.3e-4 * std::cos(heading);
            lon += 1.9e-4 * std::sin(heading);
            points.push_back({lat, lon});
        }
        route = std::make_shared<MapPolyline>(points);
        route->setStyle(overlayrenderer::lineStyle(QColor(0, 122, 255), overlayrenderer::fullAlpha));
        route->setDecorator(overlayrenderer::routeArrowDecorator());
        content.addOverlay(route);
        auto bare = std::make_shared<MapPolyline>(points);
        bare->setStyle(route->style());
        plain.addOverlay(bare);
        bounds = route->boundingMapRect();
    }
};

RouteScene &scene()
{
    static RouteScene s;
    return s;
}

MapViewport viewportAt(int step)
{
    MapViewport v;
    v.setViewSize(QSizeF(1920, 1080));
    v.setVisibleMapRect(scene().bounds);
    v.setScale(v.scale() * std::exp2(2 * step));
    const auto &pts = scene().route->points();
    v.setCenter(pts[pts.size() / 2]);
    return v;
}

void drawFrames(benchmark::State &state)
{
    mapbench::panFrames(state, viewportAt(int(state.range(0))), scene().content);
}

void printPinch(const MapContent &content, const char *what)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    MapRenderer renderer;
    const MapViewport from = viewportAt(0);
    const double factor = 1.04;
    const int steps = int(std::ceil(std::log(std::exp2(12)) / std::log(factor)));
    int frames = 0;
    double sum = 0, longest = 0;
    for (int n = 0; n <= 2 * steps; ++n) {
        MapViewport v = from;
        v.setScale(from.scale() * std::pow(factor, n <= steps ? n : 2 * steps - n));
        QPainter painter(&image);
        MapRenderer::Options options = mapbench::widgetOptions();
        options.zooming = n < 2 * steps;
        QElapsedTimer t;
        t.start();
        renderer.render(painter, v, content, options);
        const double ms = t.nsecsElapsed() / 1e6;
        ++frames;
        sum += ms;
        longest = std::max(longest, ms);
    }
    std::printf("%s: pinch from zoom %.2f to %.2f and back, %.2f times a frame: %d frames, mean %.1f ms, "
                "longest %.1f ms\n",
                what, from.zoomLevel(), from.zoomLevel() + 12, factor, frames, sum / frames, longest);
}

} // namespace

BENCHMARK(drawFrames)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    scene();
    printPinch(scene().content, "with arrows");
    printPinch(scene().plain, "without arrows");
    printPinch(scene().content, "with arrows");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
