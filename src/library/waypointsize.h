#pragma once

#include <QSettings>
#include <QString>

#include <optional>

namespace fq {

// How large waypoint markers are drawn; stored under "waypointSize" as the raw value.
enum class WaypointSize { small, medium, large };

namespace waypointsize {

inline constexpr const char *preferenceKey = "waypointSize";
// The cases in picker order.
inline constexpr WaypointSize allCases[] = {WaypointSize::small, WaypointSize::medium, WaypointSize::large};

QString rawValue(WaypointSize size);
// Exact match of a raw value, or nothing ("Small" is not "small").
std::optional<WaypointSize> fromText(const QString &text);
// The stored choice; anything that is not exactly "small" or "large" reads as medium.
WaypointSize current(const QSettings &settings);
WaypointSize current();

} // namespace waypointsize
} // namespace fq
