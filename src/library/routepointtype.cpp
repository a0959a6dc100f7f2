#include "library/routepointtype.h"

namespace fq::routepointtype {

QString rawValue(RoutePointType type)
{
    return type == RoutePointType::shaping ? QStringLiteral("shaping") : QStringLiteral("via");
}

std::optional<RoutePointType> fromText(const QString &text)
{
    if (text == QLatin1String("via"))
        return RoutePointType::via;
    if (text == QLatin1String("shaping"))
        return RoutePointType::shaping;
    return std::nullopt;
}

} // namespace fq::routepointtype
