#include "map/terrainlog.h"

namespace fq {

Q_LOGGING_CATEGORY(lcTerrain, "com.fernquarry.app.elevation", QtInfoMsg)

} // namespace fq
