#pragma once

// The pure geometry of Find: removing duplicates, how far along a route or track and how far off
// it a result lies, spreading search points along a line, where a found place belongs in a route,
// and the distance texts of the result rows. Distances are haversine distances on a sphere
// 12,742,000 m across.

#include "state/findresult.h"
#include "platform/geo.h"
#include "preferences/measurementsystem.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace fq {

// A route's or track's line, in order.
using FindLine = QList<GeoCoordinate>;

double findDistanceMetres(double latitude1, double longitude1, double latitude2, double longitude2);

// Keeps a result unless one kept before it has the same name (ignoring case) within `metres`;
// the first of a group wins and the order stays.
QList<FindResult> dedupeFindResults(const QList<FindResult> &results, double metres);

// (along, off) in metres to the nearest position on the line; none for an empty line or when no
// segment gives a finite distance.
std::optional<std::pair<double, double>> distanceAlongAndOffLine(const FindLine &line, GeoCoordinate point);

// The results at most `maxOffMeters` from the line, with their distances filled, ordered by the
// distance along (ties keep their order).
QList<FindResult> resultsAlongLine(const QList<FindResult> &results, const FindLine &line,
                                   double maxOffMeters);

// `count` points spread evenly by distance along the line, both ends included; the first point
// alone for a line of one point, a count below 2 or a line of no length; none for an empty line.
FindLine samplePointsAlongLine(const FindLine &line, int count);

// The order of the route point after which a place `alongMeters` along the route belongs, never
// the last point's; none when the lists are empty or differ in length.
std::optional<qint64> insertAfterOrder(const QList<double> &distances, const QList<qint64> &orders,
                                       double alongMeters);

// "12.3 km" or "7.6 mi".
QString alongDistanceText(MeasurementSystem system, double metres);

// A search area centred on `centre` that spans `sideMetres` north to south and east to west.
CoordinateRegion regionAroundPoint(GeoCoordinate centre, double sideMetres);

// Whether a result may reach pins, waypoints or routes: a finite position on the earth.
bool hasUsablePosition(const FindResult &result);
QList<FindResult> withUsablePositions(const QList<FindResult> &results);

} // namespace fq
