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

std::vector<double> ArrowPlacement::lengthsAlong(const std::vector<QPointF> &points)
{
    std::vector<double> along(points.size(), 0.0);
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF d = points[i] - points[i - 1];
        along[i] = along[i - 1] + std::hypot(d.x(), d.y());
    }
    return along;
}

QList<ArrowPlacement::Mark> ArrowPlacement::marksWithin(const std::vector<QPointF> &points,
                                                        const std::vector<double> &along, double spacing,
                                                        const QRectF &area)
{
    QList<Mark> result;
    if (!(spacing > 0) || points.size() < 2 || along.size() != points.size())
        return result;
    for (size_t i = 1; i < points.size(); ++i) {
        const QPointF a = points[i - 1], b = points[i];
        if (std::max(a.x(), b.x()) < area.left() || std::min(a.x(), b.x()) > area.right() ||
            std::max(a.y(), b.y()) < area.top() || std::min(a.y(), b.y()) > area.bottom())
            continue;
        const double before = along[i - 1], end = along[i];
        const double length = end - before;
        if (!(length > 0))
            continue;
        // The marks lie at spacing / 2 + k · spacing; this segment holds those after its start
        // and up to its end (one exactly at its start belongs to the segment before).
        double k = std::max(0.0, std::floor((before - spacing / 2) / spacing) + 1);
        const QPointF d = b - a;
        const double angle = std::atan2(d.y(), d.x());
        for (double next = spacing / 2 + k * spacing; next <= end; next = spacing / 2 + (++k) * spacing) {
            if (next > before)
                result.append({a + d * ((next - before) / length), angle});
        }
    }
    return result;
}

} // namespace fq
