#pragma once

// What lies under a point of a window's map: the item a click picks, the point or leg of the route
// being edited, the waypoint a route point snaps to. Everything is measured in view points, from
// the canvas's projection and the bookkeeping of what LibraryItemContent drew, so the answers are
// the same as what the user sees. Every radius is strict (a distance equal to it misses).

#include "library/librarymodel.h"
#include "platform/geo.h"

#include <QPointF>

#include <optional>

namespace fq {

class AppState;
class LibraryItemContent;
class MapCanvas;
class RoutePointAnnotation;
class Route;
class WaypointAnnotation;

namespace maphit {

constexpr double pickRadius = 12;           // the item under the cursor
constexpr double pointRadius = 12;          // a click close to a point of the editable route
constexpr double legRadius = 8;             // a click on a leg of the editable route
constexpr double dragStartRadius = 18;      // a press that starts dragging a route point
constexpr double waypointSnapRadius = 15;   // a click on a waypoint while drawing a route
constexpr double routePointMenuRadius = 20; // a right click on a route point

// Distance from p to the segment a–b (a when the segment has no length).
double segmentDistance(QPointF p, QPointF a, QPointF b);

struct Scene
{
    const MapCanvas &canvas;
    const LibraryItemContent &items;
    const AppState &state;
};

// A coordinate whose latitude and longitude are both finite.
bool isUsable(GeoCoordinate coordinate);

// The route of the draft when the library holds it; else the one selected route; else none.
Route *editableRoute(const AppState &state);
// Exactly one item is selected and the first library item with that identity is a route.
bool isSingleSelectedRoute(const AppState &state);

// The item under p: annotations within the pick radius first (closest wins), lines only when
// no annotation is that close.
std::optional<ObjectId> hitPick(const Scene &scene, QPointF p);

struct RoutePointHit
{
    qint64 order;
    double distance;
};
// The editable route's point nearest to p, at any distance.
std::optional<RoutePointHit> nearestRoutePoint(const Scene &scene, QPointF p);
// Whether some point of the editable route lies within the point radius of p.
bool isNearRoutePoint(const Scene &scene, QPointF p);

struct LegHit
{
    qint64 afterOrder;        // the order of the leg's start point
    GeoCoordinate coordinate; // the coordinate under the click itself
};
// The leg of the editable route under p (road-snapped legs along their snapped path).
std::optional<LegHit> nearestLeg(const Scene &scene, QPointF p);

// The waypoint marker nearest to p within the snap radius.
WaypointAnnotation *nearestWaypointAnnotation(const Scene &scene, QPointF p);
// The route-point marker nearest to p within the menu radius, of any route.
RoutePointAnnotation *nearestRoutePointAnnotation(const Scene &scene, QPointF p);

} // namespace maphit
} // namespace fq
