#pragma once

// The model side of filling a route's missing elevations from terrain: which routes need it, the
// coordinates to sample, the check that the route did not change while the heights were loading,
// and writing the heights into the points. Everything here reads and writes models on the GUI
// thread and knows nothing of where the heights come from.

#include "library/librarymodel.h"
#include "platform/geo.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace fq {

class Route;
class RoutePoint;

// True when the route has no stored ascent, its path has at least two points, and not one of them
// carries an elevation.
bool routeNeedsElevation(const Route &route);

// What a fill saw of a route before it waited: per point in route order, its road-snapped data as
// stored and its own coordinate.
struct RouteGeometry
{
    QList<std::optional<QByteArray>> roadSnapped;
    QList<GeoCoordinate> coordinates;
};
RouteGeometry captureRouteGeometry(const QList<RoutePoint *> &sortedPoints);

// True when the route's points differ in number from the captured ones, when any point's
// road-snapped data differs, or when a point without road-snapped data has moved (its elevation
// would otherwise be the height of where it used to be).
bool routeGeometryChanged(const Route &route, const RouteGeometry &captured);

// One group of coordinates per point in route order: its decoded road-snapped points when it has
// road-snapped data (an empty group when the data holds no points), else its own coordinate.
QList<QList<GeoCoordinate>> routeCoordinateGroups(const QList<RoutePoint *> &sortedPoints);

// Writes looked-up elevations (one per coordinate of the groups, in order) into the points: every
// road-snapped point gets its height (re-packed), and a point without road-snapped data that has no
// elevation of its own gets the height at its position.
void applyRouteElevations(const QList<std::optional<double>> &elevations,
                          const QList<QList<GeoCoordinate>> &groups, const QList<RoutePoint *> &sortedPoints);

// A height rounded to the nearest tenth of a metre, halves away from zero (123.25 → 123.3).
double elevationRoundedToTenth(double meters);

} // namespace fq
