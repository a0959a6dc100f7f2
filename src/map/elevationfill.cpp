#include "map/elevationfill.h"

#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routeelevation.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "library/waypoint.h"
#include "map/elevationlookup.h"
#include "platform/logcategories.h"
#include "preferences/apikeyfile.h"

#include <QHash>
#include <QPointer>
#include <QPromise>

namespace fq {
namespace {

using Outcome = ElevationFillOutcome;

QFuture<Outcome> readyOutcome(Outcome outcome)
{
    return QtFuture::makeReadyFuture(std::move(outcome));
}

// Everything a route fill carries across its two waits for the terrain.
struct RouteFill
{
    QPointer<ModelContext> context;
    ObjectId routeId = 0;
    std::shared_ptr<TerrainTileCache> cache;
    RouteGeometry geometry;
    QList<QList<GeoCoordinate>> groups;
    QList<GeoCoordinate> coordinates;
    ElevationLookup::Heights heights;
    ClimbMeasure measure;
    QPromise<Outcome> promise;

    // The route as it is now, or null when it was deleted meanwhile.
    Route *route() const { return context ? context->model<Route>(routeId) : nullptr; }
    bool changed() const
    {
        const Route *now = route();
        return !now || routeGeometryChanged(*now, geometry);
    }
    void finish(Outcome outcome)
    {
        promise.addResult(std::move(outcome));
        promise.finish();
    }
    void fail()
    {
        const auto error = cache->lastError();
        qCCritical(lcElevation, "Elevation fill failed: %s", qUtf8Printable(describeTerrainError(error)));
        finish({Outcome::Kind::couldNotLoad, elevationFillMessage(error)});
    }
};

void finishRouteFill(const std::shared_ptr<RouteFill> &fill, const QList<GeoCoordinate> &resampled,
                     const ElevationLookup::Heights &resampledHeights)
{
    QList<RptPointValue> line;
    line.reserve(resampled.size());
    for (qsizetype i = 0; i < resampled.size(); ++i)
        line.append({resampled[i].latitude, resampled[i].longitude,
                     OptionalDouble(i < resampledHeights.size() ? resampledHeights[i] : std::nullopt)});
    const auto climb = fill->measure ? fill->measure(line) : std::nullopt;

    if (fill->changed())
        return fill->finish({Outcome::Kind::routeChanged, {}});
    Route *route = fill->route();
    applyRouteElevations(fill->heights, fill->groups, route->sortedPoints());
    // Without usable statistics the figures become 0 rather than staying absent, so the route is
    // not filled over and over.
    route->setOrsAscentMeters(climb ? climb->first : 0.0);
    route->setOrsDescentMeters(climb ? climb->second : 0.0);
    fill->finish({Outcome::Kind::filled, {}});
}

// One fill generation per waypoint: only the newest request for a waypoint may write.
QHash<ObjectId, quint64> &waypointFillGenerations()
{
    static QHash<ObjectId, quint64> generations;
    return generations;
}

} // namespace

QFuture<ElevationFillOutcome> fillRouteElevations(Route &route, std::shared_ptr<TerrainTileCache> cache,
                                                  ClimbMeasure measure)
{
    if (!cache || !route.context() || !route.isInserted())
        return readyOutcome({Outcome::Kind::couldNotLoad, elevationFillMessage(std::nullopt)});

    auto fill = std::make_shared<RouteFill>();
    fill->context = route.context();
    fill->routeId = route.objectId();
    fill->cache = cache;
    fill->measure = std::move(measure);
    // Tiles that failed before are tried again, and a failure message describes this run.
    cache->clearFailures();

    const QList<RoutePoint *> sorted = route.sortedPoints();
    fill->geometry = captureRouteGeometry(sorted);
    fill->groups = routeCoordinateGroups(sorted);
    for (const auto &group : std::as_const(fill->groups))
        fill->coordinates += group;
    fill->promise.start();
    QFuture<Outcome> result = fill->promise.future();

    const ElevationLookup lookup(cache);
    deliverOn(fill->context, lookup.elevations(fill->coordinates),
              [fill, lookup](const ElevationLookup::Heights &heights) {
                  if (fill->changed())
                      return fill->finish({Outcome::Kind::routeChanged, {}});
                  if (fill->coordinates.isEmpty() || !hasElevationCoverage(heights))
                      return fill->fail();
                  fill->heights = heights;
                  const QList<GeoCoordinate> resampled = resamplePath(fill->coordinates, 50);
                  deliverOn(fill->context, lookup.elevations(resampled),
                            [fill, resampled](const ElevationLookup::Heights &again) {
                                finishRouteFill(fill, resampled, again);
                            });
              });
    return result;
}

bool routeNeedsElevationFill(const Route &route, APIKeyFile &keys)
{
    return routeNeedsElevation(route) && keys.hasKey(APIKeyKind::mapTiler);
}

bool routeNeedsElevationFill(const Route &route)
{
    return routeNeedsElevationFill(route, APIKeyFile::shared());
}

QFuture<bool> fillElevationIfMissing(Waypoint &waypoint, std::shared_ptr<TerrainTileCache> cache)
{
    if (waypoint.elevation() || !cache || !waypoint.isInserted())
        return QtFuture::makeReadyFuture(false);

    const QPointer<ModelContext> context = waypoint.context();
    const ObjectId id = waypoint.objectId();
    const double latitude = waypoint.latitude();
    const double longitude = waypoint.longitude();
    const quint64 generation = ++waypointFillGenerations()[id];

    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    deliverOn(
        context.data(), ElevationLookup(std::move(cache)).elevations({{latitude, longitude}}),
        [promise, context, id, latitude, longitude, generation](const ElevationLookup::Heights &heights) {
            const auto answer = [&](bool stored) {
                promise->addResult(stored);
                promise->finish();
            };
            auto &generations = waypointFillGenerations();
            if (generations.value(id) != generation)
                return answer(false); // a newer request for this waypoint decides
            generations.remove(id);
            Waypoint *now = context ? context->model<Waypoint>(id) : nullptr;
            if (!now || heights.isEmpty() || !heights.first())
                return answer(false);
            // Moved or given a height while the terrain loaded: the sample is not for it any more.
            if (now->latitude() != latitude || now->longitude() != longitude || now->elevation())
                return answer(false);
            now->setElevation(elevationRoundedToTenth(*heights.first()));
            answer(true);
        });
    return result;
}

} // namespace fq
