#pragma once

// Raster tile sources: where the tiles of one layer come from, how a tile's address is built, and
// the tile maths that relate the Web Mercator tile grid to map points.
//
// A source's URL template holds {z}, {x} and {y}, and {key} where a service wants the user's key.
// The key is percent-encoded into the address (a key holding '&', '#' or '+' would otherwise change
// the request) and never appears in the source's id, its cache files or any text meant for a log.

#include "platform/geo.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

namespace fq {

struct TilePath
{
    int z = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const TilePath &, const TilePath &) = default;
};

inline size_t qHash(const TilePath &p, size_t seed = 0)
{
    return qHashMulti(seed, p.z, p.x, p.y);
}

struct AttributionLink
{
    QString text;
    QUrl url; // empty for plain text
    friend bool operator==(const AttributionLink &, const AttributionLink &) = default;
};

// Why a source's tiles do not load.
struct TileTrouble
{
    enum class Kind {
        offline,     // no network, or the server's name cannot be looked up
        unreachable, // the server does not answer
        refused,     // the server answers with an error status
        unreadable,  // what the server sends is no image
        badAddress,  // the tile address cannot be formed from the source's template
    };
    Kind kind = Kind::offline;
    int status = 0; // the HTTP status, for refused
    friend bool operator==(const TileTrouble &, const TileTrouble &) = default;
};

class TileSource
{
public:
    TileSource() = default;
    // id names the source's cache folder: lower-case letters, digits, '-', '_' and '.' only.
    TileSource(QString id, QString urlTemplate, QString apiKey = {});

    bool isValid() const { return !m_id.isEmpty() && !m_urlTemplate.isEmpty(); }
    const QString &id() const { return m_id; }
    const QString &urlTemplate() const { return m_urlTemplate; }
    bool hasKey() const { return !m_apiKey.isEmpty(); }

    int minimumZ = 0;
    int maximumZ = 19;
    int tileSize = 256; // points a tile covers on screen at its own zoom level
    QList<AttributionLink> attribution;

    // The tile's address; an invalid URL when the template does not form one or the path lies
    // outside the source's zoom range or the tile grid.
    QUrl urlForTile(TilePath path) const;
    // Text safe to log or show: the key, as typed and percent-encoded, replaced by "<key>".
    QString redacted(const QString &text) const;

    friend bool operator==(const TileSource &, const TileSource &) = default;

private:
    QString m_id;
    QString m_urlTemplate;
    QString m_apiKey;
};

namespace TileMath {

// Map points along one side of a tile at zoom z.
inline double tileSpan(int z)
{
    return geo::worldSize / double(1LL << z);
}
MapRect mapRectForTile(TilePath path);
// The zoom level whose tiles of tileSize points show closest to their natural size at the given
// scale (view points per map point), limited to [minimumZ, maximumZ].
int zoomForScale(double scale, int tileSize, int minimumZ, int maximumZ);
// The tile columns and rows at zoom z that cover a map rectangle. Columns are not wrapped: a
// rectangle that reaches past the antimeridian gives columns below 0 or at 2^z and above, which
// wrapColumn folds back into the grid. Rows are limited to the grid.
struct TileRange
{
    int z = 0;
    int x0 = 0, x1 = -1; // inclusive
    int y0 = 0, y1 = -1;
    bool isEmpty() const { return x1 < x0 || y1 < y0; }
    int count() const { return isEmpty() ? 0 : (x1 - x0 + 1) * (y1 - y0 + 1); }
};
TileRange tilesCovering(const MapRect &rect, int z);
int wrapColumn(int x, int z);

} // namespace TileMath

// The tile sources of the map styles. The standard map's template is the preference
// "mapTileURLTemplate", and MapTiler's origin the preference "maptilerBaseURL" (shared with the
// terrain tiles), so that another tile server, or a local one in tests, can stand in.
//
// Without the preference the standard map draws CARTO's Voyager tiles: they need no key, and CARTO
// publishes the same style without labels (voyager_nolabels), so that the labels can be hidden.
namespace TileSources {

inline constexpr char standardTemplateKey[] = "mapTileURLTemplate";
inline constexpr char defaultStandardTemplate[] =
    "https://a.basemaps.cartocdn.com/rastertiles/voyager/{z}/{x}/{y}.png";

QString standardTemplate();
QString mapTilerOrigin();

TileSource standard(const QString &urlTemplate = standardTemplate());
TileSource mapTilerSatellite(const QString &key, const QString &origin = mapTilerOrigin());
TileSource mapTilerHybrid(const QString &key, const QString &origin = mapTilerOrigin());
TileSource mapTilerOutdoor(const QString &key, const QString &origin = mapTilerOrigin());

QList<AttributionLink> openStreetMapAttribution();
// The credits a standard template's tiles carry: OpenStreetMap's always, and CARTO's for its
// basemaps.
QList<AttributionLink> standardAttribution(const QString &urlTemplate);
QList<AttributionLink> mapTilerAttribution();

} // namespace TileSources
} // namespace fq
