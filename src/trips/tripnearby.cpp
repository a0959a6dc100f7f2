#include "trips/tripnearby.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fq {

namespace {

constexpr double nearbyEarthRadius = 12742000.0 / 2;

double nearbyRadians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

double nearbyHaversine(double lat1, double lon1, double lat2, double lon2)
{
    const double dLat = nearbyRadians(lat2 - lat1);
    const double dLon = nearbyRadians(lon2 - lon1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(nearbyRadians(lat1)) * std::cos(nearbyRadians(lat2)) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    return 2 * nearbyEarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

QList<FindResult> withSymbol(QList<FindResult> results, const QString &symbol)
{
    for (FindResult &result : results)
        result.symbol = symbol;
    return results;
}

} // namespace

QCoro::Task<QList<FindResult>> NoTripPlaceSearch::searchPointsOfInterest(TripPOICategory, bool, CoordinateRegion)
{
    co_return QList<FindResult>();
}

QCoro::Task<QList<FindResult>> NoTripPlaceSearch::searchTowns(CoordinateRegion)
{
    co_return QList<FindResult>();
}

namespace TripNearby {

CoordinateRegion regionAround(double latitude, double longitude, double meters)
{
    const double latitudeDelta = meters / 111320.0;
    const double cosine = std::cos(nearbyRadians(latitude));
    // At a pole every longitude is near: take the whole circle rather than divide by nothing.
    const double longitudeDelta = cosine > 1e-9 ? std::min(360.0, latitudeDelta / cosine) : 360.0;
    return CoordinateRegion{{latitude, longitude}, {latitudeDelta, longitudeDelta}};
}

std::optional<AlongOff> distanceAlongAndOffLine(const QList<GeoCoordinate> &line, double latitude,
                                                double longitude)
{
    if (line.isEmpty())
        return std::nullopt;
    if (line.size() == 1)
        return AlongOff{0, nearbyHaversine(line[0].latitude, line[0].longitude, latitude, longitude)};
    std::optional<AlongOff> best;
    double before = 0; // length of the line up to the segment's start
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const GeoCoordinate &a = line[i];
        const GeoCoordinate &b = line[i + 1];
        // The nearest point of the segment, found in a flat frame around it (segments are short).
        const double scale = std::cos(nearbyRadians((a.latitude + b.latitude) / 2));
        const double bx = (b.longitude - a.longitude) * scale, by = b.latitude - a.latitude;
        const double px = (longitude - a.longitude) * scale, py = latitude - a.latitude;
        const double squared = bx * bx + by * by;
        const double t = squared > 0 ? std::clamp((px * bx + py * by) / squared, 0.0, 1.0) : 0.0;
        const double nearLat = a.latitude + t * (b.latitude - a.latitude);
        const double nearLon = a.longitude + t * (b.longitude - a.longitude);
        const double off = nearbyHaversine(nearLat, nearLon, latitude, longitude);
        if (!best || off < best->off)
            best = AlongOff{before + nearbyHaversine(a.latitude, a.longitude, nearLat, nearLon), off};
        before += nearbyHaversine(a.latitude, a.longitude, b.latitude, b.longitude);
    }
    return best;
}

QList<FindResult> dedupe(const QList<FindResult> &results, double meters)
{
    QList<FindResult> kept;
    for (const FindResult &result : results) {
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const FindResult &earlier) {
            return earlier.name.compare(result.name, Qt::CaseInsensitive) == 0 &&
                   nearbyHaversine(earlier.latitude, earlier.longitude, result.latitude, result.longitude) <=
                       meters;
        });
        if (!duplicate)
            kept.append(result);
    }
    return kept;
}

QList<FindResult> alongLine(const QList<FindResult> &results, const QList<GeoCoordinate> &line,
                            double maximumOff)
{
    QList<FindResult> kept;
    for (FindResult result : results) {
        const std::optional<AlongOff> at = distanceAlongAndOffLine(line, result.latitude, result.longitude);
        if (!at || at->off > maximumOff)
            continue;
        result.alongMeters = at->along;
        result.offMeters = at->off;
        kept.append(result);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FindResult &a, const FindResult &b) {
        return a.alongMeters.value_or(0) < b.alongMeters.value_or(0);
    });
    return kept;
}

QList<FindResult> nearbyOrder(QList<FindResult> results, double hubAlongMeters)
{
    std::stable_sort(results.begin(), results.end(), [&](const FindResult &a, const FindResult &b) {
        return std::fabs(a.alongMeters.value_or(0) - hubAlongMeters) <
               std::fabs(b.alongMeters.value_or(0) - hubAlongMeters);
    });
    return results;
}

QCoro::Task<QList<FindResult>> search(std::shared_ptr<TripPlaceSearch> places, CoordinateRegion region,
                                      QList<GeoCoordinate> line, double hubAlongMeters)
{
    if (!places)
        co_return QList<FindResult>();
    QList<FindResult> all;
    QCoro::Task<QList<FindResult>> campsitesTask =
        places->searchPointsOfInterest(TripPOICategory::camping, false, region);
    all += co_await std::move(campsitesTask);
    QCoro::Task<QList<FindResult>> lodgingTask =
        places->searchPointsOfInterest(TripPOICategory::lodging, false, region);
    all += co_await std::move(lodgingTask);
    QCoro::Task<QList<FindResult>> townsTask = places->searchTowns(region);
    const QList<FindResult> towns = co_await std::move(townsTask);
    all += withSymbol(towns, QStringLiteral("building.2"));
    all = dedupe(all, duplicateMeters);
    all = alongLine(all, line, maximumOffLine);
    co_return nearbyOrder(all, hubAlongMeters);
}

} // namespace TripNearby

TripNearbySearch::TripNearbySearch(Provider places, QObject *parent) : QObject(parent), m_places(std::move(places))
{
}

namespace {

QCoro::Task<void> runNearbySearch(QPointer<TripNearbySearch> owner, quint64 generation,
                                  std::shared_ptr<TripPlaceSearch> places, CoordinateRegion region,
                                  QList<GeoCoordinate> line, double hubAlong,
                                  std::function<void(quint64, QList<FindResult>)> finish)
{
    QCoro::Task<QList<FindResult>> task = TripNearby::search(std::move(places), region, std::move(line), hubAlong);
    const QList<FindResult> results = co_await std::move(task);
    if (owner)
        finish(generation, results);
}

} // namespace

void TripNearbySearch::findNearby(const TripHub &hub, const QList<GeoCoordinate> &line)
{
    const quint64 generation = ++m_generation;
    m_hub = hub.id;
    m_nearby.clear();
    m_searching = true;
    Q_EMIT changed();
    QPointer<TripNearbySearch> self(this);
    runNearbySearch(self, generation, m_places ? m_places() : nullptr,
                    TripNearby::regionAround(hub.latitude, hub.longitude), line, hub.alongMeters,
                    [self](quint64 done, QList<FindResult> results) {
                        if (self)
                            self->finish(done, results);
                    });
}

void TripNearbySearch::finish(quint64 generation, const QList<FindResult> &results)
{
    // A search overtaken by a newer one (for this hub or another) writes nothing.
    if (generation != m_generation)
        return;
    m_nearby = results;
    m_searching = false;
    Q_EMIT changed();
}

void TripNearbySearch::close()
{
    if (!m_hub)
        return;
    m_hub.reset();
    Q_EMIT changed();
}

} // namespace fq
