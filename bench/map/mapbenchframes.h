#pragma once

// What the map benchmarks share: the options the widget draws with while the map moves, the
// panning loop that times its frames, and a large scene to draw.

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace fq::mapbench {

// Wall-clock and CPU time of one frame: on a busy machine the first can include time the
// process waited for a processor. The CPU time is the whole process's: Qt's raster engine hands
// large fills and blends to a pool of threads.
struct FrameTime
{
    double wallMs = 0;
    double cpuMs = 0;
};

inline double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename Draw> FrameTime timed(Draw draw)
{
    QElapsedTimer wall;
    const double cpu = processCpuMs();
    wall.start();
    draw();
    return {wall.nsecsElapsed() / 1e6, processCpuMs() - cpu};
}

// A waypoint marker: a white-rimmed orange dot, one image shared by all.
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

// Adds a track of 1,000,000 points (a recording of many days: a step of about 4 m, the direction
// wandering as paths do, over a few hundred kilometres) and 10,000 waypoints spread over its
// bounds. With `middle` the track is moved so that its middle point lies there.
inline std::shared_ptr<MapPolyline> addBigTrackAndWaypoints(MapContent &content,
                                                           std::optional<GeoCoordinate> middle = {})
{
    std::mt19937 rng(42);
    std::normal_distribution<double> turn(0.0, 0.03);
    std::vector<GeoCoordinate> points;
    points.reserve(1'000'000);
    double lat = 46.5, lon = 7.5, heading = 0.3;
    for (int i = 0; i < 1'000'000; ++i) {
        heading += turn(rng);
        lat += 3.6e-5 * std::cos(heading);
        lon += 5.2e-5 * std::sin(heading);
        points.push_back({lat, lon});
    }
    if (middle) {
        const GeoCoordinate from = points[points.size() / 2];
        for (GeoCoordinate &p : points)
            p = {p.latitude + middle->latitude - from.latitude, p.longitude + middle->longitude - from.longitude};
    }
    auto track = std::make_shared<MapPolyline>(points);
    ShapeStyle style;
    style.strokeColor = QColor(0, 122, 255);
    style.lineWidth = 4;
    track->setStyle(style);
    content.addOverlay(track);

    const MapRect bounds = track->boundingMapRect();
    content.setViewFactory([](MapAnnotation &a) { return std::make_unique<DotView>(&a); });
    std::uniform_real_distribution<double> ux(bounds.minX(), bounds.maxX()), uy(bounds.minY(), bounds.maxY());
    MapContent::AnnotationList waypoints;
    for (int i = 0; i < 10'000; ++i)
        waypoints.push_back(std::make_shared<MapAnnotation>(geo::coordinateForMapPoint({ux(rng), uy(rng)})));
    content.addAnnotations(waypoints);
    content.setViewFactory({});
    return track;
}

inline MapRenderer::Options widgetOptions()
{
    MapRenderer::Options options; // as the widget draws while the map moves
    options.smoothTiles = false;
    options.cacheShapes = true;
    options.shapeBudgetMs = 8;
    options.frameBudgetMs = 12;
    return options;
}

// Pans a little each frame, as a drag does, over `content` seen from `v` in a 1920 × 1080 image,
// and reports what went to lines and markers.
inline void panFrames(benchmark::State &state, MapViewport v, const MapContent &content)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white); // a window's back buffer is in memory already
    MapRenderer renderer;
    const MapRenderer::Options options = widgetOptions();
    {
        QPainter warm(&image);
        renderer.render(warm, v, content, options); // builds this level's lines once
    }
    int frame = 0;
    double lineMs = 0, markerMs = 0;
    for (auto _ : state) {
        v.panBy(QPointF((frame % 40 < 20) ? 23 : -23, (frame % 30 < 15) ? 11 : -11));
        ++frame;
        QPainter painter(&image);
        renderer.render(painter, v, content, options);
        benchmark::DoNotOptimize(image.constBits());
        lineMs += renderer.lastStats().overlayMs;
        markerMs += renderer.lastStats().annotationMs;
    }
    // Of a frame's time, what went to the lines (drawing new squares and laying all down) and
    // to the markers.
    state.counters["lineMs"] = benchmark::Counter(lineMs, benchmark::Counter::kAvgIterations);
    state.counters["markerMs"] = benchmark::Counter(markerMs, benchmark::Counter::kAvgIterations);
    state.counters["zoom"] = v.zoomLevel();
    state.counters["linePoints"] = renderer.lastStats().linePointsDrawn;
    state.counters["markers"] = renderer.lastStats().annotationsDrawn;
    state.counters["newSquares"] = renderer.lastStats().shapeTilesDrawn;
}

} // namespace fq::mapbench
