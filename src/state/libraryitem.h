#pragma once

// One thing in the library wherever the main window lists, selects, shows or hides library
// content: a folder, a list, a waypoint, a track or a route. It holds (never owns) the live model
// of the main context, and every kind has the same identity type, the model's ObjectId, so one
// set of identities can hold all five together. Items have no equality of their own: everything
// compares them by id().

#include "library/librarymodel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace fq {

class Folder;
class GPXList;
class Route;
class Track;
class Waypoint;

class LibraryItem
{
public:
    enum class Kind { folder, list, waypoint, track, route };

    LibraryItem(Folder *folder);
    LibraryItem(GPXList *list);
    LibraryItem(Waypoint *waypoint);
    LibraryItem(Track *track);
    LibraryItem(Route *route);

    Kind kind() const { return m_kind; }
    LibraryModel *model() const { return m_model; }
    // The identity of the held model object.
    ObjectId id() const { return m_model->objectId(); }
    // The held model's current name (read each time, so a rename shows at once).
    QString name() const;

    // The held model as its own type; null for another kind.
    Folder *folder() const;
    GPXList *list() const;
    Waypoint *waypoint() const;
    Track *track() const;
    Route *route() const;

    // The closure form of id(), for mapping item lists to identities.
    static ObjectId idOf(const LibraryItem &item) { return item.id(); }

private:
    LibraryItem(Kind kind, LibraryModel *model) : m_kind(kind), m_model(model) {}
    Kind m_kind;
    LibraryModel *m_model;
};

// The identities of `items`, in order, one per item.
QList<ObjectId> libraryItemIds(const QList<LibraryItem> &items);
// The first item with that identity; nothing when no item carries it.
std::optional<LibraryItem> findLibraryItem(ObjectId id, const QList<LibraryItem> &items);
// The route of the first item with that identity; null when there is none or it is another kind.
Route *findRouteItem(ObjectId id, const QList<LibraryItem> &items);

// What "show only selected" draws for a selection: selected waypoints, tracks and routes
// themselves; for a selected list its waypoints, tracks and routes; for a selected folder those
// of all its lists, then of its subfolders to any depth. Folders and lists never add themselves.
QSet<ObjectId> showOnlySelectedMembers(const QSet<ObjectId> &selected, const QList<LibraryItem> &items);

} // namespace fq
