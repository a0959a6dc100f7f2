#pragma once

// A trip measured along its route line: along-line distances, the position at a distance, the
// piece of line between two distances, the cuts of a stretch into days, the placing, adding and
// naming merge of overnight hubs, the days with their times, distances, climb and descent, and
// the notes that explain short days. Pure computations over values.

#include "library/rptpointvalue.h"
#include "library/trip.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace fq {

struct TripDay
{
    qint64 number = 0; // from 1
    double startAlong = 0;
    double endAlong = 0;
    double durationSeconds = 0;
    std::optional<double> climbMeters;
    std::optional<double> descentMeters;
    QDateTime departure;
    QDateTime arrival;
    QString startName;
    QString endName;
    friend bool operator==(const TripDay &, const TripDay &) = default;
};

// One distance per point: 0, then the running great-circle length.
QList<double> alongDistances(const QList<RptPointValue> &path);
// The point at a distance along the line, interpolated between its neighbours (the last point at
// or past the end); nothing without points.
std::optional<RptPointValue> pointAlong(const QList<RptPointValue> &path, const QList<double> &along,
                                        double distance);
// The line from one distance to another: its two ends and every point strictly between them.
QList<RptPointValue> dayLine(const QList<RptPointValue> &path, const QList<double> &along, double from,
                             double to);
// Where a stretch of length meters is cut into days of dayLength: d, 2d, … below length − 0.1 d;
// a last day shorter than 0.4 d is avoided by spreading the days evenly.
QList<double> tripDayCuts(double length, double dayLength);

// New hubs for the day length: the pinned hubs kept in order, generated "Night n" hubs between
// and after them. Empty without points or without a positive day length.
QList<TripHub> placeHubs(const QList<RptPointValue> &path, const QList<TripHub> &hubs, double dayLength);
// The hubs with a pinned "New hub" in the middle of the widest gap between stops.
QList<TripHub> addHub(const QList<TripHub> &hubs, const QList<RptPointValue> &path);
// The current hubs, each replaced by its looked-up version only when the user has not changed it
// since the snapshot the names were looked up from.
QList<TripHub> mergeHubNameLookups(const QList<TripHub> &lookedUp, const QList<TripHub> &snapshot,
                                   const QList<TripHub> &current);

// The days cut by the hubs strictly inside the line. Each day departs on its calendar day (start
// date + number − 1, in the time zone) at the start of that day plus dailyStartMinutes as elapsed
// time, and arrives after its distance at speedKmh.
QList<TripDay> tripDays(const QList<RptPointValue> &path, const QList<TripHub> &hubs,
                        const QDateTime &startDate, qint64 dailyStartMinutes, const QString &startName,
                        const QString &endName, double speedKmh,
                        const QTimeZone &zone = QTimeZone::systemTimeZone());
// "Day n is short because you fixed the hub on Day n − 1." for short days that start at a pinned
// hub.
QMap<qint64, QString> dayNotes(const QList<TripDay> &days, const QList<TripHub> &hubs, double dayLength);

// "1 day", else "<count> days" ("0 days", "3 days").
QString dayCountText(qint64 count);

// The day length in metres of a day limit at the activity's speed.
double dayLengthMeters(const DayLimit &limit, double speedKmh);
// The trip's route line (none without a route) and its days at speedKmh.
QList<RptPointValue> tripPath(const Trip &trip);
QList<TripDay> tripDays(const Trip &trip, double speedKmh,
                        const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace fq
