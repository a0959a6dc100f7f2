#include "app/widgets/namedcolors.h"

namespace fq::AppColors {

// A warm off-white that sets the library column apart from the map without a hard edge.
QColor paper2()
{
    return QColor(0xF4, 0xF1, 0xEA);
}

// Grey with a hint of green: quieter than the item symbols, so containers read as structure.
QColor muted()
{
    return QColor(0x7D, 0x86, 0x7A);
}

} // namespace fq::AppColors
