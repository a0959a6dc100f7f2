/*
 * Builds the web addresses of raster map tiles and works out which tiles cover a map rectangle. A
 * caller can pick a zoom level with zoomForScale, list columns and rows with tilesCovering, fold
 * the columns with wrapColumn and pass each path to urlForTile, which refuses paths outside the
 * grid. The TileSources functions supply the template, zoom range and credits of each map style.
 */
#include "map/tilesource.h"

#include "map/terrainrgb.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {
// The pattern alone would let "a..b" through, so ".." is refused separately. A refused id becomes
// empty, which makes isValid() false and urlForTile() return an empty URL.
QString sanitisedId(const QString &id)
{
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9][a-z0-9._-]*$"));
    return allowed.match(id).hasMatch() && !id.contains(QLatin1String("..")) ? id : QString();
}
} // namespace

TileSource::TileSource(QString id, QString urlTemplate, QString apiKey)
    : m_id(sanitisedId(id)), m_urlTemplate(std::move(urlTemplate)), m_apiKey(std::move(apiKey))
{
}

QUrl TileSource::urlForTile(TilePath path) const
{
    // Zoom 30 is the limit because 1 << 31 does not fit an int.
    if (!isValid() || path.z < minimumZ || path.z > maximumZ || path.z < 0 || path.z > 30)
        return {};
    const int n = 1 << path.z;
    if (path.x < 0 || path.y < 0 || path.x >= n || path.y >= n)
        return {};
    QByteArray text = m_urlTemplate.toUtf8();
    text.replace("{z}", QByteArray::number(path.z));
    text.replace("{x}", QByteArray::number(path.x));
    text.replace("{y}", QByteArray::number(path.y));
    text.replace("{key}", QUrl::toPercentEncoding(m_apiKey));
    // Strict parsing refuses malformed text instead of repairing it. Scheme and host are checked
    // too, since a relative address such as "/1/0/0.png" also counts as valid.
    QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    return url;
}

QString TileSource::redacted(const QString &text) const
{
    return m_apiKey.isEmpty() ? text : withoutKey(text, m_apiKey);
}

namespace TileMath {

// The column is not wrapped: column 2^z gives a rectangle one world width further along.
MapRect mapRectForTile(TilePath path)
{
    const double span = tileSpan(path.z);
    return MapRect{{path.x * span, path.y * span}, {span, span}};
}

int zoomForScale(double scale, int tileSize, int minimumZ, int maximumZ)
{
    // Written as a negation so that a scale that is not a number is caught too.
    if (!(scale > 0) || tileSize <= 0)
        return minimumZ;
    // A tile at zoom z covers worldSize / 2^z map points; it shows at its natural size when
    // that span times the scale equals tileSize.
    const double z = std::log2(geo::worldSize * scale / tileSize);
    // If the world is 3000 points wide on screen and tiles are 256, log2(3000 / 256) is about
    // 3.55, which rounds to zoom 4. minimumZ must not exceed maximumZ.
    return std::clamp(int(std::lround(z)), minimumZ, maximumZ);
}

TileRange tilesCovering(const MapRect &rect, int z)
{
    TileRange range;
    range.z = z;
    // The untouched range has its ends before its starts, so it counts as empty.
    if (rect.isNull() || z < 0 || z > 30)
        return range;
    const double span = tileSpan(z);
    const int n = 1 << z;
    // The last index is the ceiling less one, so a rectangle ending exactly on a border leaves out
    // the next tile: with span 100, a right edge of 200 gives column 1, and 201 gives column 2.
    range.x0 = int(std::floor(rect.minX() / span));
    range.x1 = int(std::ceil(rect.maxX() / span)) - 1;
    range.y0 = std::max(0, int(std::floor(rect.minY() / span)));
    range.y1 = std::min(n - 1, int(std::ceil(rect.maxY() / span)) - 1);
    // A rectangle without width on a border, such as 200 to 200 with span 100, gives x0 = 2 and x1
    // = 1; this keeps one column. Rows get no such step, so a rectangle wholly above or below the
    // grid stays empty.
    if (range.x1 < range.x0)
        range.x1 = range.x0;
    return range;
}

int wrapColumn(int x, int z)
{
    const int n = 1 << z;
    // The remainder keeps the sign of x in C++: at zoom 2, column −1 gives −1 and then 3, while
    // column 5 gives 1.
    const int m = x % n;
    return m < 0 ? m + n : m;
}

} // namespace TileMath

namespace TileSources {

QString standardTemplate()
{
    const QString value = QSettings().value(standardTemplateKey).toString().trimmed();
    return value.isEmpty() ? QString::fromLatin1(defaultStandardTemplate) : value;
}

QString mapTilerOrigin()
{
    // The templates append paths that begin with a slash, so one left at the end here would be
    // doubled.
    return mapTilerBaseURL().toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
}

QList<AttributionLink> openStreetMapAttribution()
{
    return {{QStringLiteral("© OpenStreetMap contributors"),
             QUrl(QStringLiteral("https://www.openstreetmap.org/copyright"))}};
}

QList<AttributionLink> standardAttribution(const QString &urlTemplate)
{
    QList<AttributionLink> links = openStreetMapAttribution();
    const QString host = QUrl(urlTemplate).host();
    // The leading dot in the suffix keeps a host such as "mybasemaps.cartocdn.com" from matching,
    // so the bare host needs its own test.
    if (host.compare(QLatin1String("basemaps.cartocdn.com"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".basemaps.cartocdn.com"), Qt::CaseInsensitive))
        links.append({QStringLiteral("© CARTO"), QUrl(QStringLiteral("https://carto.com/attributions"))});
    return links;
}

QList<AttributionLink> mapTilerAttribution()
{
    return {{QStringLiteral("© MapTiler"), QUrl(QStringLiteral("https://www.maptiler.com/copyright/"))},
            {QStringLiteral("©"), QUrl()},
            {QStringLiteral("OpenStreetMap contributors"),
             QUrl(QStringLiteral("https://www.openstreetmap.org/copyright"))}};
}

TileSource standard(const QString &urlTemplate)
{
    TileSource source(QStringLiteral("standard"), urlTemplate);
    source.maximumZ = 19;
    source.attribution = standardAttribution(urlTemplate);
    return source;
}

// The template keeps its {key} placeholder and the key is stored apart, so urlTemplate() does not
// reveal it; urlForTile joins the two.
TileSource mapTilerSatellite(const QString &key, const QString &origin)
{
    TileSource source(QStringLiteral("maptiler-satellite-v2"),
                      origin + QStringLiteral("/tiles/satellite-v2/{z}/{x}/{y}.jpg?key={key}"), key);
    source.maximumZ = 20;
    source.attribution = mapTilerAttribution();
    return source;
}

TileSource mapTilerHybrid(const QString &key, const QString &origin)
{
    TileSource source(QStringLiteral("maptiler-hybrid"),
                      origin + QStringLiteral("/maps/hybrid/256/{z}/{x}/{y}.jpg?key={key}"), key);
    source.maximumZ = 20;
    source.attribution = mapTilerAttribution();
    return source;
}

TileSource mapTilerOutdoor(const QString &key, const QString &origin)
{
    TileSource source(QStringLiteral("maptiler-outdoor-v2"),
                      origin + QStringLiteral("/maps/outdoor-v2/{z}/{x}/{y}.png?key={key}"), key);
    source.minimumZ = 0;
    // Below the class default of 19, so urlForTile gives an empty URL from zoom 19 on.
    source.maximumZ = 18;
    source.tileSize = 256;
    source.attribution = mapTilerAttribution();
    return source;
}

} // namespace TileSources
} // namespace fq
