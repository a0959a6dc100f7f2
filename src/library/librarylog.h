#pragma once

#include <QLoggingCategory>

namespace fq {

// The "library" log category of the application's log subsystem.
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)

} // namespace fq
