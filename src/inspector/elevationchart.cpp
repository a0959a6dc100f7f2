/*
 * Draws an elevation profile as a rounded card with a line, a shaded band under it and marks on
 * both axes. Samples stay in their own units and are converted while painting, whereas m_range is
 * kept in display units, so both new samples and a new measurement system must recompute it.
 * paintEvent only passes the widget's rectangle to paintChart, which does the drawing with the
 * painter and rectangle it is given.
 */
#include "inspector/elevationchart.h"

#include "widgets/appcolors.h"
#include "widgets/cardframe.h"
#include "preferences/appsettings.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace fq {

ElevationChart::ElevationChart(QWidget *parent)
    : QWidget(parent), m_units(ElevationUnits::forSystem(AppSettings::shared().measurementSystem()))
{
    setObjectName(QStringLiteral("elevationChart"));
    setFixedHeight(chartHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, &ElevationChart::setSystem);
}

// Only the thinned samples are kept, and the range is taken from them, so the height axis fits the
// line that is really drawn.
void ElevationChart::setSamples(const QList<ElevationSample> &samples)
{
    m_drawn = thinElevationSamples(samples);
    m_range = elevationAxisRange(m_drawn, m_units);
    update();
}

void ElevationChart::setSystem(MeasurementSystem system)
{
    m_units = ElevationUnits::forSystem(system);
    // The old range is in the former units; kept, it would no longer match the heights, which
    // paintChart converts with the new factor.
    m_range = elevationAxisRange(m_drawn, m_units);
    update();
}

QList<double> ElevationChart::heightMarks() const
{
    return niceAxisMarks(m_range.lower, m_range.upper, 4);
}

void ElevationChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintChart(painter, rect());
}

