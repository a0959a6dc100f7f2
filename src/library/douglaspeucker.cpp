#include "library/douglaspeucker.h"

#include <cmath>
#include <numbers>

namespace fq {

void douglasPeucker(const QList<TrackPointValue> &points, qsizetype first, qsizetype last, QList<bool> &keep,
                    double tolerance)
{
    // Explicit stack instead of recursion: a track of a million points must not exhaust the stack.
    QList<std::pair<qsizetype, qsizetype>> spans{{first, last}};
    while (!spans.isEmpty()) {
        const auto [f, l] = spans.takeLast();
        if (l - f < 2)
            continue;
        // A local plane in metres around the span's mean latitude, computed afresh for every span.
        const double phi = (points[f].latitude + points[l].latitude) * 0.5 * std::numbers::pi / 180.0;
        const double east = 111320.0 * std::cos(phi);
        constexpr double north = 111320.0;
        const double ax = points[f].longitude * east, ay = points[f].latitude * north;
        const double bx = points[l].longitude * east, by = points[l].latitude * north;
        const double dx = bx - ax, dy = by - ay;
        const double length = std::hypot(dx, dy);

        double farthest = -1;
        qsizetype farthestIndex = -1;
        for (qsizetype i = f + 1; i < l; ++i) {
            const double px = points[i].longitude * east - ax, py = points[i].latitude * north - ay;
            const double distance = length > 0 ? std::abs(dx * py - dy * px) / length : std::hypot(px, py);
            if (distance > farthest) {
                farthest = distance;
                farthestIndex = i;
            }
        }
        if (farthest > tolerance) {
            keep[farthestIndex] = true;
            // The second half is pushed first so the first half is worked on first, as in the
            // recursive form; the outcome does not depend on the order.
            spans.append({farthestIndex, l});
            spans.append({f, farthestIndex});
        }
    }
}

} // namespace fq
