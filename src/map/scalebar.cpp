#include "map/scalebar.h"

#include <cmath>

namespace fq {

namespace {
// The largest 1, 2 or 5 × 10^n not above value.
double roundDown(double value)
{
    const double p = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {5.0, 2.0, 1.0}) {
        if (m * p <= value * (1 + 1e-9))
            return m * p;
    }
    return p;
}

QString number(double v)
{
    return QString::number(v, 'g', 6);
}
} // namespace

ScaleBar scaleBarFor(double metresPerPoint, double maximumLengthPoints, MeasurementSystem system)
{
    if (!(metresPerPoint > 0) || !(maximumLengthPoints > 0) || !std::isfinite(metresPerPoint))
        return {};
    const double maxMetres = metresPerPoint * maximumLengthPoints;
    if (system == MeasurementSystem::imperial) {
        constexpr double metresPerFoot = 0.3048;
        constexpr double metresPerMile = 1609.344;
        const double maxFeet = maxMetres / metresPerFoot;
        if (maxFeet < 1000) {
            const double feet = roundDown(maxFeet);
            return {feet * metresPerFoot / metresPerPoint, number(feet) + QStringLiteral(" ft")};
        }
        const double miles = roundDown(maxMetres / metresPerMile);
        return {miles * metresPerMile / metresPerPoint, number(miles) + QStringLiteral(" mi")};
    }
    const double metres = roundDown(maxMetres);
    if (metres >= 1000)
        return {metres / metresPerPoint, number(metres / 1000) + QStringLiteral(" km")};
    return {metres / metresPerPoint, number(metres) + QStringLiteral(" m")};
}

} // namespace fq
