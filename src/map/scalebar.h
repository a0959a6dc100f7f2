#pragma once

// The map's scale bar: the longest round distance (1, 2 or 5 times a power of ten) that fits in
// the space given, in the user's measurement system.

#include "preferences/measurementsystem.h"

#include <QPointF>
#include <QString>

class QPainter;

namespace fq {

struct ScaleBar
{
    double lengthPoints = 0;
    QString label;
};

ScaleBar scaleBarFor(double metresPerPoint, double maximumLengthPoints, MeasurementSystem system);

// Draws the bar with its label on a light plate; `origin` is the bar's left end, the plate reaches
// 4 points beyond it on either side, 16 above and 6 below.
void paintScaleBar(QPainter &painter, QPointF origin, const ScaleBar &bar);

} // namespace fq
