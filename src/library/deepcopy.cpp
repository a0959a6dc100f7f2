#include "library/deepcopy.h"

#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"

#include <QPointer>

namespace fq {

Waypoint *copyWaypoint(const Waypoint &source, GPXList &target, ModelContext &context)
{
    auto copy = Waypoint::make(source.name(), source.latitude(), source.longitude());
    copy->setElevation(source.elevation());
    copy->setTimestamp(source.timestamp());
    copy->setSymbol(source.symbol());
    copy->setComment(source.comment());
    copy->setDescription_(source.description_());
    copy->setPhotoLink(source.photoLink());
    copy->setExtensions(source.extensions());
    Waypoint *inserted = context.insert(std::move(copy));
    inserted->setSortIndex(target.waypoints().size());
    target.addWaypoint(inserted);
    return inserted;
}

Track *copyTrack(const Track &source, GPXList &target, ModelContext &context)
{
    auto copy = std::make_unique<Track>(source.name(), source.comment());
    copy->setDescription_(source.description_());
    copy->setDisplayColor(source.displayColor());
    copy->setExtensions(source.extensions());
    Track *inserted = context.insert(std::move(copy));
    for (const TrackSegment *segment : source.sortedSegments()) {
        auto newSegment = std::make_unique<TrackSegment>(segment->order());
        newSegment->setPointsData(segment->pointsData());
        inserted->addSegment(context.insert(std::move(newSegment)));
    }
    inserted->setSortIndex(target.tracks().size());
    target.addTrack(inserted);
    return inserted;
}

Route *copyRoute(const Route &source, GPXList &target, ModelContext &context)
{
    auto copy = std::make_unique<Route>(source.name(), source.comment(), source.transportationMode());
    copy->setDescription_(source.description_());
    copy->setExtensions(source.extensions());
    copy->setOrsAscentMeters(source.orsAscentMeters());
    copy->setOrsDescentMeters(source.orsDescentMeters());
    copy->setRoutingProfile(source.routingProfile());
    Route *inserted = context.insert(std::move(copy));
    for (const RoutePoint *point : source.sortedPoints()) {
        auto newPoint = RoutePoint::make(point->latitude(), point->longitude(), point->elevation(),
                                         point->name(), point->order(), point->pointType());
        newPoint->setRoadSnappedPoints(point->roadSnappedPoints());
        newPoint->setExtensions(point->extensions());
        inserted->addPoint(context.insert(std::move(newPoint)));
    }
    inserted->setSortIndex(target.routes().size());
    target.addRoute(inserted);
    return inserted;
}

QList<LibraryModel *> copyItems(const QList<LibraryModel *> &items, GPXList &target, ModelContext &context)
{
    QList<LibraryModel *> copies;
    for (LibraryModel *item : items) {
        switch (item->kind()) {
        case ModelKind::waypoint:
            copies.append(copyWaypoint(*static_cast<Waypoint *>(item), target, context));
            break;
        case ModelKind::track:
            copies.append(copyTrack(*static_cast<Track *>(item), target, context));
            break;
        case ModelKind::route:
            copies.append(copyRoute(*static_cast<Route *>(item), target, context));
            break;
        default:
            break;
        }
    }
    return copies;
}

void removeFromListsAndDelete(LibraryModel *item, ModelContext &context)
{
    switch (item->kind()) {
    case ModelKind::waypoint: {
        auto *waypoint = static_cast<Waypoint *>(item);
        for (GPXList *list : QList<GPXList *>(waypoint->lists()))
            list->removeWaypoint(waypoint);
        break;
    }
    case ModelKind::track: {
        auto *track = static_cast<Track *>(item);
        for (GPXList *list : QList<GPXList *>(track->lists()))
            list->removeTrack(track);
        break;
    }
    case ModelKind::route: {
        auto *route = static_cast<Route *>(item);
        for (GPXList *list : QList<GPXList *>(route->lists()))
            list->removeRoute(route);
        break;
    }
    default:
        return;
    }
    context.deleteModel(item);
}

void deleteCopies(const QList<ObjectId> &copies, ModelContext &context, ObjectId createdList)
{
    // Looked up by id: a copy the user has deleted in the meantime is simply gone.
    for (ObjectId id : copies) {
        if (LibraryModel *copy = context.model(UndoIdentity::resolve(id)))
            removeFromListsAndDelete(copy, context);
    }
    if (createdList != 0) {
        if (GPXList *list = context.model<GPXList>(UndoIdentity::resolve(createdList)))
            context.deleteModel(list);
    }
    context.save();
}

void registerCopyUndo(const QList<LibraryModel *> &copies, ModelContext &context, GPXList *createdList,
                      UndoRegistrar &undo)
{
    QList<ObjectId> ids;
    for (const LibraryModel *copy : copies)
        ids.append(copy->objectId());
    const ObjectId listId = createdList ? createdList->objectId() : 0;
    QPointer<ModelContext> guard(&context);
    undo.registerUndo(QStringLiteral("Copy"), [guard, ids, listId] {
        if (guard)
            deleteCopies(ids, *guard, listId);
    });
}

} // namespace fq
