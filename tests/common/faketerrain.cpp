/*
 * Answers map tile requests with PNG images whose colours encode ground heights, so terrain code
 * can be tested without a network. A request path is parsed into a tile position, a height
 * function is chosen, and each pixel centre is turned into a coordinate, measured and packed into
 * 24 bits. Heights come from a smooth formula or from one tile in the test data, decoded once and
 * then shared by later lookups. FQ_TEST_DATA must be set before the first such lookup, since a
 * failed read is kept too.
 */
#include "common/faketerrain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace fq::test {
namespace {

constexpr double earthRadius = 6371000.0;
constexpr double metresPerDegree = earthRadius * std::numbers::pi / 180.0;

// The coordinate of a point given as a fraction of the Web Mercator world (0–1 from the
// north-west corner).
TerrainPoint worldToCoordinate(double wx, double wy)
{
    const double lon = wx * 360.0 - 180.0;
    // Inverse Mercator: wy = 0.5 gives sinh(0) and so the equator, and wy = 0 gives about 85.0511°
    // north.
    const double lat = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * wy))) * 180.0 / std::numbers::pi;
    return {lat, lon};
}

void coordinateToWorld(double latitude, double longitude, double &wx, double &wy)
{
    // The square Mercator world ends at this latitude; nearer the poles the tangent grows without
    // bound and wy would leave 0–1.
    const double phi = std::clamp(latitude, -85.0511, 85.0511) * std::numbers::pi / 180.0;
    wx = (longitude + 180.0) / 360.0;
    wy = (1.0 - std::asinh(std::tan(phi)) / std::numbers::pi) * 0.5;
}

// A size × size tile whose pixel colours encode the heights at the pixels' centres.
QByteArray encodedTile(int z, int x, int y, int size, const std::function<double(double, double)> &height,
                       const std::function<qint64(double)> &code)
{
    QImage image(size, size, QImage::Format_RGB32);
    const double n = std::ldexp(1.0, z);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // The half-pixel shift samples centres, not corners: at zoom 0 and size 256, pixel 0
            // lies at longitude -179.297, not -180.
            const TerrainPoint at = worldToCoordinate((x + (px + 0.5) / size) / n, (y + (py + 0.5) / size) / n);
            // A height outside the encodable range sticks at the nearest end; without the clamp,
            // its high bits would be lost and it would wrap to an unrelated height.
            const qint64 c = std::clamp<qint64>(code(height(at.latitude, at.longitude)), 0, 0xffffff);
            image.setPixel(px, py, qRgb(int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff)));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The Burrard tile's heights, read once.
const std::vector<double> &burrardGrid()
{
    static const std::vector<double> grid = [] {
        std::vector<double> heights;
        const QImage image = QImage::fromData(burrardTileFile()).convertToFormat(QImage::Format_RGB32);
        // An unreadable or missing file gives a null image, so the grid stays empty and
        // burrardHeight answers 0 everywhere.
        if (image.width() != 256 || image.height() != 256)
            return heights;
        heights.reserve(256 * 256);
        for (int py = 0; py < 256; ++py)
            for (int px = 0; px < 256; ++px) {
                const QRgb p = image.pixel(px, py);
                // Undoes the packing in terrariumPNG: red 128, green 200, blue 0 is 32768 + 200 -
                // 32768 = 200 m.
                heights.push_back(qRed(p) * 256.0 + qGreen(p) + qBlue(p) / 256.0 - 32768.0);
            }
        return heights;
    }();
    return grid;
}

} // namespace

double ridgeHeight(double latitude, double longitude)
{
    constexpr double across = 1500.0; // standard deviation north–south, metres
    constexpr double along = 4611.0;  // east–west: 1,200 m at 5 km from the peak
    const double north = (latitude - ridgePeak.latitude) * metresPerDegree;
    const double east = (longitude - ridgePeak.longitude) * metresPerDegree *
                        std::cos(ridgePeak.latitude * std::numbers::pi / 180.0);
    // The height is 2000 m at the peak and falls towards 200 m far away, more steeply north–south
    // than east–west.
    return 200.0 + 1800.0 * std::exp(-east * east / (2 * along * along)) *
                       std::exp(-north * north / (2 * across * across));
}

QByteArray terrariumPNG(int z, int x, int y, std::function<double(double, double)> height)
{
    // Steps of 1/256 m: 200 m becomes 32968 * 256 = 0x80C800.
    return encodedTile(z, x, y, 256, height, [](double h) { return qint64(std::llround((h + 32768.0) * 256.0)); });
}

QByteArray terrainRGBPNG(int z, int x, int y, std::function<double(double, double)> height, int size)
{
    // Steps of 0.1 m above -10000 m: 200 m becomes 102000, or red 1, green 142, blue 112.
    return encodedTile(z, x, y, size, height, [](double h) { return qint64(std::llround((h + 10000.0) * 10.0)); });
}

