/*
 * Divides a trip's line into days. Positions are metres along the line: alongDistances builds the
 * scale, pointAlong and dayLine read points and stretches from it, and hubs are stored by it.
 * placeHubs keeps the pinned hubs and fills the stretches between them with cuts from tripDayCuts;
 * tripDays then makes each stretch between neighbouring stops a day with times, climb and names.
 * The functions keep no state, and a path and its distance list must always be passed as a
 * matching pair.
 */
#include "trips/tripdays.h"

#include "library/route.h"
#include "library/routepath.h"
#include "library/routestatistics.h"

#include <algorithm>
#include <cmath>

namespace fq {

// Gives one entry per path point, starting at 0 and never falling, which the binary search in
// pointAlong relies on. The last entry is the length of the line.
QList<double> alongDistances(const QList<RptPointValue> &path)
{
    QList<double> along;
    along.reserve(path.size());
    double total = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (i > 0)
            total += greatCircleDistance(path[i - 1], path[i]);
        along.append(total);
    }
    return along;
}

// Finds the point at a distance by interpolating between the two path points around it. Distances
// before the start or past the end give the first or last point; only an empty list gives none.
std::optional<RptPointValue> pointAlong(const QList<RptPointValue> &path, const QList<double> &along,
                                        double distance)
{
    const qsizetype n = std::min(path.size(), along.size());
    if (n == 0)
        return std::nullopt;
    if (distance >= along[n - 1])
        return path[n - 1];
    // Finds the first entry not below the distance. With distances 0, 100, 300 and a wanted 150, j
    // is 2 and f is (150 - 100) / 200 = 0.25, a quarter of the way from point 1 to point 2.
    const auto it = std::lower_bound(along.begin(), along.begin() + n, distance);
    const qsizetype j = it - along.begin();
    if (j == 0)
        return path[0];
    const RptPointValue &a = path[j - 1];
    const RptPointValue &b = path[j];
    const double span = along[j] - along[j - 1];
    const double f = span > 0 ? (distance - along[j - 1]) / span : 0;
    RptPointValue point;
    point.latitude = a.latitude + f * (b.latitude - a.latitude);
    point.longitude = a.longitude + f * (b.longitude - a.longitude);
    // With an elevation on one side only, that one is taken unchanged; with none on either side
    // the point has none.
    if (!a.elevation.has_value())
        point.elevation = b.elevation;
    else if (!b.elevation.has_value())
        point.elevation = a.elevation;
    else
        point.elevation = a.elevation.value() + f * (b.elevation.value() - a.elevation.value());
    return point;
}

// Both ends are interpolated, so a day may start and end between path points, and neighbouring
// days meet in the same point.
QList<RptPointValue> dayLine(const QList<RptPointValue> &path, const QList<double> &along, double from,
                             double to)
{
    const std::optional<RptPointValue> first = pointAlong(path, along, from);
    const std::optional<RptPointValue> last = pointAlong(path, along, to);
    if (!first || !last)
        return {};
    QList<RptPointValue> line{*first};
    const qsizetype n = std::min(path.size(), along.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Strict on both sides, because the ends are added separately and a path point exactly on
        // a cut would otherwise appear twice.
        if (along[i] > from && along[i] < to)
            line.append(path[i]);
    }
    line.append(*last);
    return line;
}

// Gives the distances at which a stretch is cut into days, without its two ends. No cut falls
// within the last tenth of a day length, so with days of 100 a stretch of 105 stays one day.
QList<double> tripDayCuts(double length, double dayLength)
{
    QList<double> cuts;
    const double end = length - 0.1 * dayLength;
    // Written as negated comparisons so that a NaN length also ends here without cuts.
    if (!(dayLength > 0) || !(dayLength < end))
        return cuts;
    for (double cut = dayLength; cut < end; cut += dayLength)
        cuts.append(cut);
    // A last day shorter than 0.4 of a day length is spread over all days. With days of 100, a
    // stretch of 230 is first cut at 100 and 200, leaving 30, so the cuts move to about 76.7 and
    // 153.3. A stretch of 250 leaves 50 and keeps its cuts.
    if (!cuts.isEmpty() && length - cuts.last() < 0.4 * dayLength) {
        const qsizetype n = cuts.size();
        for (qsizetype k = 0; k < n; ++k)
            cuts[k] = double(k + 1) * length / double(n + 1);
    }
    return cuts;
}

