/*
 * Gives overlays their identity, their filtered geometry and their change notices. A shape drops
 * unusable points once, at construction, and computes its bounds from what is left. The setters
 * store a new look and then call changed(), which tells the owning MapContent; an overlay without
 * an owner changes silently.
 */
#include "map/mapoverlay.h"

#include "map/mapcontent.h"

#include <atomic>
#include <cmath>

namespace fq {

namespace {
quint64 nextOverlayId()
{
    // Atomic, so that overlays constructed on different threads still get distinct ids. Numbering
    // starts at 1.
    static std::atomic<quint64> next{1};
    return next++;
}

MapRect boundsOf(const std::vector<MapPoint> &points)
{
    // The null rectangle stands for no points; reading points[0] below needs at least one.
    MapRect r = MapRect::null();
    if (points.empty())
        return r;
    double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const MapPoint &p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // Origin and size, not two corners: (2,5) and (6,1) give origin (2,1) and size (4,4). A single
    // point gives a size of zero.
    return MapRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

// A shape is drawn through the points that are places: one that no number places (an infinite or
// NaN coordinate, a longitude of 3.3e41) would send the line anywhere, or nowhere a painter can go.
std::vector<MapPoint> toMapPoints(const std::vector<GeoCoordinate> &coordinates)
{
    std::vector<MapPoint> points;
    points.reserve(coordinates.size());
    for (const GeoCoordinate &c : coordinates) {
        if (c.isValid())
            points.push_back(geo::mapPointForCoordinate(c));
    }
    return points;
}

std::vector<MapPoint> finitePoints(std::vector<MapPoint> points)
{
    // One infinite point left in would stretch the bounds without end.
    std::erase_if(points, [](const MapPoint &p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
    return points;
}
} // namespace

MapOverlay::MapOverlay() : m_id(nextOverlayId()) {}

MapOverlay::~MapOverlay() = default;

void MapOverlay::changed()
{
    if (m_owner)
        m_owner->overlayChanged(this);
}

// m_bounds is computed from the filtered m_points, which relies on m_points being declared before
// it in the class.
MapShapeOverlay::MapShapeOverlay(std::vector<MapPoint> points)
    : m_points(finitePoints(std::move(points))), m_bounds(boundsOf(m_points))
{
}

// Delegating sends the projected points through finitePoints as well, after the validity test on
// the coordinates.
MapShapeOverlay::MapShapeOverlay(const std::vector<GeoCoordinate> &coordinates)
    : MapShapeOverlay(toMapPoints(coordinates))
{
}

// Projected back from the stored map points, so the list can be shorter than the one the shape was
// built from.
std::vector<GeoCoordinate> MapShapeOverlay::coordinates() const
{
    std::vector<GeoCoordinate> out;
    out.reserve(m_points.size());
    for (const MapPoint &p : m_points)
        out.push_back(geo::coordinateForMapPoint(p));
    return out;
}

void MapShapeOverlay::setStyle(const ShapeStyle &style)
{
    // Setting an equal style must not cost the map a repaint.
    if (style == m_style)
        return;
    m_style = style;
    changed();
}

void MapShapeOverlay::setStrokeColor(const QColor &color)
{
    if (color == m_style.strokeColor)
        return;
    m_style.strokeColor = color;
    changed();
}

void MapShapeOverlay::setAlpha(double alpha)
{
    if (alpha == m_style.alpha)
        return;
    m_style.alpha = alpha;
    changed();
}

MapPolyline::MapPolyline(std::vector<MapPoint> points) : MapShapeOverlay(std::move(points)) {}

MapPolyline::MapPolyline(const std::vector<GeoCoordinate> &coordinates) : MapShapeOverlay(coordinates) {}

void MapPolyline::setDecorator(Decorator decorator)
{
    // Two std::function objects cannot be compared, so each call reports a change, even with the
    // same decorator.
    m_decorator = std::move(decorator);
    changed();
}

MapTileOverlay::MapTileOverlay(TileSource source) : m_source(std::move(source)) {}

void MapTileOverlay::setCanReplaceMapContent(bool replaces)
{
    if (replaces == m_replacesMapContent)
        return;
    m_replacesMapContent = replaces;
    changed();
}

void MapTileOverlay::setAlpha(double alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    changed();
}

} // namespace fq
