/*
 * Maps each style to its stored text and back, and derives from one rule, whether the style needs
 * a key, both its availability and the help text shown when it is disabled.
 */
#include "state/mapstyleoption.h"

#include <QCoreApplication>

namespace fq::MapStyleRules {

QList<MapStyleOption> allCases()
{
    return {MapStyleOption::standard, MapStyleOption::satellite, MapStyleOption::hybrid,
            MapStyleOption::topo};
}

QString rawValue(MapStyleOption style)
{
    switch (style) {
    case MapStyleOption::standard:
        return QStringLiteral("Standard");
    case MapStyleOption::satellite:
        return QStringLiteral("Satellite");
    case MapStyleOption::hybrid:
        return QStringLiteral("Hybrid");
    case MapStyleOption::topo:
        return QStringLiteral("Topo");
    }
    return {};
}

std::optional<MapStyleOption> fromRawValue(const QString &text)
{
    // Searching through rawValue() keeps the texts in one place. A style left out of allCases()
    // would never be found here.
    for (MapStyleOption style : allCases()) {
        if (rawValue(style) == text)
            return style;
    }
    return std::nullopt;
}

bool needsMapTilerKey(MapStyleOption style)
{
    // Everything but the standard style counts, so a newly added style needs the key unless it is
    // exempted here.
    return style != MapStyleOption::standard;
}

bool isAvailable(MapStyleOption style, bool mapTilerKeySet)
{
    return mapTilerKeySet || !needsMapTilerKey(style);
}

QString disabledHelpText(MapStyleOption style, bool mapTilerKeySet)
{
    if (isAvailable(style, mapTilerKeySet))
        return {};
    return QCoreApplication::translate("MapStyle", "Add a MapTiler key in Settings");
}

} // namespace fq::MapStyleRules
