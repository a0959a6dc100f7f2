#pragma once

// What the map reports when its visible region changes (the window's viewport, the last map
// position kept for the next start), and fitting the map to everything drawn on it.

#include "platform/geo.h"

#include <functional>
#include <optional>

class QSettings;

namespace fq {

class MapCanvas;
class MapContent;
class MapAnnotation;

namespace ViewportTracking {

// The visible part of the map as the window shares it.
struct Viewport
{
    double centerLatitude = 0;
    double centerLongitude = 0;
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    double heading = 0;
    friend bool operator==(const Viewport &, const Viewport &) = default;
};

// Where the map was left. The span alone cannot bring the map back: it is one number for a view
// that has two, so the zoom level is kept beside it. Every version writes the span, and one that
// knows nothing of the zoom level still opens at the place.
struct LastMapPosition
{
    double latitude = 0;
    double longitude = 0;
    double span = 0; // the larger of the two deltas, degrees, at most 180
    // The map's zoom level (MapViewport::zoomLevel); none where an earlier version kept only the
    // span.
    std::optional<double> zoom = std::nullopt;
    friend bool operator==(const LastMapPosition &, const LastMapPosition &) = default;
};

inline constexpr char lastMapPositionKey[] = "lastMapPosition";

// Replaces viewport when it is absent or differs from the region or heading (a heading that is
// not a number always differs). True when it was replaced.
bool updateViewport(std::optional<Viewport> &viewport, const CoordinateRegion &region, double heading);

// Writes "lastMapPosition" ("lat", "lon", "span" = the larger delta, at most 180, and "zoom" = the
// zoom level when it is finite) when the centre is finite and the larger delta finite and above 0.
// True when written.
bool writeLastMapPosition(QSettings &settings, const CoordinateRegion &region, double zoomLevel);
// The stored position when "lat", "lon" and "span" all hold numbers, |lat| ≤ 90, |lon| ≤ 180 and
// 0 < span ≤ 180; none otherwise. Its zoom level when "zoom" holds one the map can show.
std::optional<LastMapPosition> readLastMapPosition(QSettings &settings);
// Opens the map as it was left: centred on the position at its zoom level. A position without one
// (an earlier version's) opens at the scale at which the larger of the map's two spans is the
// stored span again, as that version had it.
void showLastMapPosition(MapCanvas &canvas, const LastMapPosition &last);

// What the map does after every change of its region: the viewport and the last position.
// (The grid of the map tools and following the user's position hook in beside this.)
bool regionDidChange(const MapCanvas &canvas, std::optional<Viewport> &viewport, QSettings &settings);

// The rectangle that shows all drawn content: a 1 × 1 map-point square at every annotation that
// takes part, and every line or area overlay with a finite bounding rectangle, grown by 15 % of
// its width and height on every side. Tile layers cover the world and take no part, nor do the
// map tools' grid, measured line and areas to avoid. None when nothing takes part.
using AnnotationFilter = std::function<bool(const MapAnnotation &)>;
std::optional<MapRect> fitRectForContent(const MapContent &content, const AnnotationFilter &takesPart = {});
void fitAllDrawnContent(MapCanvas &canvas, const AnnotationFilter &takesPart = {});
// Whether some line or area overlay that takes part in fitting has usable bounds.
bool hasBoundedOverlay(const MapContent &content);

} // namespace ViewportTracking
} // namespace fq
