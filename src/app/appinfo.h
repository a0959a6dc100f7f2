#pragma once

// Version texts of this build.

#include <QString>

namespace fq {

namespace appinfo {
// The short version ("0.1.0") and the build number, from the build configuration.
QString version();
QString build();
// The support address shown where the user is asked to get in touch (a setting, "supportEmail").
QString supportAddress();
} // namespace appinfo

} // namespace fq
