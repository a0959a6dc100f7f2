/*
 * Turns recorded points into what an elevation chart draws. Points become samples of distance and
 * elevation in metres, a long list is thinned by a fixed stride, and the axis range is taken from
 * the samples that remain. Heights change to display units in the axis range, so marks and mark
 * texts are worked out in feet or metres as shown. No state is shared: the result of one step is
 * handed to the next as an argument.
 */
#include "inspector/elevationprofile.h"

#include "formats/unittext.h"
#include "library/rptpointvalue.h"
#include "library/trackpointvalue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fq {

namespace {

// Twice the radius, because the haversine rule needs 2 * R * asin(sqrt(a)).
constexpr double earthDiameterMetres = 12742000.0;

// `elevationOf` answers an optional, which lets one loop serve point types that store a missing
// elevation differently.
template <class Point, class Elevation>
QList<ElevationSample> samplesAlong(const QList<Point> &points, Elevation elevationOf)
{
    // The haversine rule, with each point's cosine of latitude worked out once (it serves the
    // leg before and the leg after): long tracks spend their time here.
    constexpr double radians = M_PI / 180.0;
    QList<ElevationSample> samples;
    samples.reserve(points.size());
    double distance = 0;
    double previousCos = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const double cosLat = std::cos(points[i].latitude * radians);
        if (i > 0) {
            const double sLat = std::sin((points[i].latitude - points[i - 1].latitude) * radians / 2);
            const double sLon = std::sin((points[i].longitude - points[i - 1].longitude) * radians / 2);
            // Rounding can push the sum slightly past 1, where asin gives NaN, and a NaN would
            // stay in the running distance for the rest of the line.
            const double a = std::clamp(sLat * sLat + previousCos * cosLat * sLon * sLon, 0.0, 1.0);
            distance += earthDiameterMetres * std::asin(std::sqrt(a));
        }
        previousCos = cosLat;
        // The distance has already grown by this leg, so a point without elevation leaves no
        // sample but the later samples still lie at their true distance.
        if (const std::optional<double> ele = elevationOf(points[i]))
            samples.append({distance, *ele});
    }
    return samples;
}

} // namespace

double haversineMetres(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double radians = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * radians;
    const double dLon = (lon2 - lon1) * radians;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(lat1 * radians) *
                                                                   std::cos(lat2 * radians) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    // The atan2 form gives the same angle as asin(sqrt(a)); the max keeps rounding from putting a
    // negative number under the root.
    return earthDiameterMetres * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1 - a)));
}

QList<ElevationSample> elevationSamples(const QList<TrackPointValue> &points)
{
    return samplesAlong(points, [](const TrackPointValue &p) { return p.elevation.toOptional(); });
}

QList<ElevationSample> elevationSamples(const QList<RptPointValue> &points)
{
    return samplesAlong(points, [](const RptPointValue &p) { return p.elevation; });
}

QList<ElevationSample> elevationSamples(const QList<RptPointValue> &points, const QList<double> &along)
{
    if (along.size() != points.size())
        return elevationSamples(points);
    QList<ElevationSample> samples;
    samples.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (points[i].elevation)
            samples.append({along[i], *points[i].elevation});
    }
    return samples;
}

QList<ElevationSample> thinElevationSamples(const QList<ElevationSample> &samples)
{
    const qsizetype n = samples.size();
    if (n < 501)
        return samples;
    // Whole-number division: 999 samples give step 1 and all stay, 1000 give step 2 and 500 stay.
    // The last sample stays only if n - 1 is a multiple of the step.
    const qsizetype step = n / 500;
    QList<ElevationSample> drawn;
    drawn.reserve(n / step + 1);
    for (qsizetype i = 0; i < n; i += step)
        drawn.append(samples[i]);
    return drawn;
}

ElevationUnits ElevationUnits::forSystem(MeasurementSystem system)
{
    if (system == MeasurementSystem::imperial)
        return {QStringLiteral("mi"), QStringLiteral("ft"), 1609.344, 3.28084};
    return {QStringLiteral("km"), QStringLiteral("m"), 1000.0, 1.0};
}

ElevationAxisRange elevationAxisRange(const QList<ElevationSample> &drawn, const ElevationUnits &units)
{
    // Without samples both ends stay 0 and the range becomes -10 to 10.
    double lowest = 0, highest = 0;
    if (!drawn.isEmpty()) {
        lowest = highest = drawn.first().ele * units.heightFactor;
        for (const ElevationSample &sample : drawn) {
            const double height = sample.ele * units.heightFactor;
            lowest = std::min(lowest, height);
            highest = std::max(highest, height);
        }
    }
    // Heights from 100 to 200 get a margin of 12, so 88 to 212; a flat line at 100 gets 90 to 110.
    // The floor of 10, in display units, keeps the range from collapsing to nothing, for which
    // niceAxisMarks gives no marks.
    const double margin = std::max(10.0, 0.12 * (highest - lowest));
    return {lowest - margin, highest + margin};
}

QList<double> niceAxisMarks(double lower, double upper, int desired)
{
    QList<double> marks;
    if (!std::isfinite(lower) || !std::isfinite(upper) || upper <= lower || desired < 1)
        return marks;
    // Of the round steps near range / desired, the one whose count of marks comes closest to the
    // wish; on a tie the finer one.
    const double rough = (upper - lower) / desired;
    // For 88 to 212 and 4 marks, rough is 31 and the magnitude 10. Steps 25 (5 marks) and 50 (3
    // marks) both miss by one, so the finer 25 wins and the marks run from 100 to 200.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    auto countFor = [&](double step) {
        // The small tolerance counts an end that is a multiple of the step even when the division
        // lands a hair beside the whole number.
        return int(std::floor(upper / step + 1e-9) - std::ceil(lower / step - 1e-9)) + 1;
    };
    double step = magnitude;
    int bestMiss = std::numeric_limits<int>::max();
    for (double scale : {0.1, 1.0, 10.0}) {
        for (double factor : {1.0, 2.0, 2.5, 5.0}) {
            const double candidate = magnitude * scale * factor;
            const int miss = std::abs(countFor(candidate) - desired);
            if (miss < bestMiss || (miss == bestMiss && candidate < step)) {
                bestMiss = miss;
                step = candidate;
            }
        }
    }
    // This is the index of the first multiple, not its value: 88 / 25 is 3.52, so 4, which stands
    // for 100.
    const double first = std::ceil(lower / step - 1e-9);
    const int count = countFor(step);
    for (int i = 0; i < count; ++i) {
        // Multiples of the step, not sums, so no drift creeps in; -0 is written as 0.
        const double value = (first + i) * step;
        marks.append(value == 0 ? 0.0 : value);
    }
    return marks;
}

QString axisMarkText(double value, double step)
{
    int decimals = 0;
    if (step > 0 && step < 1) {
        // A step of 0.2 gives 1 decimal. A step of 0.25 also gives 1 at first, but 2.5 is not
        // whole, so the check below adds a second.
        decimals = int(std::ceil(-std::log10(step) - 1e-9));
        if (std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
            ++decimals;
    }
    return unittext::fixed(value, std::clamp(decimals, 0, 4));
}

} // namespace fq
