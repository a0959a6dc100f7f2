#pragma once

// Geographic value types shared by every subsystem that places things on the earth or on the map.
//
// Map points use a Web Mercator world 2^28 points wide and high, with x growing east from the
// antimeridian and y growing south from the top edge (about 85.0511° N). Every distance and
// threshold on the map is expressed in this unit, independent of the zoom level shown.

#include <cmath>
#include <limits>
#include <optional>

namespace fq {

struct GeoCoordinate
{
    double latitude = 0;
    double longitude = 0;

    // Whether a number is the latitude (longitude) of some place on earth: at most 90° (180°)
    // either side, bounds included. NaN and the infinities are not.
    static bool isLatitude(double degrees) { return std::fabs(degrees) <= 90; }
    static bool isLongitude(double degrees) { return std::fabs(degrees) <= 180; }

    bool isValid() const { return isLatitude(latitude) && isLongitude(longitude); }
    friend bool operator==(const GeoCoordinate &, const GeoCoordinate &) = default;
};

// Whether a number is a height that something on or above the Earth has: not below its deepest
// trench (some 11 km down), not above where space begins (100 km), where no balloon or aircraft
// flies. Anything else is a fault of whatever wrote it (a lost fix, a sensor's all-ones, a float
// read as an integer), and NaN and the infinities are no height at all. Drawn or summed into an
// ascent, such a number takes every figure with it.
inline bool isBelievableHeight(double metres)
{
    return metres >= -12000 && metres <= 100000; // false for NaN
}

// The height when it is believable, else none: what every reader keeps of a height it was given.
inline std::optional<double> believableHeight(std::optional<double> metres)
{
    return metres && isBelievableHeight(*metres) ? metres : std::nullopt;
}

struct CoordinateSpan
{
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    friend bool operator==(const CoordinateSpan &, const CoordinateSpan &) = default;
};

struct CoordinateRegion
{
    GeoCoordinate center;
    CoordinateSpan span;
    friend bool operator==(const CoordinateRegion &, const CoordinateRegion &) = default;
};

struct MapPoint
{
    double x = 0;
    double y = 0;
    friend bool operator==(const MapPoint &, const MapPoint &) = default;
};

struct MapSize
{
    double width = 0;
    double height = 0;
    friend bool operator==(const MapSize &, const MapSize &) = default;
};

// A rectangle of map points. The null rectangle (the identity of union) has an infinite origin.
struct MapRect
{
    MapPoint origin;
    MapSize size;

    static MapRect null()
    {
        const double inf = std::numeric_limits<double>::infinity();
        return MapRect{{inf, inf}, {0, 0}};
    }
    static MapRect world();

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    MapPoint center() const { return {midX(), midY()}; }

    bool contains(MapPoint p) const
    {
        return !isNull() && p.x >= minX() && p.x <= maxX() && p.y >= minY() && p.y <= maxY();
    }
    bool intersects(const MapRect &o) const
    {
        return !isNull() && !o.isNull() && minX() <= o.maxX() && o.minX() <= maxX() && minY() <= o.maxY() &&
               o.minY() <= maxY();
    }
    MapRect united(const MapRect &o) const;
    MapRect insetBy(double dx, double dy) const; // negative values grow the rectangle
    friend bool operator==(const MapRect &, const MapRect &) = default;
};

namespace geo {

inline constexpr double worldSize = 268435456.0; // 2^28 map points
inline constexpr double maxMercatorLatitude = 85.05112877980659;
inline constexpr double earthRadiusMetres = 6378137.0;

MapPoint mapPointForCoordinate(GeoCoordinate c);
GeoCoordinate coordinateForMapPoint(MapPoint p);

// Map points per metre along the ground at the given latitude.
double mapPointsPerMetre(double latitude);
double metresBetweenMapPoints(MapPoint a, MapPoint b);

// The map rectangle a region covers, and the region a map rectangle covers.
MapRect mapRectForRegion(const CoordinateRegion &region);
CoordinateRegion regionForMapRect(const MapRect &rect);

// A rectangle of one map point at a coordinate (what a single waypoint contributes to a fit).
MapRect mapRectAt(MapPoint p, double side = 1.0);

} // namespace geo
} // namespace fq
