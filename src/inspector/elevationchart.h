#pragma once

// The elevation profile of a track or a route: a line over a shaded band, drawn with QPainter in
// a card 110 pt high. Many may sit in one column, so the widget keeps only the drawn samples and
// their polyline, rebuilt when the samples, the size or the measurement system change.

#include "inspector/elevationprofile.h"

#include <QPainterPath>
#include <QWidget>

namespace fq {

class ElevationChart : public QWidget
{
    Q_OBJECT
public:
    static constexpr int chartHeight = 110;

    explicit ElevationChart(QWidget *parent = nullptr);

    // Thins them at once; the chart shows nothing sensible without at least one sample.
    void setSamples(const QList<ElevationSample> &samples);
    const QList<ElevationSample> &drawnSamples() const { return m_drawn; }
    const ElevationUnits &units() const { return m_units; }
    ElevationAxisRange axisRange() const { return m_range; }
    QList<double> heightMarks() const;

    // Paints the chart into `painter` over `rect` (the widget's paint, and benchmarks).
    void paintChart(QPainter &painter, const QRectF &rect);

    QSize sizeHint() const override { return {300, chartHeight}; }
    QSize minimumSizeHint() const override { return {120, chartHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setSystem(MeasurementSystem system);

    QList<ElevationSample> m_drawn;
    ElevationUnits m_units;
    ElevationAxisRange m_range;
};

} // namespace fq