void ElevationChart::paintChart(QPainter &painter, const QRectF &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppColors::isDark(palette());

    // The card.
    QPainterPath card;
    const QRectF cardRect = rect.adjusted(0.25, 0.25, -0.25, -0.25);
    card.addRoundedRect(cardRect, CardFrame::cornerRadius, CardFrame::cornerRadius);
    painter.fillPath(card, AppColors::paper(dark));
    painter.setPen(QPen(AppColors::rule(dark), CardFrame::borderWidth));
    painter.drawPath(card);
    // Keeps what follows inside the rounded corners.
    painter.setClipPath(card);

    QFont font = AppFonts::font(AppFonts::Role::caption);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    QColor ink = palette().color(QPalette::WindowText);
    ink.setAlphaF(0.6f);
    QColor grid = ink;
    grid.setAlphaF(0.15f);

    const QList<double> marks = heightMarks();
    // The spacing of the first two marks is passed along when their labels are made. With fewer
    // than two marks there is no spacing to measure, and 1 stands in.
    double step = marks.size() > 1 ? marks[1] - marks[0] : 1;
    // Starts from the unit's name because that is drawn in the same column as the marks; the
    // widest text sets where the plot begins.
    double labelWidth = metrics.horizontalAdvance(m_units.heightUnit);
    for (double mark : marks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(axisMarkText(mark, step)));

    const double pad = CardFrame::padding * 0.75;
    const double lineHeight = metrics.height();
    // Plot area: the height labels on the left, the distance labels and unit below.
    QRectF plot(rect.left() + pad + labelWidth + 4, rect.top() + pad + lineHeight * 0.5, 0, 0);
    // setRight and setBottom move only their own edge, so the empty rectangle grows from its top
    // left corner. That corner lies half a line down, leaving room for a label centred on the
    // topmost mark.
    plot.setRight(rect.right() - pad);
    plot.setBottom(rect.bottom() - pad - lineHeight - 2);
    // Too small a plot, or a range without height, leaves just the empty card. The range check
    // also keeps py from dividing by zero. This early way out needs its own restore() to match the
    // save().
    if (plot.width() < 10 || plot.height() < 10 || m_range.upper <= m_range.lower) {
        painter.restore();
        return;
    }

    // The last sample's distance in display units, which takes the samples to be in order of
    // distance. The tiny minimum avoids dividing by zero when that distance is 0.
    const double xMax = m_drawn.isEmpty() ? 1.0 : std::max(m_drawn.last().x / m_units.distanceDivisor, 1e-9);
    // px takes a distance in sample units, py a height already in display units. Painter y grows
    // downwards, hence the subtraction from the bottom: with a range of 100 to 300, a height of
    // 150 lies 50/200, a quarter of the plot, above it.
    auto px = [&](double x) { return plot.left() + x / m_units.distanceDivisor / xMax * plot.width(); };
    auto py = [&](double height) {
        return plot.bottom() - (height - m_range.lower) / (m_range.upper - m_range.lower) * plot.height();
    };

    // Height marks and their grid lines.
    painter.setPen(ink);
    for (double mark : marks) {
        const double y = py(mark);
        painter.setPen(QPen(grid, 0.5));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(ink);
        const QString text = axisMarkText(mark, step);
        painter.drawText(QRectF(rect.left() + pad, y - lineHeight / 2, labelWidth, lineHeight),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // Distance marks.
    const QList<double> xMarks = niceAxisMarks(0, xMax, 4);
    const double xStep = xMarks.size() > 1 ? xMarks[1] - xMarks[0] : 1;
    for (double mark : xMarks) {
        // The marks are already in display units, so px, which would divide by distanceDivisor
        // again, is not used.
        const double x = plot.left() + mark / xMax * plot.width();
        const QString text = axisMarkText(mark, xStep);
        const double w = metrics.horizontalAdvance(text);
        // Centres the label on its mark but keeps it within the plot: with the plot starting at 40
        // and a label 20 wide, mark 0 asks for 30 and gets 40.
        const double left = std::clamp(x - w / 2, plot.left(), plot.right() - w);
        painter.drawText(QPointF(left, plot.bottom() + 2 + metrics.ascent()), text);
    }
    // Axis names: the height unit over its marks, the distance unit at the right end.
    painter.drawText(QRectF(rect.left() + pad, rect.top() + 1, labelWidth, lineHeight), Qt::AlignRight,
                     m_units.heightUnit);
    painter.drawText(QRectF(plot.right() - 60, plot.bottom() - lineHeight - 1, 58, lineHeight),
                     Qt::AlignRight | Qt::AlignBottom, m_units.distanceUnit);

    if (!m_drawn.isEmpty()) {
        painter.save();
        // Intersecting keeps the card's clip in force; the default operation would replace it.
        painter.setClipRect(plot, Qt::IntersectClip);
        QPolygonF line;
        line.reserve(m_drawn.size());
        for (const ElevationSample &sample : m_drawn)
            line.append(QPointF(px(sample.x), py(sample.ele * m_units.heightFactor)));
        // The band is the line closed along the bottom of the plot, by one point under its last
        // sample and one under its first.
        QPolygonF band = line;
        band.append(QPointF(line.last().x(), py(m_range.lower)));
        band.append(QPointF(line.first().x(), py(m_range.lower)));
        // The gradient spans the plot, not the line, so the same height on the card always has the
        // same shade.
        QLinearGradient shade(QPointF(0, plot.top()), QPointF(0, plot.bottom()));
        shade.setColorAt(0, AppColors::withOpacity(AppColors::lime(), 0.5));
        shade.setColorAt(1, AppColors::withOpacity(AppColors::lime(), 0.05));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        // The band's edge lies under the line, which is smoothed: the fill needs no smoothing.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawPolygon(band);
        painter.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(AppColors::lime(), 1.5);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A polyline needs two points to show anything; a single sample is drawn as a dot by the
        // round cap.
        if (line.size() == 1)
            painter.drawPoint(line.first());
        else
            painter.drawPolyline(line);
        painter.restore();
    }
    painter.restore();
}

} // namespace fq
