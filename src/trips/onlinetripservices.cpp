/*
 * Connects the trip planner to routing, activity defaults and place search. tripRouter picks a
 * router and wraps it in RouterForTrips, whose route call awaits that router and lets
 * tripRoutingOutcome reduce the result to a line or a sentence. Speed and options are read from
 * the shared activity settings on each call and not kept here.
 */
#include "trips/onlinetripservices.h"

#include "places/photoncompleter.h"
#include "platform/logcategories.h"
#include "routing/activitysettings.h"
#include "routing/openrouteserviceclient.h"
#include "routing/routingprovider.h"
#include "routing/routingservice.h"

namespace fq {

RouterForTrips::RouterForTrips(std::shared_ptr<RoutingService> router) : m_router(std::move(router)) {}

QCoro::Task<TripRoutingOutcome> RouterForTrips::route(QList<GeoCoordinate> via, RouteProfile profile,
                                                      RouteOptions options)
{
    // Held here while the router works: the caller may drop its reference meanwhile.
    const std::shared_ptr<RoutingService> router = m_router;
    QCoro::Task<RoutingResult> routing =
        router->route(std::move(via), profile, std::move(options), RoutingRun{});
    const RoutingResult result = co_await routing;
    // A cancelled run also has no path, but it is no failure and stays out of the log.
    if (!result.hasPath() && !result.isCancelled())
        qCWarning(lcRouting, "Trip routing failed: %s", qUtf8Printable(result.failureText()));
    co_return tripRoutingOutcome(result);
}

bool RouterForTrips::isOpenRouteService() const
{
    // Decided by the router's concrete type; buildRoute asks this before it warns about areas to
    // avoid.
    return dynamic_cast<const OpenRouteServiceClient *>(m_router.get()) != nullptr;
}

TripRoutingOutcome tripRoutingOutcome(const RoutingResult &result)
{
    TripRoutingOutcome outcome;
    const RoutedPath *path = result.path();
    if (!path) {
        outcome.errorText = result.failureText();
        return outcome;
    }
    TripRoutedLine line;
    line.coords.reserve(path->coords.size());
    for (const RoutedPath::Coord &c : path->coords)
        line.coords.append({c.lat, c.lon, OptionalDouble(c.ele)});
    line.ascentMeters = path->ascentMeters;
    // The router's own figures travel along as a fallback: applyRoutedPath uses them only when the
    // line itself yields no statistics.
    line.descentMeters = path->descentMeters;
    outcome.path = std::move(line);
    return outcome;
}

std::shared_ptr<TripRoutingService> tripRouter(RouteProfile profile,
                                               const std::optional<QString> &openRouteServiceKey)
{
    std::shared_ptr<RoutingService> router = RoutingProvider::service(profile, openRouteServiceKey);
    // Null is passed on, not wrapped: buildRoute takes a null service as a straight line, while a
    // wrapper around null would be dereferenced in route.
    if (!router)
        return nullptr;
    return std::make_shared<RouterForTrips>(std::move(router));
}

double activitySpeedKmh(RouteProfile profile)
{
    return ActivitySettings::shared().defaults(profile).speedKmh;
}

RouteOptions activityRouteOptions(RouteProfile profile)
{
    return ActivitySettings::shared().defaults(profile).routeOptions();
}

QCoro::Task<TripPlaceAnswer> searchTripPlace(QString text)
{
    QCoro::Task<FirstPlaceAnswer> search = searchFirstPlace(text);
    const FirstPlaceAnswer answer = co_await search;
    if (!answer.place)
        co_return TripPlaceAnswer::failed(answer.failure);
    // A place without a name of its own keeps the text as typed (the wizard fills it in).
    co_return TripPlace{answer.place->title, answer.place->item.latitude, answer.place->item.longitude};
}

} // namespace fq
