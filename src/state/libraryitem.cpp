/*
 * Tags a library model pointer with its kind and answers questions about lists of such items:
 * their identities, which item carries an identity, and what a selection draws. The constructor
 * used fixes the kind, and the typed accessors check it before they cast, so name() and the
 * functions below reach the concrete model without any runtime type lookup. The selection function
 * expands lists and folders through the helpers in the unnamed namespace, which all insert into
 * one shared result set.
 */
#include "state/libraryitem.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

namespace fq {

// Each public constructor sets kind and pointer together, which is what makes the accessors' casts
// valid. The model must not be null, as id() and name() go through it without a check.
LibraryItem::LibraryItem(Folder *folder) : LibraryItem(Kind::folder, folder) {}
LibraryItem::LibraryItem(GPXList *list) : LibraryItem(Kind::list, list) {}
LibraryItem::LibraryItem(Waypoint *waypoint) : LibraryItem(Kind::waypoint, waypoint) {}
LibraryItem::LibraryItem(Track *track) : LibraryItem(Kind::track, track) {}
LibraryItem::LibraryItem(Route *route) : LibraryItem(Kind::route, route) {}

QString LibraryItem::name() const
{
    switch (m_kind) {
    case Kind::folder:
        return folder()->name();
    case Kind::list:
        return list()->name();
    case Kind::waypoint:
        return waypoint()->name();
    case Kind::track:
        return track()->name();
    case Kind::route:
        return route()->name();
    }
    // There is no default label, so a compiler with switch warnings on can point here when a kind
    // is added.
    return {};
}

Folder *LibraryItem::folder() const
{
    // The static cast checks nothing at run time; the kind tag alone vouches for the type.
    return m_kind == Kind::folder ? static_cast<Folder *>(m_model) : nullptr;
}

GPXList *LibraryItem::list() const
{
    return m_kind == Kind::list ? static_cast<GPXList *>(m_model) : nullptr;
}

Waypoint *LibraryItem::waypoint() const
{
    return m_kind == Kind::waypoint ? static_cast<Waypoint *>(m_model) : nullptr;
}

Track *LibraryItem::track() const
{
    return m_kind == Kind::track ? static_cast<Track *>(m_model) : nullptr;
}

Route *LibraryItem::route() const
{
    return m_kind == Kind::route ? static_cast<Route *>(m_model) : nullptr;
}

QList<ObjectId> libraryItemIds(const QList<LibraryItem> &items)
{
    QList<ObjectId> ids;
    ids.reserve(items.size());
    for (const LibraryItem &item : items)
        ids << item.id();
    return ids;
}

std::optional<LibraryItem> findLibraryItem(ObjectId id, const QList<LibraryItem> &items)
{
    for (const LibraryItem &item : items) {
        if (item.id() == id)
            return item;
    }
    return std::nullopt;
}

Route *findRouteItem(ObjectId id, const QList<LibraryItem> &items)
{
    // The search ends at the first match: if that is a list, say, route() gives null and later
    // items are not tried.
    const std::optional<LibraryItem> item = findLibraryItem(id, items);
    return item ? item->route() : nullptr;
}

namespace {

void addListMembers(const GPXList *list, QSet<ObjectId> &out)
{
    for (const Waypoint *waypoint : list->waypoints())
        out.insert(waypoint->objectId());
    for (const Track *track : list->tracks())
        out.insert(track->objectId());
    for (const Route *route : list->routes())
        out.insert(route->objectId());
}

void addFolderMembers(const Folder *folder, QSet<ObjectId> &out, QSet<const Folder *> &visited)
{
    // A folder tree is a tree; the visited set only guards against a damaged store.
    if (visited.contains(folder))
        return;
    // Marked before descending, so a loop ends: with A holding B and B holding A, the walk goes A,
    // B, then returns at the second A.
    visited.insert(folder);
    for (const GPXList *list : folder->lists())
        addListMembers(list, out);
    for (const Folder *sub : folder->subfolders())
        addFolderMembers(sub, out, visited);
}

} // namespace

QSet<ObjectId> showOnlySelectedMembers(const QSet<ObjectId> &selected, const QList<LibraryItem> &items)
{
    QSet<ObjectId> out;
    if (selected.isEmpty())
        return out;
    for (const LibraryItem &item : items) {
        // Only entries of `items` are expanded, so a selected identity that has no entry there
        // adds nothing.
        if (!selected.contains(item.id()))
            continue;
        switch (item.kind()) {
        case LibraryItem::Kind::waypoint:
        case LibraryItem::Kind::track:
        case LibraryItem::Kind::route:
            out.insert(item.id());
            break;
        case LibraryItem::Kind::list:
            // The set absorbs overlaps: a selected list of two waypoints and one track, with one
            // of those waypoints selected as well, gives three identities, not four.
            addListMembers(item.list(), out);
            break;
        case LibraryItem::Kind::folder: {
            // Fresh for each selected folder. A subfolder selected beside its parent is walked
            // twice, which leaves the result unchanged.
            QSet<const Folder *> visited;
            addFolderMembers(item.folder(), out, visited);
            break;
        }
        }
    }
    return out;
}

} // namespace fq
