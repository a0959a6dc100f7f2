/*
 * Measures distances on a sphere and uses them to thin out, filter, order and place search results
 * along a line. The functions keep no state of their own. resultsAlongLine takes its two distances
 * from distanceAlongAndOffLine, and the metres along the line are what insertAfterOrder compares
 * with a route's point distances. samplePointsAlongLine and regionAroundPoint supply the centres
 * and areas to search before that.
 */
#include "places/findgeometry.h"

#include "formats/unittext.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fq {

namespace {

constexpr double earthDiameterMetres = 12742000.0;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

double findDistanceMetres(double latitude1, double longitude1, double latitude2, double longitude2)
{
    const double phi1 = radians(latitude1);
    const double phi2 = radians(latitude2);
    const double dPhi = radians(latitude2 - latitude1);
    const double dLambda = radians(longitude2 - longitude1);
    // The sines of the half angles are squared, so a step across the 180° meridian needs no
    // special case: 179 to -179 gives -358°, whose half has the same squared sine as 1°.
    const double s1 = std::sin(dPhi / 2);
    const double s2 = std::sin(dLambda / 2);
    const double a = s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2;
    // The usual factor is twice the radius, which the diameter already holds; one degree of
    // latitude comes to about 111,195 m.
    return earthDiameterMetres * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

QList<FindResult> dedupeFindResults(const QList<FindResult> &results, double metres)
{
    QList<FindResult> kept;
    // Each result is compared with the kept ones only, so duplicates don't chain: with a limit of
    // 50 m, equal names at 0, 40 and 80 m leave those at 0 and 80.
    for (const FindResult &result : results) {
        const bool duplicate = std::any_of(kept.cbegin(), kept.cend(), [&](const FindResult &earlier) {
            return earlier.name.compare(result.name, Qt::CaseInsensitive) == 0 &&
                   findDistanceMetres(earlier.latitude, earlier.longitude, result.latitude,
                                      result.longitude) <= metres;
        });
        if (!duplicate)
            kept.append(result);
    }
    return kept;
}

std::optional<std::pair<double, double>> distanceAlongAndOffLine(const FindLine &line, GeoCoordinate point)
{
    if (line.isEmpty())
        return std::nullopt;
    if (line.size() == 1) {
        const double off =
            findDistanceMetres(point.latitude, point.longitude, line[0].latitude, line[0].longitude);
        if (!std::isfinite(off))
            return std::nullopt;
        return std::pair{0.0, off};
    }
    std::optional<std::pair<double, double>> best;
    double before = 0;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const GeoCoordinate &a = line[i];
        const GeoCoordinate &b = line[i + 1];
        const double dPhi = b.latitude - a.latitude;
        const double dLambda = b.longitude - a.longitude;
        // Degrees are treated as flat within one segment, with longitude scaled by k to match
        // latitude. From (0, 0) to (1, 0), a point at latitude 0.5 gives t = 0.5, about 55.6 km
        // along.
        const double k = std::cos(radians(a.latitude));
        const double denominator = dPhi * dPhi + (k * dLambda) * (k * dLambda);
        double t = 0;
        if (denominator > 0)
            t = ((point.latitude - a.latitude) * dPhi + (point.longitude - a.longitude) * k * k * dLambda) /
                denominator;
        // Outside 0…1 the nearest position is an end of the segment. NaN passes through clamp, so
        // the finite check has to follow it.
        t = std::clamp(t, 0.0, 1.0);
        if (!std::isfinite(t))
            t = 0;
        const double nearLat = a.latitude + dPhi * t;
        const double nearLon = a.longitude + dLambda * t;
        const double off = findDistanceMetres(point.latitude, point.longitude, nearLat, nearLon);
        const double length = findDistanceMetres(a.latitude, a.longitude, b.latitude, b.longitude);
        // Strictly less, so on a tie the earlier segment wins.
        if (std::isfinite(off) && (!best || off < best->second))
            best = std::pair{before + t * length, off};
        before += length;
    }
    return best;
}

QList<FindResult> resultsAlongLine(const QList<FindResult> &results, const FindLine &line,
                                   double maxOffMeters)
{
    QList<FindResult> kept;
    for (const FindResult &result : results) {
        const auto answer = distanceAlongAndOffLine(line, {result.latitude, result.longitude});
        // Written as a negated <= so that a NaN limit rejects the result.
        if (!answer || !(answer->second <= maxOffMeters))
            continue;
        FindResult copy = result;
        copy.alongMeters = answer->first;
        copy.offMeters = answer->second;
        kept.append(copy);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FindResult &a, const FindResult &b) {
        return a.alongMeters.value_or(0) < b.alongMeters.value_or(0);
    });
    return kept;
}

