#pragma once

// Library models to GPX documents: the one conversion that exports, device sends, trip day files
// and the snapshots kept by a delete all use, before the GPX writer serialises the result.

#include "formats/gpxdocument.h"

#include <QList>
#include <QString>

namespace fq {

class Route;
class RoutePoint;
class Track;
class Waypoint;

// One item per model, in the given order; no metadata (callers that want some set it).
GPXDocument makeGPXDocument(const QList<Waypoint *> &waypoints, const QList<Track *> &tracks,
                            const QList<Route *> &routes);

GPXWaypoint waypointAsGPX(const Waypoint &waypoint);
GPXTrack trackAsGPX(const Track &track);

// The route's points by order, the first and last always via points (devices announce the ends).
GPXRoute routeAsGPXRoute(const Route &route);
GPXRoutePoint routePointAsGPX(const RoutePoint &point);
// A track along the route's drawn path, for devices and users that want the line as a track.
GPXTrack routeAsGPXTrack(const Route &route);
// What the single-route export writes: the route, and a track of its road-snapped points when it
// has any.
GPXDocument routeExportDocument(const Route &route);

// The folder that export and save panels open in: the desktop's documents folder when it exists,
// else the home folder.
QString documentsDirectoryURL();

} // namespace fq
