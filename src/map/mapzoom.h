#pragma once

// The rectangles and regions the map zooms to: one item, the selection, a device preview, and the
// zoom steps of the zoom commands. Plain geometry, so the rules are checked without a map.

#include "map/mapviewport.h"
#include "platform/geo.h"

#include <QList>
#include <QMarginsF>
#include <QRectF>

#include <optional>
#include <variant>

namespace fq {

class LibraryModel;

namespace mapzoom {

// Rectangles this wide or high (or more) are no real extent: they are left out of every fit.
inline constexpr double unboundedSize = 1e14;
// Zooming to an item: below this size (map points, both ways) the map shows a fixed region.
inline constexpr double smallItemSize = 100;
inline constexpr double smallItemSpan = 0.02; // degrees
inline constexpr double itemGrowth = 0.20;    // of the width and height, on each side
// Zooming to the selection: below this size (both ways) it grows by the same on every side.
inline constexpr double smallSelectionSize = 2000;
// Room kept between the outermost points of what the map is fitted to and the edges of the part
// of the map it is fitted into (view points), so that the markers drawn on those points stay whole
// and clear of the panels floating over the map: half the largest marker of a library item (a via
// point, 36 across) and a little more.
inline constexpr double markerRoom = 20;
inline constexpr double previewGrowth = 0.15;
inline constexpr double minimumSpan = 0.001;
inline constexpr double maximumSpan = 180;

// Whether a rectangle takes part in a fit: not null and less than unboundedSize both ways.
bool isUsable(const MapRect &rect);

// The rectangle spanned by the corners of the box around a library item's positions (a
// waypoint's own, a track's points, a route's points), or the null rectangle when it has none
// that is valid. Not taken across the 180° meridian.
MapRect itemCoordinateRect(const LibraryModel &model);

// Where zooming to an item goes: a region of 0.02° around a small item, else its rectangle grown
// by 20 % on each side. None for a null rectangle.
using ZoomTarget = std::variant<CoordinateRegion, MapRect>;
std::optional<ZoomTarget> itemZoomTarget(const MapRect &rect);

// The selection's rectangle as the map shows it: a small one grown by 2,000 map points on every
// side. None for a null rectangle.
std::optional<MapRect> selectionZoomRect(const MapRect &rect);

// A device preview's rectangle grown by 15 % of its width and height on each side. None for a
// null rectangle.
std::optional<MapRect> previewZoomRect(const MapRect &rect);

// The spans of one zoom-in or zoom-out step: halved down to 0.001°, doubled up to 180°.
CoordinateSpan zoomedInSpan(const CoordinateSpan &span);
CoordinateSpan zoomedOutSpan(const CoordinateSpan &span);

// The viewport that shows rect as large as fits between the view's edges less the padding.
MapViewport viewportShowing(const MapViewport &current, const MapRect &rect, const QMarginsF &padding);

// The part of a view of `viewSize` that none of the `covered` rectangles (panels floating over
// the map, view points) overlaps and in which a rectangle of the proportions of `shape`, kept
// `room` points inside its edges, shows large: of those that show it at least 80 % as large as the
// best, the one nearest the view's middle, then the largest. A part too narrow or too low to keep
// that room is passed over, however well a thin shape would fill it. The whole view when nothing
// covers it, and also when the panels leave no room at all.
QRectF freeRect(const QSizeF &viewSize, const QList<QRectF> &covered, const QSizeF &shape, double room = 0);
// The padding that keeps a fit within freeRect, `room` inside its edges.
QMarginsF paddingAround(const QSizeF &viewSize, const QRectF &free, double room = 0);

} // namespace mapzoom
} // namespace fq
