#include "trips/mapsnapshotter.h"

#include "map/mapviewport.h"
#include "map/tilestore.h"
#include "trips/tripsheetmap.h"
#include "trips/tripsheetview.h"

#include "map/testsupport/tiles.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;
using namespace fq::test;

namespace {

TileSource fakeSource(const FakeHttpServer &server)
{
    TileSource source(QStringLiteral("fake"),
                      server.baseUrl().toString() + QStringLiteral("/tiles/{z}/{x}/{y}.png"));
    source.attribution = TileSources::openStreetMapAttribution();
    return source;
}

struct Outcome
{
    int calls = 0;
    std::optional<QImage> image;
};

bool isPink(QRgb pixel)
{
    const QColor c(pixel);
    return std::abs(c.red() - 0xFF) < 24 && std::abs(c.green() - 0x2D) < 24 && std::abs(c.blue() - 0x55) < 24;
}

const QList<LatLon> alpsLine = {{47.26, 11.39}, {46.9, 11.45}, {46.5, 11.35}, {45.44, 10.99}};
const QSize pictureSize(523, 300);

} // namespace

TEST(MapSnapshotterRegion, FramesLinesOfEveryShape)
{
    // A line a few metres long, and one along a meridian, keep the smallest span.
    const CoordinateRegion tiny = MapSnapshotter::regionFor({{47.0, 11.0}, {47.00001, 11.00002}});
    EXPECT_NEAR(tiny.span.latitudeDelta, 0.01, 1e-9);
    EXPECT_DOUBLE_EQ(tiny.span.longitudeDelta, 0.01);
    EXPECT_NEAR(tiny.center.latitude, 47.000005, 1e-9);
    const CoordinateRegion meridian = MapSnapshotter::regionFor({{46.0, 11.0}, {47.0, 11.0}});
    EXPECT_DOUBLE_EQ(meridian.span.longitudeDelta, 0.01);
    EXPECT_NEAR(meridian.span.latitudeDelta, 1.3, 1e-12);

    // Near the pole and round the world the region stays inside the Web Mercator world.
    for (const QList<LatLon> &line :
         {QList<LatLon>{{80, 0}, {89.9, 10}}, QList<LatLon>{{88, 0}, {89, 1}},
          QList<LatLon>{{-80, -170}, {80, 170}}, QList<LatLon>{{-89, 0}, {-88.5, 1}}}) {
        const CoordinateRegion region = MapSnapshotter::regionFor(line);
        const double top = region.center.latitude + region.span.latitudeDelta / 2;
        const double bottom = region.center.latitude - region.span.latitudeDelta / 2;
        EXPECT_TRUE(std::isfinite(top) && std::isfinite(bottom));
        EXPECT_LE(top, geo::maxMercatorLatitude + 1e-9);
        EXPECT_GE(bottom, -geo::maxMercatorLatitude - 1e-9);
        EXPECT_GE(region.span.latitudeDelta, 0.01 - 1e-12);
        EXPECT_LE(region.span.longitudeDelta, 360);
        const MapViewport viewport = MapSnapshotter::viewportFor(line, QSize(1046, 600));
        EXPECT_TRUE(std::isfinite(viewport.scale()) && std::isfinite(viewport.center().x) &&
                    std::isfinite(viewport.center().y));
    }
}

