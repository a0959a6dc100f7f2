#include "map/terrainrgb.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fq {
namespace {

// Truncates toward zero without the undefined behaviour of casting a huge or NaN double.
qint64 truncatedToInt(double v)
{
    if (std::isnan(v))
        return 0;
    constexpr double limit = 9.2e18; // just inside the 64-bit range
    if (v >= limit)
        return std::numeric_limits<qint64>::max();
    if (v <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The stored address under `key` when it is https (or plain http to this machine), else `fallback`.
QUrl preferredServer(const char *key, const char *fallbackText)
{
    const QUrl fallback(QString::fromLatin1(fallbackText));
    const QString stored = QSettings().value(QLatin1String(key)).toString().trimmed();
    if (stored.isEmpty())
        return fallback;
    const QUrl url(stored, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fallback;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return url;
    return fallback;
}

// The base's text without query, fragment or trailing slashes, ready for a path to follow.
QString tileBase(const QUrl &base)
{
    QString origin = base.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// Reads the image and turns each pixel's colour into metres. Premultiplied ARGB is the image as
// drawn over black into a bitmap without alpha; for the opaque tiles servers send it is simply
// the pixels.
template <typename Meters> std::optional<HeightTile> decodeHeights(const QByteArray &bytes, Meters meters)
{
    QByteArray data = bytes; // QBuffer needs a non-const array; this is a shallow copy
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;

    HeightTile tile;
    tile.width = image.width();
    tile.height = image.height();
    tile.meters.resize(static_cast<size_t>(tile.width) * static_cast<size_t>(tile.height));
    float *out = tile.meters.data();
    for (int row = 0; row < image.height(); ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        for (int col = 0; col < image.width(); ++col)
            *out++ = static_cast<float>(meters(line[col]));
    }
    return tile;
}

} // namespace

namespace TerrainRGB {

TilePixel tileAndPixel(qint64 z, qint64 tileSize, double latitude, double longitude)
{
    const double n = std::ldexp(1.0, static_cast<int>(std::clamp<qint64>(z, -1000, 1000)));
    const qint64 last = z >= 63 ? std::numeric_limits<qint64>::max() : z < 0 ? 0 : (qint64(1) << z) - 1;

    const double phi = latitude <= -maxLatitude ? -maxLatitude : std::min(latitude, maxLatitude);
    const double phiR = phi * std::numbers::pi / 180.0;
    const double xf = (longitude + 180.0) / 360.0 * n;
    const double yf = (1.0 - std::log(std::tan(phiR) + 1.0 / std::cos(phiR)) / std::numbers::pi) * 0.5 * n;

    const auto cell = [last](double f) { return std::clamp<qint64>(truncatedToInt(f), 0, last); };
    const qint64 x = cell(xf);
    const qint64 y = cell(yf);

    const qint64 lastPixel = std::max<qint64>(tileSize - 1, 0);
    const auto pixel = [&](double f, qint64 tile) {
        return std::clamp<qint64>(
            truncatedToInt((f - static_cast<double>(tile)) * static_cast<double>(tileSize)), 0, lastPixel);
    };
    return {{z, x, y}, pixel(xf, x), pixel(yf, y)};
}

std::optional<QUrl> tileURL(qint64 z, qint64 x, qint64 y, const QString &key)
{
    return tileURL(mapTilerBaseURL(), z, x, y, key);
}

std::optional<QUrl> tileURL(const QUrl &base, qint64 z, qint64 x, qint64 y, const QString &key)
{
    const QString text = tileBase(base) + QLatin1String("/tiles/terrain-rgb-v2/") + QString::number(z) +
                         QLatin1Char('/') + QString::number(x) + QLatin1Char('/') + QString::number(y) +
                         QLatin1String(".webp?key=") + key;
    // Strict parsing: a key with spaces or other characters a URL cannot carry gives no address
    // rather than a silently "corrected" one that MapTiler would refuse anyway.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<HeightTile> decode(const QByteArray &bytes)
{
    return decodeHeights(bytes, [](QRgb p) {
        const double code = (double(qRed(p)) * 65536.0 + double(qGreen(p)) * 256.0) + double(qBlue(p));
        return code * 0.1 - 10000.0;
    });
}

} // namespace TerrainRGB

namespace Terrarium {

std::optional<QUrl> tileURL(const QUrl &base, qint64 z, qint64 x, qint64 y)
{
    const QString text = tileBase(base) + QLatin1Char('/') + QString::number(z) + QLatin1Char('/') +
                         QString::number(x) + QLatin1Char('/') + QString::number(y) + QLatin1String(".png");
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<HeightTile> decode(const QByteArray &bytes)
{
    return decodeHeights(bytes, [](QRgb p) {
        return double(qRed(p)) * 256.0 + double(qGreen(p)) + double(qBlue(p)) / 256.0 - 32768.0;
    });
}

} // namespace Terrarium

QUrl mapTilerBaseURL()
{
    return preferredServer(mapTilerBaseURLKey, defaultMapTilerBaseURL);
}

QUrl terrainTilesBaseURL()
{
    return preferredServer(terrainTilesBaseURLKey, defaultTerrainTilesBaseURL);
}

TerrainSource TerrainSource::mapTiler(const QString &key, const QUrl &base)
{
    return {Encoding::terrainRGB, base, key, QStringLiteral("terrain-rgb"), QStringLiteral("webp"), 0, 12, 512};
}

TerrainSource TerrainSource::terrarium(const QUrl &base)
{
    return {Encoding::terrarium,      base, {}, QStringLiteral("terrain-terrarium"), QStringLiteral("png"),
            Terrarium::minimumZoom, Terrarium::maximumZoom, Terrarium::tileSize};
}

std::optional<QUrl> TerrainSource::tileURL(qint64 z, qint64 x, qint64 y) const
{
    if (encoding == Encoding::terrarium)
        return Terrarium::tileURL(base, z, x, y);
    return TerrainRGB::tileURL(base, z, x, y, apiKey);
}

std::optional<HeightTile> TerrainSource::decode(const QByteArray &bytes) const
{
    return encoding == Encoding::terrarium ? Terrarium::decode(bytes) : TerrainRGB::decode(bytes);
}

QString withoutKey(QString text, const QString &key)
{
    if (key.isEmpty())
        return text;
    const QString marker = QStringLiteral("<key>");
    text.replace(key, marker);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key));
    if (encoded != key)
        text.replace(encoded, marker);
    return text;
}

} // namespace fq
