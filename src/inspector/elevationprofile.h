#pragma once

// The numbers behind the elevation chart: samples of (distance along the line, elevation), the
// thinning that caps what is drawn, the display units, the height axis with its margin, and
// round axis marks.

#include "preferences/measurementsystem.h"

#include <QList>
#include <QString>

namespace fq {

class Track;
class Route;
struct RptPointValue;
struct TrackPointValue;

struct ElevationSample
{
    double x = 0;   // metres from the first point
    double ele = 0; // metres
    friend bool operator==(const ElevationSample &, const ElevationSample &) = default;
};

// Distance along a line with the haversine rule on a sphere of 12,742 km diameter.
double haversineMetres(double lat1, double lon1, double lat2, double lon2);

// One sample per point that has an elevation, at its distance along all the points.
QList<ElevationSample> elevationSamples(const QList<TrackPointValue> &points);
QList<ElevationSample> elevationSamples(const QList<RptPointValue> &points);
// The same from the distance along the line to each point (distancesAlong(points)), as the route
// panel has it already; the distances agree with the ones above to far below a millimetre.
// Distances that do not fit the points are worked out again.
QList<ElevationSample> elevationSamples(const QList<RptPointValue> &points, const QList<double> &along);

// Up to 500 samples are drawn as they are; a longer list keeps every (n / 500)th sample from the
// first, so never more than 999 reach the chart.
QList<ElevationSample> thinElevationSamples(const QList<ElevationSample> &samples);

// How the chart shows metres in a measurement system.
struct ElevationUnits
{
    QString distanceUnit; // "km" or "mi"
    QString heightUnit;   // "m" or "ft"
    double distanceDivisor = 1000;
    double heightFactor = 1;
    static ElevationUnits forSystem(MeasurementSystem system);
};

// The height axis over drawn samples, in display units: the lowest and highest height widened by
// the larger of 10 and 12 % of their difference; the lower end is also the floor of the shading.
struct ElevationAxisRange
{
    double lower = 0;
    double upper = 0;
    friend bool operator==(const ElevationAxisRange &, const ElevationAxisRange &) = default;
};
ElevationAxisRange elevationAxisRange(const QList<ElevationSample> &drawn, const ElevationUnits &units);

// Round marks (1, 2, 2.5 or 5 times a power of ten apart) inside [lower, upper], about `desired`
// of them.
QList<double> niceAxisMarks(double lower, double upper, int desired);

// An axis mark's text: no decimals for whole steps, otherwise as many as the step needs.
QString axisMarkText(double value, double step);

} // namespace fq
