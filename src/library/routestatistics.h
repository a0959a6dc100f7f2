#pragma once

// Ascent and descent along a path, and which route points should move onto the road that the
// routing service found. Pure computations: nothing here writes to the library.

#include "library/rptpointvalue.h"
#include "platform/geo.h"

#include <QList>

#include <optional>

namespace fq {

class Route;
struct MeasuredPath;

struct AscentDescent
{
    double ascent = 0;  // metres
    double descent = 0; // metres
    friend bool operator==(const AscentDescent &, const AscentDescent &) = default;
};

// The ascent and descent shown for routes and tracks: elevations resampled every 50 m, averaged
// over eleven samples and counted in steps of at least 15 m (plus the final partial step), so
// that noisy terrain does not inflate the totals. Nothing when fewer than two points, or fewer
// than 80 % of them, have an elevation, or when the path's length is no number. The memory it
// takes grows with the points, not with the length: a glitch across the world costs nothing more.
std::optional<AscentDescent> pathStatistics(const QList<RptPointValue> &path);
// The same from distances already worked out (distancesAlong(path)); distances that do not fit
// the path are worked out again.
std::optional<AscentDescent> pathStatistics(const QList<RptPointValue> &path, const QList<double> &along);

struct RouteClimb
{
    std::optional<double> ascent;
    std::optional<double> descent;
    friend bool operator==(const RouteClimb &, const RouteClimb &) = default;
};

// From the route's path when its elevations suffice, else the figures stored on the route by the
// routing service or the elevation fill.
RouteClimb routeStatistics(const Route &route);
// The same from the route's path measured once (measuredPath(route)).
RouteClimb routeStatistics(const Route &route, const MeasuredPath &path);

// A lighter measure: a trailing mean over `window` metres, then steps of at least `threshold`
// metres, without counting a final change below the threshold.
AscentDescent smoothedAscentDescent(const QList<RptPointValue> &points, double threshold, double window);

namespace RoadSnap {

struct Move
{
    qsizetype index = 0; // of the route point, in the coordinates given to moves()
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const Move &, const Move &) = default;
};

// After routing: coordinates holds the route points in route order, pathCoordinates the routed
// line and segmentBreaks, one per route point, where each point lies along that line. A point more
// than 5 m and at most 2000 m from its place on the line is proposed to move there; points already
// on the road, or too far from it to be the same place, stay. Mismatched input gives no moves.
QList<Move> moves(const QList<GeoCoordinate> &coordinates, const QList<GeoCoordinate> &pathCoordinates,
                  const QList<qsizetype> &segmentBreaks);

} // namespace RoadSnap

} // namespace fq
