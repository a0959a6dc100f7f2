#pragma once

// Where a straight segment crosses a rectangle (Liang–Barsky): what the map draws of a line's
// segment, and where its direction arrows may go.

#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <optional>
#include <utility>

namespace fq {

// The part of the segment a + t·d (t from 0 to 1) inside the area, as [t0, t1]; none when it
// misses the area.
inline std::optional<std::pair<double, double>> segmentInside(QPointF a, QPointF d, const QRectF &area)
{
    double t0 = 0, t1 = 1;
    const double directions[4] = {-d.x(), d.x(), -d.y(), d.y()};
    const double room[4] = {a.x() - area.left(), area.right() - a.x(), a.y() - area.top(),
                            area.bottom() - a.y()};
    for (int edge = 0; edge < 4; ++edge) {
        if (directions[edge] == 0) {
            if (room[edge] < 0)
                return std::nullopt;
            continue;
        }
        const double t = room[edge] / directions[edge];
        if (directions[edge] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return std::nullopt;
    }
    return std::pair{t0, t1};
}

} // namespace fq
