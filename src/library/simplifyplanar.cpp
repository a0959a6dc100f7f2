#include "library/simplifyplanar.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace fq {

namespace {

double planarDistance(const TrackPointValue &p, const TrackPointValue &first, const TrackPointValue &last)
{
    const double dx = last.longitude - first.longitude;
    const double dy = last.latitude - first.latitude;
    const double q = dx * dx + dy * dy;
    double fx = first.longitude;
    double fy = first.latitude;
    if (q > 0) {
        double t = ((p.longitude - first.longitude) * dx + (p.latitude - first.latitude) * dy) / q;
        t = std::clamp(t, 0.0, 1.0);
        fx += t * dx;
        fy += t * dy;
    }
    return std::hypot(p.longitude - fx, p.latitude - fy);
}

} // namespace

QList<TrackPointValue> simplifyPlanar(const QList<TrackPointValue> &points, double tolerance)
{
    const qsizetype n = points.size();
    if (n < 3)
        return points;
    // The recursive form splits [first, last] at the farthest point when it lies beyond the
    // tolerance and keeps both ends otherwise; the points it returns are exactly the split points
    // plus the two ends, so marking them with a stack of ranges gives the same result.
    std::vector<bool> keep(size_t(n), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<qsizetype, qsizetype>> stack{{0, n - 1}};
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last - first < 2)
            continue;
        qsizetype farthest = first + 1;
        double maxDistance = -1;
        for (qsizetype i = first + 1; i < last; ++i) {
            const double distance = planarDistance(points[i], points[first], points[last]);
            if (distance > maxDistance) { // strict: the earliest of equal distances wins
                maxDistance = distance;
                farthest = i;
            }
        }
        if (maxDistance > tolerance) {
            keep[size_t(farthest)] = true;
            stack.emplace_back(farthest, last);
            stack.emplace_back(first, farthest);
        }
    }
    QList<TrackPointValue> result;
    for (qsizetype i = 0; i < n; ++i) {
        if (keep[size_t(i)])
            result.append(points[i]);
    }
    return result;
}

QList<TrackPointValue> simplifyToCount(const QList<TrackPointValue> &points, qsizetype target)
{
    if (target >= points.size())
        return points;
    double lo = 0.0;
    double hi = 10.0;
    for (int step = 0; step < 40; ++step) {
        const double mid = (hi + lo) / 2;
        QList<TrackPointValue> result = simplifyPlanar(points, mid);
        if (result.size() == target)
            return result;
        if (result.size() > target)
            lo = mid;
        else
            hi = mid;
    }
    return simplifyPlanar(points, hi);
}

} // namespace fq
