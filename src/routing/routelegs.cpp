/*
 * Builds one path from a list of points in which some legs are straight lines and the rest come
 * from the routing service. The straight marks live in the points' extension bytes and are read
 * out into a plain list of flags, so the coroutines work on coordinates and flags alone and hold
 * no route points while they wait. Without areas to avoid, neighbouring ordinary legs share a
 * request; with areas, the work passes to the leg-by-leg routine. Both add to a single path in
 * route order and give up at the first result without one. The functions at the end pick the legs
 * of an existing route that have to be routed at all.
 */
#include "routing/routelegs.h"

#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"

#include <algorithm>

namespace fq {

namespace {

bool isDirectToNextElement(const GPXExtensionElement &element)
{
    return element.namespaceURI && *element.namespaceURI == QLatin1String(routeLegNamespace) &&
           element.localName == QLatin1String(directToNextName);
}

RoutedPath emptyPath()
{
    return RoutedPath{};
}

// Only an empty path takes `a` as a coordinate; otherwise the line continues from the path's last
// one, so legs must be added in route order. Each entry in segmentBreaks is the index in coords
// where a leg starts or ends: two straight legs on an empty path give three coordinates and the
// breaks 0, 1, 2.
void addStraightLeg(RoutedPath &path, GeoCoordinate a, GeoCoordinate b)
{
    if (path.coords.isEmpty()) {
        path.coords.append({a.latitude, a.longitude, std::nullopt});
        path.segmentBreaks = {0};
    }
    path.coords.append({b.latitude, b.longitude, std::nullopt});
    path.segmentBreaks.append(int(path.coords.size()) - 1);
    path.distanceMeters += greatCircleDistanceAsin(a.latitude, a.longitude, b.latitude, b.longitude);
}

// A flag list shorter than the legs is allowed: legs past its end count as ordinary.
bool flagAt(const QList<bool> &direct, qsizetype i)
{
    return i < direct.size() && direct[i];
}

} // namespace

QList<GPXExtensionElement> routePointExtensionElements(const RoutePoint &point)
{
    const std::optional<QByteArray> &data = point.extensions();
    if (!data || data->isEmpty())
        return {};
    return GPXExtensionElement::decodeList(*data).value_or(QList<GPXExtensionElement>());
}

QList<GPXExtensionElement> withDirectToNext(QList<GPXExtensionElement> elements, bool flag)
{
    // Old marks go first, so setting the flag on a point that already has it still leaves exactly
    // one.
    elements.removeIf(isDirectToNextElement);
    if (flag) {
        GPXExtensionElement mark;
        mark.namespaceURI = QString::fromLatin1(routeLegNamespace);
        mark.localName = QString::fromLatin1(directToNextName);
        elements.append(mark);
    }
    return elements;
}

bool hasDirectToNextLeg(const QList<GPXExtensionElement> &elements)
{
    return std::any_of(elements.begin(), elements.end(), isDirectToNextElement);
}

bool isDirectToNext(const RoutePoint &point)
{
    // Most points carry no extensions at all: skip the decoding for them.
    if (!point.extensions() || point.extensions()->isEmpty())
        return false;
    return hasDirectToNextLeg(routePointExtensionElements(point));
}

void setDirectToNext(RoutePoint &point, bool flag)
{
    const QList<GPXExtensionElement> elements = withDirectToNext(routePointExtensionElements(point), flag);
    if (elements.isEmpty()) {
        point.setExtensions(std::nullopt);
        return;
    }
    const QByteArray encoded = GPXExtensionElement::encodeList(elements);
    point.setExtensions(encoded.isEmpty() ? std::nullopt : std::optional<QByteArray>(encoded));
}

QList<bool> directFlags(const QList<RoutePoint *> &sortedPoints)
{
    QList<bool> flags;
    flags.reserve(sortedPoints.size());
    for (const RoutePoint *point : sortedPoints)
        flags.append(isDirectToNext(*point));
    return flags;
}

// Walks the legs with `runStart` at the first point not yet covered by the path. With five points
// and only the second leg straight, points 0 to 1 go out as one request, 1 to 2 is drawn, and
// points 2 to 4 go out as a second request. The parameters are taken by value because they must
// outlive each suspension.
QCoro::Task<RoutingResult> routeRespectingDirectLegs(std::shared_ptr<RoutingService> service,
                                                     QList<GeoCoordinate> coordinates, QList<bool> direct,
                                                     RouteProfile profile, RouteOptions options,
                                                     RoutingRun run)
{
    const qsizetype n = coordinates.size();
    bool anyStraight = false;
    for (qsizetype i = 0; i + 1 < n; ++i)
        anyStraight = anyStraight || flagAt(direct, i);
    // With fewer than two points there is no leg to split, so the service's own answer to such a
    // list is the result.
    if (n <= 1 || (options.avoidAreas.isEmpty() && !anyStraight)) {
        QCoro::Task<RoutingResult> whole = service->route(coordinates, profile, options, run);
        co_return co_await whole;
    }
    if (!options.avoidAreas.isEmpty()) {
        QCoro::Task<RoutingResult> legs = routeLegByLeg(service, coordinates, direct, profile, options, run);
        co_return co_await legs;
    }

    RoutedPath path = emptyPath();
    qsizetype runStart = 0;
    const auto routeRun = [&](qsizetype first, qsizetype last) {
        return service->route(coordinates.mid(first, last - first + 1), profile, options, run);
    };
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (!flagAt(direct, i))
            continue;
        // Equal when the route begins with a straight leg or two straight legs follow each other;
        // there is then nothing to request in between.
        if (runStart < i) {
            QCoro::Task<RoutingResult> part = routeRun(runStart, i);
            RoutingResult result = co_await part;
            // The parts gathered so far are dropped: the caller gets a whole path or none.
            if (!result.hasPath())
                co_return result;
            path.append(*result.path());
        }
        if (run.stop.stop_requested())
            co_return RoutingResult::cancelled();
        addStraightLeg(path, coordinates[i], coordinates[i + 1]);
        runStart = i + 1;
    }
    // After a straight last leg `runStart` is already the last point, and no request is made.
    if (runStart < n - 1) {
        QCoro::Task<RoutingResult> part = routeRun(runStart, n - 1);
        RoutingResult result = co_await part;
        if (!result.hasPath())
            co_return result;
        path.append(*result.path());
    }
    co_return RoutingResult(std::move(path));
}

