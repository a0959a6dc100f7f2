/*
 * Supplies fixed opaque colours, and a helper that returns a copy of a colour with another
 * opacity.
 */
#include "app/widgets/appcolors.h"

#include <algorithm>

namespace fq {

QColor AppColors::lime()
{
    return QColor(0x9A, 0xCD, 0x32);
}

QColor AppColors::paper2()
{
    return QColor(0xF4, 0xF1, 0xEA);
}

QColor AppColors::rule()
{
    return QColor(0xD9, 0xD3, 0xC6);
}

QColor AppColors::muted()
{
    return QColor(0x7D, 0x86, 0x7A);
}

QColor AppColors::withOpacity(QColor colour, double opacity)
{
    // An opacity of 1.5 counts as 1 and -0.2 as 0, keeping setAlphaF within its range.
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

} // namespace fq
