#include "library/routestatistics.h"

#include "library/route.h"
#include "library/routepath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace fq {
namespace {

struct ElevationSample
{
    double distance; // metres from the start of the path
    double elevation;
};

// Distance along the whole path (points without elevation included) of every point that has one,
// from the distances along the path to each point.
std::vector<ElevationSample> elevationSeries(const QList<RptPointValue> &path, const QList<double> &along)
{
    std::vector<ElevationSample> series;
    series.reserve(std::size_t(path.size()));
    // Read through plain pointers: the lists cannot change while the series grows.
    const RptPointValue *points = path.constData();
    const double *distances = along.constData();
    for (qsizetype i = 0; i < path.size(); ++i) {
        // An infinite height stored by an earlier build reads as none (OptionalDouble).
        if (points[i].elevation)
            series.push_back({distances[i], *points[i].elevation});
    }
    return series;
}

std::vector<ElevationSample> elevationSeries(const QList<RptPointValue> &path)
{
    return elevationSeries(path, distancesAlong(path));
}

constexpr double sampleSpacing = 50.0;    // metres
constexpr double stepThreshold = 15.0;    // metres
constexpr std::size_t smoothingReach = 5; // samples on either side

// The elevations every 50 m along a series, produced one at a time: a path that one glitch makes
// hundreds of thousands of kilometres long has millions of them, and none is kept. A series
// without length gives its own elevations; one shorter than 50 m its first sample and its last
// elevation.
class Resampled
{
public:
    explicit Resampled(const std::vector<ElevationSample> &series) : m_series(series)
    {
        const double total = series.back().distance;
        if (!(total > 0)) {
            m_raw = true;
            m_count = series.size();
            return;
        }
        // The samples at 0, 50, 100 … up to the total, counted as the positions themselves compare.
        std::size_t n = std::size_t(total / sampleSpacing) + 1;
        while (n > 1 && double(n - 1) * sampleSpacing > total)
            --n;
        while (double(n) * sampleSpacing <= total)
            ++n;
        m_count = n;
        if (n == 1) {
            m_count = 2;
            m_endAfterFirst = true;
        }
    }

    std::size_t count() const { return m_count; }

    // Sample k. Calls go on along the path: k never falls behind the straight stretch of the
    // sample asked for before.
    double at(std::size_t k)
    {
        if (m_raw)
            return m_series[k].elevation;
        if (m_endAfterFirst && k == 1)
            return m_series.back().elevation;
        const double c = double(k) * sampleSpacing;
        while (m_b < m_series.size() - 2 && c > m_series[m_b + 1].distance)
            ++m_b;
        return onStretch(k);
    }

    // Whether the straight stretch of the sample asked for last goes on at least to sample j.
    bool stretchReaches(std::size_t j) const
    {
        if (m_raw || m_endAfterFirst)
            return false;
        return j < m_count &&
               (m_b + 2 >= m_series.size() || double(j) * sampleSpacing <= m_series[m_b + 1].distance);
    }

    // The samples that lie on the straight stretch of the sample asked for last, from its first to
    // its last (first > last when there are none): the line between two points of the series, its
    // value clamped nowhere.
    std::pair<std::size_t, std::size_t> stretch()
    {
        if (m_raw || m_endAfterFirst)
            return {1, 0};
        if (m_stretchOf == m_b)
            return m_stretch;
        const double from = m_series[m_b].distance;
        std::size_t first = std::size_t(std::max(0.0, from / sampleSpacing));
        // Before the first elevation the samples are clamped to it; after it, a sample exactly at
        // a point belongs to the stretch before.
        const auto onThisStretch = [&](std::size_t j) {
            return m_b == 0 ? double(j) * sampleSpacing >= from : double(j) * sampleSpacing > from;
        };
        while (first > 0 && onThisStretch(first - 1))
            --first;
        while (!onThisStretch(first))
            ++first;
        std::size_t last = m_count - 1;
        if (m_b < m_series.size() - 2) {
            const double to = m_series[m_b + 1].distance;
            last = std::min(last, std::size_t(to / sampleSpacing));
            while (last + 1 < m_count && double(last + 1) * sampleSpacing <= to)
                ++last;
            while (last > 0 && double(last) * sampleSpacing > to)
                --last;
        }
        m_stretchOf = m_b;
        m_stretch = {first, last};
        return m_stretch;
    }

