#pragma once

// The program's log categories, one per area, all under "com.fernquarry.app" so that our own
// messages can be told apart from Qt's and read back from the log file (see applogfile.h).
// The library declares its own ("library", library/librarylog.h) next to its code. Enable one with
// QT_LOGGING_RULES="com.fernquarry.app.routing.debug=true".

#include <QLoggingCategory>

namespace fq {

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)
Q_DECLARE_LOGGING_CATEGORY(lcElevation)
Q_DECLARE_LOGGING_CATEGORY(lcRouting)
Q_DECLARE_LOGGING_CATEGORY(lcDevice)
Q_DECLARE_LOGGING_CATEGORY(lcMap)

inline constexpr char logSubsystem[] = "com.fernquarry.app";

} // namespace fq
