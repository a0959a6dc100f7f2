#pragma once

// Where a guided tour's tooltip goes: beside the spotlight on the side with the most room, or at
// the top of the window when nothing is spotlighted, always 16 inside the window's edges.

#include "state/tourcontroller.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace fq {

namespace TourLayout {

enum class Side { below, above, right, left };

inline constexpr double margin = 16;
inline constexpr double gap = 14;

QRectF tooltipFrame(const std::optional<QRectF> &spotlight, TourStep::ToolbarHint hint, double width,
                    double height, const QSizeF &container);
QRectF frameOnSide(Side side, const QRectF &spotlight, double width, double height);
QRectF clampIntoBounds(const QRectF &rect, const QRectF &bounds);

} // namespace TourLayout

} // namespace fq
