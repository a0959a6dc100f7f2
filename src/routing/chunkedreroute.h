#pragma once

// Rerouting a long list of route points in overlapping chunks of at most 50 points, so that no
// request carries more via points than a service takes. Each chunk keeps its straight legs and its
// areas to avoid; the road geometry is written into the points only after every chunk succeeded,
// leg by leg into the point where each leg starts.

#include "library/librarymodel.h"
#include "routing/routingservice.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace fq {

class ModelContext;
class Route;
class RoutePoint;

inline constexpr int rerouteChunkSize = 50;

// Index ranges (first, last, both inclusive) into `count` points; consecutive chunks share one
// point. Empty for fewer than two points or a size below two.
QList<std::pair<int, int>> chunkRanges(int count, int size);

// The coordinates as packed road geometry (RptPointValue records).
QByteArray encodeRoutedCoords(const QList<RoutedPath::Coord> &coords);

// Stores the path leg by leg: point i gets the line from its break up to the next point's break,
// the last leg runs to the end of the line; the last point is not changed. Null entries stand for
// points that are gone: their slice is skipped. Breaks that are not one per point, non-decreasing
// and inside the line are replaced by each point's nearest line vertex at or after the previous
// point's, so a path without usable breaks never makes the drawn route double back.
void writeRoadSnappedPoints(const RoutedPath &path, const QList<RoutePoint *> &points);

// The breaks writeRoadSnappedPoints uses for these via points: the path's own when usable.
QList<int> usableSegmentBreaks(const RoutedPath &path, const QList<GeoCoordinate> &points);

// The points just before and just after `order` (never the point with that order itself); nothing
// when either side has none.
std::optional<std::pair<RoutePoint *, RoutePoint *>>
routePointNeighboursByOrder(qint64 order, const QList<RoutePoint *> &points);

struct RerouteChunk
{
    QList<ObjectId> pointIds; // in route order
    RoutedPath path;
};

struct ChunkedReroute
{
    // The first result that was not a path (error, transport failure or cancellation); absent when
    // every chunk was routed.
    std::optional<RoutingResult> failure;
    QStringList notes;          // the chunks' notes, in chunk order
    QList<RerouteChunk> chunks; // every chunk with its path, once all succeeded
    bool written = false;       // whether the geometry went into the points

    bool succeeded() const { return !failure; }
};

// Reroutes the points (of `route`) chunk by chunk with routeRespectingDirectLegs, one chunk after
// another. The points are read once, before the first request. When every chunk succeeded, the
// run was not stopped and `stillCurrent` (when given) agrees, the geometry is written in one step,
// skipping points (or the whole route) deleted while the run was away. The context must outlive
// the task.
QCoro::Task<ChunkedReroute> rerouteInChunks(ModelContext &context, Route &route, QList<RoutePoint *> points,
                                            std::shared_ptr<RoutingService> service, RouteProfile profile,
                                            RouteOptions options, RoutingRun run,
                                            std::function<bool()> stillCurrent = {});

} // namespace fq
