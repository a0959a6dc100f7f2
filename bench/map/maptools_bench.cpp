// Frame times of the map with the map tools' drawing on it: the grid, a measured line of 500
// points with its pins, 20 areas to avoid, flat and with the camera pitched 60°, drawn through
// the map widget's own paint path into a 1920 × 1080 image at several zoom levels. Each frame
// pans the view a little, as a drag does.
//
// The content grows in three steps: the tools alone; with a track of 1,000,000 points through
// the middle of the view and 10,000 waypoints; and with those over a base map of raster tiles
// (read from a disk cache written beforehand, all in memory before timing starts). Each line
// gives the median and the longest frame by wall clock and by CPU time; the flat and the
// pitched frames of one zoom level and content sit next to each other.
//
// Each is timed twice: with the grid made anew every frame, as every step of a touchpad pan
// does, and as a mouse drag moves the map, the grid following once the drag ends.
//
// Pitched, the map is also timed over the relief of the land (heights at true scale from terrain
// tiles already in memory: a rolling land of hills up to 1,500 m), with the memory the relief holds.
//
// Then the frames after a zoom of the pitched map, until its lines are all drawn anew.
//
// FQ_SNAPSHOT_DIR=<folder> saves the first and the last timed frame of each as PNGs, to compare
// the pictures of two builds (with FQ_FRAMES, both end at the same place). FQ_FRAMES=<n> times
// exactly n frames of each (for a profiler).

#include "state/appstate.h"
#include "map/mapcanvas.h"
#include "map/maptoolscontroller.h"
#include "map/tilestore.h"
#include "mapbenchframes.h"
#include "routing/avoidareas.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace fq;

namespace {

enum Content { toolsAlone = 0, withTrack = 1, withTiles = 2 };

// A raster tile that looks a little like a map: a ground colour, streets, a river and its path.
QImage benchTile(TilePath path)
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor::fromHsv((path.z * 37 + path.x * 3 + path.y * 5) % 60 + 60, 40, 238));
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255), 5));
    for (int i = 0; i < 4; ++i) {
        p.drawLine(QPointF(0, 30 + 64 * i + (path.x % 7) * 3), QPointF(256, 40 + 60 * i));
        p.drawLine(QPointF(20 + 64 * i, 0), QPointF(30 + 60 * i + (path.y % 5) * 4, 256));
    }
    p.setPen(QPen(QColor(120, 170, 220), 8));
    p.drawLine(QPointF(0, 256), QPointF(256, 0));
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRectF(8, 8, 240, 20), QStringLiteral("%1/%2/%3").arg(path.z).arg(path.x).arg(path.y));
    return tile;
}

struct ToolsScene
{
    QTemporaryDir tileDir;
    TileStore tiles{tileDir.path()};
    MapCanvas canvas{nullptr, &tiles};
    AppState state;
    AvoidAreas areas;
    MapToolsController tools{canvas};
    QImage frame{1920, 1080, QImage::Format_ARGB32_Premultiplied};
    const GeoCoordinate centre{46.45, 7.9};
    // A port where nothing answers: every tile comes from the disk cache.
    TileSource base{QStringLiteral("bench-base"), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png")};
    QSet<QString> written;
    Content content = toolsAlone;
    std::shared_ptr<MapPolyline> track;
    MapContent::AnnotationList waypoints;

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
        tools.apply(state); // the pins first: the waypoints, added later, are drawn over them
    }

    void show(Content wanted)
    {
        MapContent &map = canvas.content();
        if (wanted >= withTrack && !track) {
            const auto before = map.annotations();
            track = mapbench::addBigTrackAndWaypoints(map, centre);
            for (const auto &a : map.annotations())
                if (std::find(before.begin(), before.end(), a) == before.end())
                    waypoints.push_back(a);
        } else if (wanted < withTrack && track) {
            map.removeOverlay(track.get());
            map.removeAnnotations(waypoints);
            track.reset();
            waypoints.clear();
        }
        map.setBaseTileSource(wanted >= withTiles ? std::optional<TileSource>(base) : std::nullopt);
        content = wanted;
    }

