#pragma once

// The application's named colours, shared by the map, the panels and the library rows.

#include <QColor>

namespace fq {

// The application's named colours.
namespace AppColors {
// "Lime", the accent: the window's tint, glass-panel highlights, capsule buttons, selected
// waypoints, find-result markers, the trip line and the measure line. Bright enough to read on
// the dark glass panels and on map tiles.
QColor lime();
// "Paper2", the library sidebar's background: a warm off-white that sets the column apart from the
// map without a hard edge.
QColor paper2();
// "Rule", hairlines on paper: key-cap borders and separators, a shade darker than "Paper2".
QColor rule();
// "Muted", the folder and list symbols of the sidebar: quieter than the item symbols, so the
// containers read as structure.
QColor muted();
// `colour` with its alpha replaced by `opacity` (0 … 1).
QColor withOpacity(QColor colour, double opacity);
} // namespace AppColors

} // namespace fq
