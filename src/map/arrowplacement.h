#pragma once

// Where the direction arrows of a route line go: one mark every `spacing` units along the whole
// line, the first half a spacing from its start, each with the direction of travel there.

#include <QList>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace fq {

namespace ArrowPlacement {

struct Mark
{
    QPointF point;    // where the arrow's tip goes
    double angle = 0; // atan2 of the segment's y and x differences, radians
    friend bool operator==(const Mark &, const Mark &) = default;
};

// Zero-length segments neither make marks nor move the spacing; a mark that falls on a vertex
// belongs to the segment ending there. No marks for a spacing of 0 or less, or fewer than two
// points.
QList<Mark> marks(const std::vector<QPointF> &points, double spacing);

// The length of the line before each point (0 for the first): what marksWithin needs, computed
// once per line.
std::vector<double> lengthsAlong(const std::vector<QPointF> &points);

// The marks of `marks` that lie in `area`, found from the lengths along the line without walking
// the marks of the rest of it: a close view of a long line costs its points, not its marks, and a
// segment that runs far beyond the area costs only what lies inside. Marks up to a spacing outside
// `area` may be among them; never more than a few for each spacing-wide cell of the area.
QList<Mark> marksWithin(const std::vector<QPointF> &points, const std::vector<double> &along, double spacing,
                        const QRectF &area);

} // namespace ArrowPlacement

} // namespace fq
