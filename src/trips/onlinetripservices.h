#pragma once

// The trip planner on the application's own services: the router that route drawing chooses for
// the activity and the OpenRouteService key, the place search of the map's search field, and the
// activity defaults that Manage Activities edits, so a trip follows the same roads, speeds and
// options as a route drawn by hand.

#include "trips/tripservices.h"

#include <memory>
#include <optional>

namespace fq {

class RoutingResult;
class RoutingService;

// Routes a trip through one of the application's routers.
class RouterForTrips final : public TripRoutingService
{
public:
    explicit RouterForTrips(std::shared_ptr<RoutingService> router);

    QCoro::Task<TripRoutingOutcome> route(QList<GeoCoordinate> via, RouteProfile profile,
                                          RouteOptions options) override;
    bool isOpenRouteService() const override;

private:
    std::shared_ptr<RoutingService> m_router;
};

// A router's answer as the trip builder takes it: the routed line with the router's climb and
// descent, or the router's own sentence (empty when the run was stopped).
TripRoutingOutcome tripRoutingOutcome(const RoutingResult &result);

// The router chosen for the activity and key exactly as for a route drawn on the map; none for
// an activity that no router serves (the straight line among them).
std::shared_ptr<TripRoutingService> tripRouter(RouteProfile profile,
                                               const std::optional<QString> &openRouteServiceKey);
// The activity's average speed and its roads to avoid and vehicle, as the activity defaults keep them.
double activitySpeedKmh(RouteProfile profile);
RouteOptions activityRouteOptions(RouteProfile profile);

// A place typed by name, looked up with the map search field's place search: the first answer,
// named as the answer names it; none when nothing is found, and with the search field's sentence
// when the search failed.
QCoro::Task<TripPlaceAnswer> searchTripPlace(QString text);

} // namespace fq
