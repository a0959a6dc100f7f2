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

// Where members sit in their collections. A deletion of many members of one list asks for many
// positions in it: the first question scans the collection, the second makes an index of it, so
// every later answer costs the same however long the list is.
class Positions
{
public:
    template <class Item> qsizetype of(const QList<Item *> &collection, const Item *item)
    {
        const void *key = &collection;
        auto it = m_indexes.find(key);
        if (it == m_indexes.end()) {
            if (!m_scanned.contains(key)) {
                m_scanned.insert(key);
                return collection.indexOf(const_cast<Item *>(item));
            }
            QHash<const void *, qsizetype> index;
            index.reserve(collection.size());
            // The first occurrence wins, as with indexOf.
            for (qsizetype i = collection.size() - 1; i >= 0; --i)
                index.insert(collection.at(i), i);
            it = m_indexes.insert(key, std::move(index));
        }
        return it->value(item, -1);
    }

private:
    QSet<const void *> m_scanned;
    QHash<const void *, QHash<const void *, qsizetype>> m_indexes;
};

template <class Item>
QList<Placement> placementsOf(const Item &item, const QList<Item *> &(GPXList::*members)() const,
                              Positions &positions)
{
    QList<Placement> placements;
    for (const GPXList *list : item.lists()) {
        const QList<Item *> &collection = (list->*members)();
        qsizetype index = positions.of(collection, &item);
        if (index < 0)
            index = collection.size();
        placements.append({list->persistentIdentifier(), list->objectId(), index});
    }
    return placements;
}

struct PendingMember
{
    LibraryModel *item;
    qsizetype index;
};

