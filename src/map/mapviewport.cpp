/*
 * Converts between map points, coordinates and view points around a centre, scale and heading, and
 * changes those values for zooming, panning and fitting. The two map-point projections undo each
 * other apart from whole turns of the world; region, camera, zoomBy and panBy build on them. The
 * permitted centre depends on the scale and the view's height, so code that assigns m_center
 * directly has to run clampCenter afterwards.
 */
#include "map/mapviewport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fq {

namespace {
constexpr double degToRad = std::numbers::pi / 180.0;

// Shortest signed east-west distance, from -w/2 up to w/2. A point 0.75 w to the east counts as
// 0.25 w to the west: 1.25 w leaves 0.25 w, less the half added first.
double wrapDelta(double dx)
{
    const double w = geo::worldSize;
    dx = std::fmod(dx + w / 2, w);
    if (dx < 0)
        dx += w;
    return dx - w / 2;
}
} // namespace

MapViewport::MapViewport(QSizeF viewSize, MapPoint center, double scale, double heading)
    : m_size(viewSize), m_center(center), m_scale(scale)
{
    setHeading(heading);
    setScale(scale);
    clampCenter();
}

MapViewport MapViewport::exact(QSizeF viewSize, MapPoint center, double scale)
{
    MapViewport v;
    v.m_size = viewSize;
    v.m_center = center;
    v.m_scale = scale;
    return v;
}

void MapViewport::setViewSize(QSizeF size)
{
    m_size = QSizeF(std::max(1.0, size.width()), std::max(1.0, size.height()));
    // The smallest permitted scale and the vertical limits of the centre follow from the size, so
    // the old scale is checked again.
    setScale(m_scale);
}

void MapViewport::setCenter(MapPoint center)
{
    if (!std::isfinite(center.x) || !std::isfinite(center.y))
        return;
    m_center = center;
    clampCenter();
}

double MapViewport::minimumScale() const
{
    // The world may shrink to the length of the view's shorter side: 512 points give 512 / 2^28 =
    // 2^-19. The absolute floor takes over for sides under 64 points.
    return std::max(absoluteMinimumScale, std::min(m_size.width(), m_size.height()) / geo::worldSize);
}

void MapViewport::setScale(double scale)
{
    if (!std::isfinite(scale) || scale <= 0)
        return;
    m_scale = std::clamp(scale, minimumScale(), maximumScale);
    clampCenter();
}

void MapViewport::setHeading(double degrees)
{
    if (!std::isfinite(degrees))
        return;
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360.0;
    m_heading = degrees;
}

void MapViewport::clampCenter()
{
    // East and west wrap around; north and south stop at the edge of the world, or stay centred
    // when the world is shorter than the view.
    double x = std::fmod(m_center.x, geo::worldSize);
    if (x < 0)
        x += geo::worldSize;
    m_center.x = x;
    // Map points from the middle to the top edge: a view 800 high at scale 1/1024 reaches 409,600,
    // so y stays at least that far from both edges. The test below also keeps the clamp's lower
    // bound from passing its upper one.
    const double halfHeight = m_size.height() / 2 / m_scale;
    if (halfHeight * 2 >= geo::worldSize)
        m_center.y = geo::worldSize / 2;
    else
        m_center.y = std::clamp(m_center.y, halfHeight, geo::worldSize - halfHeight);
}

QTransform MapViewport::transform(double worldOffset) const
{
    // QTransform applies the step added last first: a point is taken relative to the centre,
    // scaled, turned, then moved to the view's middle. Nothing wraps here; worldOffset picks the
    // world copy.
    QTransform t;
    t.translate(m_size.width() / 2, m_size.height() / 2);
    t.rotate(-m_heading);
    t.scale(m_scale, m_scale);
    t.translate(-(m_center.x - worldOffset), -m_center.y);
    return t;
}

QPointF MapViewport::viewPointForMapPoint(MapPoint p) const
{
    const double dx = wrapDelta(p.x - m_center.x) * m_scale;
    const double dy = (p.y - m_center.y) * m_scale;
    if (m_heading == 0)
        return {m_size.width() / 2 + dx, m_size.height() / 2 + dy};
    // View y grows downwards, so at heading 90 a point east of the centre lands straight above the
    // middle.
    const double a = -m_heading * degToRad;
    const double c = std::cos(a), s = std::sin(a);
    return {m_size.width() / 2 + dx * c - dy * s, m_size.height() / 2 + dx * s + dy * c};
}

MapPoint MapViewport::mapPointForViewPoint(QPointF p) const
{
    double dx = p.x() - m_size.width() / 2;
    double dy = p.y() - m_size.height() / 2;
    if (m_heading != 0) {
        const double a = m_heading * degToRad;
        const double c = std::cos(a), s = std::sin(a);
        const double rx = dx * c - dy * s;
        const double ry = dx * s + dy * c;
        dx = rx;
        dy = ry;
    }
    // x may fall outside the world here. visibleMapRect needs that to keep its corners in order
    // across the antimeridian, while coordinateForViewPoint wraps it before converting.
    return {m_center.x + dx / m_scale, m_center.y + dy / m_scale};
}

QPointF MapViewport::viewPointForCoordinate(GeoCoordinate c) const
{
    return viewPointForMapPoint(geo::mapPointForCoordinate(c));
}

GeoCoordinate MapViewport::coordinateForViewPoint(QPointF p) const
{
    MapPoint m = mapPointForViewPoint(p);
    m.x = std::fmod(m.x, geo::worldSize);
    if (m.x < 0)
        m.x += geo::worldSize;
    return geo::coordinateForMapPoint(m);
}