namespace {

// The hub gets a fresh id each time, so ids of generated hubs do not survive a new placement. The
// name is left to placeHubs, which knows the final order.
std::optional<TripHub> generatedHub(const QList<RptPointValue> &path, const QList<double> &along,
                                    double distance)
{
    const std::optional<RptPointValue> at = pointAlong(path, along, distance);
    if (!at)
        return std::nullopt;
    TripHub hub;
    hub.id = QUuid::createUuid();
    hub.latitude = at->latitude;
    hub.longitude = at->longitude;
    hub.alongMeters = distance;
    hub.isPinned = false;
    return hub;
}

QList<TripHub> sortedByAlong(QList<TripHub> hubs)
{
    // Stable, so hubs at the same distance keep their given order.
    std::stable_sort(hubs.begin(), hubs.end(),
                     [](const TripHub &a, const TripHub &b) { return a.alongMeters < b.alongMeters; });
    return hubs;
}

} // namespace

// Plans the nights anew: hubs that are not pinned are dropped and generated again, while pinned
// ones divide the line into stretches that are cut separately. On a line of 300 with days of 100
// and a hub pinned at 150, the hubs come to lie at 100, 150 and 250.
QList<TripHub> placeHubs(const QList<RptPointValue> &path, const QList<TripHub> &hubs, double dayLength)
{
    const QList<double> along = alongDistances(path);
    if (along.isEmpty() || !(dayLength > 0))
        return {};
    const double length = along.last();
    QList<TripHub> pinned;
    for (const TripHub &hub : hubs) {
        if (hub.isPinned)
            pinned.append(hub);
    }
    pinned = sortedByAlong(pinned);

    QList<TripHub> result;
    auto fill = [&](double previous, double stretch) {
        // The cuts count from the start of the stretch, so previous is added to get back to metres
        // along the whole line.
        for (double cut : tripDayCuts(stretch, dayLength)) {
            if (std::optional<TripHub> hub = generatedHub(path, along, previous + cut))
                result.append(*hub);
        }
    };
    double previous = 0;
    for (const TripHub &hub : pinned) {
        // Skips a pinned hub at or before the start, at or past the end, or at the same distance
        // as the one before it; it would make a day without length.
        if (!(hub.alongMeters > previous && hub.alongMeters < length))
            continue;
        fill(previous, hub.alongMeters - previous);
        result.append(hub);
        previous = hub.alongMeters;
    }
    fill(previous, length - previous);
    // The number is the place among all hubs, pinned ones included: with a pinned hub second of
    // three, the generated ones are Night 1 and Night 3.
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (!result[i].isPinned)
            result[i].name = QStringLiteral("Night ") + QString::number(i + 1);
    }
    return result;
}

// Puts a new hub in the middle of the longest gap between stops, start and end of the line
// included. Without a line of some length the hubs come back unchanged.
QList<TripHub> addHub(const QList<TripHub> &hubs, const QList<RptPointValue> &path)
{
    const QList<double> along = alongDistances(path);
    if (along.isEmpty() || !(along.last() > 0))
        return hubs;
    QList<double> stops{0};
    for (const TripHub &hub : hubs)
        stops.append(hub.alongMeters);
    // Sorting starts after the leading 0, and the end of the line is appended only afterwards, so
    // both ends keep their places.
    std::sort(stops.begin() + 1, stops.end());
    stops.append(along.last());
    qsizetype widest = -1;
    double widestGap = -1;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const double gap = stops[i] - stops[i - 1];
        // Strictly greater, so of equally long gaps the first one is taken.
        if (gap > widestGap) {
            widestGap = gap;
            widest = i;
        }
    }
    if (widest < 0)
        return hubs;
    const double middle = (stops[widest - 1] + stops[widest]) / 2;
    const std::optional<RptPointValue> at = pointAlong(path, along, middle);
    if (!at)
        return hubs;
    TripHub hub;
    hub.id = QUuid::createUuid();
    hub.name = QStringLiteral("New hub");
    hub.latitude = at->latitude;
    hub.longitude = at->longitude;
    hub.alongMeters = middle;
    // Pinned, because placeHubs would drop it at the next placement otherwise.
    hub.isPinned = true;
    QList<TripHub> result = hubs;
    result.append(hub);
    return sortedByAlong(result);
}

// Brings looked-up names into a list that may have changed during the look-up. The result follows
// current, so removed hubs do not come back and added ones stay.
QList<TripHub> mergeHubNameLookups(const QList<TripHub> &lookedUp, const QList<TripHub> &snapshot,
                                   const QList<TripHub> &current)
{
    auto find = [](const QList<TripHub> &list, const QUuid &id) -> const TripHub * {
        for (const TripHub &hub : list) {
            if (hub.id == id)
                return &hub;
        }
        return nullptr;
    };
    QList<TripHub> merged;
    merged.reserve(current.size());
    for (const TripHub &hub : current) {
        const TripHub *before = find(snapshot, hub.id);
        const TripHub *named = find(lookedUp, hub.id);
        // The looked-up hub is taken only if the hub still equals its snapshot; one that was moved
        // or renamed meanwhile keeps its present state.
        merged.append(before && named && *before == hub ? *named : hub);
    }
    return merged;
}

