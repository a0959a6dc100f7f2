#pragma once

// Named colours beside "Lime": "Paper2", the sidebar's background, and "Muted", the folder and
// list symbols of the sidebar.

#include <QColor>

namespace fq::AppColors {
QColor paper2();
QColor muted();
} // namespace fq::AppColors
