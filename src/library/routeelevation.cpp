#include "library/routeelevation.h"

#include "library/route.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"

#include <cmath>

namespace fq {
namespace {

bool hasRoadSnappedBytes(const std::optional<QByteArray> &data)
{
    return data && !data->isEmpty();
}

} // namespace

bool routeNeedsElevation(const Route &route)
{
    if (route.orsAscentMeters())
        return false;
    // The route's path: each point's road-snapped points, or the point itself for a straight leg.
    qsizetype pathPoints = 0;
    for (const RoutePoint *point : route.sortedPoints()) {
        if (hasRoadSnappedBytes(point->roadSnappedPoints())) {
            for (const RptPointValue &value : point->roadSnappedValues()) {
                if (value.elevation)
                    return false;
                ++pathPoints;
            }
        } else {
            if (point->elevation())
                return false;
            ++pathPoints;
        }
    }
    return pathPoints >= 2;
}

RouteGeometry captureRouteGeometry(const QList<RoutePoint *> &sortedPoints)
{
    RouteGeometry geometry;
    geometry.roadSnapped.reserve(sortedPoints.size());
    geometry.coordinates.reserve(sortedPoints.size());
    for (const RoutePoint *point : sortedPoints) {
        geometry.roadSnapped.append(point->roadSnappedPoints());
        geometry.coordinates.append(point->coordinate());
    }
    return geometry;
}

bool routeGeometryChanged(const Route &route, const RouteGeometry &captured)
{
    const QList<RoutePoint *> points = route.sortedPoints();
    if (points.size() != captured.roadSnapped.size() || points.size() != captured.coordinates.size())
        return true;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const std::optional<QByteArray> &now = points[i]->roadSnappedPoints();
        if (now != captured.roadSnapped[i])
            return true;
        if (!hasRoadSnappedBytes(now) && !(points[i]->coordinate() == captured.coordinates[i]))
            return true;
    }
    return false;
}

QList<QList<GeoCoordinate>> routeCoordinateGroups(const QList<RoutePoint *> &sortedPoints)
{
    QList<QList<GeoCoordinate>> groups;
    groups.reserve(sortedPoints.size());
    for (const RoutePoint *point : sortedPoints) {
        QList<GeoCoordinate> group;
        if (hasRoadSnappedBytes(point->roadSnappedPoints())) {
            const QList<RptPointValue> values = point->roadSnappedValues();
            group.reserve(values.size());
            for (const RptPointValue &value : values)
                group.append({value.latitude, value.longitude});
        } else {
            group.append(point->coordinate());
        }
        groups.append(std::move(group));
    }
    return groups;
}

void applyRouteElevations(const QList<std::optional<double>> &elevations,
                          const QList<QList<GeoCoordinate>> &groups, const QList<RoutePoint *> &sortedPoints)
{
    const auto elevationAt = [&](qsizetype index) {
        return index < elevations.size() ? elevations[index] : std::nullopt;
    };
    qsizetype offset = 0;
    for (qsizetype i = 0; i < groups.size() && i < sortedPoints.size(); ++i) {
        RoutePoint *point = sortedPoints[i];
        const QList<GeoCoordinate> &group = groups[i];
        if (hasRoadSnappedBytes(point->roadSnappedPoints())) {
            // Data that decodes to no points got no coordinates, hence no heights: leave it as it is.
            if (group.isEmpty())
                continue;
            QList<RptPointValue> values;
            values.reserve(group.size());
            for (qsizetype k = 0; k < group.size(); ++k)
                values.append(
                    {group[k].latitude, group[k].longitude, OptionalDouble(elevationAt(offset + k))});
            point->setRoadSnappedPoints(RptPointValue::encode(values));
        } else if (!point->elevation() && !group.isEmpty()) {
            point->setElevation(elevationAt(offset));
        }
        offset += group.size();
    }
}

double elevationRoundedToTenth(double meters)
{
    return std::round(meters * 10.0) / 10.0;
}

} // namespace fq
