#pragma once

// The log category of terrain tiles and elevation lookups ("elevation" of the application's
// log areas).

#include <QLoggingCategory>

namespace fq {

Q_DECLARE_LOGGING_CATEGORY(lcTerrain)

} // namespace fq
