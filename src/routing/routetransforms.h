#pragma once

// Transforms of library routes that need no routing service: which routes a command means, and
// routes turned into tracks for apps that only read tracks.

#include "app/state/libraryitem.h"
#include "formats/gpxdocument.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace fq {

class Route;

namespace RouteTransforms {

// The routes a command acts on. Without `routeId`: the selected routes in library order. With
// one that names a selected route: all selected routes; one that names an unselected route: that
// route alone; one that names no route of `items`: none.
QList<Route *> selectedRoutes(std::optional<ObjectId> routeId, const QList<LibraryItem> &items,
                              const QSet<ObjectId> &selected);

// One track per route, in the given order, named after its route, with one segment along the
// route's drawn line; no waypoints and no routes.
GPXDocument trackDocument(const QList<Route *> &routes);

// "<name> (track).gpx" for one route (characters file systems refuse become "_", an empty name
// "Untitled"); "Tracks (<n> routes).gpx" for several.
QString trackExportFileName(const QList<Route *> &routes);

} // namespace RouteTransforms

} // namespace fq
