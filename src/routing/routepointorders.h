#pragma once

// Route point orders as route editing and routing read them.

#include <QList>

namespace fq {

class RoutePoint;

// Most points a route is routed through one by one; longer routes are routed through their via
// points (and their ends) only, so a device's track of shaping points stays one request.
inline constexpr int maxRoutingPoints = 50;

// The points by order; with more than 50, only the via points and the first and last point.
QList<RoutePoint *> routePointsForRouting(const QList<RoutePoint *> &points);

// Raises by `by` the order of every point whose order is at least `fromOrder`.
void shiftRoutePointOrders(const QList<RoutePoint *> &points, qint64 fromOrder, qint64 by = 1);

} // namespace fq
