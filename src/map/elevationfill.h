#pragma once

// Filling missing elevations of library items from terrain tiles: a route's road-snapped and plain
// points with its ascent and descent, and a new waypoint's height. Both start on the GUI thread,
// sample the terrain off it, and write the models back on the GUI thread only after checking that
// the item did not change (or go away) meanwhile. Neither saves: the caller does.

#include "library/librarymodel.h"
#include "map/terraintilecache.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace fq {

class APIKeyFile;
class Route;
class Waypoint;
struct RptPointValue;

struct ElevationFillOutcome
{
    enum class Kind {
        filled,       // heights, ascent and descent were written; the caller saves
        routeChanged, // the route's points or road geometry changed meanwhile; nothing was written
        couldNotLoad, // too few heights could be read; nothing was written; `message` is for the user
    };
    Kind kind = Kind::couldNotLoad;
    QString message;

    friend bool operator==(const ElevationFillOutcome &, const ElevationFillOutcome &) = default;
};

// The ascent and descent (metres) of a line with sampled heights, or none when the heights are too
// sparse to tell.
using ClimbMeasure =
    std::function<std::optional<std::pair<double, double>>(const QList<RptPointValue> &line)>;

// Samples the terrain under every point of the route's line; when at least 80 % of them got a
// height, writes them, and stores as the route's ascent and descent what `measure` makes of the
// line resampled every 50 m (0 and 0 when it can tell nothing). The route must be inserted in a
// model context; the result arrives on the context's thread.
QFuture<ElevationFillOutcome> fillRouteElevations(Route &route, std::shared_ptr<TerrainTileCache> cache,
                                                  ClimbMeasure measure);

// Whether a fill would bring the route elevations it lacks: it needs them (routeNeedsElevation: no
// stored ascent, and not one height on a path of two points or more) and terrain tiles can be had
// (a MapTiler key is stored). A route without heights and no key to fetch them is as complete as
// it can be.
bool routeNeedsElevationFill(const Route &route, APIKeyFile &keys);
bool routeNeedsElevationFill(const Route &route);

// Stores the terrain height (rounded to 0.1 m) at the waypoint when it has none: true when it
// stored one. Gives false without sampling when the waypoint already has an elevation, and false
// when it was moved, given an elevation, deleted or asked for again before the height arrived.
QFuture<bool> fillElevationIfMissing(Waypoint &waypoint, std::shared_ptr<TerrainTileCache> cache);

} // namespace fq
