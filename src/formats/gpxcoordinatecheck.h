#pragma once

// Devices that lose their fix record impossible positions, and files from elsewhere can hold
// coordinates that are not numbers. This finds such points, removes them, and words what was
// removed for the user. Elevation and time are never looked at.

#include "formats/gpxdocument.h"

#include <QStringList>

namespace fq::GPXCoordinateCheck {

// Both finite, |latitude| at most 90 and |longitude| at most 180, bounds included.
bool isPossible(double latitude, double longitude);

struct BrokenItem
{
    enum class Kind { route, track, waypoint };
    Kind kind = Kind::waypoint;
    std::optional<QString> name;
    friend bool operator==(const BrokenItem &, const BrokenItem &) = default;
};

QString rawValue(BrokenItem::Kind kind); // "route", "track", "waypoint"

struct Cleaned
{
    GPXDocument document;
    int removedPoints = 0;
};

// A copy without the impossible waypoints, track points, route points and road-snapped points.
// Tracks, segments and routes always stay, also when they end up empty. A removed route point
// counts once, whatever its road-snapped points hold.
Cleaned cleaned(const GPXDocument &document);

// How many points cleaning removes from one item: 1 or 0 for a waypoint, the impossible points of
// a track's segments, a route's impossible route points and the impossible road-snapped points of
// its other route points (cheap; copies nothing). For those who take items one by one.
int removedPoints(const GPXWaypoint &waypoint);
int removedPoints(const GPXTrack &track);
int removedPoints(const GPXRoute &route);

// Whether the document holds any impossible position at all (cheap; copies nothing).
bool hasImpossiblePositions(const GPXDocument &document);

// Routes, then tracks, then waypoints, each in document order.
QList<BrokenItem> brokenItems(const GPXDocument &document);

// One sentence per item that holds an impossible position, in the order of brokenItems, e.g.
// "3 points in an unnamed track were left out because their position was impossible".
QStringList problemMessages(const GPXDocument &document);

} // namespace fq::GPXCoordinateCheck
