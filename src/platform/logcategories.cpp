#include "platform/logcategories.h"

namespace fq {

Q_LOGGING_CATEGORY(lcApp, "com.fernquarry.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcKeychain, "com.fernquarry.app.keychain", QtInfoMsg)
Q_LOGGING_CATEGORY(lcElevation, "com.fernquarry.app.elevation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRouting, "com.fernquarry.app.routing", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevice, "com.fernquarry.app.device", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMap, "com.fernquarry.app.map", QtInfoMsg)

} // namespace fq
