// A 14-day itinerary as the planner prints it: fourteen map pictures of 1046 × 600 from tiles in
// the disk cache, one after another, then one PDF of fourteen pages. Reports the PDF's size per
// page beside the time.

#include "map/mapviewport.h"
#include "map/tilestore.h"
#include "trips/mapsnapshotter.h"
#include "trips/tripsheetmap.h"
#include "trips/tripsheetview.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

#include <benchmark/benchmark.h>

using namespace fq;

namespace {

// A tile that compresses about as well as a real map tile: areas, roads and a little noise.
QByteArray sampleTile(TilePath path)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(0xF2, 0xEF, 0xE9));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(20 + path.x % 50, 30, 120, 90), QColor(0xAD, 0xD1, 0x9E));
    painter.setPen(QPen(QColor(0xF7, 0xA6, 0x4B), 5));
    painter.drawLine(0, 40 + path.y % 100, 256, 200 - path.x % 80);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(60, 0, 180, 256);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter,
                     QStringLiteral("Town %1").arg(path.x * 7 + path.y));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QList<QList<LatLon>> dayLines()
{
    QList<QList<LatLon>> days;
    for (int d = 0; d < 14; ++d) {
        QList<LatLon> line;
        const double lat0 = 47.3 - 0.12 * d, lon0 = 9.5 + 0.45 * d;
        for (int i = 0; i <= 600; ++i)
            line.append({lat0 - 0.1 * std::sin(i / 60.0), lon0 + 0.45 * i / 600.0});
        days.append(line);
    }
    return days;
}

void BM_FourteenDayItinerary(benchmark::State &state)
{
    QTemporaryDir dir;
    TileStore tiles(dir.path());
    tiles.setMaximumAge(365 * 24 * 3600);
    TileSource source(QStringLiteral("bench"), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    source.attribution = TileSources::openStreetMapAttribution();
    const QList<QList<LatLon>> lines = dayLines();
    const QSize size(1046, 600);
    for (const QList<LatLon> &line : lines) {
        for (const TilePath &path :
             MapSnapshotter::tilesFor(MapSnapshotter::viewportFor(line, size), source)) {
            const QString file = tiles.cacheFilePath(source, path);
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(sampleTile(path));
        }
    }
    MapImageOptions options;
    options.tiles = &tiles;
    options.source = &source;
    qint64 bytes = 0;
    for (auto _ : state) {
        tiles.clearMemory(); // from the disk cache every time
        QList<TripSheetPage> pages;
        int day = 0;
        for (const QList<LatLon> &line : lines) {
            TripSheet sheet;
            sheet.title = QStringLiteral("Alps – Day %1").arg(++day);
            sheet.coords = line;
            sheet.distanceMeters = 48000;
            sheet.durationSeconds = 4 * 3600;
            for (int i = 0; i < 120; ++i)
                sheet.profile.append({i * 400.0, 600 + 300 * std::sin(i / 9.0)});
            sheet.stops = {{1, "Start · leave 02.06.25 08:30", 0, false},
                           {2, "Hut · arrive 02.06.25 12:30", 48000, false}};
            pages.append({sheet, QCoro::waitFor(mapImage(line, size, {}, options))});
        }
        const std::optional<QByteArray> pdf = renderTripSheetsPDF(pages, MeasurementSystem::metric);
        bytes = pdf ? pdf->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pdf_bytes"] = double(bytes);
    state.counters["bytes_per_page"] = double(bytes) / lines.size();
}
BENCHMARK(BM_FourteenDayItinerary)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