    // A sample of the current stretch, worked out exactly as at() does.
    double onStretch(std::size_t k) const
    {
        const std::size_t count = m_series.size();
        const ElevationSample &from = m_series[m_b];
        const ElevationSample &to = m_b + 1 < count ? m_series[m_b + 1] : m_series[m_b];
        const double c = double(k) * sampleSpacing;
        double t = 0;
        if (to.distance > from.distance)
            t = std::clamp((c - from.distance) / (to.distance - from.distance), 0.0, 1.0);
        return from.elevation + (to.elevation - from.elevation) * t;
    }

private:
    const std::vector<ElevationSample> &m_series;
    std::size_t m_count = 0;
    std::size_t m_b = 0;
    // stretch() of the stretch it was last worked out for.
    std::size_t m_stretchOf = std::size_t(-1);
    std::pair<std::size_t, std::size_t> m_stretch;
    bool m_raw = false;
    bool m_endAfterFirst = false;
};

// Counts a climb or drop once it reaches the threshold, measured from the anchor: where the last
// one was counted.
struct Hysteresis
{
    double threshold = stepThreshold;
    double anchor = 0;
    AscentDescent totals;

    // Whether the value counted.
    bool add(double value)
    {
        const double d = value - anchor;
        if (d >= threshold) {
            totals.ascent += d;
        } else if (d <= -threshold) {
            totals.descent -= d;
        } else {
            return false;
        }
        anchor = value;
        return true;
    }

    // The values value(first) … value(last) of one straight stretch, which only rise, only fall or
    // stay: the same counts as adding them one by one, found in jumps. The next value that counts
    // is found by halving; once they count at equal spacings, they go on doing so (the line rises
    // by the same amount over each), and all but the last of them add up to nothing more than
    // counting that last one does.
    template <class Value> void addStraight(const Value &value, std::size_t first, std::size_t last)
    {
        bool atCounted = add(value(first));
        const double start = value(first), end = value(last);
        if (start == end)
            return; // level: whatever counted, counted at the first
        const bool rising = end > start;
        const auto counts = [&](double v) {
            return rising ? v - anchor >= threshold : v - anchor <= -threshold;
        };
        std::size_t at = first;
        std::size_t spacing = 0; // between the last two values that counted
        bool jumped = false;
        while (at < last && counts(end)) {
            std::size_t low = at + 1, high = last;
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (counts(value(middle)))
                    high = middle;
                else
                    low = middle + 1;
            }
            add(value(low));
            if (atCounted && !jumped && low - at == spacing) {
                const std::size_t lastCounting = low + (last - low) / spacing * spacing;
                if (lastCounting > low)
                    add(value(lastCounting));
                at = lastCounting;
                jumped = true;
                continue;
            }
            spacing = atCounted ? low - at : 0;
            at = low;
            atCounted = true;
        }
    }
};

// Straight stretches at least this many samples long are counted in jumps; shorter ones one sample
// at a time, as every ordinary path is.
constexpr std::size_t shortestJump = 64;

} // namespace

std::optional<AscentDescent> pathStatistics(const QList<RptPointValue> &path)
{
    return pathStatistics(path, distancesAlong(path));
}

