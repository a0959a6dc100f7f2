/*
 * Builds the sheet's data from a whole route or from a bare piece of line, and formats the texts
 * shown with it. Both builders share the helpers for coordinates, length and elevation samples;
 * only the route builder adds stops, pairing the sorted points with routePointDistances by index.
 * Distances stay in metres and durations in seconds until the format functions turn them into
 * text.
 */
#include "trips/tripsheet.h"

#include "formats/unittext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/routestatistics.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

QList<LatLon> coordinatesOf(const QList<RptPointValue> &path)
{
    QList<LatLon> coords;
    coords.reserve(path.size());
    for (const RptPointValue &point : path)
        coords.append({point.latitude, point.longitude});
    return coords;
}

double durationAt(double meters, double speedKmh)
{
    // Written so that a NaN speed also gives 0.
    if (!(speedKmh > 0))
        return 0;
    // 90000 m at 60 km/h is 90000 / 60000 * 3600 = 5400 s.
    return meters / (1000 * speedKmh) * 3600;
}

} // namespace

QList<ProfileSample> elevationProfile(const QList<RptPointValue> &path)
{
    QList<ProfileSample> samples;
    double along = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        // The distance grows before the elevation test, so a point without elevation still moves
        // the later samples along. With steps of 100 m and no elevation at the middle of three
        // points, the samples lie at 0 and 200.
        if (i > 0)
            along += greatCircleDistance(path[i - 1], path[i]);
        if (path[i].elevation.has_value())
            samples.append({along, path[i].elevation.value()});
    }
    return samples;
}

QList<double> routePointDistances(const Route &route)
{
    const QList<RoutePoint *> points = route.sortedPoints();
    QList<double> distances;
    distances.reserve(points.size());
    double along = 0;
    std::optional<RptPointValue> last;
    for (const RoutePoint *point : points) {
        QList<RptPointValue> leg = point->roadSnappedValues();
        // A point without snapped values stands in as a leg of one position, so the lines below
        // can rely on a first and a last value.
        if (leg.isEmpty())
            leg.append({point->latitude(), point->longitude(), OptionalDouble(point->elevation())});
        // The point sits where its own part of the line begins.
        if (last)
            along += greatCircleDistance(*last, leg.first());
        distances.append(along);
        for (qsizetype i = 1; i < leg.size(); ++i)
            along += greatCircleDistance(leg[i - 1], leg[i]);
        last = leg.last();
    }
    return distances;
}

TripSheet TripSheet::init(const Route &route, double speedKmh)
{
    TripSheet sheet;
    sheet.title = route.name().isEmpty() ? QStringLiteral("Trip") : route.name();
    const QList<RptPointValue> path = pathPoints(route);
    sheet.coords = coordinatesOf(path);
    sheet.distanceMeters = pathLength(path);
    const RouteClimb climb = routeStatistics(route);
    sheet.ascentMeters = climb.ascent;
    sheet.descentMeters = climb.descent;
    sheet.profile = elevationProfile(path);
    sheet.durationSeconds = durationAt(sheet.distanceMeters, speedKmh);

    const QList<RoutePoint *> sorted = route.sortedPoints();
    const QList<double> distances = routePointDistances(route);
    qint64 k = 0;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const RoutePoint *point = sorted[i];
        // The first and last points become stops whatever their type; between them only via points
        // do.
        const bool isEndpoint = i == 0 || i == sorted.size() - 1;
        if (point->pointType() != RoutePointType::via && !isEndpoint)
            continue;
        QString label;
        if (i == 0)
            label = QStringLiteral("Start");
        else if (i == sorted.size() - 1)
            label = QStringLiteral("Finish");
        else
            label = QStringLiteral("Stop ") + QString::number(k + 1);
        const bool hasName = point->name() && !point->name()->isEmpty();
        Stop stop;
        stop.number = k + 1;
        stop.name = hasName ? *point->name() : label;
        stop.isGeneric = !hasName;
        // Indexed by i and not k, because the distances cover skipped points too.
        stop.distanceMeters = i < distances.size() ? distances[i] : 0;
        sheet.stops.append(stop);
        sheet.stopCoordinates.append({point->latitude(), point->longitude()});
        ++k;
    }
    return sheet;
}

TripSheet TripSheet::initWithPath(const QString &title, const QList<RptPointValue> &path,
                                  double durationSeconds)
{
    TripSheet sheet;
    sheet.title = title;
    sheet.durationSeconds = durationSeconds;
    sheet.coords = coordinatesOf(path);
    sheet.distanceMeters = pathLength(path);
    // Without statistics the ascent and descent stay absent rather than becoming zero.
    if (const std::optional<AscentDescent> stats = pathStatistics(path)) {
        sheet.ascentMeters = stats->ascent;
        sheet.descentMeters = stats->descent;
    }
    sheet.profile = elevationProfile(path);
    return sheet;
}

QString formatStopDistance(MeasurementSystem system, double meters)
{
    if (!std::isfinite(meters))
        return QStringLiteral("—");
    const bool imperial = system == MeasurementSystem::imperial;
    const double value = imperial ? meters / 1609.344 : meters / 1000;
    const double threshold = imperial ? 80 : 50;
    const QString unit = imperial ? QStringLiteral(" mi") : QStringLiteral(" km");
    // The threshold is compared in metres, before conversion. 1234 m gives "1.2 km", while 40 m
    // gives "0 km" instead of "0.0 km".
    return unittext::fixed(value, meters < threshold ? 0 : 1) + unit;
}

QString formatTripDuration(double seconds)
{
    // The bound keeps the conversion to qint64 below within range, as converting a larger double
    // would be undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9e15)
        return QStringLiteral("—");
    // Rounding comes before the split into hours and minutes, so 3599.6 s becomes 3600 and reads
    // "1 h 0 min". For 5430 s the remainder 1830 gives 30 minutes, hence "1 h 30 min"; leftover
    // seconds are dropped.
    const qint64 s = qint64(std::round(seconds));
    const qint64 minutes = (s % 3600) / 60;
    if (s < 3600)
        return QString::number(minutes) + QStringLiteral(" min");
    return QString::number(s / 3600) + QStringLiteral(" h ") + QString::number(minutes) +
           QStringLiteral(" min");
}

QString formatStopTime(const QDateTime &moment)
{
    const QLocale locale;
    // Converted before the date and time are taken apart, since the local date can differ from the
    // date in the moment's own time zone.
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace fq
