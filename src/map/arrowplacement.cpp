#include "map/arrowplacement.h"

#include "map/segmentclip.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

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
    if (!(spacing > 0) || points.size() < 2 || along.size() != points.size() || !area.isValid())
        return result;
    // However the line winds, no more than a few marks to each spacing-wide cell of the area: a
    // view never shows more.
    const double cells = (area.width() / spacing + 1) * (area.height() / spacing + 1);
    const qsizetype limit = qsizetype(std::min(4 * cells, 1e6));
    for (size_t i = 1; i < points.size() && result.size() < limit; ++i) {
        const QPointF a = points[i - 1], b = points[i];
        const QPointF d = b - a;
        const double before = along[i - 1], end = along[i];
        const double length = end - before;
        // A point beyond any number gives its segments no length or direction to place marks by.
        if (!(length > 0) || !std::isfinite(end) || !std::isfinite(d.x()) || !std::isfinite(d.y()))
            continue;
        const std::optional<std::pair<double, double>> inside = segmentInside(a, d, area);
        if (!inside)
            continue;
        // The marks lie at spacing / 2 + k · spacing; this segment holds those after its start
        // and up to its end (one exactly at its start belongs to the segment before). Only those
        // on its part inside the area, and a spacing either side, are made: a segment that runs far
        // beyond the view costs what the view shows of it.
        const double from = std::max(before, before + inside->first * length - spacing);
        const double to = std::min(end, before + inside->second * length + spacing);
        const double room = (inside->second - inside->first) * length / spacing + 4;
        const double angle = std::atan2(d.y(), d.x());
        double k = std::max(0.0, std::floor((from - spacing / 2) / spacing));
        // Counted as well, since far along a long line a step of k may no longer change the sum.
        for (double made = 0; made < room && result.size() < limit; ++made, ++k) {
            const double next = spacing / 2 + k * spacing;
            if (next > to)
                break;
            if (next > before)
                result.append({a + d * ((next - before) / length), angle});
        }
    }
    return result;
}

} // namespace fq
