#pragma once

// The log category of terrain tiles and elevation fills: the application's "elevation" area
// (com.fernquarry.app.elevation), kept as an object of its own so that the terrain code links
// without the rest of the application's log set.

#include <QLoggingCategory>

namespace fq {

Q_DECLARE_LOGGING_CATEGORY(lcTerrain)

} // namespace fq
