/*
 * Places the tooltip by measuring the room on each side of the spotlight, framing it on the
 * roomiest side and pushing that frame inside the margins. Without a spotlight it starts from the
 * top centre, or from the right edge for the trailing hint.
 */
#include "state/tourlayout.h"

#include <algorithm>

namespace fq::TourLayout {

// Moves the rectangle but never shrinks it. With bounds from 16 to 784 and width 300, a left edge
// of 600 becomes 484. At width 900 the inner maximum gives 16, so an oversized tooltip keeps its
// left and top edges visible.
QRectF clampIntoBounds(const QRectF &rect, const QRectF &bounds)
{
    const double x = std::min(std::max(rect.left(), bounds.left()),
                              std::max(bounds.right() - rect.width(), bounds.left()));
    const double y =
        std::min(std::max(rect.top(), bounds.top()), std::max(bounds.bottom() - rect.height(), bounds.top()));
    return QRectF(x, y, rect.width(), rect.height());
}

// Below and above centre on the spotlight; right and left align with its top. The result may lie
// outside the window until it is clamped.
QRectF frameOnSide(Side side, const QRectF &s, double width, double height)
{
    switch (side) {
    case Side::below:
        return QRectF(s.center().x() - width / 2, s.bottom() + gap, width, height);
    case Side::above:
        return QRectF(s.center().x() - width / 2, s.top() - gap - height, width, height);
    case Side::right:
        return QRectF(s.right() + gap, s.top(), width, height);
    case Side::left:
        return QRectF(s.left() - gap - width, s.top(), width, height);
    }
    return {};
}

QRectF tooltipFrame(const std::optional<QRectF> &spotlight, TourStep::ToolbarHint hint, double width,
                    double height, const QSizeF &container)
{
    const QRectF bounds = QRectF(QPointF(0, 0), container).adjusted(margin, margin, -margin, -margin);
    if (!spotlight) {
        if (hint == TourStep::ToolbarHint::trailing)
            return clampIntoBounds(QRectF(bounds.right() - width, 8, width, height), bounds);
        return clampIntoBounds(QRectF(container.width() / 2 - width / 2, margin, width, height), bounds);
    }
    const QRectF &s = *spotlight;
    // Room is what remains after the gap and the tooltip, and may be negative. In an 800 by 600
    // window, a 200 wide, full-height spotlight at the left and a 300 by 150 tooltip give -180,
    // -180, 270 and -330, so right wins.
    const std::pair<Side, double> rooms[] = {
        {Side::below, bounds.bottom() - s.bottom() - gap - height},
        {Side::above, (s.top() - gap - height) - bounds.top()},
        {Side::right, bounds.right() - s.right() - gap - width},
        {Side::left, (s.left() - gap - width) - bounds.left()},
    };
    // The most room wins; a tie goes to the earlier side.
    auto best = rooms[0];
    for (const auto &room : rooms) {
        if (room.second > best.second)
            best = room;
    }
    return clampIntoBounds(frameOnSide(best.first, s, width, height), bounds);
}

} // namespace fq::TourLayout
