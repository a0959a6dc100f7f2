#pragma once

// What the map benchmarks share: the options the widget draws with while the map moves, and the
// panning loop that times its frames.

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace fq::mapbench {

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
