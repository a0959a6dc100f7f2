#pragma once

// Legs of a measured path: great-circle distance and initial bearing between consecutive points,
// and the compass point that names a bearing.

#include "platform/geo.h"

#include <QList>
#include <QString>

namespace fq {
namespace Measure {

struct Leg
{
    double meters = 0;  // haversine distance on a sphere of radius 6 371 km
    double bearing = 0; // initial bearing, 0 ≤ bearing < 360, clockwise from north
    friend bool operator==(const Leg &, const Leg &) = default;
};

// One leg per consecutive pair: n points give n − 1 legs, fewer than two give none.
QList<Leg> legs(const QList<GeoCoordinate> &points);

// "N", "NE", … "NW": the nearest of the eight, halves rounded away from zero (22.5° is "NE").
QString compassPoint(double bearing);

} // namespace Measure
} // namespace fq
