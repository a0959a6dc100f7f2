// The hot paths of terrain elevation: decoding a tile, finding a point's tile and pixel, reading
// heights for a long route once its tiles are decoded, and resampling a route every 50 m.

#include "map/elevationlookup.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace fq;

namespace {

QByteArray sampleTile(const TerrainRGB::TileKey &key)
{
    QImage image(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            // Smooth slopes plus some noise, so the image compresses about as badly as real terrain.
            quint32 h = quint32(x) * 73856093u ^ quint32(y) * 19349663u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            const quint32 noise = h & 63;
            const int code = 100000 + int(key.x % 7) * 5000 + x * 3 + y + int(noise);
            image.setPixel(x, y, qRgb((code >> 16) & 0xff, (code >> 8) & 0xff, code & 0xff));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);
    writer.write(image);
    return bytes;
}

// A route of n points from Interlaken towards Zermatt (about 60 km, a dozen tiles at zoom 12).
QList<GeoCoordinate> route(int n)
{
    QList<GeoCoordinate> points;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        points.append(
            {46.686 + (46.020 - 46.686) * t, 7.863 + (7.749 - 7.863) * t + 0.02 * std::sin(t * 40)});
    }
    return points;
}

void decodeTile(benchmark::State &state)
{
    const QByteArray bytes = sampleTile({12, 1, 1});
    for (auto _ : state)
        benchmark::DoNotOptimize(TerrainRGB::decode(bytes));
    state.SetLabel("512 x 512 WebP, " + std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(decodeTile)->Unit(benchmark::kMillisecond);

void tileAndPixel(benchmark::State &state)
{
    double lat = 46.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TerrainRGB::tileAndPixel(12, 512, lat, 7.98));
        lat += 1e-7;
    }
}
BENCHMARK(tileAndPixel);

void elevationsFromMemory(benchmark::State &state)
{
    QTemporaryDir dir;
    auto cache = std::make_shared<TerrainTileCache>(QStringLiteral("k"), dir.path(), [](const QUrl &url) {
        const QStringList parts = url.path().split(QLatin1Char('/'));
        const TerrainRGB::TileKey key{12, parts[parts.size() - 2].toLongLong(), 0};
        return TerrainTileCache::FetchResult{sampleTile(key), std::nullopt};
    });
    const ElevationLookup lookup(cache);
    const QList<GeoCoordinate> points = route(int(state.range(0)));
    lookup.elevationsNow(points); // decode every tile once
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup.elevationsNow(points));
    state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(elevationsFromMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void resampleEvery50m(benchmark::State &state)
{
    const QList<GeoCoordinate> points = route(int(state.range(0)));
    qsizetype samples = 0;
    for (auto _ : state) {
        const auto resampled = resamplePath(points, 50);
        samples = resampled.size();
        benchmark::DoNotOptimize(resampled);
    }
    state.SetLabel(std::to_string(samples) + " samples");
}
BENCHMARK(resampleEvery50m)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // image format plugins
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
