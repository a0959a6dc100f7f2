#pragma once

// A trip sheet: the printable one-page summary of a route or of one day of a trip (title, map
// picture, totals, elevation profile, stops), and the texts its page uses for stop distances,
// durations and stop times.

#include "library/rptpointvalue.h"
#include "preferences/measurementsystem.h"

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace fq {

class Route;

struct LatLon
{
    double lat = 0;
    double lon = 0;
    friend bool operator==(const LatLon &, const LatLon &) = default;
};

struct ProfileSample
{
    double x = 0;   // metres from the start of the line
    double ele = 0; // metres
    friend bool operator==(const ProfileSample &, const ProfileSample &) = default;
};

struct TripSheet
{
    struct Stop
    {
        qint64 number = 0; // from 1
        QString name;
        double distanceMeters = 0; // along the line from its start
        bool isGeneric = false;    // the name is the label Start, Stop n or Finish
        // Distances compare as numbers, so a stop whose distance is NaN equals no stop.
        friend bool operator==(const Stop &, const Stop &) = default;
    };

    QString title;
    double distanceMeters = 0;
    double durationSeconds = 0;
    std::optional<double> ascentMeters;
    std::optional<double> descentMeters;
    QList<Stop> stops;
    QList<ProfileSample> profile; // only line points with an elevation
    QList<LatLon> coords;         // the whole line
    QList<LatLon> stopCoordinates;

    // The sheet of a route: its drawn path, its totals, and a stop at every via point and at both
    // ends. The duration is the path length at speedKmh (0 for a speed that is not positive).
    static TripSheet init(const Route &route, double speedKmh);
    // The sheet of a piece of line, with no stops.
    static TripSheet initWithPath(const QString &title, const QList<RptPointValue> &path,
                                  double durationSeconds);
};

// The elevation samples of a line: the running great-circle distance of every point that has an
// elevation. Points without one still count for the distance.
QList<ProfileSample> elevationProfile(const QList<RptPointValue> &path);

// For each of the route's points in route order, the distance along the drawn path from its start
// to that point (where the point's own leg begins).
QList<double> routePointDistances(const Route &route);

// "0 km" within 50 m of the start, else one decimal ("1.2 km"); miles from 80 m on when imperial.
QString formatStopDistance(MeasurementSystem system, double meters);
// "59 min", "1 h 30 min", "25 h 0 min"; "—" for a duration that is not a finite number.
QString formatTripDuration(double seconds);
// The moment in the user's locale and time zone, short date and time: the leave and arrive times
// on itinerary sheets and in the trip views.
QString formatStopTime(const QDateTime &moment);

} // namespace fq
