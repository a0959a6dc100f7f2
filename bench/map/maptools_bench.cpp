// Frame times of the map with the map tools' drawing on it: the grid, a measured line of 500
// points with its pins, 20 areas to avoid, flat and with the camera pitched 60°, drawn through
// the map widget's own paint path into a 1920 × 1080 image at several zoom levels. Each frame
// pans the view a little, as a drag does.

#include "state/appstate.h"
#include "map/mapcanvas.h"
#include "map/maptoolscontroller.h"
#include "map/tilestore.h"
#include "routing/avoidareas.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace fq;

namespace {

struct ToolsScene
{
    TileStore tiles{QString()};
    MapCanvas canvas{nullptr, &tiles};
    AppState state;
    AvoidAreas areas;
    MapToolsController tools{canvas};
    QImage frame{1920, 1080, QImage::Format_ARGB32_Premultiplied};

    ToolsScene()
    {
        canvas.content().setBaseTileSource(std::nullopt); // no tiles: the drawing of the tools alone
        canvas.resize(1920, 1080);
        QResizeEvent resized(canvas.size(), QSize());
        QCoreApplication::sendEvent(&canvas, &resized);
        tools.setAvoidAreas(&areas);
        QList<AvoidArea> list;
        for (int i = 0; i < 20; ++i) {
            AvoidArea area;
            area.id = QUuid::createUuid();
            area.name = QStringLiteral("Area to avoid %1").arg(i + 1);
            area.minLat = 46.3 + 0.02 * (i % 5);
            area.maxLat = area.minLat + 0.01;
            area.minLon = 7.8 + 0.03 * (i / 5);
            area.maxLon = area.minLon + 0.012;
            list.append(area);
        }
        areas.setAreas(list);
        QList<GeoCoordinate> points;
        for (int i = 0; i < 500; ++i)
            points.append({46.3 + 0.0006 * i, 7.8 + 0.02 * std::sin(i / 20.0) + 0.0004 * i});
        state.setMeasurePoints(points);
        state.setShowGrid(true);
    }

    void goTo(double level, double pitch)
    {
        const double span = longitudeSpanForZoomLevel(level);
        canvas.setRegion({{46.45, 7.9}, {span * 0.6, span}});
        MapCamera camera = canvas.camera();
        camera.pitch = pitch;
        canvas.setCamera(camera);
        tools.apply(state);
    }

    void drawFrame(int i)
    {
        MapViewport v = canvas.viewport();
        v.panBy(QPointF((i % 2) ? 3 : -3, 1));
        canvas.setViewport(v);
        tools.updateGrid(state);
        QPainter painter(&frame);
        canvas.render(&painter);
    }
};

void BM_MapToolsFrame(benchmark::State &st)
{
    static ToolsScene scene;
    const double level = double(st.range(0));
    const double pitch = double(st.range(1));
    scene.goTo(level, pitch);
    scene.drawFrame(0); // the lines of this scale
    int i = 1;
    for (auto _ : st)
        scene.drawFrame(i++);
    st.SetLabel(pitch > 0 ? "pitched 60" : "flat");
}

} // namespace

BENCHMARK(BM_MapToolsFrame)
    ->ArgsProduct({{6, 10, 12, 14, 17}, {0, 60}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
