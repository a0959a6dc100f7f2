#include "formats/gpxcoordinatecheck.h"

#include <algorithm>
#include <cmath>

namespace fq::GPXCoordinateCheck {
namespace {

template <typename Point> bool possible(const Point &p)
{
    return isPossible(p.latitude, p.longitude);
}

template <typename Point> int impossibleCount(const QList<Point> &points)
{
    return int(std::count_if(points.cbegin(), points.cend(), [](const Point &p) { return !possible(p); }));
}

// Routes count their impossible route points and every impossible road-snapped point, also
// those of route points that are impossible themselves.
int impossibleCount(const GPXRoute &route)
{
    int n = 0;
    for (const GPXRoutePoint &point : route.points)
        n += (possible(point) ? 0 : 1) + impossibleCount(point.roadSnappedPoints);
    return n;
}

int impossibleCount(const GPXTrack &track)
{
    int n = 0;
    for (const GPXTrackSegment &segment : track.segments)
        n += impossibleCount(segment.points);
    return n;
}

template <typename Point> int removeImpossible(QList<Point> &points)
{
    return int(points.removeIf([](const Point &p) { return !possible(p); }));
}

QString label(const std::optional<QString> &name, const char *kind)
{
    if (name)
        return QLatin1Char('\'') + *name + QLatin1Char('\'');
    return QLatin1String("an unnamed ") + QLatin1String(kind);
}

QString pointsMessage(int n, const QString &label)
{
    const bool one = n == 1;
    return QString::number(n) + (one ? QLatin1String(" point") : QLatin1String(" points")) +
           QLatin1String(" in ") + label + (one ? QLatin1String(" was") : QLatin1String(" were")) +
           QLatin1String(" left out because ") + (one ? QLatin1String("its") : QLatin1String("their")) +
           QLatin1String(" position was impossible");
}

} // namespace

bool isPossible(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 &&
           std::fabs(longitude) <= 180;
}

int removedPoints(const GPXWaypoint &waypoint)
{
    return possible(waypoint) ? 0 : 1;
}

int removedPoints(const GPXTrack &track)
{
    return impossibleCount(track);
}

int removedPoints(const GPXRoute &route)
{
    int n = 0;
    for (const GPXRoutePoint &point : route.points)
        n += possible(point) ? impossibleCount(point.roadSnappedPoints) : 1;
    return n;
}

QString rawValue(BrokenItem::Kind kind)
{
    switch (kind) {
    case BrokenItem::Kind::route:
        return QStringLiteral("route");
    case BrokenItem::Kind::track:
        return QStringLiteral("track");
    case BrokenItem::Kind::waypoint:
        break;
    }
    return QStringLiteral("waypoint");
}

bool hasImpossiblePositions(const GPXDocument &document)
{
    if (impossibleCount(document.waypoints))
        return true;
    for (const GPXTrack &track : document.tracks) {
        if (impossibleCount(track))
            return true;
    }
    for (const GPXRoute &route : document.routes) {
        if (impossibleCount(route))
            return true;
    }
    return false;
}

Cleaned cleaned(const GPXDocument &document)
{
    Cleaned result{document, 0};
    if (!hasImpossiblePositions(document))
        return result;
    GPXDocument &copy = result.document;
    result.removedPoints += removeImpossible(copy.waypoints);
    for (GPXTrack &track : copy.tracks) {
        for (GPXTrackSegment &segment : track.segments)
            result.removedPoints += removeImpossible(segment.points);
    }
    for (GPXRoute &route : copy.routes) {
        result.removedPoints += removeImpossible(route.points);
        for (GPXRoutePoint &point : route.points)
            result.removedPoints += removeImpossible(point.roadSnappedPoints);
    }
    return result;
}

QList<BrokenItem> brokenItems(const GPXDocument &document)
{
    QList<BrokenItem> items;
    for (const GPXRoute &route : document.routes) {
        if (impossibleCount(route))
            items.append({BrokenItem::Kind::route, route.name});
    }
    for (const GPXTrack &track : document.tracks) {
        if (impossibleCount(track))
            items.append({BrokenItem::Kind::track, track.name});
    }
    for (const GPXWaypoint &waypoint : document.waypoints) {
        if (!possible(waypoint))
            items.append({BrokenItem::Kind::waypoint, waypoint.name});
    }
    return items;
}

QStringList problemMessages(const GPXDocument &document)
{
    QStringList messages;
    for (const GPXRoute &route : document.routes) {
        if (const int n = impossibleCount(route))
            messages.append(pointsMessage(n, label(route.name, "route")));
    }
    for (const GPXTrack &track : document.tracks) {
        if (const int n = impossibleCount(track))
            messages.append(pointsMessage(n, label(track.name, "track")));
    }
    for (const GPXWaypoint &waypoint : document.waypoints) {
        if (possible(waypoint))
            continue;
        const QString name = waypoint.name ? QLatin1Char('\'') + *waypoint.name + QLatin1Char('\'')
                                           : QStringLiteral("(unnamed)");
        messages.append(QLatin1String("Waypoint ") + name +
                        QLatin1String(" was left out because its position was impossible"));
    }
    return messages;
}

} // namespace fq::GPXCoordinateCheck