// Puts restored members back into a collection that only appends, all in one pass: each goes to
// its recorded position (or the end, when the collection is shorter now), as if they were put
// there one by one in ascending position. The members from the first such position on step out
// once and come back behind, in the final order.
template <class Item>
void insertAll(const QList<Item *> &collection, QList<PendingMember> pending,
               const std::function<void(Item *)> &add, const std::function<void(Item *)> &remove)
{
    if (pending.isEmpty())
        return;
    std::stable_sort(pending.begin(), pending.end(),
                     [](const PendingMember &a, const PendingMember &b) { return a.index < b.index; });
    const QList<Item *> current = collection;
    QList<Item *> placed; // the final order up to the last restored member
    placed.reserve(current.size() + pending.size());
    qsizetype kept = 0; // members of `current` already in `placed`
    qsizetype first = -1;
    for (const PendingMember &member : pending) {
        const qsizetype position = std::min(member.index, current.size() + (placed.size() - kept));
        if (first < 0)
            first = position;
        while (placed.size() < position)
            placed.append(current.at(kept++));
        // Only a position recorded twice lands before the member placed just now.
        placed.insert(position, static_cast<Item *>(member.item));
    }
    placed.append(current.mid(kept));
    for (qsizetype i = first; i < current.size(); ++i)
        remove(current.at(i));
    for (qsizetype i = first; i < placed.size(); ++i)
        add(placed.at(i));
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
    Positions positions;
    std::optional<QHash<const Route *, QList<ObjectId>>> tripsByRoute;
    for (const LibraryModel *item : collector.items) {
        const bool visible = state.isVisible(item->objectId());
        if (item->kind() == ModelKind::waypoint) {
            const auto &w = *static_cast<const Waypoint *>(item);
            snapshot.waypoints.append(
                {w.persistentIdentifier(), w.objectId(), w.name(), w.latitude(), w.longitude(), w.elevation(),
                 w.symbol(), w.comment(), w.description_(), w.timestamp(), w.photoLink(), w.extensions(),
                 visible, w.sortIndex(), placementsOf(w, &GPXList::waypoints, positions)});
        } else if (item->kind() == ModelKind::track) {
            const auto &t = *static_cast<const Track *>(item);
            snapshot.tracks.append({t.persistentIdentifier(), t.objectId(), t.name(), t.comment(),
                                    t.description_(), t.displayColor(), t.extensions(), t.sortIndex(),
                                    snapshotSegments(t), visible,
                                    placementsOf(t, &GPXList::tracks, positions)});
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
                           placementsOf(r, &GPXList::routes, positions),
                           {}};
            for (const RoutePoint *p : r.points()) {
                snap.points.append({p->objectId(), p->latitude(), p->longitude(), p->elevation(), p->name(),
                                    p->order(), p->pointType(), p->roadSnappedPoints(), p->extensions()});
            }
            if (!tripsByRoute) {
                // The trips are walked once for all deleted routes.
                tripsByRoute.emplace();
                if (ModelContext *context = r.context()) {
                    for (const Trip *trip : context->fetch<Trip>()) {
                        if (trip->route())
                            (*tripsByRoute)[trip->route()].append(trip->objectId());
                    }
                }
            }
            snap.trips = tripsByRoute->value(&r);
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
    QSet<ObjectId> shown;

    // Every container takes its restored members once all are made, in ascending position, so
    // that every recorded position is met exactly.
    QHash<Folder *, QList<PendingMember>> subfolders;
    for (const FolderSnap &snap : snapshot.folders) {
        auto *folder = context.insert(std::make_unique<Folder>(snap.name, snap.createdAt));
        folder->setSortIndex(snap.sortIndex);
        resolver.recreated.insert(snap.id, folder);
        UndoIdentity::noteSuccessor(snap.object, folder->objectId());
        if (!snap.parent)
            continue;
        if (Folder *parent = resolver.resolve<Folder>(*snap.parent))
            subfolders[parent].append({folder, snap.parent->index});
    }
    for (auto it = subfolders.cbegin(); it != subfolders.cend(); ++it) {
        Folder *parent = it.key();
        insertAll<Folder>(
            parent->subfolders(), it.value(), [parent](Folder *f) { parent->addSubfolder(f); },
            [](Folder *f) { f->setParentFolder(nullptr); });
    }
    QHash<Folder *, QList<PendingMember>> folderLists;
    for (const ListSnap &snap : snapshot.lists) {
        auto *list = context.insert(std::make_unique<GPXList>(snap.name, snap.createdAt));
        list->setSortIndex(snap.sortIndex);
        resolver.recreated.insert(snap.id, list);
        UndoIdentity::noteSuccessor(snap.object, list->objectId());
        if (!snap.folder)
            continue;
        if (Folder *folder = resolver.resolve<Folder>(*snap.folder))
            folderLists[folder].append({list, snap.folder->index});
    }
    for (auto it = folderLists.cbegin(); it != folderLists.cend(); ++it) {
        Folder *folder = it.key();
        insertAll<GPXList>(
            folder->lists(), it.value(), [folder](GPXList *l) { folder->addList(l); },
            [](GPXList *l) { l->setFolder(nullptr); });
    }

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
        if (visible)
            shown.insert(item->objectId());
        else
            hidden.insert(item->persistentIdentifier());
    };

    for (const WaypointSnap &snap : snapshot.waypoints) {
        auto waypoint = Waypoint::make(snap.name, snap.lat, snap.lon);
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
            auto point = RoutePoint::make(p.latitude, p.longitude, p.elevation, p.name, p.order, p.pointType);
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

    for (auto it = members[0].cbegin(); it != members[0].cend(); ++it) {
        GPXList *list = it.key();
        insertAll<Waypoint>(
            list->waypoints(), it.value(), [list](Waypoint *w) { list->addWaypoint(w); },
            [list](Waypoint *w) { list->removeWaypoint(w); });
    }
    for (auto it = members[1].cbegin(); it != members[1].cend(); ++it) {
        GPXList *list = it.key();
        insertAll<Track>(
            list->tracks(), it.value(), [list](Track *t) { list->addTrack(t); },
            [list](Track *t) { list->removeTrack(t); });
    }
    for (auto it = members[2].cbegin(); it != members[2].cend(); ++it) {
        GPXList *list = it.key();
        insertAll<Route>(
            list->routes(), it.value(), [list](Route *r) { list->addRoute(r); },
            [list](Route *r) { list->removeRoute(r); });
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
    if (!shown.isEmpty())
        state.setVisible(shown, true);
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
    // One change of each set, however many items go: every change makes the window look again.
    QSet<ObjectId> ids;
    ids.reserve(roots.size());
    for (const LibraryModel *root : roots)
        ids.insert(root->objectId());
    state.setVisible(ids, false);
    state.deselect(ids);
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
