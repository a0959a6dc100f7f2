#pragma once

#include <QString>

#include <optional>

namespace fq {

// A via point is announced and navigated to by the device; a shaping point only bends the line.
enum class RoutePointType { via, shaping };

namespace routepointtype {

QString rawValue(RoutePointType type);
// "via" or "shaping" exactly; any other text (including "Via") gives nothing.
std::optional<RoutePointType> fromText(const QString &text);

} // namespace routepointtype
} // namespace fq
