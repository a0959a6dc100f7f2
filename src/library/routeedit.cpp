#include "library/routeedit.h"

#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/undoregistrar.h"

#include <QSet>

namespace fq {

RouteEditUndo::RouteEditUndo(const Route &route)
    : ascent(route.orsAscentMeters()), descent(route.orsDescentMeters()), profile(route.routingProfile())
{
    for (const RoutePoint *point : route.points()) {
        points.append({point->objectId(), point->latitude(), point->longitude(), point->elevation(),
                       point->name(), point->order(), point->pointType(), point->roadSnappedPoints(),
                       point->extensions()});
    }
}

void RouteEditUndo::restore(Route &route, ModelContext &context) const
{
    QSet<ObjectId> captured;
    for (const PointState &state : points)
        captured.insert(UndoIdentity::resolve(state.point));
    for (RoutePoint *point : QList<RoutePoint *>(route.points())) {
        if (!captured.contains(point->objectId())) {
            route.removePoint(point);
            context.deleteModel(point);
        }
    }
    for (const PointState &state : points) {
        RoutePoint *point = context.model<RoutePoint>(UndoIdentity::resolve(state.point));
        if (!point || !route.points().contains(point)) {
            point = context.insert(RoutePoint::make(state.latitude, state.longitude, std::nullopt,
                                                    std::nullopt, state.order, state.pointType));
            route.addPoint(point);
        }
        point->setCoordinate({state.latitude, state.longitude});
        point->setElevation(state.elevation);
        point->setName(state.name);
        point->setOrder(state.order);
        point->setPointType(state.pointType);
        point->setRoadSnappedPoints(state.roadSnappedPoints);
        point->setExtensions(state.extensions);
    }
    route.setOrsAscentMeters(ascent);
    route.setOrsDescentMeters(descent);
    route.setRoutingProfile(profile);
    context.save();
}

RouteGeometrySnapshot::RouteGeometrySnapshot(const Route &route)
    : ascent(route.orsAscentMeters()), descent(route.orsDescentMeters()), profile(route.routingProfile())
{
    for (const RoutePoint *point : route.points())
        legs.append({point->objectId(), point->roadSnappedPoints()});
}

bool RouteGeometrySnapshot::matches(const Route &route) const
{
    if (route.points().size() != legs.size())
        return false;
    QHash<ObjectId, const RoutePoint *> current;
    for (const RoutePoint *point : route.points())
        current.insert(point->objectId(), point);
    for (const Leg &leg : legs) {
        const RoutePoint *point = current.value(leg.point);
        if (!point)
            return false;
        // Comparing the optionals tells absent from empty and compares the bytes when both are there.
        if (point->roadSnappedPoints() != leg.roadSnappedPoints)
            return false;
    }
    return true;
}

void undoNewRoute(ModelContext &context, const PersistentIdentifier &routeId, UndoWindowState *state)
{
    LibraryModel *model = context.model(routeId);
    if (!model || model->kind() != ModelKind::route || model->isDeleted())
        return;
    auto *route = static_cast<Route *>(model);
    const ObjectId id = route->objectId();
    if (state) {
        if (state->draftRouteId() == id)
            state->stopDrawingRoute();
        state->deselect(id);
        state->setVisible(id, false);
        state->removeFromLibraryItems(id);
    }
    for (GPXList *list : QList<GPXList *>(route->lists()))
        list->removeRoute(route);
    for (RoutePoint *point : QList<RoutePoint *>(route->points())) {
        route->removePoint(point);
        context.deleteModel(point);
    }
    context.deleteModel(route);
    context.save();
    if (state)
        state->forceSync();
}

} // namespace fq
