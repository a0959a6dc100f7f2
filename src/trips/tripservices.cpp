/*
 * Supplies the planner's hooks and the one set of them that the process shares. Each hook gets a
 * callable default, since calling an empty std::function would throw.
 */
#include "trips/tripservices.h"

#include "routing/activitysettings.h"
#include "trips/tripnearby.h"

namespace fq {

TripPlannerServices TripPlannerServices::leastBehaviour()
{
    TripPlannerServices services;
    services.speedKmh = [](RouteProfile profile) { return ActivityDefaults::builtIn(profile).speedKmh; };
    services.routeOptions = [](RouteProfile) { return RouteOptions{}; };
    services.enabledAvoidAreas = [] { return QList<AvoidArea>{}; };
    services.routingService = [](RouteProfile, const std::optional<QString> &) {
        return std::shared_ptr<TripRoutingService>();
    };
    services.unavailableNotice = [](RouteProfile, const std::optional<QString> &) {
        return std::optional<QString>();
    };
    services.searchPlace = [](QString) -> QCoro::Task<TripPlaceAnswer> { co_return std::nullopt; };
    services.reverseGeocode = [](double, double) -> QCoro::Task<Placemark> { co_return Placemark{}; };
    services.placeSearch = [] { return std::shared_ptr<TripPlaceSearch>(std::make_shared<NoTripPlaceSearch>()); };
    return services;
}

TripPlannerServices &TripPlannerServices::shared()
{
    // Built on the first call and returned by reference, so a replaced hook reaches later callers;
    // a coroutine that took its services by value keeps the hooks it was started with.
    static TripPlannerServices services = leastBehaviour();
    return services;
}

} // namespace fq
