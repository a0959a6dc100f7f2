/*
 * Describes each activity from one constant table whose rows follow the order of RouteProfile, so
 * the enum value is the row index. The id, label, symbol and routing profile are read through
 * row(), and a raw id is found by searching the same table. A new or moved activity therefore
 * touches the enum, the count, the table and the bit mask in isRoutable together.
 */
#include "state/routeprofile.h"

namespace fq {
namespace {

struct ProfileRow
{
    const char *raw;
    const char *label;
    const char *symbol;
    const char *ors; // nullptr: no OpenRouteService profile of its own
};

// Activities may share an OpenRouteService profile: motorcycle routes as driving-car,
// mountaineering as foot-hiking and rv as driving-hgv.
constexpr ProfileRow rows[routeProfileCount] = {
    {"driving-car", "Driving", "car", "driving-car"},
    {"motorcycle", "Motorcycling", "motorcycle", "driving-car"},
    {"foot-walking", "Walking", "figure.walk", "foot-walking"},
    {"foot-hiking", "Hiking", "figure.hiking", "foot-hiking"},
    {"mountaineering", "Mountaineering", "mountain.2", "foot-hiking"},
    {"cycling-regular", "Bicycling", "bicycle", "cycling-regular"},
    {"cycling-road", "Tour Cycling", "figure.outdoor.cycle", "cycling-road"},
    {"cycling-mountain", "Mountain Biking", "bicycle.circle", "cycling-mountain"},
    {"atv", "ATV", "car.side", nullptr},
    {"dirt-biking", "Dirt Biking", "motorcycle.fill", nullptr},
    {"driving-hgv", "Trucking", "truck.box", "driving-hgv"},
    {"rv", "RV", "bus", "driving-hgv"},
    {"off-roading", "Off Roading", "car.rear.road.lane.dashed", nullptr},
    {"direct", "Direct", "line.diagonal", nullptr},
};

// A value outside the enum gets the row of direct, so a bad cast never reads past the table.
const ProfileRow &row(RouteProfile profile)
{
    const int i = int(profile);
    return rows[i >= 0 && i < routeProfileCount ? i : int(RouteProfile::direct)];
}

} // namespace

QList<RouteProfile> allRouteProfiles()
{
    QList<RouteProfile> all;
    all.reserve(routeProfileCount);
    for (int i = 0; i < routeProfileCount; ++i)
        all << RouteProfile(i);
    return all;
}

QString routeProfileRawValue(RouteProfile profile)
{
    return QString::fromLatin1(row(profile).raw);
}

std::optional<RouteProfile> routeProfileFromRawValue(const QString &raw)
{
    for (int i = 0; i < routeProfileCount; ++i) {
        if (raw == QLatin1String(rows[i].raw))
            return RouteProfile(i);
    }
    return std::nullopt;
}

QString routeProfileLabel(RouteProfile profile)
{
    return QString::fromLatin1(row(profile).label);
}

QString routeProfileSymbolName(RouteProfile profile)
{
    return QString::fromLatin1(row(profile).symbol);
}

QString orsProfile(RouteProfile profile)
{
    // The fallback serves callers that must have a profile name; orsProfileIfRoutable keeps the
    // difference visible.
    return orsProfileIfRoutable(profile).value_or(QStringLiteral("driving-car"));
}

std::optional<QString> orsProfileIfRoutable(RouteProfile profile)
{
    if (const char *ors = row(profile).ors)
        return QString::fromLatin1(ors);
    return std::nullopt;
}

bool isOffRoad(RouteProfile profile)
{
    return profile == RouteProfile::atv || profile == RouteProfile::dirtBiking ||
           profile == RouteProfile::offRoading;
}

bool usesVehicleDimensions(RouteProfile profile)
{
    return profile == RouteProfile::trucking || profile == RouteProfile::rv;
}

bool isRoutable(RouteProfile profile)
{
    const int i = int(profile);
    // Bit i of 0xCFF (binary 1100 1111 1111) stands for position i. Trucking is 10: 0xCFF >> 10 is
    // 3, odd, so true; atv is 8: 0xCFF >> 8 is 12, even, so false. The range test comes first
    // because shifting by a negative or too large count is undefined.
    return i >= 0 && i < routeProfileCount && ((0xCFF >> i) & 1);
}

} // namespace fq