TEST(MapSnapshotter, DrawsTheLineOverTheTilesItAskedForOnce)
{
    FakeHttpServer server(serveTiles);
    TileStore tiles(QString{});
    const TileSource source = fakeSource(server);
    MapSnapshotter snapshotter(tiles, source);
    Outcome outcome;
    QObject receiver;
    snapshotter.start(alpsLine, pictureSize, &receiver, [&](std::optional<QImage> image) {
        ++outcome.calls;
        outcome.image = std::move(image);
    });
    EXPECT_EQ(outcome.calls, 0); // never from inside start()
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls > 0; }, 10000));
    ASSERT_TRUE(outcome.image.has_value());
    EXPECT_EQ(outcome.image->size(), pictureSize);

    // Every tile the picture needs was asked for exactly once.
    const QList<TilePath> needed =
        MapSnapshotter::tilesFor(MapSnapshotter::viewportFor(alpsLine, pictureSize), source);
    QSet<QByteArray> asked;
    for (const FakeHttpRequest &request : server.requests())
        asked.insert(request.path());
    EXPECT_EQ(server.requestCount(), needed.size());
    EXPECT_EQ(asked.size(), needed.size());

    // Pink at both ends of the line; the tiles' own colour elsewhere.
    const MapViewport viewport = MapSnapshotter::viewportFor(alpsLine, pictureSize);
    for (const LatLon &end : {alpsLine.first(), alpsLine.last()}) {
        const QPointF p = viewport.viewPointForCoordinate({end.lat, end.lon});
        EXPECT_TRUE(isPink(outcome.image->pixel(p.toPoint()))) << p.x() << "," << p.y();
    }
    const QRgb tileColour = colourForZoom(needed.first().z).rgb();
    int tilePixels = 0;
    for (int y = 0; y < pictureSize.height(); y += 4)
        for (int x = 0; x < pictureSize.width(); x += 4)
            tilePixels += outcome.image->pixel(x, y) == tileColour;
    EXPECT_GT(tilePixels, pictureSize.width() * pictureSize.height() / 16 / 2);

    QTest::qWait(50);
    EXPECT_EQ(outcome.calls, 1);
}

TEST(MapSnapshotter, NoTileNoPicture)
{
    FakeHttpServer server([](const FakeHttpRequest &) {
        return FakeHttpResponse{404, "text/plain", "gone"};
    });
    TileStore tiles(QString{});
    MapSnapshotter snapshotter(tiles, fakeSource(server));
    Outcome outcome;
    snapshotter.start(alpsLine, pictureSize, nullptr, [&](std::optional<QImage> image) {
        ++outcome.calls;
        outcome.image = std::move(image);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls > 0; }, 10000));
    EXPECT_FALSE(outcome.image.has_value());
    EXPECT_GT(server.requestCount(), 0);

    // Fewer than two coordinates: nothing, without asking for tiles.
    MapSnapshotter single(tiles, fakeSource(server));
    server.clearRequests();
    Outcome one;
    single.start({{47, 11}}, pictureSize, nullptr, [&](std::optional<QImage> image) {
        ++one.calls;
        one.image = std::move(image);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return one.calls > 0; }, 2000));
    EXPECT_FALSE(one.image.has_value());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST(MapSnapshotter, ASlowServerEndsInOneCallAtTheTimeOut)
{
    FakeHttpServer server([](const FakeHttpRequest &request) {
        FakeHttpResponse response = serveTiles(request);
        response.delayMs = 600;
        return response;
    });
    TileStore tiles(QString{});
    MapSnapshotter snapshotter(tiles, fakeSource(server));
    snapshotter.setTimeout(150);
    Outcome outcome;
    snapshotter.start(alpsLine, pictureSize, nullptr, [&](std::optional<QImage> image) {
        ++outcome.calls;
        outcome.image = std::move(image);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.calls > 0; }, 5000));
    EXPECT_FALSE(outcome.image.has_value());
    // The tiles arriving later call nobody.
    QTest::qWait(1200);
    EXPECT_EQ(outcome.calls, 1);
}