QByteArray burrardTileFile()
{
    QFile file(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/terrain/terrarium_12_646_1400.png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double burrardHeight(double latitude, double longitude)
{
    const std::vector<double> &grid = burrardGrid();
    if (grid.empty())
        return 0;
    double wx = 0, wy = 0;
    coordinateToWorld(latitude, longitude, wx, wy);
    const double n = std::ldexp(1.0, burrardZ);
    const double u = wx * n - burrardX;
    const double v = wy * n - burrardY;
    // Written as a negated test so that a NaN coordinate also ends here and never reaches the
    // array index.
    if (!(u >= 0 && u < 1 && v >= 0 && v < 1))
        return 0;
    // Grid values belong to pixel centres, hence the half: u = 0.25 gives 63.5, midway between
    // columns 63 and 64. In the outer half pixel the clamp repeats the edge value.
    const double fx = std::clamp(u * 256 - 0.5, 0.0, 255.0);
    const double fy = std::clamp(v * 256 - 0.5, 0.0, 255.0);
    const int x0 = int(fx), y0 = int(fy);
    // On the last column or row the neighbour is the pixel itself, which keeps the index inside
    // the grid.
    const int x1 = std::min(x0 + 1, 255), y1 = std::min(y0 + 1, 255);
    const double tx = fx - x0, ty = fy - y0;
    const auto at = [&](int px, int py) { return grid[size_t(py) * 256 + size_t(px)]; };
    return (at(x0, y0) * (1 - tx) + at(x1, y0) * tx) * (1 - ty) + (at(x0, y1) * (1 - tx) + at(x1, y1) * tx) * ty;
}

namespace {

struct TerrainTileRequest
{
    bool terrarium = false;
    int z = 0, x = 0, y = 0;
};

std::optional<TerrainTileRequest> parseTerrainRequest(const FakeHttpRequest &request, const QByteArray &prefix)
{
    static const QRegularExpression tail(QStringLiteral("^/(\\d+)/(\\d+)/(\\d+)\\.(png|webp)$"));
    const QByteArray path = request.path();
    QByteArray rest;
    bool terrarium = false;
    if (path.startsWith(QByteArray(prefix + '/'))) {
        // The slash after the prefix stays in the rest, because the pattern starts with one.
        rest = path.mid(prefix.size());
        terrarium = true;
    } else if (path.startsWith("/tiles/terrain-rgb-v2/")) {
        rest = path.mid(qsizetype(std::strlen("/tiles/terrain-rgb-v2")));
    } else {
        return std::nullopt;
    }
    const auto match = tail.match(QString::fromUtf8(rest));
    // The extension must fit the path: png under the terrarium prefix, webp under the other. A
    // mixed pair is not a terrain request.
    if (!match.hasMatch() || (match.captured(4) == QLatin1String("png")) != terrarium)
        return std::nullopt;
    return TerrainTileRequest{terrarium, match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

} // namespace

bool isTerrainRequest(const FakeHttpRequest &request, const QByteArray &terrariumPrefix)
{
    // Only the form of the path counts, so a tile outside the map still gives true and then gets a
    // 404 from answerTerrain.
    return parseTerrainRequest(request, terrariumPrefix).has_value();
}

std::optional<FakeHttpResponse> answerTerrain(const FakeHttpRequest &request, TerrainAnswer answer,
                                              const QByteArray &terrariumPrefix)
{
    const auto tile = parseTerrainRequest(request, terrariumPrefix);
    if (!tile)
        return std::nullopt;
    // Zoom is tested first so that the shifts stay within an int. At zoom 12, x and y run from 0
    // to 4095.
    if (tile->z < 0 || tile->z > 22 || tile->x < 0 || tile->y < 0 || tile->x >= (1 << tile->z) ||
        tile->y >= (1 << tile->z))
        return FakeHttpResponse{404, "text/plain", "no such tile"};
    if (answer == TerrainAnswer::refuse)
        return FakeHttpResponse{503, "text/plain", "Service Unavailable"};
    const std::function<double(double, double)> height =
        answer == TerrainAnswer::burrard ? &burrardHeight : &ridgeHeight;
    if (tile->terrarium) {
        // This one tile is sent as the file's own bytes; other tiles are resampled from its grid
        // and read 0 m outside its area.
        if (answer == TerrainAnswer::burrard && tile->z == burrardZ && tile->x == burrardX && tile->y == burrardY)
            return FakeHttpResponse{200, "image/png", burrardTileFile()};
        return FakeHttpResponse{200, "image/png", terrariumPNG(tile->z, tile->x, tile->y, height)};
    }
    return FakeHttpResponse{200, "image/png", terrainRGBPNG(tile->z, tile->x, tile->y, height)};
}

} // namespace fq::test
