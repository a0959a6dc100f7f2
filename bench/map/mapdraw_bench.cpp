// Frame times of the map with a track of 1,000,000 points and 10,000 waypoints on screen, drawn
// off-screen into a 1920 × 1080 image at zoom levels from the whole track down to the closest.
// Each frame pans the view a little, as a drag does. Printed first: the frames on arriving at each
// zoom level (which draw the lines anew, spread over frames by the renderer's budget) and those of
// a continuous pinch zoom, where every frame has a new scale.

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"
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

struct Scene
{
    MapContent content;
    std::shared_ptr<MapPolyline> track = mapbench::addBigTrackAndWaypoints(content);
    MapRect bounds = track->boundingMapRect();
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
    mapbench::panFrames(state, viewportAt(int(state.range(0))), scene().content);
}

using mapbench::FrameTime;
using mapbench::timed;

struct Frames
{
    int count = 0;
    FrameTime longest;
    double wallSum = 0;
    void add(FrameTime t)
    {
        ++count;
        wallSum += t.wallMs;
        if (t.wallMs > longest.wallMs)
            longest.wallMs = t.wallMs;
        if (t.cpuMs > longest.cpuMs)
            longest.cpuMs = t.cpuMs;
    }
};

void printFirstFrames()
{
    std::printf("arriving at a zoom level, as the widget does it (one renderer, zooming in step by step;\n"
                "frames until every square is drawn, the longest by wall clock and by CPU time), and\n"
                "all lines at once (thinning the line for the level included):\n");
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white); // a window's back buffer is in memory already
    MapRenderer spread;
    MapRenderer whole;
    {
        // The map showed the track from a little farther out before: the first frame with this
        // content at all also sorts the markers and cuts the line into runs.
        MapViewport before = viewportAt(0);
        before.setScale(before.scale() / 2);
        Frames frames;
        double firstLinesMs = 0, firstMarkersMs = 0;
        do {
            QPainter painter(&image);
            frames.add(
                timed([&] { spread.render(painter, before, scene().content, mapbench::widgetOptions()); }));
            if (frames.count == 1) {
                firstLinesMs = spread.lastStats().overlayMs;
                firstMarkersMs = spread.lastStats().annotationMs;
            }
        } while (spread.lastStats().shapeTilesPending > 0 && frames.count < 1000);
        std::printf("  (zoom %5.2f, the first frames with this content: %d, at most %.1f ms, cpu %.1f; "
                    "the very first: lines %.1f ms, markers %.1f ms)\n",
                    before.zoomLevel(), frames.count, frames.longest.wallMs, frames.longest.cpuMs,
                    firstLinesMs, firstMarkersMs);
        QPainter painter(&image);
        MapRenderer::Options all;
        all.cacheShapes = true;
        whole.render(painter, before, scene().content, all);
    }
    for (int step = 0; step <= 6; ++step) {
        const MapViewport v = viewportAt(step);
        Frames frames;
        FrameTime first;
        do {
            QPainter painter(&image);
            const FrameTime t =
                timed([&] { spread.render(painter, v, scene().content, mapbench::widgetOptions()); });
            if (frames.count == 0)
                first = t;
            frames.add(t);
        } while (spread.lastStats().shapeTilesPending > 0 && frames.count < 1000);
        // The finished picture, to compare with that of another build ($FQ_SNAPSHOT_DIR).
        if (const QString dir = qEnvironmentVariable("FQ_SNAPSHOT_DIR"); !dir.isEmpty())
            image.save(QStringLiteral("%1/draw-%2.png").arg(dir).arg(step));
        MapRenderer::Options all;
        all.cacheShapes = true;
        QPainter painter(&image);
        const FrameTime once = timed([&] { whole.render(painter, v, scene().content, all); });
        const auto &stats = whole.lastStats();
        std::printf(
            "  zoom %5.2f: first frame %5.1f ms (cpu %5.1f); %2d frames of at most %5.1f ms (cpu %5.1f); "
            "at once %6.1f ms (cpu %6.1f; lines %6.1f, markers %5.1f; %d line points, %d markers)\n",
            v.zoomLevel(), first.wallMs, first.cpuMs, frames.count, frames.longest.wallMs,
            frames.longest.cpuMs, once.wallMs, once.cpuMs, stats.overlayMs, stats.annotationMs,
            stats.linePointsDrawn, stats.annotationsDrawn);
    }
}

// A pinch from the whole track to the closest zoom and back: every frame has a new scale.
void printPinch()
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white); // a window's back buffer is in memory already
    MapRenderer renderer;
    const MapViewport from = viewportAt(0);
    const double factor = 1.04;
    const int steps = int(std::ceil(std::log(std::exp2(12)) / std::log(factor)));
    Frames frames;
    int pending = 0;
    for (int n = 0; n <= 2 * steps; ++n) {
        MapViewport v = from;
        v.setScale(from.scale() * std::pow(factor, n <= steps ? n : 2 * steps - n));
        QPainter painter(&image);
        MapRenderer::Options options = mapbench::widgetOptions();
        options.zooming = n < 2 * steps; // the last frame settles at the exact scale
        frames.add(timed([&] { renderer.render(painter, v, scene().content, options); }));
        pending += renderer.lastStats().shapeTilesPending > 0;
    }
    std::printf("pinch from zoom %.2f to %.2f and back, %.2f times a frame: %d frames, mean %.1f ms, "
                "longest %.1f ms (cpu %.1f); %d frames left squares to the next\n",
                from.zoomLevel(), from.zoomLevel() + 12, factor, frames.count, frames.wallSum / frames.count,
                frames.longest.wallMs, frames.longest.cpuMs, pending);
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
    printPinch();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
