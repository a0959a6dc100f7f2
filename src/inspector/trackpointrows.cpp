/*
 * Turns a list of track points into table rows, totals, footer text and stepper ranges. A row
 * looks only at its own point and the one before it, while the totals take a single pass over the
 * list. cachedTrackPointTotals keeps that result in the track's cache entry, so a later call that
 * finds it there skips the pass. A missing time or height stays an empty optional throughout the
 * calculations, and the text functions then show a dash or leave the item out.
 */
#include "inspector/trackpointrows.h"

#include "state/trackpointselection.h"
#include "formats/coordinateformat.h"
#include "formats/unittext.h"
#include "inspector/elevationprofile.h"
#include "library/track.h"
#include "library/trackpointcache.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

constexpr double toRadians = M_PI / 180.0;

QString unitJoined(const UnitText &text)
{
    return text.first + QLatin1Char(' ') + text.second;
}

} // namespace

// The index must lie within the list, as it is not checked here. The first point has no
// predecessor, so its row returns early with the leg fields and course empty.
TrackPointRow trackPointRowAt(const QList<TrackPointValue> &points, qsizetype i)
{
    const TrackPointValue &c = points[i];
    TrackPointRow row;
    row.index = i;
    row.latitude = c.latitude;
    row.longitude = c.longitude;
    row.elevation = c.elevation.toOptional();
    row.time = c.time.toOptional();
    if (i == 0)
        return row;
    const TrackPointValue &p = points[i - 1];
    const double phi1 = p.latitude * toRadians, phi2 = c.latitude * toRadians;
    const double dLambda = (c.longitude - p.longitude) * toRadians;
    const double dPhi = phi2 - phi1;
    const double a = std::sin(dPhi / 2) * std::sin(dPhi / 2) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Haversine distance in metres: the factor is the Earth's diameter, which takes in the
    // formula's doubling of the half angle. One degree of latitude gives 0.0087266 × 12742000,
    // about 111195 m. For nearly opposite points rounding can push a just above 1, and the clamp
    // keeps the square root from giving NaN.
    const double distance = 12742000.0 * std::atan2(std::sqrt(a), std::sqrt(std::max(0.0, 1 - a)));
    row.legDistance = distance;
    if (p.time && c.time) {
        row.legTime = *c.time - *p.time;
        // A zero or negative leg time is still kept in the row, but it gives no speed, which also
        // rules out a division by zero.
        if (*row.legTime > 0)
            row.legSpeed = distance / *row.legTime;
    }
    // Two points at the same place have no direction. Without this test atan2(0, 0) would give 0
    // and the row would claim a course due north.
    if (distance > 0) {
        const double y = std::sin(dLambda) * std::cos(phi2);
        const double x =
            std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
        // atan2 gives -180 to 180 degrees, so a leg due west comes out as -90 and becomes 270
        // here.
        row.course = std::fmod(std::atan2(y, x) / toRadians + 360.0, 360.0);
    }
    return row;
}

QList<TrackPointRow> buildTrackPointRows(const QList<TrackPointValue> &points)
{
    QList<TrackPointRow> rows;
    rows.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i)
        rows.append(trackPointRowAt(points, i));
    return rows;
}

// Duration runs from the first timed point to the last in list order, and untimed points still add
// to the distance. Out-of-order times can make it negative, in which case no average speed is set.
TrackPointTotals trackPointTotals(const QList<TrackPointValue> &points)
{
    TrackPointTotals totals;
    totals.count = points.size();
    std::optional<double> firstTime, lastTime;
    int times = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const TrackPointValue &c = points[i];
        if (i > 0)
            totals.distance +=
                haversineMetres(points[i - 1].latitude, points[i - 1].longitude, c.latitude, c.longitude);
        if (c.time) {
            if (!firstTime)
                firstTime = *c.time;
            lastTime = *c.time;
            ++times;
        }
        if (c.elevation) {
            // The first height found seeds both bounds, so a track wholly above or below sea level
            // does not get 0 as a false limit.
            totals.minElevation =
                totals.minElevation ? std::min(*totals.minElevation, *c.elevation) : *c.elevation;
            totals.maxElevation =
                totals.maxElevation ? std::max(*totals.maxElevation, *c.elevation) : *c.elevation;
        }
    }
    // A single timed point sets both firstTime and lastTime, so the counter is what tells "no
    // duration" from a duration of 0.
    if (times >= 2) {
        totals.duration = *lastTime - *firstTime;
        if (*totals.duration > 0)
            totals.averageSpeed = totals.distance / *totals.duration;
    }
    return totals;
}

