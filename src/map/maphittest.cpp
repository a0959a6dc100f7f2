/*
 * Finds what lies nearest a view point: a drawn library item, a point or leg of the editable
 * route, or a marker on the canvas. hitPick walks the items and overlays that LibraryItemContent
 * recorded, the route queries begin at editableRoute, and the two marker queries scan the canvas's
 * own annotations. Candidates are projected into view points before measuring, so a radius covers
 * the same distance on screen at any zoom. No state is kept between calls; the answers hold only
 * for the scene as it was passed in.
 */
#include "map/maphittest.h"

#include "state/appstate.h"
#include "state/libraryitem.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "map/libraryitemcontent.h"
#include "map/mapcanvas.h"
#include "map/mapitemcontent.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fq::maphit {

double segmentDistance(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    // Without this test a segment of no length would divide by zero below.
    if (lengthSquared <= 0)
        return QLineF(p, a).length();
    // t is how far along the segment the foot of the perpendicular from p falls, held to the
    // segment's ends. With a = (0,0), b = (10,0) and p = (13,4), 130 / 100 clamps to 1, so the
    // distance is taken to b and is 5.
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0);
    return QLineF(p, a + t * ab).length();
}

bool isUsable(GeoCoordinate coordinate)
{
    // This is no range check: a latitude of 200 passes.
    return std::isfinite(coordinate.latitude) && std::isfinite(coordinate.longitude);
}

Route *editableRoute(const AppState &state)
{
    if (const auto &draft = state.draftRouteID()) {
        if (Route *route = findRouteItem(*draft, state.libraryItems()))
            return route;
    }
    // The size check inside isSingleSelectedRoute is what makes dereferencing begin() valid here.
    if (isSingleSelectedRoute(state))
        return findRouteItem(*state.selectedItems().begin(), state.libraryItems());
    return nullptr;
}

bool isSingleSelectedRoute(const AppState &state)
{
    const QSet<ObjectId> &selected = state.selectedItems();
    // The size is tested first because begin() of an empty set must not be dereferenced.
    return selected.size() == 1 && findRouteItem(*selected.begin(), state.libraryItems()) != nullptr;
}

namespace {

double polylineDistance(const MapViewport &viewport, const std::vector<MapPoint> &points, QPointF p)
{
    // Infinity fails every strict comparison with a radius, so a line without points is never
    // picked.
    if (points.empty())
        return std::numeric_limits<double>::infinity();
    QPointF previous = viewport.viewPointForMapPoint(points.front());
    // One point makes no segment for the loop below, so it is measured as a dot.
    if (points.size() == 1)
        return QLineF(p, previous).length();
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF next = viewport.viewPointForMapPoint(points[i]);
        best = std::min(best, segmentDistance(p, previous, next));
        previous = next;
    }
    return best;
}

} // namespace

std::optional<ObjectId> hitPick(const Scene &scene, QPointF p)
{
    const MapViewport &viewport = scene.canvas.viewport();
    std::optional<ObjectId> bestAnnotation;
    // Starting from the radius lets one comparison test both the reach and the best so far:
    // distances of 9, 12 and 7 met in that order take the 9, pass over the 12 and end with the 7.
    // On a tie the one met first stays.
    double annotationDistance = pickRadius;
    const auto &annotations = scene.items.drawnAnnotations();
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
        for (const auto &annotation : it.value()) {
            const double d = QLineF(p, viewport.viewPointForMapPoint(annotation->mapPoint())).length();
            if (d < annotationDistance) {
                annotationDistance = d;
                bestAnnotation = it.key();
            }
        }
    }
    // An annotation 11 away therefore wins over a line that runs exactly through p.
    if (bestAnnotation)
        return bestAnnotation;

    std::optional<ObjectId> bestLine;
    double lineDistance = pickRadius;
    const auto &overlays = scene.items.drawnOverlays();
    for (auto it = overlays.cbegin(); it != overlays.cend(); ++it) {
        for (const auto &overlay : it.value()) {
            // Classes derived from MapPolyline, such as OutlinePolyline, pass this cast and are
            // measured alike.
            const auto *line = dynamic_cast<const MapPolyline *>(overlay.get());
            if (!line)
                continue;
            const double d = polylineDistance(viewport, line->points(), p);
            if (d < lineDistance) {
                lineDistance = d;
                bestLine = it.key();
            }
        }
    }
    return bestLine;
}