// Compares boxes, not the line itself, and touching edges count. A leg between latitudes 50.0 and
// 50.1 reaches from 49.8 to 50.3, so an area whose northern edge is at 49.9 can go along and one
// ending at 49.7 cannot.
QList<AvoidArea> avoidAreasNearLeg(const QList<AvoidArea> &areas, GeoCoordinate a, GeoCoordinate b)
{
    const double minLat = std::min(a.latitude, b.latitude) - avoidAreaLegMarginDegrees;
    const double maxLat = std::max(a.latitude, b.latitude) + avoidAreaLegMarginDegrees;
    const double minLon = std::min(a.longitude, b.longitude) - avoidAreaLegMarginDegrees;
    const double maxLon = std::max(a.longitude, b.longitude) + avoidAreaLegMarginDegrees;
    QList<AvoidArea> near;
    for (const AvoidArea &area : areas) {
        // Written so that a NaN edge fails every comparison and keeps the area out.
        if (area.maxLat >= minLat && area.minLat <= maxLat && area.maxLon >= minLon && area.minLon <= maxLon)
            near.append(area);
    }
    return near;
}

QString longLegsNote(int count)
{
    if (count <= 0)
        return {};
    return QStringLiteral("Areas to avoid were not used on %1 long %2. They only work between points less "
                          "than about 140 km apart. Add a point in between.")
        .arg(QString::number(count), count == 1 ? QStringLiteral("leg") : QStringLiteral("legs"));
}

QCoro::Task<RoutingResult> routeLegByLeg(std::shared_ptr<RoutingService> service,
                                         QList<GeoCoordinate> coordinates, QList<bool> direct,
                                         RouteProfile profile, RouteOptions options, RoutingRun run)
{
    RoutedPath path = emptyPath();
    int withoutAreas = 0;
    for (qsizetype i = 0; i + 1 < coordinates.size(); ++i) {
        const GeoCoordinate a = coordinates[i];
        const GeoCoordinate b = coordinates[i + 1];
        if (flagAt(direct, i)) {
            addStraightLeg(path, a, b);
            continue;
        }
        RouteOptions legOptions = options;
        legOptions.avoidAreas = avoidAreasNearLeg(options.avoidAreas, a, b);
        // Only a leg that really loses areas is counted: a 200 km leg with none near it is routed
        // as usual and adds nothing to the note.
        if (!legOptions.avoidAreas.isEmpty() &&
            greatCircleDistanceAsin(a.latitude, a.longitude, b.latitude, b.longitude) >
                avoidAreaLongLegMeters) {
            legOptions.avoidAreas.clear();
            ++withoutAreas;
        }
        // Checked just before each request, so a stop during one leg keeps the next from being
        // sent.
        if (run.stop.stop_requested())
            co_return RoutingResult::cancelled();
        QCoro::Task<RoutingResult> leg = service->route({a, b}, profile, legOptions, run);
        RoutingResult result = co_await leg;
        if (!result.hasPath())
            co_return result;
        path.append(*result.path());
    }
    if (withoutAreas > 0)
        path.note = longLegsNote(withoutAreas);
    co_return RoutingResult(std::move(path));
}

// A set profile decides at once, whatever road data the points carry; empty data counts as none.
bool routeHasImportedRoads(const Route &route)
{
    if (route.routingProfile())
        return false;
    const QList<RoutePoint *> &points = route.points();
    return std::any_of(points.begin(), points.end(), [](const RoutePoint *point) {
        const std::optional<QByteArray> &data = point->roadSnappedPoints();
        return data && !data->isEmpty();
    });
}

// Road data belongs to the point where its leg starts, so each pair is judged by its first point.
// With orders 0 to 4 and road data on 0 and 3, the single run is 1, 2, 3; a changed order of 0
// also pulls in the first leg and makes it 0, 1, 2, 3.
QList<QList<RoutePoint *>> routeRunsNeedingRouting(const QList<RoutePoint *> &points,
                                                   std::optional<qint64> changedOrder)
{
    QList<RoutePoint *> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), routePointOrderPrecedes);
    QList<QList<RoutePoint *>> runs;
    if (sorted.size() < 2)
        return runs;
    QList<RoutePoint *> current;
    for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
        RoutePoint *start = sorted[i];
        RoutePoint *end = sorted[i + 1];
        // An inner point touches two legs, the one arriving and the one leaving. Touched legs are
        // taken even if they have road data or are marked straight, so a run may contain straight
        // legs.
        const bool touched =
            changedOrder && (*changedOrder == start->order() || *changedOrder == end->order());
        const bool needsRouting = touched || (!start->hasRoadSnappedPoints() && !isDirectToNext(*start));
        if (needsRouting) {
            if (current.isEmpty())
                current.append(start);
            // The next leg starts at this point, so a growing run needs only its end added.
            current.append(end);
        } else if (!current.isEmpty()) {
            runs.append(current);
            current.clear();
        }
    }
    // A run that reaches the last point has no later leg to close it.
    if (!current.isEmpty())
        runs.append(current);
    return runs;
}

} // namespace fq
