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

void GPXList::addWaypoint(Waypoint *waypoint)
{
    if (m_waypoints.insert(waypoint)) {
        waypoint->m_lists.append(this);
        didChangeMembership(this, waypoint, true);
    }
}

void GPXList::removeWaypoint(Waypoint *waypoint)
{
    if (m_waypoints.remove(waypoint)) {
        removeFrom(waypoint->m_lists, this);
        didChangeMembership(this, waypoint, false);
    }
}

void GPXList::addTrack(Track *track)
{
    if (m_tracks.insert(track)) {
        track->m_lists.append(this);
        didChangeMembership(this, track, true);
    }
}

void GPXList::removeTrack(Track *track)
{
    if (m_tracks.remove(track)) {
        removeFrom(track->m_lists, this);
        didChangeMembership(this, track, false);
    }
}

void GPXList::addRoute(Route *route)
{
    if (m_routes.insert(route)) {
        route->m_lists.append(this);
        didChangeMembership(this, route, true);
    }
}

void GPXList::removeRoute(Route *route)
{
    if (m_routes.remove(route)) {
        removeFrom(route->m_lists, this);
        didChangeMembership(this, route, false);
    }
}

} // namespace fq
