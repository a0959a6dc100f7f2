/*
 * Builds GPX values from library objects without changing the library. The functions for single
 * items copy fields, decode the packed points and extensions and put route points in order;
 * makeGPXDocument and routeExportDocument gather their results into whole documents. A route can
 * leave as a route with its points, as a track along its path, or as a route accompanied by a
 * track of its snapped points. documentsDirectoryURL stands apart and picks a folder path.
 */
#include "import/librarytogpx.h"

#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/trackpointvalue.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace fq {
namespace {

// Data that cannot be decoded gives no extensions; the item itself is still exported.
QList<GPXExtensionElement> decodedExtensions(const std::optional<QByteArray> &stored)
{
    if (!stored || stored->isEmpty())
        return {};
    return GPXExtensionElement::decodeList(*stored).value_or(QList<GPXExtensionElement>{});
}

QList<GPXTrackPoint> withoutTimes(const QList<RptPointValue> &points)
{
    QList<GPXTrackPoint> result;
    result.reserve(points.size());
    // The braces stop after the elevation, so the time keeps its default and the exported points
    // carry none.
    for (const RptPointValue &point : points)
        result.append({point.latitude, point.longitude, point.elevation.toOptional()});
    return result;
}

QList<RoutePoint *> pointsInOrder(const Route &route)
{
    // This is a list of its own, so sorting it leaves the route as it was. The stable sort keeps
    // points that compare equal in the order the route gave them, which makes repeated exports
    // come out alike.
    QList<RoutePoint *> points = route.points();
    std::stable_sort(points.begin(), points.end(), routePointOrderPrecedes);
    return points;
}

} // namespace

GPXWaypoint waypointAsGPX(const Waypoint &waypoint)
{
    GPXWaypoint result{waypoint.latitude(), waypoint.longitude(), waypoint.elevation(), waypoint.timestamp()};
    result.name = waypoint.name();
    result.comment = waypoint.comment();
    result.description_ = waypoint.description_();
    result.symbol = waypoint.symbol();
    result.photoLink = waypoint.photoLink();
    result.extensions = decodedExtensions(waypoint.extensions());
    return result;
}

GPXTrack trackAsGPX(const Track &track)
{
    GPXTrack result;
    result.name = track.name();
    result.comment = track.comment();
    result.displayColor = track.displayColor();
    result.extensions = decodedExtensions(track.extensions());
    for (const TrackSegment *segment : track.sortedSegments()) {
        const QList<TrackPointValue> values = TrackPointValue::decode(segment->pointsData());
        GPXTrackSegment gpxSegment;
        gpxSegment.points.resize(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            const TrackPointValue &value = values[i];
            gpxSegment.points[i] = {value.latitude, value.longitude, value.elevation.toOptional(),
                                    value.dateTime()};
        }
        // Appended even when it has no points, so the exported track has as many segments as the
        // library's track.
        result.segments.append(std::move(gpxSegment));
    }
    return result;
}

GPXRoutePoint routePointAsGPX(const RoutePoint &point)
{
    GPXRoutePoint result{point.latitude(), point.longitude(), point.elevation(), point.name()};
    result.pointType =
        point.pointType() == RoutePointType::shaping ? GPXRoutePointType::shaping : GPXRoutePointType::via;
    // An unset value and an empty one are treated alike: neither is decoded, and the point is
    // exported without snapped points.
    if (const std::optional<QByteArray> &snapped = point.roadSnappedPoints(); snapped && !snapped->isEmpty())
        result.roadSnappedPoints = withoutTimes(RptPointValue::decode(*snapped));
    result.extensions = decodedExtensions(point.extensions());
    return result;
}

GPXRoute routeAsGPXRoute(const Route &route)
{
    GPXRoute result;
    result.name = route.name();
    result.comment = route.comment();
    result.transportationMode = route.transportationMode();
    result.extensions = decodedExtensions(route.extensions());
    for (const RoutePoint *point : pointsInOrder(route))
        result.points.append(routePointAsGPX(*point));
    // Both ends go out as via points whatever the library stores: shaping, via, shaping becomes
    // via, via, via. The change is made in the exported copy alone. A single point is simply set
    // twice, and the test is needed because first and last require a list that is not empty.
    if (!result.points.isEmpty()) {
        result.points.first().pointType = GPXRoutePointType::via;
        result.points.last().pointType = GPXRoutePointType::via;
    }
    return result;
}

GPXTrack routeAsGPXTrack(const Route &route)
{
    GPXTrack result;
    result.name = route.name();
    // Gives exactly one segment, which is empty when the path has no points. The route's comment
    // and extensions are not carried into the track.
    result.segments.append(GPXTrackSegment{withoutTimes(pathPoints(route))});
    return result;
}

GPXDocument routeExportDocument(const Route &route)
{
    GPXDocument document;
    document.metadata = GPXMetadata{route.name()};
    document.routes.append(routeAsGPXRoute(route));
    // The snapped points of all route points are joined into one list in route order, so 40 from
    // the first and 60 from the second make a single segment of 100. A point that ends one stretch
    // and starts the next is kept both times.
    QList<GPXTrackPoint> snapped;
    for (const RoutePoint *point : pointsInOrder(route)) {
        if (const std::optional<QByteArray> &data = point->roadSnappedPoints(); data && !data->isEmpty())
            snapped.append(withoutTimes(RptPointValue::decode(*data)));
    }
    // Without snapped points the document holds the route alone, not an empty track beside it.
    if (!snapped.isEmpty()) {
        GPXTrack track;
        track.name = route.name();
        track.segments.append(GPXTrackSegment{std::move(snapped)});
        document.tracks.append(std::move(track));
    }
    return document;
}

GPXDocument makeGPXDocument(const QList<Waypoint *> &waypoints, const QList<Track *> &tracks,
                            const QList<Route *> &routes)
{
    // Items keep the order of the lists passed in. Each pointer is dereferenced without a test, so
    // the lists must not hold null.
    GPXDocument document;
    document.waypoints.reserve(waypoints.size());
    for (const Waypoint *waypoint : waypoints)
        document.waypoints.append(waypointAsGPX(*waypoint));
    document.tracks.reserve(tracks.size());
    for (const Track *track : tracks)
        document.tracks.append(trackAsGPX(*track));
    document.routes.reserve(routes.size());
    for (const Route *route : routes)
        document.routes.append(routeAsGPXRoute(*route));
    return document;
}

QString documentsDirectoryURL()
{
    // The desktop names the documents folder (XDG_DOCUMENTS_DIR) whether or not it was ever made;
    // a panel told to open in a folder that is not there opens in the working directory instead.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // isDir is true just for a directory that exists, so a path that names a plain file also falls
    // back to the home directory.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace fq
