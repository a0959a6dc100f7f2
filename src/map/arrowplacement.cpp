#include "map/arrowplacement.h"

#include <cmath>

namespace fq {

QList<ArrowPlacement::Mark> ArrowPlacement::marks(const std::vector<QPointF> &points, double spacing)
{
    QList<Mark> result;
    if (!(spacing > 0) || points.size() < 2)
        return result;
    double before = 0;         // length of the line before the current segment
    double next = spacing / 2; // distance along the line of the next mark
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF d = points[i] - points[i - 1];
        const double length = std::hypot(d.x(), d.y());
        if (length == 0)
            continue;
        const double angle = std::atan2(d.y(), d.x());
        const double end = before + length;
        while (next <= end) {
            result.append({points[i - 1] + d * ((next - before) / length), angle});
            next += spacing;
        }
        before = end;
    }
    return result;
}

} // namespace fq
