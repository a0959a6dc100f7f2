#include "library/waypointsize.h"

namespace fq::waypointsize {

QString rawValue(WaypointSize size)
{
    switch (size) {
    case WaypointSize::small:
        return QStringLiteral("small");
    case WaypointSize::medium:
        return QStringLiteral("medium");
    case WaypointSize::large:
        return QStringLiteral("large");
    }
    return QStringLiteral("medium");
}

std::optional<WaypointSize> fromText(const QString &text)
{
    for (WaypointSize size : allCases) {
        if (rawValue(size) == text)
            return size;
    }
    return std::nullopt;
}

WaypointSize current(const QSettings &settings)
{
    return fromText(settings.value(preferenceKey).toString()).value_or(WaypointSize::medium);
}

WaypointSize current()
{
    return current(QSettings());
}

} // namespace fq::waypointsize
