#pragma once

// What the trip planner asks of routing and place look-ups, behind one small set of hooks.
//
// The routing service, the activity defaults, the areas to avoid, the place search and the
// reverse geocoder are other parts of the program; the planner reaches them only through
// TripPlannerServices::shared(), whose every hook the application sets to the real service at
// start-up. Before that it does the least, reaching for no server: the activities' built-in
// speeds, no options, no areas, no routing service (straight lines), no place found and no
// placemark. Tests of the planner alone put fakes in their place.

#include "library/rptpointvalue.h"
#include "platform/geo.h"
#include "state/routeoptions.h"
#include "state/routeprofile.h"
#include "places/placemark.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace fq {

class TripPlaceSearch;

// A start or end of a trip: a search result, typed coordinates or the map pin.
struct TripPlace
{
    QString name;
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const TripPlace &, const TripPlace &) = default;
};

// What a place search gave: the place, or none, with the reason when the search itself failed
// (no connection, the server's error); no place and no reason means nobody knows the text.
struct TripPlaceAnswer
{
    TripPlaceAnswer() = default;
    TripPlaceAnswer(TripPlace found) : place(std::move(found)) {}
    TripPlaceAnswer(std::nullopt_t) {}
    static TripPlaceAnswer failed(QString why)
    {
        TripPlaceAnswer answer;
        answer.failure = std::move(why);
        return answer;
    }

    std::optional<TripPlace> place;
    QString failure;
};

// The routed line of a trip: coordinates with optional elevation, and the service's own totals.
struct TripRoutedLine
{
    QList<RptPointValue> coords;
    std::optional<double> ascentMeters;
    std::optional<double> descentMeters;
};

// A path, or the routing failure's sentence for the user.
struct TripRoutingOutcome
{
    std::optional<TripRoutedLine> path;
    QString errorText;
};

class TripRoutingService
{
public:
    virtual ~TripRoutingService() = default;
    virtual QCoro::Task<TripRoutingOutcome> route(QList<GeoCoordinate> via, RouteProfile profile,
                                                  RouteOptions options) = 0;
    // OpenRouteService plans around areas to avoid; the keyless router cannot.
    virtual bool isOpenRouteService() const { return false; }
};

struct TripPlannerServices
{
    // The activity's average speed, km/h.
    std::function<double(RouteProfile)> speedKmh;
    // The activity's routing defaults (roads to avoid, the vehicle), without areas.
    std::function<RouteOptions(RouteProfile)> routeOptions;
    std::function<QList<AvoidArea>()> enabledAvoidAreas;
    // The service for the activity and OpenRouteService key; none routes nothing.
    std::function<std::shared_ptr<TripRoutingService>(RouteProfile, const std::optional<QString> &)>
        routingService;
    // The sentence that says the activity will not be routed, or none.
    std::function<std::optional<QString>(RouteProfile, const std::optional<QString> &)> unavailableNotice;
    // The first place found for free text, or none and why.
    std::function<QCoro::Task<TripPlaceAnswer>(QString)> searchPlace;
    // What lies at a position; all absent when nothing is known.
    std::function<QCoro::Task<Placemark>(double, double)> reverseGeocode;
    // The look-ups of towns, campsites and hotels near a hub; one that finds nothing until set.
    std::function<std::shared_ptr<TripPlaceSearch>()> placeSearch;

    // The process's hooks, each set to its least behaviour until the application replaces it.
    static TripPlannerServices &shared();
    static TripPlannerServices leastBehaviour();
};

} // namespace fq
