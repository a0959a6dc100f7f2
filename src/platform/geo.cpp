#include "platform/geo.h"

#include <algorithm>
#include <numbers>

namespace fq {

MapRect MapRect::world()
{
    return MapRect{{0, 0}, {geo::worldSize, geo::worldSize}};
}

MapRect MapRect::united(const MapRect &o) const
{
    if (isNull())
        return o;
    if (o.isNull())
        return *this;
    const double x0 = std::min(minX(), o.minX());
    const double y0 = std::min(minY(), o.minY());
    const double x1 = std::max(maxX(), o.maxX());
    const double y1 = std::max(maxY(), o.maxY());
    return MapRect{{x0, y0}, {x1 - x0, y1 - y0}};
}

MapRect MapRect::insetBy(double dx, double dy) const
{
    if (isNull())
        return *this;
    MapRect r{{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
    if (r.size.width < 0 || r.size.height < 0)
        return null();
    return r;
}

namespace geo {

namespace {
constexpr double pi = std::numbers::pi;
double clampLatitude(double lat)
{
    return std::clamp(lat, -maxMercatorLatitude, maxMercatorLatitude);
}
} // namespace

MapPoint mapPointForCoordinate(GeoCoordinate c)
{
    const double lat = clampLatitude(c.latitude) * pi / 180.0;
    const double x = (c.longitude + 180.0) / 360.0 * worldSize;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / pi) / 2.0 * worldSize;
    return {x, y};
}

GeoCoordinate coordinateForMapPoint(MapPoint p)
{
    const double lon = p.x / worldSize * 360.0 - 180.0;
    const double n = pi - 2.0 * pi * p.y / worldSize;
    const double lat = 180.0 / pi * std::atan(std::sinh(n));
    return {lat, lon};
}

double mapPointsPerMetre(double latitude)
{
    const double circumference = 2 * pi * earthRadiusMetres;
    return worldSize / (circumference * std::cos(clampLatitude(latitude) * pi / 180.0));
}

double metresBetweenMapPoints(MapPoint a, MapPoint b)
{
    const GeoCoordinate mid = coordinateForMapPoint({(a.x + b.x) / 2, (a.y + b.y) / 2});
    return std::hypot(a.x - b.x, a.y - b.y) / mapPointsPerMetre(mid.latitude);
}

MapRect mapRectForRegion(const CoordinateRegion &region)
{
    const GeoCoordinate topLeft{region.center.latitude + region.span.latitudeDelta / 2,
                                region.center.longitude - region.span.longitudeDelta / 2};
    const GeoCoordinate bottomRight{region.center.latitude - region.span.latitudeDelta / 2,
                                    region.center.longitude + region.span.longitudeDelta / 2};
    const MapPoint a = mapPointForCoordinate(topLeft);
    const MapPoint b = mapPointForCoordinate(bottomRight);
    return MapRect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

CoordinateRegion regionForMapRect(const MapRect &rect)
{
    if (rect.isNull())
        return {};
    const GeoCoordinate topLeft = coordinateForMapPoint(rect.origin);
    const GeoCoordinate bottomRight = coordinateForMapPoint({rect.maxX(), rect.maxY()});
    const GeoCoordinate center = coordinateForMapPoint(rect.center());
    return CoordinateRegion{center,
                            {topLeft.latitude - bottomRight.latitude, bottomRight.longitude - topLeft.longitude}};
}

MapRect mapRectAt(MapPoint p, double side)
{
    return MapRect{{p.x, p.y}, {side, side}};
}

} // namespace geo
} // namespace fq
