#include "library/routepath.h"

#include "library/packedpoints.h"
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

// Walks the legs of a path, calling leg(i, metres) for each leg ending at point i, with the
// distance exactly as greatCircleDistance gives it: the cosine of each latitude is taken once and
// serves the leg before and after the point (the same value std::cos gives each time).
template <class Leg> void forEachLeg(const QList<RptPointValue> &path, Leg leg)
{
    const qsizetype n = path.size();
    if (n < 2)
        return;
    double previousPhi = path[0].latitude * radiansPerDegree;
    double previousCos = std::cos(previousPhi);
    for (qsizetype i = 1; i < n; ++i) {
        const double phi = path[i].latitude * radiansPerDegree;
        const double cosPhi = std::cos(phi);
        const double sinHalfDPhi = std::sin((phi - previousPhi) / 2);
        const double sinHalfDLambda =
            std::sin((path[i].longitude - path[i - 1].longitude) * radiansPerDegree / 2);
        const double a =
            sinHalfDPhi * sinHalfDPhi + previousCos * cosPhi * sinHalfDLambda * sinHalfDLambda;
        leg(i, earthDiameterMetres * std::atan2(std::sqrt(a), std::sqrt(1 - a)));
        previousPhi = phi;
        previousCos = cosPhi;
    }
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
    // Room for every decoded position at once, so long road-snapped legs are not copied again as
    // the list grows.
    qsizetype total = 0;
    for (const RoutePoint *point : std::as_const(points)) {
        const std::optional<QByteArray> &snapped = point->roadSnappedPoints();
        if (!snapped || snapped->isEmpty())
            ++total;
        else
            total += std::max<qsizetype>(0, packedpoints::locateRecords(*snapped, sizeof(RptPointValue)).count);
    }
    QList<RptPointValue> path;
    path.reserve(total);
    for (const RoutePoint *point : std::as_const(points)) {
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
    forEachLeg(path, [&length](qsizetype, double metres) { length += metres; });
    return length;
}

QList<double> distancesAlong(const QList<RptPointValue> &path)
{
    QList<double> along(path.size(), 0.0);
    double length = 0;
    forEachLeg(path, [&](qsizetype i, double metres) {
        length += metres;
        along[i] = length;
    });
    return along;
}

MeasuredPath measuredPath(const Route &route)
{
    MeasuredPath measured;
    measured.points = pathPoints(route);
    measured.along = distancesAlong(measured.points);
    return measured;
}

double pathLength(const Route &route)
{
    return pathLength(pathPoints(route));
}

} // namespace fq
