// Dragging on the map: route points of the route being edited follow the route-pan gesture while
// the map holds still; waypoints and route points dragged by their views report where they were
// dropped.

#include "map/mapclicks.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "library/persistentidentifier.h"
#include "library/route.h"
#include "map/libraryitemcontent.h"
#include "map/mapcanvas.h"
#include "map/mapcoordinator.h"
#include "map/mapitemcontent.h"

namespace fq {

bool MapMouse::routePanShouldBegin(QPointF p)
{
    const auto found = scene();
    if (!found)
        return false;
    const AppState &state = found->state;
    if (!state.isCreatingRoute() && !maphit::isSingleSelectedRoute(state))
        return false;
    if (maphit::nearestLeg(*found, p))
        return true;
    const auto point = maphit::nearestRoutePoint(*found, p);
    return point && point->distance < maphit::dragStartRadius;
}

void MapMouse::handleRoutePan(MapGestureState gesture, QPointF p)
{
    const auto found = scene();
    if (!found)
        return;
    const AppState &state = found->state;
    if (!state.isCreatingRoute() && !maphit::isSingleSelectedRoute(state))
        return;
    MapCanvas &canvas = *m_coordinator->mapView();
    // None over the sky or beyond the relief: the point never goes there.
    const std::optional<GeoCoordinate> c = canvas.groundCoordinate(p);
    switch (gesture) {
    case MapGestureState::began: {
        m_dragCamera = canvas.camera();
        const auto point = maphit::nearestRoutePoint(*found, p);
        const auto leg = maphit::nearestLeg(*found, p);
        if (point && point->distance < maphit::dragStartRadius) {
            m_shapingDragOrder = point->order;
            m_dragInsertedPoint = false;
            const RoutePointAnnotation *annotation = routePointAnnotation(point->order);
            m_dragPointFrom = annotation ? std::optional(annotation->coordinate()) : std::nullopt;
        } else if (leg && c) {
            // The handler inserts the point; once it is drawn with this order it follows the drag.
            m_shapingDragOrder = leg->afterOrder + 1;
            m_dragInsertedPoint = true;
            post(QStringLiteral("FernquarryInsertRouteShapingPoint"),
                 {{QStringLiteral("afterOrder"), int(leg->afterOrder)},
                  {QStringLiteral("lat"), c->latitude},
                  {QStringLiteral("lon"), c->longitude}});
        }
        break;
    }
    case MapGestureState::changed:
        holdDragCamera();
        if (m_shapingDragOrder && c) {
            if (RoutePointAnnotation *annotation = routePointAnnotation(*m_shapingDragOrder))
                annotation->setCoordinate(*c);
        }
        break;
    case MapGestureState::ended:
    case MapGestureState::cancelled:
        holdDragCamera();
        if (m_shapingDragOrder) {
            const qint64 order = *m_shapingDragOrder;
            m_shapingDragOrder.reset();
            if (c) {
                post(QStringLiteral("FernquarryRoutePointMoved"),
                     {{QStringLiteral("order"), int(order)},
                      {QStringLiteral("lat"), c->latitude},
                      {QStringLiteral("lon"), c->longitude},
                      {QStringLiteral("inserted"), m_dragInsertedPoint}});
            } else if (m_dragInsertedPoint) {
                // Let go where the map has no ground: the move has no place, and the handler takes
                // back the point this drag inserted, with its step.
                post(QStringLiteral("FernquarryRoutePointMoved"),
                     {{QStringLiteral("order"), int(order)}, {QStringLiteral("inserted"), true}});
            } else if (RoutePointAnnotation *annotation = routePointAnnotation(order);
                       annotation && m_dragPointFrom) {
                // Let go where the map has no ground: nothing moves and no step is recorded; the
                // dot goes back to the point.
                annotation->setCoordinate(*m_dragPointFrom);
            }
        }
        m_dragPointFrom.reset();
        m_dragCamera.reset();
        break;
    }
}

void MapMouse::holdDragCamera()
{
    if (!m_dragCamera || !m_coordinator || !m_coordinator->mapView())
        return;
    MapCanvas &canvas = *m_coordinator->mapView();
    const MapCamera current = canvas.camera();
    // Heading and pitch are the user's to change meanwhile; the place and height are not.
    if (current.centerCoordinateDistance != m_dragCamera->centerCoordinateDistance ||
        current.centerCoordinate.latitude != m_dragCamera->centerCoordinate.latitude ||
        current.centerCoordinate.longitude != m_dragCamera->centerCoordinate.longitude)
        canvas.setCamera(*m_dragCamera, false);
}

RoutePointAnnotation *MapMouse::routePointAnnotation(qint64 order) const
{
    if (!m_coordinator)
        return nullptr;
    const Route *route = maphit::editableRoute(m_coordinator->appState());
    const auto &ids = m_coordinator->itemContent().annotationItemIDs();
    for (const auto &annotation : m_coordinator->mapView()->content().annotations()) {
        auto *point = dynamic_cast<RoutePointAnnotation *>(annotation.get());
        if (!point || point->order() != order)
            continue;
        if (ids.contains(point->id()) ? (route && ids.value(point->id()) == route->objectId()) : !route)
            return point;
    }
    return nullptr;
}

void MapMouse::annotationDragStateChanged(MapAnnotation *annotation, AnnotationDragState newState)
{
    if (newState != AnnotationDragState::ending || !annotation)
        return;
    const GeoCoordinate c = annotation->coordinate();
    if (!maphit::isUsable(c))
        return; // no ground to drop it on: nothing moved
    if (const auto *waypoint = dynamic_cast<const WaypointAnnotation *>(annotation)) {
        post(QStringLiteral("FernquarryWaypointMoved"),
             {{QStringLiteral("id"), QVariant::fromValue(waypoint->persistentID())},
              {QStringLiteral("lat"), c.latitude},
              {QStringLiteral("lon"), c.longitude}});
    } else if (const auto *point = dynamic_cast<const RoutePointAnnotation *>(annotation)) {
        post(QStringLiteral("FernquarryRoutePointMoved"), {{QStringLiteral("order"), int(point->order())},
                                                           {QStringLiteral("lat"), c.latitude},
                                                           {QStringLiteral("lon"), c.longitude}});
    }
}

} // namespace fq
