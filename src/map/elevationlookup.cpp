#include "map/elevationlookup.h"

#include "library/routepath.h"

#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fq {

QFuture<ElevationLookup::Heights> ElevationLookup::elevations(const QList<GeoCoordinate> &coordinates) const
{
    if (coordinates.isEmpty())
        return QtFuture::makeReadyFuture(Heights{});
    return QtConcurrent::run(pool(), [lookup = *this, coordinates](QPromise<Heights> &promise) {
        Heights heights = lookup.elevationsNow(coordinates, [&promise] { return promise.isCanceled(); });
        if (!promise.isCanceled())
            promise.addResult(std::move(heights));
    });
}

ElevationLookup::Heights ElevationLookup::elevationsNow(const QList<GeoCoordinate> &coordinates,
                                                        const std::function<bool()> &canceled) const
{
    Heights heights;
    heights.reserve(coordinates.size());
    // Neighbouring points mostly share a tile: keep the last one at hand instead of asking the
    // cache (and its lock) again.
    TerrainRGB::TileKey lastKey{-1, -1, -1};
    std::shared_ptr<const HeightTile> lastTile;
    for (const GeoCoordinate &c : coordinates) {
        if (canceled && canceled())
            break;
        const TerrainRGB::TilePixel at = TerrainRGB::tileAndPixel(zoom, tileSize, c.latitude, c.longitude);
        if (!(at.key == lastKey)) {
            lastTile = m_cache ? m_cache->tile(at.key) : nullptr;
            lastKey = at.key;
        }
        heights.append(lastTile ? heightAt(*lastTile, at.px, at.py) : std::nullopt);
    }
    return heights;
}

std::optional<double> ElevationLookup::heightAt(const HeightTile &tile, qint64 px, qint64 py)
{
    if (tile.width <= 0 || tile.height <= 0)
        return std::nullopt;
    const qint64 col = std::min(tile.width - 1, px * tile.width / tileSize);
    const qint64 row = std::min(tile.height - 1, py * tile.height / tileSize);
    // A pixel that decodes to a height no place has (a tile's blank or broken pixels read as far
    // above space, or deep below the sea) is no height: nothing is filled or measured from it.
    if (const auto meters = tile.at(col, row))
        return believableHeight(static_cast<double>(*meters));
    return std::nullopt;
}

QThreadPool *ElevationLookup::pool()
{
    static QThreadPool *const instance = [] {
        auto *p = new QThreadPool; // lives until the process ends; tasks give up when the app closes
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return instance;
}

double haversineMetres(const GeoCoordinate &a, const GeoCoordinate &b)
{
    // One distance for the whole application, so that resampling and route statistics agree.
    return greatCircleDistance(a.latitude, a.longitude, b.latitude, b.longitude);
}

QList<GeoCoordinate> resamplePath(const QList<GeoCoordinate> &path, double spacing)
{
    if (path.isEmpty())
        return {};
    QList<GeoCoordinate> out{path.first()};
    if (path.size() == 1)
        return out;
    // A spacing that is not a positive number would never advance along a segment.
    const bool canSample = std::isfinite(spacing) && spacing > 0;
    double carried = 0;
    for (qsizetype i = 1; canSample && i < path.size(); ++i) {
        const GeoCoordinate &a = path[i - 1];
        const GeoCoordinate &b = path[i];
        const double d = haversineMetres(a, b);
        if (!(d > 0))
            continue;
        double next = spacing - carried;
        while (next <= d) {
            const double t = next / d;
            out.append(
                {a.latitude + (b.latitude - a.latitude) * t, a.longitude + (b.longitude - a.longitude) * t});
            next += spacing;
        }
        carried = d - (next - spacing);
    }
    out.append(path.last());
    return out;
}

bool hasElevationCoverage(const ElevationLookup::Heights &heights)
{
    if (heights.isEmpty())
        return false;
    const auto found =
        std::count_if(heights.cbegin(), heights.cend(), [](const auto &h) { return h.has_value(); });
    return found * 5 >= heights.size() * 4; // found / total ≥ 0.8, without rounding trouble
}

QString elevationFillMessage(const std::optional<TerrainTileCache::Error> &lastError)
{
    if (!lastError)
        return QStringLiteral("Elevation couldn't load.");
    if (const auto *tile = std::get_if<TerrainTileCache::TileError>(&*lastError)) {
        if (tile->status == 401 || tile->status == 403)
            return QStringLiteral("Elevation couldn't load: MapTiler key was rejected.");
        return QStringLiteral("Elevation couldn't load from MapTiler.");
    }
    return QStringLiteral("Elevation couldn't load: no internet connection.");
}

} // namespace fq