// The entry here is a local copy, so the new totals have to be handed back through storeRows for a
// later lookup to find them.
TrackPointTotals cachedTrackPointTotals(const Track &track)
{
    TrackPointCache::Entry entry = TrackPointCache::lookup(track);
    if (entry.rows.canConvert<TrackPointTotals>())
        return entry.rows.value<TrackPointTotals>();
    const TrackPointTotals totals = trackPointTotals(entry.points);
    entry.rows = QVariant::fromValue(totals);
    TrackPointCache::storeRows(track, entry);
    return totals;
}

QList<int> sortedIndices(const QSet<int> &indices, qsizetype count)
{
    return TrackPointSelection::sortedIndices(indices, count);
}

// The remainder keeps the sign of its operand in C++, hence the added 360: a course of -0.6 rounds
// to -1 and becomes 359. An empty, NaN or infinite course gives a dash.
QString courseText(std::optional<double> course)
{
    if (!course || !std::isfinite(*course))
        return QStringLiteral("\u2014");
    // std::round rounds halves away from zero (printf would round them to even).
    const long long degrees = ((std::llround(*course) % 360) + 360) % 360;
    return QString::number(degrees) + QStringLiteral("°");
}

QString TotalsFooter::helpText() const
{
    return QStringLiteral("Totals: ") + (basic + extra).join(QStringLiteral(" · "));
}

// basic gets exactly three items whatever the track holds, which the shortened variants in lines()
// depend on. The elevation range is added only when both bounds exist.
TotalsFooter totalsFooter(const TrackPointTotals &totals, MeasurementSystem system)
{
    TotalsFooter footer;
    const bool imperial = system == MeasurementSystem::imperial;
    footer.basic << QLocale().toString(qlonglong(totals.count)) + QStringLiteral(" points")
                 << unitJoined(formatDistance(system, totals.distance)) << formatDuration(totals.duration);
    footer.extra << formatSpeed(totals.averageSpeed, imperial);
    if (totals.minElevation && totals.maxElevation)
        footer.extra << unitJoined(formatElevation(system, *totals.minElevation)) + QStringLiteral(" – ") +
                            unitJoined(formatElevation(system, *totals.maxElevation));
    return footer;
}

// Uses the earliest and latest times wherever they stand in the list, unlike trackPointTotals,
// which goes by list order. Seconds are cut off, not rounded: 7559 s gives "2h 5m" and 59 s gives
// "0m".
std::optional<QString> TrackStatistics::durationText(const QList<TrackPointValue> &points)
{
    std::optional<double> start, end;
    for (const TrackPointValue &p : points) {
        if (!p.time)
            continue;
        start = start ? std::min(*start, *p.time) : *p.time;
        end = end ? std::max(*end, *p.time) : *p.time;
    }
    if (!start || !end || !(*end > *start))
        return std::nullopt;
    const qint64 s = qint64(std::fabs(*end - *start));
    const qint64 minutes = (s % 3600) / 60;
    if (s < 3600)
        return QString::number(minutes) + QStringLiteral("m");
    return QString::number(s / 3600) + QStringLiteral("h ") + QString::number(minutes) + QStringLiteral("m");
}

// A point without a height drops out of both pairs it belongs to, so heights of 100, none and 90
// add nothing.
double TrackStatistics::rawDescent(const QList<TrackPointValue> &points)
{
    double descent = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (points[i - 1].elevation && points[i].elevation && *points[i - 1].elevation > *points[i].elevation)
            descent += *points[i - 1].elevation - *points[i].elevation;
    }
    return descent;
}

bool TrackStatistics::hasElevation(const QList<TrackPointValue> &points)
{
    return std::any_of(points.begin(), points.end(),
                       [](const TrackPointValue &p) { return p.elevation.has_value(); });
}

// Ten points give a trim from 0 to 9 and a split at 5. An empty track gets a trim end of 0 instead
// of -1, and the split stays at least 1, the lower bound of splitRange.
TrackEditorRanges TrackEditorRanges::initial(qsizetype count)
{
    TrackEditorRanges ranges;
    ranges.count = count;
    ranges.trimStart = 0;
    ranges.trimEnd = count > 0 ? count - 1 : 0;
    ranges.splitAt = count >= 2 ? count / 2 : 1;
    return ranges;
}

TrackEditorRanges TrackEditorRanges::reset(qsizetype count)
{
    TrackEditorRanges ranges = initial(count);
    ranges.splitAt = count >= 3 ? count / 2 : 1;
    return ranges;
}

// The end stays at least one point after the start: with 10 points and a trimStart of 3 the range
// is 4 to 9. min and max keep the lower bound first even when trimStart + 1 passes the last index.
std::pair<qsizetype, qsizetype> TrackEditorRanges::trimEndRange() const
{
    return {std::min(trimStart + 1, count - 1), std::max(trimStart + 1, count - 1)};
}

} // namespace fq
