#include "trips/tripservices.h"

#include "trips/tripnearby.h"

namespace fq {

double TripPlannerServices::builtInSpeedKmh(RouteProfile profile)
{
    switch (profile) {
    case RouteProfile::drivingCar:
        return 80;
    case RouteProfile::motorcycle:
        return 70;
    case RouteProfile::walking:
        return 4.5;
    case RouteProfile::footHiking:
        return 4;
    case RouteProfile::mountaineering:
        return 2.5;
    case RouteProfile::bicycling:
        return 15;
    case RouteProfile::cyclingRoad:
        return 22;
    case RouteProfile::mountainBiking:
        return 12;
    case RouteProfile::atv:
        return 30;
    case RouteProfile::dirtBiking:
        return 35;
    case RouteProfile::trucking:
    case RouteProfile::rv:
        return 70;
    case RouteProfile::offRoading:
        return 25;
    case RouteProfile::direct:
        return 50;
    }
    return 50;
}

TripPlannerServices TripPlannerServices::leastBehaviour()
{
    TripPlannerServices services;
    services.speedKmh = &TripPlannerServices::builtInSpeedKmh;
    services.routeOptions = [](RouteProfile) { return RouteOptions{}; };
    services.enabledAvoidAreas = [] { return QList<AvoidArea>{}; };
    services.routingService = [](RouteProfile, const std::optional<QString> &) {
        return std::shared_ptr<TripRoutingService>();
    };
    services.unavailableNotice = [](RouteProfile, const std::optional<QString> &) {
        return std::optional<QString>();
    };
    services.searchPlace = [](QString) -> QCoro::Task<std::optional<TripPlace>> { co_return std::nullopt; };
    services.reverseGeocode = [](double, double) -> QCoro::Task<Placemark> { co_return Placemark{}; };
    services.placeSearch = [] { return std::shared_ptr<TripPlaceSearch>(std::make_shared<NoTripPlaceSearch>()); };
    return services;
}

TripPlannerServices &TripPlannerServices::shared()
{
    static TripPlannerServices services = leastBehaviour();
    return services;
}

} // namespace fq
