// The map with a large library on it, as the main window shows it: 100 coloured tracks of 10,000
// points each (1,000,000 in all), 40 routes of 300 points with their via and shaping markers and
// direction arrows, and 10,000 waypoints, all visible, one route selected (everything else
// dimmed). Measures the update pass that keeps the map in step (with nothing changed, and with a
// change of selection) and the frame times of drawing it off-screen into a 1920 × 1080 image at
// zoom levels from the whole library down to the closest, panning a little each frame.

#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routecolor.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/libraryitemcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"
#include "mapbenchframes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace fq;

namespace {

// The whole library and the map content made from it, built once by the constructor. Member order
// matters: `context` refers into `container`, and `drawn` is constructed on `content`, so each
// must be declared after what it uses. Destruction runs the other way, taking `drawn` down before
// `content` and the container last.
struct Scene
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    LibraryItemContent::ItemList items;
    QSet<ObjectId> visible;
    QList<Route *> routes;
    MapContent content;
    LibraryItemContent drawn{content};
    MapRect bounds = MapRect::null();
    // Kept from the constructor for `main` to print, since the pass that makes the content from
    // nothing happens only once per scene.
    double firstSyncMs = 0;

    Scene()
    {
        // The fixed seed makes the generator deliver the same sequence in every run, so timings
        // are not compared across differently shaped tracks.
        std::mt19937 rng(7);
        std::normal_distribution<double> turn(0.0, 0.05);
        std::uniform_real_distribution<double> start(0.0, 1.0);
        const char *colors[] = {"Red", "DarkBlue", "Magenta", "DarkGreen", "Cyan", "Black"};
        for (int t = 0; t < 100; ++t) {
            auto *track = context.create<Track>(QStringLiteral("Track %1").arg(t), std::nullopt,
                                                QString::fromLatin1(colors[t % 6]));
            QList<TrackPointValue> points;
            points.reserve(10'000);
            // Starts are scattered over latitude 46.2 to 47.0 and longitude 7.0 to 8.6, with a
            // heading in radians from almost the full circle.
            double lat = 46.2 + 0.8 * start(rng), lon = 7.0 + 1.6 * start(rng), heading = start(rng) * 6.28;
            for (int i = 0; i < 10'000; ++i) {
                heading += turn(rng);
                // About 4 m a step in either direction: a degree of longitude is shorter than one
                // of latitude here, so its factor is larger. A track is thus about 40 km long,
                // however it winds.
                lat += 3.6e-5 * std::cos(heading);
                lon += 5.2e-5 * std::sin(heading);
                points.append({lat, lon, {}, {}});
            }
            auto *segment = context.create<TrackSegment>(0);
            segment->setPoints(points);
            track->addSegment(segment);
            items.append(track);
        }
        for (int r = 0; r < 40; ++r) {
            auto *route = context.create<Route>(QStringLiteral("Route %1").arg(r));
            double lat = 46.2 + 0.8 * start(rng), lon = 7.0 + 1.6 * start(rng), heading = start(rng) * 6.28;
            for (int i = 0; i < 300; ++i) {
                // Route legs are about 33 m, longer than track steps, and the direction spreads
                // four times as much at each point (0.2 radians instead of 0.05).
                heading += turn(rng) * 4;
                const double nextLat = lat + 3e-4 * std::cos(heading),
                             nextLon = lon + 4.5e-4 * std::sin(heading);
                // The point takes the start of the leg; `lat` and `lon` move on only after it is
                // added. With every tenth point a via point, a route has 30 via and 270 shaping
                // points.
                auto *point =
                    context.create<RoutePoint>(lat, lon, std::nullopt, std::nullopt, i,
                                               i % 10 == 0 ? RoutePointType::via : RoutePointType::shaping);
                if (i < 150) { // the first half follows roads
                    QList<RptPointValue> road;
                    // The road begins exactly on the route point (at k = 0 both offsets are zero)
                    // and stops at 19/20 of the leg, because the next route point supplies the
                    // end. The sine bends it by up to about 2 m. This gives 150 × 20 = 3,000 road
                    // points a route.
                    for (int k = 0; k < 20; ++k)
                        road.append({lat + (nextLat - lat) * k / 20 + 2e-5 * std::sin(k),
                                     lon + (nextLon - lon) * k / 20,
                                     {}});
                    point->setRoadSnappedPoints(RptPointValue::encode(road));
                }
                route->addPoint(point);
                lat = nextLat;
                lon = nextLon;
            }
            setRouteDisplayColor(*route, QString::fromLatin1(colors[r % 6]));
            routes.append(route);
            items.append(route);
        }
        for (int w = 0; w < 10'000; ++w)
            items.append(context.create<Waypoint>(QStringLiteral("Waypoint %1").arg(w),
                                                  46.2 + 0.8 * start(rng), 7.0 + 1.6 * start(rng)));
        for (const LibraryModel *model : items)
            visible.insert(model->objectId());

        // From here `items` and `visible` are complete and stay unchanged, so later passes differ
        // only in their selection.
        QElapsedTimer t;
        t.start();
        pass({routes.front()->objectId()});
        firstSyncMs = t.nsecsElapsed() / 1e6;
        // The overlays exist only after the first pass, so the bounds cannot be gathered earlier.
        // Annotations do not enter into them.
        for (const auto &overlay : content.overlays())
            bounds = bounds.united(overlay->boundingMapRect());
    }

    // One update as a unit, used for the first build, the benchmarks and the printed tables alike.
    // The selection goes in first because the emphasis step takes no argument and works from what
    // `drawn` holds.
    void pass(const QSet<ObjectId> &selection)
    {
        drawn.setSelection(selection);
        drawn.syncLibraryContent(visible, items);
        drawn.applySelectionEmphasis();
        drawn.updateRoutePointViews();
    }
};

// Built on the first call, which `main` makes once the application object exists; later calls
// return the same scene, so a selection set by one caller is what the next one finds.
Scene &scene()
{
    static Scene s;
    return s;
}

void unchangedPass(benchmark::State &state)
{
    // The same route that `main` leaves selected, so even the first iteration finds nothing to
    // change.
    const QSet<ObjectId> selection{scene().routes.front()->objectId()};
    for (auto _ : state)
        scene().pass(selection);
}

void selectionChangePass(benchmark::State &state)
{
    // The first iteration has i = 1 and selects `b`, the second goes back to `a`. As `a` is
    // selected on entry, every iteration is a real change.
    const QSet<ObjectId> a{scene().routes[0]->objectId()}, b{scene().routes[1]->objectId()};
    int i = 0;
    for (auto _ : state)
        scene().pass(++i % 2 ? b : a);
    // An odd number of iterations would end on `b`; this untimed pass restores the selection that
    // the drawing benchmarks expect.
    scene().pass(a);
}

MapViewport viewportAt(int step)
{
    MapViewport v;
    v.setViewSize(QSizeF(1920, 1080));
    v.setVisibleMapRect(scene().bounds);
    // Each step multiplies the fitted scale by four: step 3 gives 64 times, step 6 gives 4,096
    // times. The view size must be set before the fit, and the fit before this line, which builds
    // on its scale.
    v.setScale(v.scale() * std::exp2(2 * step));
    // Look at the selected route.
    const auto &line = scene().drawn.drawnOverlays().value(scene().routes.front()->objectId()).back();
    v.setCenter(line->boundingMapRect().center());
    return v;
}

void drawFrames(benchmark::State &state)
{
    // The viewport is a fresh copy for each run, so panning does not carry over from one zoom
    // level to another.
    mapbench::panFrames(state, viewportAt(int(state.range(0))), scene().content);
}

// Draws with whatever selection the caller has passed to the scene. The first three letters of
// `what` go into the snapshot names, so texts that begin alike would overwrite each other's
// pictures.
void printFirstFrames(const char *what)
{
    std::printf("arriving at a zoom level, %s: as the widget draws it (one renderer zooming in step\n"
                "by step, frames until every square is drawn, the longest), and everything at once\n",
                what);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Kept across all steps, so each level starts with what the renderer holds from the previous
    // one, as when a user zooms in.
    MapRenderer spread;
    for (int step = 0; step <= 6; ++step) {
        const MapViewport v = viewportAt(step);
        int frames = 0;
        double longest = 0, first = 0, firstLines = 0, firstMarkers = 0;
        // The frame after which nothing is pending counts too, so there is at least one. The limit
        // of 1,000 ends the loop if squares remain pending.
        do {
            QPainter painter(&image);
            QElapsedTimer t;
            t.start();
            spread.render(painter, v, scene().content, mapbench::widgetOptions());
            const double ms = t.nsecsElapsed() / 1e6;
            if (frames == 0) {
                first = ms;
                firstLines = spread.lastStats().overlayMs;
                firstMarkers = spread.lastStats().annotationMs;
            }
            longest = std::max(longest, ms);
            ++frames;
        } while (spread.lastStats().shapeTilesPending > 0 && frames < 1000);
        // The finished picture, to compare with that of another build ($FQ_SNAPSHOT_DIR).
        if (const QString dir = qEnvironmentVariable("FQ_SNAPSHOT_DIR"); !dir.isEmpty())
            image.save(QStringLiteral("%1/items-%2-%3.png").arg(dir, QLatin1String(what).left(3)).arg(step));
        std::printf(
            "  zoom %5.2f: first %5.1f ms (lines %4.1f, markers %4.1f), %2d frames of at most %5.1f ms;",
            v.zoomLevel(), first, firstLines, firstMarkers, frames, longest);
        // A new renderer for every step, so nothing drawn at an earlier level shortens this time.
        // It paints over the same image, which is why the snapshot is saved before.
        MapRenderer renderer;
        MapRenderer::Options all;
        all.cacheShapes = true;
        QElapsedTimer t;
        t.start();
        {
            // The painter ends with this block, so its finishing work falls within the time
            // printed below.
            QPainter painter(&image);
            renderer.render(painter, v, scene().content, all);
        }
        const auto &stats = renderer.lastStats();
        std::printf(" at once %6.1f ms (lines %6.1f, markers %4.1f; %d line points, %d markers)\n",
                    t.nsecsElapsed() / 1e6, stats.overlayMs, stats.annotationMs, stats.linePointsDrawn,
                    stats.annotationsDrawn);
    }
}

} // namespace

BENCHMARK(unchangedPass)->Unit(benchmark::kMillisecond);
BENCHMARK(selectionChangePass)->Unit(benchmark::kMillisecond);
BENCHMARK(drawFrames)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede the application object, which picks its platform plugin when constructed; no
    // display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QElapsedTimer t;
    t.start();
    // The first call builds everything inside the timed span, so the build time printed below
    // includes the first update pass.
    const Scene &s = scene();
    std::printf(
        "library of 100 tracks (1,000,000 points), 40 routes (12,000 points) and 10,000 waypoints "
        "built in %.0f ms; first update pass (all content made) %.0f ms; %zu overlays, %zu annotations\n",
        t.nsecsElapsed() / 1e6, s.firstSyncMs, s.content.overlays().size(), s.content.annotations().size());
    // Dimmed lines are translucent, and a translucent line is drawn through a layer of its own.
    scene().pass({});
    printFirstFrames("nothing selected");
    // Besides preparing the second table, this leaves the first route selected for the benchmarks
    // that follow.
    scene().pass({scene().routes.front()->objectId()});
    printFirstFrames("one route selected (the rest dimmed)");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
