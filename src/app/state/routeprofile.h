#pragma once

// The routing profiles a route can be planned with; the raw values are stored in
// Route.routingProfile and under the preference "LastRouteProfile".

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

inline QList<RouteProfile> allRouteProfiles()
{
    QList<RouteProfile> all;
    for (int i = 0; i <= int(RouteProfile::direct); ++i)
        all << RouteProfile(i);
    return all;
}

inline QString routeProfileRawValue(RouteProfile profile)
{
    static const char *const raw[] = {
        "driving-car", "motorcycle",   "walking",         "foot-hiking", "mountaineering",
        "bicycling",   "cycling-road", "mountain-biking", "atv",         "dirt-biking",
        "trucking",    "rv",           "off-roading",     "direct"};
    return QString::fromLatin1(raw[int(profile)]);
}

// Exactly the fourteen raw values; anything else is no profile.
inline std::optional<RouteProfile> routeProfileFromRawValue(const QString &raw)
{
    for (RouteProfile profile : allRouteProfiles()) {
        if (routeProfileRawValue(profile) == raw)
            return profile;
    }
    return std::nullopt;
}

} // namespace fq
