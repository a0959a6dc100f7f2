#pragma once

// The appearance the user chose in the settings ("appAppearance"): follow the desktop, or force
// light or dark.

#include "preferences/preferences.h"

namespace fq {

enum class AppAppearance { system, light, dark };

// "light" and "dark" as stored; any other or a missing value follows the desktop.
inline AppAppearance storedAppAppearance()
{
    const QString raw = Preferences::text(QStringLiteral("appAppearance"), QString());
    if (raw == QLatin1String("light"))
        return AppAppearance::light;
    if (raw == QLatin1String("dark"))
        return AppAppearance::dark;
    return AppAppearance::system;
}

} // namespace fq