std::optional<AscentDescent> pathStatistics(const QList<RptPointValue> &path, const QList<double> &along)
{
    if (along.size() != path.size())
        return pathStatistics(path);
    const std::vector<ElevationSample> series = elevationSeries(path, along);
    const std::size_t count = series.size();
    if (count < 2 || double(count) < 0.8 * double(path.size()))
        return std::nullopt;
    // A position that is no number gives the path no length to measure along.
    if (!std::isfinite(series.back().distance))
        return std::nullopt;

    // Resampled every 50 m so that densely and sparsely recorded stretches weigh the same, then a
    // centred mean over up to eleven samples (cut at the ends) from running sums, then counted in
    // steps of 15 m. Only the running sums of the samples around the current one are kept.
    Resampled samples(series);
    const std::size_t n = samples.count();
    std::array<double, 16> sums{}; // sums[j % 16]: the samples from `base` up to j, exclusive
    std::size_t summed = 0;        // sums are known up to this index
    const auto sumTo = [&](std::size_t j) {
        for (; summed < j; ++summed)
            sums[(summed + 1) % 16] = sums[summed % 16] + samples.at(summed);
    };
    const auto smoothed = [&](std::size_t k) {
        const std::size_t lo = k >= smoothingReach ? k - smoothingReach : 0;
        const std::size_t hi = std::min(n - 1, k + smoothingReach);
        sumTo(hi + 1);
        return (sums[(hi + 1) % 16] - sums[lo % 16]) / double(hi - lo + 1);
    };

    Hysteresis hysteresis;
    hysteresis.anchor = smoothed(0);
    double last = hysteresis.anchor; // the last sample's mean, once the loop is through
    for (std::size_t k = 1; k < n; ++k) {
        if (k >= smoothingReach && k + smoothingReach < n) {
            // Where the whole window lies on one straight stretch, the mean is that line's value
            // at k: a long stretch (a glitch across the world) is counted in jumps.
            sumTo(k + smoothingReach + 1);
            if (samples.stretchReaches(k + smoothingReach + shortestJump)) {
                const auto [first, end] = samples.stretch();
                if (first + smoothingReach <= k && end >= k + smoothingReach + shortestJump) {
                    const std::size_t through = end - smoothingReach;
                    hysteresis.addStraight([&](std::size_t j) { return samples.onStretch(j); }, k, through);
                    // Start the running sums again just behind the next window.
                    k = through;
                    summed = k + 1 - smoothingReach;
                    sums[summed % 16] = 0;
                    continue;
                }
            }
        }
        last = smoothed(k);
        hysteresis.add(last);
    }
    AscentDescent result = hysteresis.totals;
    // The final partial climb or drop counts even below the step size.
    const double rest = last - hysteresis.anchor;
    if (rest > 0)
        result.ascent += rest;
    else
        result.descent -= rest;
    return result;
}

RouteClimb routeStatistics(const Route &route)
{
    return routeStatistics(route, measuredPath(route));
}

RouteClimb routeStatistics(const Route &route, const MeasuredPath &path)
{
    if (const std::optional<AscentDescent> fromPath = pathStatistics(path.points, path.along))
        return {fromPath->ascent, fromPath->descent};
    return {route.orsAscentMeters(), route.orsDescentMeters()};
}

AscentDescent smoothedAscentDescent(const QList<RptPointValue> &points, double threshold, double window)
{
    const std::vector<ElevationSample> series = elevationSeries(points);
    if (series.size() < 2)
        return {};
    std::vector<double> values(series.size());
    if (series.back().distance > 1.0) {
        double sum = 0;
        std::size_t k = 0;
        for (std::size_t j = 0; j < series.size(); ++j) {
            sum += series[j].elevation;
            while (series[j].distance - series[k].distance > window) {
                sum -= series[k].elevation;
                ++k;
            }
            values[j] = sum / double(j - k + 1);
        }
    } else {
        for (std::size_t j = 0; j < series.size(); ++j)
            values[j] = series[j].elevation;
    }
    Hysteresis hysteresis{threshold, values.front(), {}};
    for (std::size_t i = 1; i < values.size(); ++i)
        hysteresis.add(values[i]);
    return hysteresis.totals;
}

QList<RoadSnap::Move> RoadSnap::moves(const QList<GeoCoordinate> &coordinates,
                                      const QList<GeoCoordinate> &pathCoordinates,
                                      const QList<qsizetype> &segmentBreaks)
{
    QList<Move> result;
    if (coordinates.isEmpty() || segmentBreaks.size() != coordinates.size())
        return result;
    for (qsizetype i = 0; i < coordinates.size(); ++i) {
        const qsizetype b = segmentBreaks[i];
        if (b < 0 || b >= pathCoordinates.size())
            continue;
        const GeoCoordinate &onRoad = pathCoordinates[b];
        const double distance = greatCircleDistanceAsin(coordinates[i].latitude, coordinates[i].longitude,
                                                        onRoad.latitude, onRoad.longitude);
        if (distance > 5.0 && distance <= 2000.0)
            result.append({i, onRoad.latitude, onRoad.longitude});
    }
    return result;
}

} // namespace fq
