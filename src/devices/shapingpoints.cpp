/*
 * Adds intermediate route points along the road geometry stored with each route point. A route's
 * whole road length and its free point budget set one spacing, and each leg is then cut at that
 * spacing, with its geometry shared out among the resulting points. The work is done on copies, so
 * the caller's document stays as it was.
 */
#include "devices/shapingpoints.h"

#include "preferences/preferences.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace fq {

namespace {

double distance(const GPXTrackPoint &a, const GPXTrackPoint &b)
{
    return haversineDistance(a.latitude, a.longitude, b.latitude, b.longitude);
}

// Measures the geometry stored with one route point; fewer than two stored positions give 0.
double legLength(const GPXRoutePoint &point)
{
    double total = 0;
    for (qsizetype i = 1; i < point.roadSnappedPoints.size(); ++i)
        total += distance(point.roadSnappedPoints[i - 1], point.roadSnappedPoints[i]);
    return total;
}

} // namespace

double haversineDistance(double latitude1, double longitude1, double latitude2, double longitude2)
{
    constexpr double radians = std::numbers::pi / 180.0;
    const double phi1 = latitude1 * radians;
    const double phi2 = latitude2 * radians;
    const double dPhi = phi2 - phi1;
    const double dLambda = (longitude2 - longitude1) * radians;
    const double h = std::pow(std::sin(dPhi / 2), 2) +
                     std::cos(phi1) * std::cos(phi2) * std::pow(std::sin(dLambda / 2), 2);
    // A coordinate that is not a number gives a distance that is not one, never the half
    // circumference that capping NaN at 1 would give.
    if (std::isnan(h))
        return std::numeric_limits<double>::quiet_NaN();
    // The factor is the sphere's diameter. Rounding can lift the root slightly above 1, where asin
    // has no value, hence the cap.
    return 12'742'000.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

bool shapingPointsEnabled()
{
    return Preferences::boolean(QStringLiteral("deviceAddShapingPoints"), true);
}

GPXDocument addShapingPoints(bool enabled, const GPXDocument &document)
{
    GPXDocument result = document;
    if (!enabled)
        return result;
    for (GPXRoute &route : result.routes)
        route = addShapingPointsToRoute(route);
    return result;
}

GPXRoute addShapingPointsToRoute(const GPXRoute &route, int budget, double minimumSpacing)
{
    double total = 0;
    for (const GPXRoutePoint &point : route.points)
        total += legLength(point);
    // The negated test also turns away a total that is NaN. With room for n cuts the road falls
    // into n + 1 stretches: 2 points and 1,200 km leave room for 118, so the spacing is 1,200,000
    // / 119, about 10,084 m. For 600 km that would be about 5,042 m, and the 8,000 m minimum
    // applies.
    const qsizetype room = budget - route.points.size();
    if (!(total > 0) || room < 1)
        return route;
    const double spacing = std::max(minimumSpacing, total / double(room + 1));
    GPXRoute result = route;
    result.points.clear();
    for (const GPXRoutePoint &point : route.points)
        result.points += splitLeg(point, spacing);
    return result;
}

// Cuts only at stored positions, at the first one that reaches the spacing. With positions 3 km
// apart and a spacing of 8 km, the cut falls at 9 km and counting restarts from 0. Fewer than
// three positions leave no inner one to cut at.
QList<GPXRoutePoint> splitLeg(const GPXRoutePoint &point, double spacing)
{
    const QList<GPXTrackPoint> &snapped = point.roadSnappedPoints;
    if (snapped.size() < 3)
        return {point};
    QList<GPXRoutePoint> emitted;
    GPXRoutePoint current = point;
    QList<GPXTrackPoint> leg{snapped.first()};
    double walked = 0;
    GPXTrackPoint previous = snapped.first();
    const GPXTrackPoint &last = snapped.last();
    for (qsizetype i = 1; i < snapped.size(); ++i) {
        const GPXTrackPoint &k = snapped[i];
        walked += distance(previous, k);
        previous = k;
        leg.append(k);
        // Never at the leg's own end: the next route point lies there. A distance that is not a
        // number never reaches the spacing.
        if (walked >= spacing && !(k == last)) {
            current.roadSnappedPoints = leg;
            emitted.append(current);
            current = GPXRoutePoint{};
            current.latitude = k.latitude;
            current.longitude = k.longitude;
            current.elevation = k.elevation;
            current.pointType = GPXRoutePointType::shaping;
            // The cut position ends one leg and starts the next, so the geometry stays joined.
            leg = {k};
            walked = 0;
        }
    }
    current.roadSnappedPoints = leg;
    emitted.append(current);
    return emitted;
}

} // namespace fq
