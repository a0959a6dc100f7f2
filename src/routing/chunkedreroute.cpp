/*
 * Routes a long point list piece by piece and stores the resulting lines in the points.
 * rerouteInChunks sorts the points, copies what it needs from them, awaits one request per range
 * from chunkRanges and collects the paths. After the last reply it finds the route and the points
 * again by id and hands each chunk to writeRoadSnappedPoints. That function cuts the line at the
 * path's segment breaks or, when these do not fit, at the vertices picked by usableSegmentBreaks.
 */
#include "routing/chunkedreroute.h"

#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "routing/routelegs.h"

#include <algorithm>
#include <limits>

namespace fq {

namespace {

// Starting from 0 also rules out negative breaks, and equal neighbours are allowed. Example: for 3
// points on a line of 10 coordinates, {0, 4, 9} passes, while {0, 4, 10} and {0, 5, 4} fail.
bool breaksAreUsable(const QList<int> &breaks, qsizetype pointCount, qsizetype coordCount)
{
    if (breaks.size() != pointCount)
        return false;
    int previous = 0;
    for (const int b : breaks) {
        if (b < previous || b >= coordCount)
            return false;
        previous = b;
    }
    return true;
}

// Squared distance in degrees with longitude scaled to the latitude: enough to rank vertices.
double rankingDistance(const RoutedPath::Coord &c, const GeoCoordinate &p, double lonScale)
{
    const double dLat = c.lat - p.latitude;
    const double dLon = (c.lon - p.longitude) * lonScale;
    return dLat * dLat + dLon * dLon;
}

// A copy of what a request needs. It holds the id and no pointer, because the point may be deleted
// while a reply is awaited; direct concerns the leg that starts at this point.
struct ChunkPoint
{
    ObjectId id;
    GeoCoordinate position;
    bool direct = false;
};

} // namespace

QList<std::pair<int, int>> chunkRanges(int count, int size)
{
    QList<std::pair<int, int>> ranges;
    // A size of 1 must not reach the loop: last would equal first and the range would never
    // advance.
    if (count < 2 || size < 2)
        return ranges;
    int first = 0;
    for (;;) {
        // Example: 120 points in chunks of 50 give (0, 49), (49, 98) and (98, 119). The shared
        // point ends one chunk and starts the next, so no leg falls between two chunks.
        const int last = std::min(count - 1, first + size - 1);
        ranges.append({first, last});
        // Tested before advancing, so that exactly 50 points give just (0, 49) and no extra range
        // holding a single point.
        if (first + size - 1 >= count - 1)
            break;
        first = last;
    }
    return ranges;
}

QByteArray encodeRoutedCoords(const QList<RoutedPath::Coord> &coords)
{
    QList<RptPointValue> values;
    values.reserve(coords.size());
    for (const RoutedPath::Coord &c : coords)
        values.append({c.lat, c.lon, OptionalDouble(c.ele)});
    return RptPointValue::encode(values);
}

QList<int> usableSegmentBreaks(const RoutedPath &path, const QList<GeoCoordinate> &points)
{
    if (breaksAreUsable(path.segmentBreaks, points.size(), path.coords.size()))
        return path.segmentBreaks;
    QList<int> breaks;
    if (path.coords.isEmpty())
        return breaks;
    breaks.reserve(points.size());
    int from = 0;
    for (const GeoCoordinate &point : points) {
        // Degrees of longitude shrink towards the poles: at latitude 60 one counts half as much as
        // a degree of latitude.
        const double lonScale = std::cos(point.latitude * 3.141592653589793 / 180.0);
        int best = from;
        double bestDistance = std::numeric_limits<double>::infinity();
        // The search starts at the previous point's vertex, which keeps the breaks non-decreasing
        // even where the line passes the same place twice.
        for (int k = from; k < path.coords.size(); ++k) {
            const double d = rankingDistance(path.coords[k], point, lonScale);
            // The strict comparison keeps the earliest of equally near vertices, leaving as much
            // of the line as possible for the points that follow.
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        breaks.append(best);
        from = best;
    }
    return breaks;
}

void writeRoadSnappedPoints(const RoutedPath &path, const QList<RoutePoint *> &points)
{
    const qsizetype n = points.size();
    if (n < 2)
        return;
    QList<int> breaks = path.segmentBreaks;
    if (!breaksAreUsable(breaks, n, path.coords.size())) {
        QList<GeoCoordinate> positions;
        positions.reserve(n);
        GeoCoordinate last;
        for (const RoutePoint *point : points) {
            // A point that is gone keeps the place of the one before, so the matching stays in step.
            if (point)
                last = point->coordinate();
            positions.append(last);
        }
        breaks = usableSegmentBreaks(path, positions);
        // A path without coordinates yields no breaks at all; the points then keep the geometry
        // they have.
        if (breaks.size() != n)
            return;
    }
    const int count = int(path.coords.size());
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const int start = breaks[i];
        // end is exclusive. Example: breaks {0, 4, 9} on 10 coordinates give point 0 the vertices
        // 0 to 3 and point 1 the vertices 4 to 9.
        int end = i == n - 2 ? count : std::min(breaks[i + 1], count);
        // A slice of one vertex draws no line, so it borrows the next one: with breaks {0, 1, 5}
        // the first slice grows from vertex 0 alone to vertices 0 and 1.
        if (end - start < 2 && end < count)
            ++end;
        if (start < end && points[i])
            points[i]->setRoadSnappedPoints(encodeRoutedCoords(path.coords.mid(start, end - start)));
    }
}

// One pass finds both, so the list need not be sorted, but it must hold no null entries. Example:
// for order 20 among 10, 20, 30 and 40 the result is 10 and 30.
std::optional<std::pair<RoutePoint *, RoutePoint *>>
routePointNeighboursByOrder(qint64 order, const QList<RoutePoint *> &points)
{
    RoutePoint *previous = nullptr;
    RoutePoint *next = nullptr;
    for (RoutePoint *point : points) {
        if (point->order() < order && (!previous || point->order() > previous->order()))
            previous = point;
        if (point->order() > order && (!next || point->order() < next->order()))
            next = point;
    }
    if (!previous || !next)
        return std::nullopt;
    return std::make_pair(previous, next);
}

QCoro::Task<ChunkedReroute> rerouteInChunks(ModelContext &context, Route &route, QList<RoutePoint *> points,
                                            std::shared_ptr<RoutingService> service, RouteProfile profile,
                                            RouteOptions options, RoutingRun run,
                                            std::function<bool()> stillCurrent)
{
    ChunkedReroute outcome;
    std::stable_sort(points.begin(), points.end(), routePointOrderPrecedes);
    // Read once: while the chunks are away the user may edit or delete points.
    QList<ChunkPoint> sorted;
    sorted.reserve(points.size());
    for (const RoutePoint *point : std::as_const(points))
        sorted.append({point->objectId(), point->coordinate(), isDirectToNext(*point)});
    // route is not used after this line; only its id is carried across the awaits.
    const ObjectId routeId = route.objectId();

    const QList<std::pair<int, int>> ranges = chunkRanges(int(sorted.size()), rerouteChunkSize);
    for (const auto &[first, last] : ranges) {
        QList<GeoCoordinate> coordinates;
        QList<bool> direct;
        RerouteChunk chunk;
        for (int i = first; i <= last; ++i) {
            coordinates.append(sorted[i].position);
            // For the chunk's last point the flag concerns a leg outside this chunk; that leg is
            // routed as the first one of the next chunk.
            direct.append(sorted[i].direct);
            chunk.pointIds.append(sorted[i].id);
        }
        QCoro::Task<RoutingResult> routing =
            routeRespectingDirectLegs(service, coordinates, direct, profile, options, run);
        RoutingResult result = co_await routing;
        if (!result.hasPath()) {
            outcome.failure = std::move(result);
            co_return outcome;
        }
        // A stop can arrive just as a reply succeeds, so a good path alone is not enough to go on.
        if (run.stop.stop_requested()) {
            outcome.failure = RoutingResult::cancelled();
            co_return outcome;
        }
        chunk.path = *result.path();
        if (chunk.path.note)
            outcome.notes.append(*chunk.path.note);
        outcome.chunks.append(std::move(chunk));
    }
    // Reached with fewer than two points: there is no failure, yet written stays false.
    if (outcome.chunks.isEmpty())
        co_return outcome;
    // Asked after the last await, so nothing can suspend the coroutine between the answer and the
    // writing. An empty function counts as agreement.
    if (stillCurrent && !stillCurrent()) {
        outcome.failure = RoutingResult::cancelled();
        co_return outcome;
    }
    Route *liveRoute = context.model<Route>(routeId);
    if (!liveRoute || liveRoute->isDeleted())
        co_return outcome;
    for (const RerouteChunk &chunk : std::as_const(outcome.chunks)) {
        QList<RoutePoint *> live;
        live.reserve(chunk.pointIds.size());
        for (const ObjectId id : chunk.pointIds) {
            RoutePoint *point = context.model<RoutePoint>(id);
            // A point that has left the route counts as gone too. Its null keeps the list in step
            // with the chunk's breaks, which go by index.
            if (point && (point->isDeleted() || !liveRoute->points().contains(point)))
                point = nullptr;
            live.append(point);
        }
        writeRoadSnappedPoints(chunk.path, live);
    }
    outcome.written = true;
    co_return outcome;
}

} // namespace fq
