#include "library/deleteundo.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/trip.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"

#include <QPointer>

#include <algorithm>
#include <functional>

namespace fq::DeleteUndo {

namespace {

// Collects every model that one deletion removes, each once, in a stable order.
struct Collector
{
    QList<Folder *> folders;
    QList<GPXList *> lists;
    QList<LibraryModel *> items;
    QSet<const LibraryModel *> seen;

    bool first(const LibraryModel *model)
    {
        if (seen.contains(model))
            return false;
        seen.insert(model);
        return true;
    }

    void addItem(LibraryModel *item)
    {
        if (first(item))
            items.append(item);
    }
    void addList(GPXList *list)
    {
        if (!first(list))
            return;
        lists.append(list);
        for (Waypoint *waypoint : list->waypoints())
            addItem(waypoint);
        for (Track *track : list->tracks())
            addItem(track);
        for (Route *route : list->routes())
            addItem(route);
    }
    void addFolder(Folder *folder)
    {
        if (!first(folder))
            return;
        folders.append(folder);
        for (Folder *subfolder : folder->subfolders())
            addFolder(subfolder);
        for (GPXList *list : folder->lists())
            addList(list);
    }
    void add(LibraryModel *model)
    {
        switch (model->kind()) {
        case ModelKind::folder:
            addFolder(static_cast<Folder *>(model));
            break;
        case ModelKind::gpxList:
            addList(static_cast<GPXList *>(model));
            break;
        case ModelKind::waypoint:
        case ModelKind::track:
        case ModelKind::route:
            addItem(model);
            break;
        default:
            break;
        }
    }
};

template <class Item>
QList<Placement> placementsOf(const Item &item, const QList<Item *> &(GPXList::*members)() const)
{
    QList<Placement> placements;
    for (const GPXList *list : item.lists()) {
        const QList<Item *> &collection = (list->*members)();
        qsizetype index = collection.indexOf(const_cast<Item *>(&item));
        if (index < 0)
            index = collection.size();
        placements.append({list->persistentIdentifier(), list->objectId(), index});
    }
    return placements;
}

// Puts `item` at `index` of a collection that only appends: the members after the index step out
// and come back behind it.
template <class Item>
void insertAt(const QList<Item *> &collection, Item *item, qsizetype index,
              const std::function<void(Item *)> &add, const std::function<void(Item *)> &remove)
{
    const QList<Item *> after = collection.mid(std::min(index, collection.size()));
    for (Item *member : after)
        remove(member);
    add(item);
    for (Item *member : after)
        add(member);
}

// Containers by their identifiers before the deletion: the re-created ones first, then the library.
struct Resolver
{
    ModelContext &context;
    QHash<PersistentIdentifier, LibraryModel *> recreated;

