#pragma once

// Ground heights for lists of coordinates, read from terrain-RGB tiles at zoom 12, and the
// resampling of a path at a fixed spacing that gives sparse routes an elevation profile.

#include "map/terraintilecache.h"
#include "platform/geo.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace fq {

class ElevationLookup
{
public:
    using Heights = QList<std::optional<double>>;

    static constexpr qint64 zoom = 12;
    static constexpr qint64 tileSize = 512; // nominal; tiles of other sizes are read at the scaled pixel

    explicit ElevationLookup(std::shared_ptr<TerrainTileCache> cache) : m_cache(std::move(cache)) {}

    // One height per coordinate, in order; absent where no tile could be had. Runs on a pool of
    // its own, one point after another so that neighbours find their tile already decoded.
    // Cancelling the future stops the lookups between two points.
    QFuture<Heights> elevations(const QList<GeoCoordinate> &coordinates) const;

    // The same in the calling thread (may wait for downloads: not on the GUI thread).
    // `canceled`, when given, is asked before each point; a cancelled run returns what it has.
    Heights elevationsNow(const QList<GeoCoordinate> &coordinates,
                          const std::function<bool()> &canceled = {}) const;

    // The height of the nominal pixel (px, py) of a 512-pixel tile in a tile of any size; none when
    // it is no height on Earth (see isBelievableHeight).
    static std::optional<double> heightAt(const HeightTile &tile, qint64 px, qint64 py);

    const std::shared_ptr<TerrainTileCache> &cache() const { return m_cache; }

    // The pool the lookups run on, kept apart from the global one because its tasks wait on the
    // network.
    static QThreadPool *pool();

private:
    std::shared_ptr<TerrainTileCache> m_cache;
};

// Hands the future's result to `handler` on `context`'s thread, always from its event loop (never
// inside this call, even when the future is already finished), and not at all when the future is
// cancelled or `context` is destroyed first.
template <typename T, typename Handler>
void deliverOn(QObject *context, const QFuture<T> &future, Handler handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, handler = std::move(handler)]() mutable {
                         watcher->deleteLater();
                         const QFuture<T> done = watcher->future();
                         if (!done.isCanceled() && done.resultCount() > 0)
                             handler(done.result());
                     });
    watcher->setFuture(future);
}

// Great-circle distance in metres (haversine on a sphere of radius 6,371 km).
double haversineMetres(const GeoCoordinate &a, const GeoCoordinate &b);

// The path's first point, then a point every `spacing` metres of path length (interpolated
// linearly in latitude and longitude), then its last point. Corners are not kept.
QList<GeoCoordinate> resamplePath(const QList<GeoCoordinate> &path, double spacing);

// Whether enough of a lookup came back to use it: at least 80 % of the points got a height.
bool hasElevationCoverage(const ElevationLookup::Heights &heights);

// The user-facing text for an elevation fill that could not load enough heights, chosen from the
// tile cache's last error.
QString elevationFillMessage(const std::optional<TerrainTileCache::Error> &lastError);

} // namespace fq
