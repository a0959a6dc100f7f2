#include "library/gpxlist.h"

#include "library/folder.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

namespace fq {

GPXList::GPXList(QString name, QDateTime createdAt)
    : LibraryModel(staticKind), m_name(std::move(name)), m_createdAt(std::move(createdAt))
{
}

void GPXList::setFolder(Folder *folder)
{
    if (folder == m_folder)
        return;
    if (m_folder) {
        removeFrom(m_folder->m_lists, this);
        m_folder->didChange();
    }
    m_folder = folder;
    if (folder) {
        folder->m_lists.append(this);
        folder->didChange();
    }
    didChange();
}

template <class Item> void GPXList::addMember(OrderedRefSet<Item> &members, Item *item)
{
    if (item && members.insert(item)) {
        item->m_lists.append(this);
        didChangeMembership(this, item, true);
    }
}

template <class Item> void GPXList::removeMember(OrderedRefSet<Item> &members, Item *item)
{
    if (members.remove(item)) {
        removeFrom(item->m_lists, this);
        didChangeMembership(this, item, false);
    }
}

void GPXList::addWaypoint(Waypoint *waypoint)
{
    addMember(m_waypoints, waypoint);
}

void GPXList::removeWaypoint(Waypoint *waypoint)
{
    removeMember(m_waypoints, waypoint);
}

void GPXList::addTrack(Track *track)
{
    addMember(m_tracks, track);
}

void GPXList::removeTrack(Track *track)
{
    removeMember(m_tracks, track);
}

void GPXList::addRoute(Route *route)
{
    addMember(m_routes, route);
}

void GPXList::removeRoute(Route *route)
{
    removeMember(m_routes, route);
}

} // namespace fq
