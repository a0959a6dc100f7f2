#include "library/librarylog.h"

namespace fq {

Q_LOGGING_CATEGORY(lcLibrary, "com.fernquarry.app.library")

} // namespace fq
