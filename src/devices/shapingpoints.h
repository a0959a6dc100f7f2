#pragma once

// A Garmin recalculates a route from its route points alone, so a route with few points far apart
// can take other roads on the device. Before a route goes to a device, shaping points are put
// along its stored road geometry, spaced so the route keeps to its roads with a modest count.

#include "formats/gpxdocument.h"

namespace fq {

inline constexpr int shapingPointBudget = 120;
inline constexpr double minimumShapingSpacing = 8000.0; // metres

// Great-circle distance in metres on a sphere of 6,371 km radius.
double haversineDistance(double latitude1, double longitude1, double latitude2, double longitude2);

// "deviceAddShapingPoints": on unless a boolean false is stored.
bool shapingPointsEnabled();

// A copy with shaping points added to every route when enabled; waypoints and tracks untouched.
GPXDocument addShapingPoints(bool enabled, const GPXDocument &document);
GPXRoute addShapingPointsToRoute(const GPXRoute &route, int budget = shapingPointBudget,
                                 double minimumSpacing = minimumShapingSpacing);
// The point, then the shaping points cut into its leg every `spacing` metres of road.
QList<GPXRoutePoint> splitLeg(const GPXRoutePoint &point, double spacing);

} // namespace fq
