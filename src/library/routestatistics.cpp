#include "library/routestatistics.h"

#include "library/route.h"
#include "library/routepath.h"

#include <algorithm>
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
    for (qsizetype i = 0; i < path.size(); ++i) {
        // An infinite height stored by an earlier build reads as none (OptionalDouble).
        if (path[i].elevation)
            series.push_back({along[i], *path[i].elevation});
    }
    return series;
}

std::vector<ElevationSample> elevationSeries(const QList<RptPointValue> &path)
{
    return elevationSeries(path, distancesAlong(path));
}

// Counts a climb or drop once it reaches the threshold, measured from where the last one was
// counted. Returns the anchor it ended on.
double applyHysteresis(const std::vector<double> &values, double threshold, AscentDescent &result)
{
    double anchor = values.front();
    for (std::size_t i = 1; i < values.size(); ++i) {
        const double d = values[i] - anchor;
        if (d >= threshold) {
            result.ascent += d;
            anchor = values[i];
        } else if (d <= -threshold) {
            result.descent -= d;
            anchor = values[i];
        }
    }
    return anchor;
}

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

    // Resample every 50 m so that densely and sparsely recorded stretches weigh the same.
    std::vector<double> samples;
    const double total = series.back().distance;
    if (total <= 0) {
        for (const ElevationSample &s : series)
            samples.push_back(s.elevation);
    } else {
        samples.reserve(std::size_t(total / 50) + 2);
        std::size_t b = 0;
        for (std::size_t k = 0;; ++k) {
            const double c = double(k) * 50.0;
            if (c > total)
                break;
            while (b < count - 2 && c > series[b + 1].distance)
                ++b;
            const ElevationSample &from = series[b];
            const ElevationSample &to = b + 1 < count ? series[b + 1] : series[b];
            double t = 0;
            if (to.distance > from.distance)
                t = std::clamp((c - from.distance) / (to.distance - from.distance), 0.0, 1.0);
            samples.push_back(from.elevation + (to.elevation - from.elevation) * t);
        }
        if (samples.size() == 1)
            samples.push_back(series.back().elevation);
    }

    // A centred mean over up to eleven samples, cut at the ends, from a prefix-sum table.
    const std::size_t n = samples.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + samples[i];
    std::vector<double> smoothed(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t lo = k >= 5 ? k - 5 : 0;
        const std::size_t hi = std::min(n - 1, k + 5);
        smoothed[k] = (prefix[hi + 1] - prefix[lo]) / double(hi - lo + 1);
    }

    AscentDescent result;
    const double anchor = applyHysteresis(smoothed, 15.0, result);
    // The final partial climb or drop counts even below the step size.
    const double rest = smoothed.back() - anchor;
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
    AscentDescent result;
    applyHysteresis(values, threshold, result);
    return result;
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
