#include "trips/tripdetailcontent.h"

#include "state/routeprofile.h"
#include "formats/coordinateformat.h"
#include "trips/tripdays.h"
#include "trips/tripopening.h"
#include "trips/tripsheet.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

QString joinedUnit(const UnitText &text)
{
    return text.first + QLatin1Char(' ') + text.second;
}

} // namespace

std::optional<TripHub> hubEndingDay(const QList<TripHub> &hubsByAlong, double endAlong)
{
    for (const TripHub &hub : hubsByAlong) {
        if (std::fabs(hub.alongMeters - endAlong) < 1)
            return hub;
    }
    return std::nullopt;
}

QString tripDetailTime(const QDateTime &moment, const QTimeZone &zone)
{
    return QLocale::system().toString(moment.toTimeZone(zone), QStringLiteral("ddd d MMM, HH:mm"));
}

TripDetailContent tripDetailContent(const Trip &trip, double speedKmh, MeasurementSystem system,
                                    const QTimeZone &zone)
{
    TripDetailContent content;
    content.dayLengthMeters = dayLengthMeters(trip.limit(), speedKmh);
    const QList<TripDay> days = tripDays(trip, speedKmh, zone);
    QList<TripHub> hubs = trip.hubs();
    std::stable_sort(hubs.begin(), hubs.end(),
                     [](const TripHub &a, const TripHub &b) { return a.alongMeters < b.alongMeters; });
    const QMap<qint64, QString> notes = dayNotes(days, hubs, content.dayLengthMeters);
    content.summary =
        routeProfileLabel(tripProfile(trip)) + QStringLiteral(" · ") + dayCountText(days.size());
    content.days.reserve(days.size());
    for (const TripDay &day : days) {
        TripDayCardContent card;
        card.number = day.number;
        card.title = QStringLiteral("Day ") + QString::number(day.number);
        card.length = joinedUnit(formatDistance(system, day.endAlong - day.startAlong));
        card.places = day.startName + QStringLiteral(" → ") + day.endName;
        card.duration = formatTripDuration(day.durationSeconds);
        if (day.climbMeters)
            card.climb = joinedUnit(formatElevation(system, *day.climbMeters));
        card.times = QStringLiteral("Leave ") + tripDetailTime(day.departure, zone) + QStringLiteral(" · arrive ") +
                     tripDetailTime(day.arrival, zone);
        card.hub = hubEndingDay(hubs, day.endAlong);
        if (notes.contains(day.number))
            card.note = notes.value(day.number);
        content.days.append(card);
    }
    return content;
}

} // namespace fq
