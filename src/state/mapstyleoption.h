#pragma once

// The four map styles a window can show, and the rules that go with each: which tiles it draws,
// whether it can be chosen without a MapTiler key, and whose attribution it needs.

#include <QList>
#include <QString>
#include <optional>

namespace fq {

enum class MapStyleOption { standard, satellite, hybrid, topo };

namespace MapStyleRules {

// Every style in menu order.
QList<MapStyleOption> allCases();
// "Standard", "Satellite", "Hybrid", "Topo": the raw value is also the menu title.
QString rawValue(MapStyleOption style);
// Exactly the four raw values, case-sensitive; anything else gives none.
std::optional<MapStyleOption> fromRawValue(const QString &text);

// Styles drawn from MapTiler tiles need the user's key; without one they are offered disabled.
bool needsMapTilerKey(MapStyleOption style);
bool isAvailable(MapStyleOption style, bool mapTilerKeySet);
// The help text of a disabled style, empty for a style that can be chosen.
QString disabledHelpText(MapStyleOption style, bool mapTilerKeySet);

} // namespace MapStyleRules
} // namespace fq
