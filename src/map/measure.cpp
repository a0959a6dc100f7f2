/*
 * Computes distance and initial bearing between consecutive coordinates on a sphere, and turns a
 * bearing into one of eight compass names.
 */
#include "map/measure.h"

#include <array>
#include <cmath>
#include <numbers>

namespace fq {
namespace Measure {

namespace {
constexpr double measureEarthDiameter = 12'742'000; // metres
constexpr double measureRad = std::numbers::pi / 180;
} // namespace

QList<Leg> legs(const QList<GeoCoordinate> &points)
{
    QList<Leg> result;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const double phi1 = points[i - 1].latitude * measureRad;
        const double phi2 = points[i].latitude * measureRad;
        const double dPhi = (points[i].latitude - points[i - 1].latitude) * measureRad;
        const double dLambda = (points[i].longitude - points[i - 1].longitude) * measureRad;
        const double sinPhi = std::sin(dPhi / 2), sinLambda = std::sin(dLambda / 2);
        const double h = sinPhi * sinPhi + std::cos(phi1) * std::cos(phi2) * sinLambda * sinLambda;
        // The haversine formula's factor 2 is contained in the diameter. Longitudes 179 and -179
        // differ by -358° here, but the squared sine equals that for 2°, so the short way across
        // the antimeridian is measured.
        const double meters = measureEarthDiameter * std::atan2(std::sqrt(h), std::sqrt(1 - h));
        const double theta = std::atan2(std::sin(dLambda) * std::cos(phi2),
                                        std::cos(phi1) * std::sin(phi2) -
                                            std::sin(phi1) * std::cos(phi2) * std::cos(dLambda));
        // atan2 gives -180° to 180°; adding 360 before fmod turns -90 into 270.
        double bearing = std::fmod(theta / measureRad + 360, 360);
        if (bearing >= 360) // fmod of 360 − ε rounded up
            bearing = 0;
        result.append(Leg{meters, bearing});
    }
    return result;
}

QString compassPoint(double bearing)
{
    static const std::array<const char *, 8> names = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    const long long i = std::llround(bearing / 45); // halves away from zero
    // 350 / 45 rounds to 8, which wraps to N. Adding 8 keeps a negative remainder inside the
    // array: -45 gives -1, then 7, NW.
    return QString::fromLatin1(names[((i % 8) + 8) % 8]);
}

} // namespace Measure
} // namespace fq