    // Writes the tiles of every level up to one finer than the view's over the ground the camera
    // sees (and a margin for the panning), then lets the store read them into memory.
    void loadTiles()
    {
        const PitchProjection tilt = canvas.projection();
        const QRectF ground = tilt.flatBounds().adjusted(-300, -300, 300, 300);
        MapRect seen = MapRect::null();
        for (const QPointF &corner : {ground.topLeft(), ground.topRight(), ground.bottomLeft(), ground.bottomRight()}) {
            const MapPoint p = canvas.viewport().mapPointForViewPoint(corner);
            seen = seen.united(MapRect{p, {0, 0}});
        }
        const int top = TileMath::zoomForScale(canvas.viewport().scale(), base.tileSize, base.minimumZ,
                                               base.maximumZ);
        for (int z = std::max(base.minimumZ, top - 6); z <= std::min(base.maximumZ, top + 1); ++z) {
            const TileMath::TileRange range = TileMath::tilesCovering(seen, z);
            for (int y = range.y0; y <= range.y1; ++y) {
                for (int x = range.x0; x <= range.x1; ++x) {
                    const TilePath path{z, TileMath::wrapColumn(x, z), y};
                    const QString file = tiles.cacheFilePath(base, path);
                    if (written.contains(file))
                        continue;
                    QDir().mkpath(QFileInfo(file).path());
                    benchTile(path).save(file, "PNG");
                    written.insert(file);
                }
            }
        }
        for (int round = 0; round < 100; ++round) {
            QPainter painter(&frame);
            canvas.render(&painter);
            painter.end();
            if (tiles.pendingCount() == 0 && round > 0)
                break;
            while (tiles.pendingCount() > 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(1);
            }
        }
    }

    void goTo(double level, double pitch)
    {
        const double span = longitudeSpanForZoomLevel(level);
        canvas.setRegion({centre, {span * 0.6, span}});
        MapCamera camera = canvas.camera();
        camera.pitch = pitch;
        canvas.setCamera(camera);
        tools.apply(state);
        if (content >= withTiles)
            loadTiles();
    }