std::optional<RoutePointHit> nearestRoutePoint(const Scene &scene, QPointF p)
{
    const Route *route = editableRoute(scene.state);
    if (!route)
        return std::nullopt;
    std::optional<RoutePointHit> best;
    for (const RoutePoint *point : route->points()) {
        const double d = QLineF(p, scene.canvas.viewPointForCoordinate(point->coordinate())).length();
        // The first point is taken whatever its distance, so the result is empty only without a
        // route or without points.
        if (!best || d < best->distance)
            best = RoutePointHit{point->order(), d};
    }
    return best;
}

bool isNearRoutePoint(const Scene &scene, QPointF p)
{
    const Route *route = editableRoute(scene.state);
    if (!route)
        return false;
    return std::ranges::any_of(route->points(), [&](const RoutePoint *point) {
        return QLineF(p, scene.canvas.viewPointForCoordinate(point->coordinate())).length() < pointRadius;
    });
}

std::optional<LegHit> nearestLeg(const Scene &scene, QPointF p)
{
    const Route *route = editableRoute(scene.state);
    if (!route)
        return std::nullopt;
    const QList<RoutePoint *> sorted = route->sortedPoints();
    if (sorted.size() < 2)
        return std::nullopt;

    struct Vertex
    {
        QPointF at;
        qsizetype leg;
    };
    // The legs flattened into one path, each vertex tagged with the index in sorted of the point
    // its leg starts from. If A has snapped values s1, s2 and B has none before C, the list is
    // s1/0, s2/0, B/1, C/1; a segment counts for the leg of its first vertex, so s2–B belongs to
    // leg 0.
    std::vector<Vertex> vertices;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const QList<RptPointValue> snapped = sorted[i]->roadSnappedValues();
        if (!snapped.isEmpty()) {
            for (const RptPointValue &value : snapped)
                vertices.push_back(
                    {scene.canvas.viewPointForCoordinate({value.latitude, value.longitude}), i});
        } else if (i + 1 < sorted.size()) {
            // Both ends carry the same index. Two straight legs in a row thus hold the shared
            // point twice, and the segment between the copies has no length, which segmentDistance
            // handles as a point.
            vertices.push_back({scene.canvas.viewPointForCoordinate(sorted[i]->coordinate()), i});
            vertices.push_back({scene.canvas.viewPointForCoordinate(sorted[i + 1]->coordinate()), i});
        }
    }
    if (vertices.size() < 2)
        return std::nullopt;
    double best = std::numeric_limits<double>::infinity();
    qsizetype bestLeg = -1;
    for (size_t i = 1; i < vertices.size(); ++i) {
        const double d = segmentDistance(p, vertices[i - 1].at, vertices[i].at);
        // Where two legs meet at equal distance, the strict comparison keeps the earlier one.
        if (d < best) {
            best = d;
            bestLeg = vertices[i - 1].leg;
        }
    }
    // bestLeg is still -1 when no distance compared below infinity, as happens with NaN, and must
    // not index sorted.
    if (bestLeg < 0 || !(best < legRadius))
        return std::nullopt;
    return LegHit{sorted[bestLeg]->order(), scene.canvas.coordinateForViewPoint(p)};
}

// The pointer is borrowed from the canvas content's smart pointer: the caller must not delete it
// or keep it after the annotation is gone. It is null when no waypoint is close enough.
WaypointAnnotation *nearestWaypointAnnotation(const Scene &scene, QPointF p)
{
    WaypointAnnotation *best = nullptr;
    double bestDistance = waypointSnapRadius;
    for (const auto &annotation : scene.canvas.content().annotations()) {
        auto *waypoint = dynamic_cast<WaypointAnnotation *>(annotation.get());
        if (!waypoint)
            continue;
        const double d = QLineF(p, scene.canvas.viewPointForCoordinate(waypoint->coordinate())).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = waypoint;
        }
    }
    return best;
}

// Works and lends its result as nearestWaypointAnnotation does, with another class and a wider
// radius.
RoutePointAnnotation *nearestRoutePointAnnotation(const Scene &scene, QPointF p)
{
    RoutePointAnnotation *best = nullptr;
    double bestDistance = routePointMenuRadius;
    for (const auto &annotation : scene.canvas.content().annotations()) {
        auto *point = dynamic_cast<RoutePointAnnotation *>(annotation.get());
        if (!point)
            continue;
        const double d = QLineF(p, scene.canvas.viewPointForCoordinate(point->coordinate())).length();
        if (d < bestDistance) {
            bestDistance = d;
            best = point;
        }
    }
    return best;
}

} // namespace fq::maphit
