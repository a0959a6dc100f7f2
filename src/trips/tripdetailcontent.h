#pragma once

// What the trip detail shows, worked out from the stored trip on every refresh: the summary line,
// and for each day its length, places, duration, climb, times, overnight hub and note. Nothing of
// it is kept; the view only shows these texts.

#include "library/trip.h"
#include "preferences/measurementsystem.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace fq {

struct TripDayCardContent
{
    qint64 number = 0;
    QString title;    // "Day 2"
    QString length;   // "84.2 km"
    QString places;   // "Brixen → Trento"
    QString duration; // "1 h 12 min"
    std::optional<QString> climb;
    QString times; // "Leave Mon 2 Jun, 08:30 · arrive Mon 2 Jun, 14:02"
    std::optional<TripHub> hub;
    std::optional<QString> note;
    friend bool operator==(const TripDayCardContent &, const TripDayCardContent &) = default;
};

struct TripDetailContent
{
    QString summary; // "Cycling · 3 days"
    QList<TripDayCardContent> days;
    double dayLengthMeters = 0;
};

// The day's hub: the first hub by along distance that lies within a metre of the day's end.
std::optional<TripHub> hubEndingDay(const QList<TripHub> &hubsByAlong, double endAlong);
// "ddd d MMM, HH:mm" in the system locale and the zone given.
QString tripDetailTime(const QDateTime &moment, const QTimeZone &zone = QTimeZone::systemTimeZone());

TripDetailContent tripDetailContent(const Trip &trip, double speedKmh, MeasurementSystem system,
                                    const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace fq
