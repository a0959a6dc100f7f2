#pragma once

// The line a route follows on the ground and its length: the route's points in order, each
// replaced by its road-snapped points where it has them. The elevation chart, the GPX export, the
// trip planner, the split into days and the elevation fill all read the path from here, and every
// distance between two coordinates in the library is the great-circle distance below.

#include "library/rptpointvalue.h"

#include <QList>

namespace fq {

class Route;
class RoutePoint;

// Haversine distance in metres between two positions in degrees, on a sphere 12 742 000 m across.
double greatCircleDistance(double latitude1, double longitude1, double latitude2, double longitude2);
// The same distance in its arcsine form, which the road-snap thresholds are measured with.
double greatCircleDistanceAsin(double latitude1, double longitude1, double latitude2, double longitude2);

inline double greatCircleDistance(const RptPointValue &a, const RptPointValue &b)
{
    return greatCircleDistance(a.latitude, a.longitude, b.latitude, b.longitude);
}

// True when a comes before b in the route (by `order`).
bool routePointOrderPrecedes(const RoutePoint *a, const RoutePoint *b);

// The route's path: its points by ascending order (stable), each contributing its decoded
// road-snapped points, or its own position when it has none. Stored road-snapped bytes that decode
// to nothing contribute nothing.
QList<RptPointValue> pathPoints(const Route &route);

// Sum of the great-circle distances between consecutive points; 0 below two points.
double pathLength(const QList<RptPointValue> &path);
double pathLength(const Route &route);

// The distance along the path to each of its points: 0 for the first, then the running sum of
// the same great-circle legs pathLength adds up, in the same order, so the last entry equals
// pathLength(path) exactly.
QList<double> distancesAlong(const QList<RptPointValue> &path);

// A route's path decoded once with the distance along it to each point, for the panels that
// show its length, climb and profile together.
struct MeasuredPath
{
    QList<RptPointValue> points;
    QList<double> along; // one per point
    double length() const { return along.isEmpty() ? 0.0 : along.last(); }
};
MeasuredPath measuredPath(const Route &route);

} // namespace fq
