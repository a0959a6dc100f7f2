#pragma once

// The map's scale bar: the longest round distance (1, 2 or 5 times a power of ten) that fits in
// the space given, in the user's measurement system.

#include "preferences/measurementsystem.h"

#include <QString>

namespace fq {

struct ScaleBar
{
    double lengthPoints = 0;
    QString label;
};

ScaleBar scaleBarFor(double metresPerPoint, double maximumLengthPoints, MeasurementSystem system);

} // namespace fq