FindLine samplePointsAlongLine(const FindLine &line, int count)
{
    if (line.isEmpty())
        return {};
    if (line.size() == 1 || count < 2)
        return {line.first()};
    QList<double> cumulative{0};
    for (qsizetype i = 1; i < line.size(); ++i)
        cumulative.append(cumulative.last() + findDistanceMetres(line[i - 1].latitude, line[i - 1].longitude,
                                                                 line[i].latitude, line[i].longitude));
    const double total = cumulative.last();
    if (!(total > 0))
        return {line.first()};
    FindLine samples;
    qsizetype segment = 0;
    const qsizetype lastSegment = line.size() - 2;
    for (int j = 0; j < count; ++j) {
        // 15 samples on 28 km lie 2 km apart. The targets grow, so segment never has to go back,
        // and stopping at lastSegment keeps segment + 1 inside cumulative.
        const double target = j * total / (count - 1);
        while (segment < lastSegment && target > cumulative[segment + 1])
            ++segment;
        const double d0 = cumulative[segment];
        const double d1 = cumulative[segment + 1];
        const double t = d1 - d0 > 0 ? std::clamp((target - d0) / (d1 - d0), 0.0, 1.0) : 0.0;
        const GeoCoordinate &a = line[segment];
        const GeoCoordinate &b = line[segment + 1];
        samples.append(
            {a.latitude + t * (b.latitude - a.latitude), a.longitude + t * (b.longitude - a.longitude)});
    }
    return samples;
}

std::optional<qint64> insertAfterOrder(const QList<double> &distances, const QList<qint64> &orders,
                                       double alongMeters)
{
    if (distances.isEmpty() || distances.size() != orders.size())
        return std::nullopt;
    qsizetype index = 0;
    for (qsizetype i = 0; i < distances.size(); ++i) {
        if (distances[i] <= alongMeters)
            index = i;
    }
    // The cap keeps the place before the route's end: with distances 0, 5 and 10, a place at 10
    // matches index 2 and is moved to 1. A single point stays at index 0.
    index = std::min(index, std::max<qsizetype>(0, distances.size() - 2));
    return orders[index];
}

QString alongDistanceText(MeasurementSystem system, double metres)
{
    if (system == MeasurementSystem::imperial)
        return unittext::fixed(metres / 1609.344, 1) + QStringLiteral(" mi");
    return unittext::fixed(metres / 1000, 1) + QStringLiteral(" km");
}

CoordinateRegion regionAroundPoint(GeoCoordinate centre, double sideMetres)
{
    // Degrees of latitude per metre on the sphere the distances use; a degree of longitude
    // shrinks with the cosine of the latitude.
    const double metresPerDegree = earthDiameterMetres * std::numbers::pi / 360.0;
    const double latitudeDelta = sideMetres / metresPerDegree;
    // Near a pole the cosine nears 0; the floor avoids a division by zero, and the width is capped
    // at the full circle. At latitude 60 the cosine is 0.5, so 1000 m is about 0.009° of latitude
    // and 0.018° of longitude.
    const double cosine = std::max(std::cos(radians(centre.latitude)), 1e-6);
    const double longitudeDelta = std::min(360.0, sideMetres / (metresPerDegree * cosine));
    return {centre, {latitudeDelta, longitudeDelta}};
}

bool hasUsablePosition(const FindResult &result)
{
    return GeoCoordinate{result.latitude, result.longitude}.isValid();
}

QList<FindResult> withUsablePositions(const QList<FindResult> &results)
{
    QList<FindResult> usable;
    for (const FindResult &result : results) {
        if (hasUsablePosition(result))
            usable.append(result);
    }
    return usable;
}

} // namespace fq
