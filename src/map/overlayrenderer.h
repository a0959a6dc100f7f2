#pragma once

// How the lines of library items look on the map: the colours the map uses, the Garmin colour
// names of tracks and routes, the looks of outlines, item lines and the trip line, and the
// direction arrows drawn along a route.
//
// An overlay of this map carries its own look, so "a renderer" here is the style given to a line
// when it is put on the map, adjusted later by the selection emphasis.

#include "map/mapoverlay.h"

#include <QColor>
#include <QString>

#include "map/garmincolors.h"

#include <optional>

namespace fq {

// The desktop's named colours as the map draws them (light appearance).
namespace systemcolor {
inline QColor blue()
{
    return QColor(0, 122, 255);
}
inline QColor orange()
{
    return QColor(255, 149, 0);
}
inline QColor green()
{
    return QColor(52, 199, 89);
}
inline QColor red()
{
    return QColor(255, 59, 48);
}
inline QColor gray()
{
    return QColor(142, 142, 147);
}
inline QColor indigo()
{
    return QColor(88, 86, 214);
}
inline QColor yellow()
{
    return QColor(255, 204, 0);
}
} // namespace systemcolor

// The application's accent colour: selected waypoints, find results, the trip line.
QColor limeColor();


namespace overlayrenderer {

inline constexpr double fullAlpha = 1.0;
inline constexpr double dimmedAlpha = 0.3;
inline constexpr double lineWidth = 4.0;
inline constexpr double outlineWidth = 6.0;

// The dark line under a track or route: black at 0.35, 6 points wide.
ShapeStyle outlineStyle(double alpha);
// A track, route or preview line: 4 points wide in its colour.
ShapeStyle lineStyle(const QColor &color, double alpha);
// The line of the selected trip: 4 points wide in the accent colour.
ShapeStyle tripLineStyle();

// Direction arrows along a line, for a route: small white chevrons about every 90 view points,
// placed from the start of each stretch of the line so that they stay put while the map pans.
MapPolyline::Decorator routeArrowDecorator();

} // namespace overlayrenderer
} // namespace fq
