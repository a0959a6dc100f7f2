#pragma once

// Small route operations that several views share: making a route from waypoints, the
// neighbours of a dragged route point, and finding the route behind a selected item.

#include "library/librarymodel.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace fq {

class Route;
class RoutePoint;
class Waypoint;

// "<first> to <last>" for two or more waypoints, otherwise "New Route".
QString defaultRouteName(const QList<Waypoint *> &waypoints);

// One via point per waypoint with its position, elevation and name, ordered from firstOrder on.
// They are not inserted: the caller inserts them and adds them to a route. A new route starts at
// 0; points appended to a route start one above its highest order.
std::vector<std::unique_ptr<RoutePoint>> makeRoutePoints(const QList<Waypoint *> &waypoints,
                                                         qint64 firstOrder);

// The point with this order and the points next to it by order (the legs that touch it), or
// nothing when no point has that order.
QList<RoutePoint *> routePointNeighbours(qint64 order, const QList<RoutePoint *> &points);

// The route of the first item with this identity, when that item is a route.
Route *findRouteItem(ObjectId id, const QList<LibraryModel *> &items);

} // namespace fq