MapRect MapViewport::visibleMapRect() const
{
    const double w = m_size.width(), h = m_size.height();
    const MapPoint corners[] = {mapPointForViewPoint({0, 0}), mapPointForViewPoint({w, 0}),
                                mapPointForViewPoint({0, h}), mapPointForViewPoint({w, h})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const MapPoint &c : corners) {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
    return MapRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

void MapViewport::setVisibleMapRect(const MapRect &rect, double paddingPoints)
{
    if (rect.isNull() || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height))
        return;
    const double w = std::max(1.0, m_size.width() - 2 * paddingPoints);
    const double h = std::max(1.0, m_size.height() - 2 * paddingPoints);
    // A single point has no extent; the tiny floor avoids dividing by zero, and setScale then cuts
    // the huge result to maximumScale.
    const double rw = std::max(rect.size.width, 1e-9);
    const double rh = std::max(rect.size.height, 1e-9);
    m_center = rect.center();
    setScale(std::min(w / rw, h / rh));
    clampCenter();
}

CoordinateRegion MapViewport::region() const
{
    CoordinateRegion r = geo::regionForMapRect(visibleMapRect());
    // The visible rectangle may reach past the antimeridian; the centre is where the view looks.
    r.center = coordinateForViewPoint({m_size.width() / 2, m_size.height() / 2});
    return r;
}

void MapViewport::setRegion(const CoordinateRegion &region)
{
    if (!region.center.isValid() || !std::isfinite(region.span.latitudeDelta) ||
        !std::isfinite(region.span.longitudeDelta))
        return;
    const MapRect rect = geo::mapRectForRegion(region);
    const double rw = std::max(rect.size.width, 1e-9);
    const double rh = std::max(rect.size.height, 1e-9);
    setScale(std::min(m_size.width() / rw, m_size.height() / rh));
    // The centre is projected on its own because Mercator stretches latitudes unevenly, so the
    // rectangle's middle need not lie on it.
    m_center = geo::mapPointForCoordinate(region.center);
    clampCenter();
}

double MapViewport::zoomLevelForScale(double scale)
{
    // The world is scale × worldSize view points wide, and level z has 2^z tiles of 256 across:
    // scale 1/1024 gives 262,144 / 256 = 1024, level 10.
    return std::log2(scale * geo::worldSize / 256.0);
}

double MapViewport::scaleForZoomLevel(double level)
{
    return std::exp2(level) * 256.0 / geo::worldSize;
}

void MapViewport::zoomBy(double factor, QPointF anchor)
{
    if (!std::isfinite(factor) || factor <= 0)
        return;
    const MapPoint before = mapPointForViewPoint(anchor);
    setScale(m_scale * factor);
    // Measured again because setScale may have limited the scale or moved the centre; the shift
    // makes up for what really changed. Near the top or bottom of the world clampCenter can still
    // move the anchor.
    const MapPoint after = mapPointForViewPoint(anchor);
    m_center.x += before.x - after.x;
    m_center.y += before.y - after.y;
    clampCenter();
}

void MapViewport::panBy(QPointF delta)
{
    // The difference of two projected points accounts for scale and heading: at scale 0.5 facing
    // north, a drag of 10 to the right moves the centre 20 map points west.
    const MapPoint a = mapPointForViewPoint({0, 0});
    const MapPoint b = mapPointForViewPoint(delta);
    m_center.x -= b.x - a.x;
    m_center.y -= b.y - a.y;
    clampCenter();
}

MapCamera MapViewport::camera() const
{
    MapCamera cam;
    cam.centerCoordinate = coordinateForViewPoint({m_size.width() / 2, m_size.height() / 2});
    // Ground height of the view, taken at the centre's latitude because Mercator's scale varies
    // with it. With a 30° field of view, 1000 m gives a distance of 1000 / (2 tan 15°), about 1866
    // m.
    const double visibleMetres =
        m_size.height() / m_scale / geo::mapPointsPerMetre(cam.centerCoordinate.latitude);
    cam.centerCoordinateDistance = visibleMetres / (2 * std::tan(fieldOfViewDegrees / 2 * degToRad));
    cam.heading = m_heading;
    cam.pitch = m_pitch;
    return cam;
}

void MapViewport::setCamera(const MapCamera &cam)
{
    if (!cam.centerCoordinate.isValid())
        return;
    m_center = geo::mapPointForCoordinate(cam.centerCoordinate);
    if (std::isfinite(cam.centerCoordinateDistance) && cam.centerCoordinateDistance > 0) {
        const double visibleMetres =
            cam.centerCoordinateDistance * 2 * std::tan(fieldOfViewDegrees / 2 * degToRad);
        setScale(m_size.height() / (visibleMetres * geo::mapPointsPerMetre(cam.centerCoordinate.latitude)));
    }
    setHeading(cam.heading);
    if (std::isfinite(cam.pitch))
        m_pitch = std::clamp(cam.pitch, 0.0, 90.0);
    clampCenter();
}

double zoomLevelForLongitudeSpan(double longitudeDelta)
{
    if (!(longitudeDelta > 0))
        return 19;
    return std::clamp(std::log2(360.0 / longitudeDelta), 2.0, 19.0);
}

double longitudeSpanForZoomLevel(double level)
{
    return 360.0 / std::exp2(level);
}

} // namespace fq