// Makes one day of each stretch between neighbouring stops, so two hubs inside the line give three
// days. A path without length gives no days.
QList<TripDay> tripDays(const QList<RptPointValue> &path, const QList<TripHub> &hubs,
                        const QDateTime &startDate, qint64 dailyStartMinutes, const QString &startName,
                        const QString &endName, double speedKmh, const QTimeZone &zone)
{
    const QList<double> along = alongDistances(path);
    if (along.isEmpty() || !(along.last() > 0))
        return {};
    const double length = along.last();
    QList<double> stops{0};
    QStringList names{startName};
    for (const TripHub &hub : sortedByAlong(hubs)) {
        // Hubs on or beyond the ends are left out; names grows together with stops, so names[k]
        // belongs to stops[k].
        if (hub.alongMeters > 0 && hub.alongMeters < length) {
            stops.append(hub.alongMeters);
            names.append(hub.name);
        }
    }
    stops.append(length);
    names.append(endName);

    const QDate firstDay = startDate.toTimeZone(zone).date();
    QList<TripDay> days;
    for (qsizetype k = 0; k + 1 < stops.size(); ++k) {
        TripDay day;
        day.number = k + 1;
        day.startAlong = stops[k];
        day.endAlong = stops[k + 1];
        if (const std::optional<AscentDescent> stats =
                pathStatistics(dayLine(path, along, day.startAlong, day.endAlong))) {
            day.climbMeters = stats->ascent;
            day.descentMeters = stats->descent;
        }
        // Metres over metres per hour, times 3600: 60000 m at 20 km/h gives 10800 s. Without a
        // positive speed the duration is 0 and arrival equals departure.
        day.durationSeconds = speedKmh > 0 ? (day.endAlong - day.startAlong) / (1000 * speedKmh) * 3600 : 0;
        // Calendar days, then the start time as elapsed seconds from the start of that day: on a
        // day the clocks change, the wall-clock time moves with the shift.
        const QDate date = firstDay.addDays(k);
        QDateTime dayStart = date.isValid() ? date.startOfDay(zone) : QDateTime();
        // If no start of day can be formed, the trip's start date serves as the base for the day.
        if (!dayStart.isValid())
            dayStart = startDate;
        day.departure = dayStart.addSecs(dailyStartMinutes * 60);
        day.arrival = day.departure.addMSecs(qint64(std::llround(day.durationSeconds * 1000)));
        day.startName = names[k];
        day.endName = names[k + 1];
        days.append(day);
    }
    return days;
}

QMap<qint64, QString> dayNotes(const QList<TripDay> &days, const QList<TripHub> &hubs, double dayLength)
{
    QMap<qint64, QString> notes;
    for (const TripDay &day : days) {
        // The first day is left out because it starts at the trip's start, not at a hub. Short
        // means under 0.4 of a day length, the same share as in tripDayCuts.
        if (day.number <= 1 || !(day.endAlong - day.startAlong < 0.4 * dayLength))
            continue;
        const bool startsAtPinned = std::any_of(hubs.begin(), hubs.end(), [&](const TripHub &hub) {
            // Compared with a tolerance of one metre instead of for exact equality. The hub that
            // starts day 3 is the one that ended day 2, hence the lower number in the text.
            return hub.isPinned && std::fabs(hub.alongMeters - day.startAlong) < 1;
        });
        if (startsAtPinned) {
            notes.insert(day.number, QStringLiteral("Day ") + QString::number(day.number) +
                                         QStringLiteral(" is short because you fixed the hub on Day ") +
                                         QString::number(day.number - 1) + QLatin1Char('.'));
        }
    }
    return notes;
}

QString dayCountText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 day") : QString::number(count) + QStringLiteral(" days");
}

// A limit in hours becomes a distance through the speed: 6 hours at 20 km/h are 120000 m. A speed
// of 0 gives 0, for which placeHubs returns no hubs.
double dayLengthMeters(const DayLimit &limit, double speedKmh)
{
    return limit.kind == DayLimit::Kind::meters ? limit.value : limit.value * speedKmh * 1000;
}

QList<RptPointValue> tripPath(const Trip &trip)
{
    // A trip without a route has an empty path, and so no days, sheets or documents.
    return trip.route() ? pathPoints(*trip.route()) : QList<RptPointValue>();
}

QList<TripDay> tripDays(const Trip &trip, double speedKmh, const QTimeZone &zone)
{
    return tripDays(tripPath(trip), trip.hubs(), trip.startDate(), trip.dailyStartMinutes(), trip.startName(),
                    trip.endName(), speedKmh, zone);
}

} // namespace fq
