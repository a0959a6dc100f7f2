#include "app/widgets/appcolors.h"

#include <algorithm>

namespace fq {

QColor AppColors::lime()
{
    return QColor(0x9A, 0xCD, 0x32);
}

QColor AppColors::withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

} // namespace fq
