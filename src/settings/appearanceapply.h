#pragma once

// Applies the chosen appearance to the whole application at once: "Light" and "Dark" set the
// application's style (Fusion with rings that show) with a light or dark palette whose every ink
// reads on its papers; "System" brings back the style and palette the desktop gave at start-up,
// so going back needs no restart.

#include "preferences/appappearance.h"

namespace fq {

// Remembers the desktop's own style and palette; call once before the first apply.
void captureSystemAppearance();
void applyAppAppearance(AppAppearance appearance);

} // namespace fq
