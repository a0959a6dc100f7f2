#pragma once

#include "library/librarymodel.h"
#include "library/orderedrefset.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace fq {

class Folder;
class Waypoint;
class Track;
class Route;

// A list of waypoints, tracks and routes (an imported file becomes one list). Membership is many to
// many: deleting a list leaves its items in the store (they lose this list); deleting an item takes
// it out of every list.
class GPXList final : public LibraryModel
{
public:
    static constexpr ModelKind staticKind = ModelKind::gpxList;

    // A new top-level, empty list with sortIndex 0, not yet inserted.
    GPXList(QString name, QDateTime createdAt);

    const QString &name() const { return m_name; }
    void setName(const QString &name) { assign(m_name, name); }
    const QDateTime &createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime &createdAt) { assign(m_createdAt, createdAt); }
    qint64 sortIndex() const { return m_sortIndex; }
    void setSortIndex(qint64 sortIndex) { assign(m_sortIndex, sortIndex); }

    // Absent for a top-level list. Setting it also updates both folders' `lists`.
    Folder *folder() const { return m_folder; }
    void setFolder(Folder *folder);

    // Members in the order they joined; members are shown by their own sortIndex.
    const QList<Waypoint *> &waypoints() const { return m_waypoints.items(); }
    const QList<Track *> &tracks() const { return m_tracks.items(); }
    const QList<Route *> &routes() const { return m_routes.items(); }

    // Each sets both ends (the item's `lists` too); adding a member twice does nothing, nor does
    // adding null (a waypoint that was never made, its position being no place).
    void addWaypoint(Waypoint *waypoint);
    void removeWaypoint(Waypoint *waypoint);
    bool containsWaypoint(Waypoint *waypoint) const { return m_waypoints.contains(waypoint); }
    void addTrack(Track *track);
    void removeTrack(Track *track);
    bool containsTrack(Track *track) const { return m_tracks.contains(track); }
    void addRoute(Route *route);
    void removeRoute(Route *route);
    bool containsRoute(Route *route) const { return m_routes.contains(route); }

private:
    friend class ModelContext;

    template <class Item> void addMember(OrderedRefSet<Item> &members, Item *item);
    template <class Item> void removeMember(OrderedRefSet<Item> &members, Item *item);

    QString m_name;
    QDateTime m_createdAt;
    qint64 m_sortIndex = 0;
    Folder *m_folder = nullptr;
    OrderedRefSet<Waypoint> m_waypoints;
    OrderedRefSet<Track> m_tracks;
    OrderedRefSet<Route> m_routes;
};

} // namespace fq