TEST(MapSnapshotter, TheLastTileAndTheTimeOutInOneTurnCallOnce)
{
    FakeHttpServer server(serveTiles);
    TileStore tiles(QString{});
    const TileSource source = fakeSource(server);
    // Load every tile first, then start with a time-out that fires in the same turn as the
    // queued finish.
    {
        MapSnapshotter warm(tiles, source);
        bool done = false;
        warm.start(alpsLine, pictureSize, nullptr, [&](std::optional<QImage>) { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }
    MapSnapshotter snapshotter(tiles, source);
    snapshotter.setTimeout(0);
    Outcome outcome;
    snapshotter.start(alpsLine, pictureSize, nullptr, [&](std::optional<QImage> image) {
        ++outcome.calls;
        outcome.image = std::move(image);
    });
    QTest::qWait(100);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.image.has_value());
}

TEST(MapSnapshotter, AGoneReceiverIsNotCalled)
{
    FakeHttpServer server(serveTiles);
    TileStore tiles(QString{});
    MapSnapshotter snapshotter(tiles, fakeSource(server));
    int calls = 0;
    auto *receiver = new QObject;
    snapshotter.start(alpsLine, pictureSize, receiver, [&](std::optional<QImage>) { ++calls; });
    delete receiver;
    QTest::qWait(1000);
    EXPECT_EQ(calls, 0);
}

TEST(TripSheetMapImage, AwaitsThePictureAndHonoursStop)
{
    FakeHttpServer server(serveTiles);
    TileStore tiles(QString{});
    const TileSource source = fakeSource(server);
    MapImageOptions options;
    options.tiles = &tiles;
    options.source = &source;

    const std::optional<QImage> image = QCoro::waitFor(mapImage(alpsLine, QSize(1046, 600), {}, options));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(1046, 600));

    EXPECT_FALSE(QCoro::waitFor(mapImage({{47, 11}}, QSize(1046, 600), {}, options)).has_value());

    // A stop asked for while the tiles load ends the wait without a picture.
    server.setHandler([](const FakeHttpRequest &request) {
        FakeHttpResponse response = serveTiles(request);
        response.delayMs = 2000;
        return response;
    });
    tiles.clearMemory();
    std::stop_source stop;
    QTimer::singleShot(50, [&] { stop.request_stop(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(QCoro::waitFor(mapImage(alpsLine, QSize(1046, 600), stop.get_token(), options)).has_value());
    EXPECT_LT(clock.elapsed(), 1500);
}

// Writes sample pages for a person to look at: FQ_TRIPS_SAMPLES=<folder> keeps the PDFs and a PNG
// of each first page there.
TEST(TripSheetSamples, PagesWithMapProfileAndStops)
{
    const QString folder = qEnvironmentVariable("FQ_TRIPS_SAMPLES");
    if (folder.isEmpty())
        GTEST_SKIP() << "set FQ_TRIPS_SAMPLES to a folder to keep sample pages";
    FakeHttpServer server(serveTiles);
    TileStore tiles(QString{});
    const TileSource source = fakeSource(server);
    MapImageOptions options;
    options.tiles = &tiles;
    options.source = &source;
    const std::optional<QImage> map = QCoro::waitFor(mapImage(alpsLine, QSize(1046, 600), {}, options));
    ASSERT_TRUE(map.has_value());
    TripSheet sheet;
    sheet.title = QStringLiteral("Innsbruck to Verona over the Brenner Pass and along the Adige – Day 1");
    sheet.coords = alpsLine;
    sheet.distanceMeters = 212400;
    sheet.durationSeconds = 3 * 3600 + 2 * 60;
    sheet.ascentMeters = 1480;
    sheet.descentMeters = 2210;
    for (int i = 0; i <= 100; ++i)
        sheet.profile.append({i * 2124.0, 580 + 800 * std::exp(-std::pow((i - 30) / 12.0, 2)) - 3.5 * i});
    const QStringList names = {"Innsbruck · leave 02.06.25 08:30",
                               "Brenner Pass",
                               "Sterzing / Vipiteno",
                               "Bozen / Bolzano, a long stop name that has to wrap inside its own column",
                               "Trient / Trento",
                               "Verona · arrive 02.06.25 11:32"};
    for (int i = 0; i < names.size(); ++i)
        sheet.stops.append({i + 1, names[i], i * 42480.0, false});
    QDir().mkpath(folder);
    for (auto [system, name] : {std::pair{MeasurementSystem::metric, "metric"},
                                std::pair{MeasurementSystem::imperial, "imperial"}}) {
        const auto pdf = renderTripSheetsPDF({{sheet, map}, {sheet, std::nullopt}}, system);
        ASSERT_TRUE(pdf.has_value());
        QFile file(folder + "/sheet-" + name + ".pdf");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pdf);
        file.close();
        QProcess::execute("pdftoppm", {"-r", "72", "-png", "-f", "1", "-l", "1", "-singlefile",
                                       file.fileName(), folder + "/sheet-" + name});
    }
}
