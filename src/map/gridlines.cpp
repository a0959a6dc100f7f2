#include "map/gridlines.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fq {
namespace GridLines {

namespace {
constexpr std::array<double, 15> gridSpacings = {30,   20,   10,    5,     2,     1,     0.5,  0.25,
                                                 0.1,  0.05, 0.025, 0.01,  0.005, 0.0025, 0.001};
constexpr double gridMinimumLines = 4;
constexpr double gridMaximumSteps = 200;
constexpr double gridLatitudeLimit = 85;

// k × s to nine decimals, so that 3 × 0.1 lies at exactly 0.3.
double gridValue(double k, double s)
{
    return std::round(k * s * 1e9) / 1e9; // std::round: halves away from zero
}

QList<double> gridSteps(double from, double to, double s)
{
    QList<double> values;
    if (!(from < to))
        return values;
    const double k1 = std::ceil(from / s);
    const double k2 = std::floor(to / s);
    if (!(k2 >= k1) || !(k2 - k1 < gridMaximumSteps))
        return values;
    for (double k = k1; k <= k2; ++k)
        values.append(gridValue(k, s));
    return values;
}
} // namespace

double spacingFor(double span)
{
    for (double s : gridSpacings) {
        if (span / s >= gridMinimumLines)
            return s;
    }
    return gridSpacings.back();
}

QList<Line> lines(double lat, double lon, double latSpan, double lonSpan)
{
    return lines(lat, lon, latSpan, lonSpan, spacingFor(std::max(latSpan, lonSpan)));
}

QList<Line> lines(double lat, double lon, double latSpan, double lonSpan, double s)
{
    const double west = lon - lonSpan / 2, east = lon + lonSpan / 2;
    const double south = std::max(-gridLatitudeLimit, lat - latSpan / 2);
    const double north = std::min(gridLatitudeLimit, lat + latSpan / 2);

    QList<Line> result;
    for (double m : gridSteps(west, east, s))
        result.append(Line{{south, m}, {north, m}});
    for (double p : gridSteps(south, north, s))
        result.append(Line{{p, west}, {p, east}});
    return result;
}

} // namespace GridLines
} // namespace fq
