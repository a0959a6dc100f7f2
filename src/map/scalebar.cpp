/*
 * Picks a round distance that fits the room given and draws it as a labelled bar. scaleBarFor()
 * turns the room into metres, rounds down in the unit to be shown, and converts back to points, so
 * length and label describe the same distance. paintScaleBar() then draws that result from its
 * left end.
 */
#include "map/scalebar.h"

#include <QPainter>

#include <cmath>

namespace fq {

namespace {
// The largest 1, 2 or 5 × 10^n not above value.
double roundDown(double value)
{
    // The power of ten at or below value, which must be positive. For 350 it is 100: 500 is too
    // long, 200 fits. The small tolerance keeps rounding errors from losing an exact step.
    const double p = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {5.0, 2.0, 1.0}) {
        if (m * p <= value * (1 + 1e-9))
            return m * p;
    }
    return p;
}

QString number(double v)
{
    return QString::number(v, 'g', 6);
}
} // namespace

ScaleBar scaleBarFor(double metresPerPoint, double maximumLengthPoints, MeasurementSystem system)
{
    // Negated comparisons also turn away NaN.
    if (!(metresPerPoint > 0) || !(maximumLengthPoints > 0) || !std::isfinite(metresPerPoint))
        return {};
    const double maxMetres = metresPerPoint * maximumLengthPoints;
    if (system == MeasurementSystem::imperial) {
        constexpr double metresPerFoot = 0.3048;
        constexpr double metresPerMile = 1609.344;
        const double maxFeet = maxMetres / metresPerFoot;
        // Room for 999 ft gives 500 ft; room for 1000 ft is 0.189 miles and gives 0.1 mi.
        if (maxFeet < 1000) {
            const double feet = roundDown(maxFeet);
            return {feet * metresPerFoot / metresPerPoint, number(feet) + QStringLiteral(" ft")};
        }
        const double miles = roundDown(maxMetres / metresPerMile);
        return {miles * metresPerMile / metresPerPoint, number(miles) + QStringLiteral(" mi")};
    }
    const double metres = roundDown(maxMetres);
    // Tested after rounding: room for 1999 m becomes 1000 and reads 1 km.
    if (metres >= 1000)
        return {metres / metresPerPoint, number(metres / 1000) + QStringLiteral(" km")};
    return {metres / metresPerPoint, number(metres) + QStringLiteral(" m")};
}

void paintScaleBar(QPainter &painter, QPointF origin, const ScaleBar &bar)
{
    if (!(bar.lengthPoints > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF back(origin.x() - 4, origin.y() - 16, bar.lengthPoints + 8, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 170));
    painter.drawRoundedRect(back, 4, 4);
    // Flat caps keep the line from reaching past the measured length.
    painter.setPen(QPen(QColor(40, 40, 40), 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(origin, origin + QPointF(bar.lengthPoints, 0));
    painter.drawLine(origin + QPointF(0, -4), origin + QPointF(0, 2));
    painter.drawLine(origin + QPointF(bar.lengthPoints, -4), origin + QPointF(bar.lengthPoints, 2));
    // The extra 40 points leave room for a label wider than a short bar.
    painter.drawText(QRectF(origin.x(), origin.y() - 15, bar.lengthPoints + 40, 12), Qt::AlignLeft,
                     bar.label);
    painter.restore();
}

} // namespace fq
