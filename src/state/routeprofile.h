#pragma once

// The fourteen activities a route can be planned for. The raw id is what the library stores in
// Route.routingProfile, what "LastRouteProfile" holds and the key of the activity defaults; the
// order is fixed because the backend choice tests profiles by position.

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

namespace fq {

enum class RouteProfile {
    drivingCar,
    motorcycle,
    walking,
    footHiking,
    mountaineering,
    bicycling,
    cyclingRoad,
    mountainBiking,
    atv,
    dirtBiking,
    trucking,
    rv,
    offRoading,
    direct,
};

inline constexpr int routeProfileCount = 14;

// Every profile, in the fixed order above.
QList<RouteProfile> allRouteProfiles();

// "driving-car", "motorcycle", "foot-walking", … (the stored id).
QString routeProfileRawValue(RouteProfile profile);
// Exactly one of the fourteen raw ids, with its capitals; anything else is no profile.
std::optional<RouteProfile> routeProfileFromRawValue(const QString &raw);

// "Driving", "Motorcycling", …
QString routeProfileLabel(RouteProfile profile);
// The symbol name the icon set draws for the activity.
QString routeProfileSymbolName(RouteProfile profile);
// The OpenRouteService profile the activity routes with; "driving-car" for the four that have none.
QString orsProfile(RouteProfile profile);
// The same, but none for the off-road activities and direct.
std::optional<QString> orsProfileIfRoutable(RouteProfile profile);
// atv, dirt biking and off-roading.
bool isOffRoad(RouteProfile profile);
// trucking and rv: the activity sheet shows vehicle fields for these.
bool usesVehicleDimensions(RouteProfile profile);
// Positions 0 to 7, 10 and 11: the activities some routing service can snap to roads.
bool isRoutable(RouteProfile profile);

inline size_t qHash(RouteProfile profile, size_t seed = 0)
{
    return ::qHash(routeProfileRawValue(profile), seed);
}

} // namespace fq