    // regridded: the grid follows each frame, as it does for every step of a touchpad pan; a
    // mouse drag moves the grid once it ends.
    void drawFrame(int i, bool regridded = true)
    {
        MapViewport v = canvas.viewport();
        v.panBy(QPointF((i % 2) ? 3 : -3, 1));
        canvas.setViewport(v);
        if (regridded)
            tools.updateGrid(state);
        QPainter painter(&frame);
        canvas.render(&painter);
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Heights as terrain tiles give them: a 256 × 256 grid of each zoom level's tiles, read between
// its four nearest pixels. The same grid stands for every tile, enough for the cost of a lookup.
ReliefSurface::Heights rollingLand()
{
    static const std::vector<float> grid = [] {
        std::vector<float> g(256 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                g[size_t(y) * 256 + size_t(x)] =
                    float(750 + 450 * std::sin(x / 40.7) * std::cos(y / 33.1) + 300 * std::sin((x + y) / 17.3));
        return g;
    }();
    ReliefSurface::Heights heights;
    heights.at = [](const MapPoint &p, int zoom) -> std::optional<double> {
        const double pixels = std::ldexp(256.0 / geo::worldSize, zoom);
        const double px = p.x * pixels, py = p.y * pixels;
        const double x = px - 256 * std::floor(px / 256), y = py - 256 * std::floor(py / 256);
        const int ix = std::min(254, int(x)), iy = std::min(254, int(y));
        const double fx = x - ix, fy = y - iy;
        auto at = [&](int xx, int yy) { return double(grid[size_t(yy) * 256 + size_t(xx)]); };
        return (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
               (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
    };
    return heights;
}

// Made on first use, and gone before the application: its widgets and timers need it.
std::unique_ptr<ToolsScene> &sceneHolder()
{
    static std::unique_ptr<ToolsScene> scene;
    return scene;
}

ToolsScene &theScene()
{
    if (!sceneHolder())
        sceneHolder() = std::make_unique<ToolsScene>();
    return *sceneHolder();
}

void BM_MapToolsFrame(benchmark::State &st)
{
    ToolsScene &scene = theScene();
    const double pitch = double(st.range(0));
    const double level = double(st.range(1));
    const bool regridded = st.range(3) != 0;
    const bool relief = st.range(4) != 0;
    scene.canvas.setReliefHeights(relief ? std::optional(rollingLand()) : std::nullopt);
    scene.show(Content(st.range(2)));
    scene.goTo(level, pitch);
    scene.drawFrame(0); // the lines of this scale
    auto snapshot = [&](const char *suffix) {
        if (const QString dir = qEnvironmentVariable("FQ_SNAPSHOT_DIR"); !dir.isEmpty())
            scene.frame.save(QStringLiteral("%1/tools-c%2-z%3-p%4%5%6.png")
                                 .arg(dir)
                                 .arg(st.range(2))
                                 .arg(st.range(1))
                                 .arg(st.range(0))
                                 .arg(relief ? QStringLiteral("-relief") : QString())
                                 .arg(QLatin1String(suffix)));
    };
    snapshot("");
    int i = 1;
    std::vector<double> wall, cpu;
    for (auto _ : st) {
        const mapbench::FrameTime t = mapbench::timed([&] { scene.drawFrame(i++, regridded); });
        wall.push_back(t.wallMs);
        cpu.push_back(t.cpuMs);
    }
    snapshot("-last"); // panned there through the kept images of the tilted view
    st.counters["median"] = median(wall);
    st.counters["longest"] = *std::max_element(wall.begin(), wall.end());
    st.counters["cpuMedian"] = median(cpu);
    st.counters["cpuLongest"] = *std::max_element(cpu.begin(), cpu.end());
    if (relief) {
        if (!scene.canvas.showsRelief())
            st.SkipWithError("the relief did not show");
        st.counters["reliefMB"] = double(scene.canvas.reliefBytesHeld()) / (1024.0 * 1024.0);
    }
    scene.canvas.setReliefHeights(std::nullopt);
    const char *what[] = {"tools", "tools, track, waypoints", "tools, track, waypoints, tiles"};
    st.SetLabel(std::string(pitch > 0 ? (relief ? "relief 60, " : "pitched 60, ") : "flat, ") + what[st.range(2)] +
                (regridded ? "" : ", dragged"));
}

// The frames after the map zooms in a level while pitched, until the lines are all drawn at
// the new scale: shown, the widget spreads the new squares over frames (the figures are the
// longest frame and how many it took); hidden (as a grab draws it), it draws them all at once.
void BM_MapToolsZoomFrames(benchmark::State &st)
{
    ToolsScene &scene = theScene();
    const double level = double(st.range(0));
    const bool shown = st.range(1) != 0;
    scene.show(withTrack);
    if (shown)
        scene.canvas.show();
    std::vector<double> longest, first, count;
    for (auto _ : st) {
        st.PauseTiming();
        scene.goTo(level, 60);
        for (int i = 0; i < 1000 && (i == 0 || !scene.canvas.isDrawingComplete()); ++i)
            scene.drawFrame(i);
        MapViewport v = scene.canvas.viewport();
        st.ResumeTiming();
        v.zoomBy(2, QPointF(v.viewSize().width() / 2, v.viewSize().height() / 2));
        scene.canvas.setViewport(v);
        double most = 0;
        int frames = 0;
        do {
            const mapbench::FrameTime t = mapbench::timed([&] {
                QPainter painter(&scene.frame);
                scene.canvas.render(&painter);
            });
            if (frames == 0)
                first.push_back(t.wallMs);
            most = std::max(most, t.wallMs);
            ++frames;
        } while (!scene.canvas.isDrawingComplete() && frames < 1000);
        longest.push_back(most);
        count.push_back(frames);
    }
    scene.canvas.hide();
    st.counters["first"] = median(first);
    st.counters["longest"] = *std::max_element(longest.begin(), longest.end());
    st.counters["frames"] = median(count);
    st.SetLabel(shown ? "pitched 60, zoomed in a level, shown" : "pitched 60, zoomed in a level, hidden");
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto *frames = benchmark::RegisterBenchmark("BM_MapToolsFrame", BM_MapToolsFrame)
                       ->ArgNames({"pitch", "zoom", "content", "regrid", "relief"})
                       ->ArgsProduct({{0, 60}, {6, 10, 12, 14, 17}, {toolsAlone, withTrack, withTiles}, {1}, {0}})
                       ->Unit(benchmark::kMillisecond)
                       ->UseRealTime();
    // A mouse drag: the grid stays until the drag ends.
    auto *dragged = benchmark::RegisterBenchmark("BM_MapToolsFrame", BM_MapToolsFrame)
                        ->ArgNames({"pitch", "zoom", "content", "regrid", "relief"})
                        ->ArgsProduct({{0, 60}, {6, 10, 12, 14, 17}, {withTrack, withTiles}, {0}, {0}})
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
    // Over the relief, with everything on it, beside the flat and the tilted flat frames above.
    auto *relief = benchmark::RegisterBenchmark("BM_MapToolsFrame", BM_MapToolsFrame)
                       ->ArgNames({"pitch", "zoom", "content", "regrid", "relief"})
                       ->ArgsProduct({{60}, {6, 10, 12, 14, 17}, {withTiles}, {1, 0}, {1}})
                       ->Unit(benchmark::kMillisecond)
                       ->UseRealTime();
    benchmark::RegisterBenchmark("BM_MapToolsZoomFrames", BM_MapToolsZoomFrames)
        ->ArgNames({"zoom", "shown"})
        ->ArgsProduct({{6, 10, 12, 14, 17}, {0, 1}})
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (const int count = qEnvironmentVariableIntValue("FQ_FRAMES"); count > 0) {
        frames->Iterations(count);
        dragged->Iterations(count);
        relief->Iterations(count);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    sceneHolder().reset();
    return 0;
}