    template <class T> T *resolve(const Placement &placement) const
    {
        LibraryModel *model = recreated.value(placement.container);
        if (!model)
            model = context.model(UndoIdentity::resolve(placement.containerObject));
        return model && model->kind() == T::staticKind && !model->isDeleted() ? static_cast<T *>(model)
                                                                              : nullptr;
    }
};

struct PendingMember
{
    LibraryModel *item;
    qsizetype index;
};

} // namespace

Snapshot makeSnapshot(const QList<LibraryModel *> &roots, const UndoWindowState &state)
{
    Collector collector;
    Snapshot snapshot;
    for (LibraryModel *root : roots) {
        collector.add(root);
        snapshot.roots.append(root->persistentIdentifier());
    }
    for (const Folder *folder : collector.folders) {
        FolderSnap snap{folder->persistentIdentifier(),
                        folder->objectId(),
                        folder->name(),
                        folder->createdAt(),
                        folder->sortIndex(),
                        {}};
        if (const Folder *parent = folder->parentFolder())
            snap.parent = Placement{parent->persistentIdentifier(), parent->objectId(),
                                    parent->subfolders().indexOf(const_cast<Folder *>(folder))};
        snapshot.folders.append(snap);
    }
    for (const GPXList *list : collector.lists) {
        ListSnap snap{list->persistentIdentifier(),
                      list->objectId(),
                      list->name(),
                      list->createdAt(),
                      list->sortIndex(),
                      {}};
        if (const Folder *folder = list->folder())
            snap.folder = Placement{folder->persistentIdentifier(), folder->objectId(),
                                    folder->lists().indexOf(const_cast<GPXList *>(list))};
        snapshot.lists.append(snap);
    }
    for (const LibraryModel *item : collector.items) {
        const bool visible = state.isVisible(item->objectId());
        if (item->kind() == ModelKind::waypoint) {
            const auto &w = *static_cast<const Waypoint *>(item);
            snapshot.waypoints.append({w.persistentIdentifier(), w.objectId(), w.name(), w.latitude(),
                                       w.longitude(), w.elevation(), w.symbol(), w.comment(),
                                       w.description_(), w.timestamp(), w.photoLink(), w.extensions(),
                                       visible, w.sortIndex(), placementsOf(w, &GPXList::waypoints)});
        } else if (item->kind() == ModelKind::track) {
            const auto &t = *static_cast<const Track *>(item);
            snapshot.tracks.append({t.persistentIdentifier(), t.objectId(), t.name(), t.comment(),
                                    t.description_(), t.displayColor(), t.extensions(), t.sortIndex(),
                                    snapshotSegments(t), visible, placementsOf(t, &GPXList::tracks)});
        } else if (item->kind() == ModelKind::route) {
            const auto &r = *static_cast<const Route *>(item);
            RouteSnap snap{r.persistentIdentifier(),
                           r.objectId(),
                           r.name(),
                           r.comment(),
                           r.description_(),
                           r.transportationMode(),
                           r.extensions(),
                           r.sortIndex(),
                           r.orsAscentMeters(),
                           r.orsDescentMeters(),
                           r.routingProfile(),
                           {},
                           visible,
                           placementsOf(r, &GPXList::routes),
                           {}};
            for (const RoutePoint *p : r.points()) {
                snap.points.append({p->objectId(), p->latitude(), p->longitude(), p->elevation(), p->name(),
                                    p->order(), p->pointType(), p->roadSnappedPoints(), p->extensions()});
            }
            if (ModelContext *context = r.context()) {
                for (const Trip *trip : context->fetch<Trip>()) {
                    if (trip->route() == &r)
                        snap.trips.append(trip->objectId());
                }
            }
            snapshot.routes.append(snap);
        }
    }
    return snapshot;
}

void deleteModels(const QList<LibraryModel *> &roots, ModelContext &context)
{
    Collector collector;
    for (LibraryModel *root : roots)
        collector.add(root);
    // Items first: the store's rules would otherwise leave a deleted list's items behind.
    for (LibraryModel *item : collector.items) {
        if (!item->isDeleted())
            context.deleteModel(item);
    }
    for (GPXList *list : collector.lists) {
        if (!list->isDeleted())
            context.deleteModel(list);
    }
    for (auto it = collector.folders.crbegin(); it != collector.folders.crend(); ++it) {
        if (!(*it)->isDeleted())
            context.deleteModel(*it);
    }
}

QList<LibraryModel *> restore(const Snapshot &snapshot, ModelContext &context, UndoWindowState &state)
{
    Resolver resolver{context, {}};
    QSet<PersistentIdentifier> hidden;
    QList<std::pair<LibraryModel *, bool>> shown;

    for (const FolderSnap &snap : snapshot.folders) {
        auto *folder = context.insert(std::make_unique<Folder>(snap.name, snap.createdAt));
        folder->setSortIndex(snap.sortIndex);
        resolver.recreated.insert(snap.id, folder);
        UndoIdentity::noteSuccessor(snap.object, folder->objectId());
        if (!snap.parent)
            continue;
        if (Folder *parent = resolver.resolve<Folder>(*snap.parent)) {
            insertAt<Folder>(
                parent->subfolders(), folder, snap.parent->index,
                [parent](Folder *f) { parent->addSubfolder(f); },
                [](Folder *f) { f->setParentFolder(nullptr); });
        }
    }
    for (const ListSnap &snap : snapshot.lists) {
        auto *list = context.insert(std::make_unique<GPXList>(snap.name, snap.createdAt));
        list->setSortIndex(snap.sortIndex);
        resolver.recreated.insert(snap.id, list);
        UndoIdentity::noteSuccessor(snap.object, list->objectId());
        if (!snap.folder)
            continue;
        if (Folder *folder = resolver.resolve<Folder>(*snap.folder)) {
            insertAt<GPXList>(
                folder->lists(), list, snap.folder->index, [folder](GPXList *l) { folder->addList(l); },
                [](GPXList *l) { l->setFolder(nullptr); });
        }
    }

    // Memberships go in per list in ascending position, so every recorded position is met exactly.
    QHash<GPXList *, QList<PendingMember>> members[3];
    auto place = [&](LibraryModel *item, const QList<Placement> &placements, int kind) {
        for (const Placement &placement : placements) {
            if (GPXList *list = resolver.resolve<GPXList>(placement))
                members[kind][list].append({item, placement.index});
        }
    };
    auto noteVisibility = [&](LibraryModel *item, ObjectId previous, bool visible) {
        UndoIdentity::noteSuccessor(previous, item->objectId());
        resolver.recreated.insert(item->persistentIdentifier(), item);
        shown.append({item, visible});
        if (!visible)
            hidden.insert(item->persistentIdentifier());
    };

    for (const WaypointSnap &snap : snapshot.waypoints) {
        auto waypoint = std::make_unique<Waypoint>(snap.name, snap.lat, snap.lon);
        waypoint->setElevation(snap.elev);
        waypoint->setTimestamp(snap.timestamp);
        waypoint->setSymbol(snap.symbol);
        waypoint->setComment(snap.comment);
        waypoint->setDescription_(snap.desc);
        waypoint->setPhotoLink(snap.photoLink);
        waypoint->setExtensions(snap.extensions);
        waypoint->setSortIndex(snap.sortIndex);
        Waypoint *inserted = context.insert(std::move(waypoint));
        resolver.recreated.insert(snap.id, inserted);
        place(inserted, snap.listPlacements, 0);
        noteVisibility(inserted, snap.object, snap.isVisible);
    }
    for (const TrackSnap &snap : snapshot.tracks) {
        auto track = std::make_unique<Track>(snap.name, snap.comment, snap.displayColor);
        track->setDescription_(snap.desc);
        track->setExtensions(snap.extensions);
        track->setSortIndex(snap.sortIndex);
        Track *inserted = context.insert(std::move(track));
        restoreSegments(*inserted, snap.segments, context);
        resolver.recreated.insert(snap.id, inserted);
        place(inserted, snap.listPlacements, 1);
        noteVisibility(inserted, snap.object, snap.isVisible);
    }
    for (const RouteSnap &snap : snapshot.routes) {
        auto route = std::make_unique<Route>(snap.name, snap.comment, snap.transportationMode);
        route->setDescription_(snap.desc);
        route->setExtensions(snap.extensions);
        route->setSortIndex(snap.sortIndex);
        route->setOrsAscentMeters(snap.ascent);
        route->setOrsDescentMeters(snap.descent);
        route->setRoutingProfile(snap.profile);
        Route *inserted = context.insert(std::move(route));
        for (const RoutePointSnap &p : snap.points) {
            auto point = std::make_unique<RoutePoint>(p.latitude, p.longitude, p.elevation, p.name, p.order,
                                                      p.pointType);
            point->setRoadSnappedPoints(p.roadSnappedPoints);
            point->setExtensions(p.extensions);
            RoutePoint *newPoint = context.insert(std::move(point));
            inserted->addPoint(newPoint);
            UndoIdentity::noteSuccessor(p.point, newPoint->objectId());
        }
        for (ObjectId tripId : snap.trips) {
            if (Trip *trip = context.model<Trip>(UndoIdentity::resolve(tripId)); trip && !trip->route())
                trip->setRoute(inserted);
        }
        resolver.recreated.insert(snap.id, inserted);
        place(inserted, snap.listPlacements, 2);
        noteVisibility(inserted, snap.object, snap.isVisible);
    }

    for (int kind = 0; kind < 3; ++kind) {
        for (auto it = members[kind].begin(); it != members[kind].end(); ++it) {
            GPXList *list = it.key();
            QList<PendingMember> pending = it.value();
            std::stable_sort(
                pending.begin(), pending.end(),
                [](const PendingMember &a, const PendingMember &b) { return a.index < b.index; });
            for (const PendingMember &member : pending) {
                if (kind == 0) {
                    insertAt<Waypoint>(
                        list->waypoints(), static_cast<Waypoint *>(member.item), member.index,
                        [list](Waypoint *w) { list->addWaypoint(w); },
                        [list](Waypoint *w) { list->removeWaypoint(w); });
                } else if (kind == 1) {
                    insertAt<Track>(
                        list->tracks(), static_cast<Track *>(member.item), member.index,
                        [list](Track *t) { list->addTrack(t); }, [list](Track *t) { list->removeTrack(t); });
                } else {
                    insertAt<Route>(
                        list->routes(), static_cast<Route *>(member.item), member.index,
                        [list](Route *r) { list->addRoute(r); }, [list](Route *r) { list->removeRoute(r); });
                }
            }
        }
    }

    context.save();

    QList<LibraryModel *> roots;
    QSet<PersistentIdentifier> selection;
    for (const PersistentIdentifier &id : snapshot.roots) {
        if (LibraryModel *model = resolver.recreated.value(id)) {
            roots.append(model);
            selection.insert(model->persistentIdentifier());
        }
    }
    for (const auto &[item, visible] : shown) {
        if (visible)
            state.setVisible(item->objectId(), true);
    }
    if (!hidden.isEmpty())
        state.addPendingHidden(hidden);
    state.setPendingSelection(selection);
    state.forceSync();
    return roots;
}

namespace {

struct Cycle
{
    Snapshot snapshot;        // what the last deletion removed
    QList<ObjectId> restored; // what the last undo re-created
};

void deleteAndForget(const QList<LibraryModel *> &roots, ModelContext &context, UndoWindowState &state)
{
    for (const LibraryModel *root : roots) {
        state.setVisible(root->objectId(), false);
        state.deselect(root->objectId());
    }
    deleteModels(roots, context);
    context.save();
}

} // namespace

void deleteItems(const QList<LibraryModel *> &items, const QSet<ObjectId> &selected, ModelContext &context,
                 UndoWindowState &state, UndoRegistrar *undo)
{
    QList<LibraryModel *> roots;
    for (LibraryModel *item : items) {
        if (selected.contains(item->objectId()) && !item->isDeleted())
            roots.append(item);
    }
    if (roots.isEmpty())
        return;
    auto cycle = std::make_shared<Cycle>();
    cycle->snapshot = makeSnapshot(roots, state);
    deleteAndForget(roots, context, state);
    if (!undo)
        return;
    QPointer<ModelContext> guard(&context);
    UndoWindowState *statePointer = &state;
    undo->registerUndo(
        actionName(),
        [cycle, guard, statePointer] {
            if (!guard)
                return;
            cycle->restored.clear();
            for (const LibraryModel *model : restore(cycle->snapshot, *guard, *statePointer))
                cycle->restored.append(model->objectId());
        },
        [cycle, guard, statePointer] {
            if (!guard)
                return;
            QList<LibraryModel *> roots;
            for (ObjectId id : cycle->restored) {
                if (LibraryModel *model = guard->model(id))
                    roots.append(model);
            }
            cycle->snapshot = makeSnapshot(roots, *statePointer);
            deleteAndForget(roots, *guard, *statePointer);
        });
}

} // namespace fq::DeleteUndo
