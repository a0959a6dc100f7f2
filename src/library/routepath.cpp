#include "library/routepath.h"

#include "library/route.h"
#include "library/routepoint.h"

#include <algorithm>
#include <cmath>

namespace fq {
namespace {

constexpr double earthDiameterMetres = 12742000.0;
constexpr double radiansPerDegree = 3.141592653589793 / 180.0;

double haversineTerm(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double phi1 = latitude1 * radiansPerDegree;
    const double phi2 = latitude2 * radiansPerDegree;
    const double sinHalfDPhi = std::sin((phi2 - phi1) / 2);
    const double sinHalfDLambda = std::sin((longitude2 - longitude1) * radiansPerDegree / 2);
    return sinHalfDPhi * sinHalfDPhi + std::cos(phi1) * std::cos(phi2) * sinHalfDLambda * sinHalfDLambda;
}

} // namespace

double greatCircleDistance(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double a = haversineTerm(latitude1, longitude1, latitude2, longitude2);
    return earthDiameterMetres * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

double greatCircleDistanceAsin(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double a = haversineTerm(latitude1, longitude1, latitude2, longitude2);
    return earthDiameterMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

bool routePointOrderPrecedes(const RoutePoint *a, const RoutePoint *b)
{
    return a->order() < b->order();
}

QList<RptPointValue> pathPoints(const Route &route)
{
    QList<RoutePoint *> points = route.points();
    std::stable_sort(points.begin(), points.end(), routePointOrderPrecedes);
    QList<RptPointValue> path;
    path.reserve(points.size());
    for (const RoutePoint *point : points) {
        const std::optional<QByteArray> &snapped = point->roadSnappedPoints();
        if (!snapped || snapped->isEmpty())
            path.append({point->latitude(), point->longitude(), OptionalDouble(point->elevation())});
        else
            path.append(RptPointValue::decode(*snapped));
    }
    return path;
}

double pathLength(const QList<RptPointValue> &path)
{
    double length = 0;
    for (qsizetype i = 1; i < path.size(); ++i)
        length += greatCircleDistance(path[i - 1], path[i]);
    return length;
}

double pathLength(const Route &route)
{
    return pathLength(pathPoints(route));
}

} // namespace fq
