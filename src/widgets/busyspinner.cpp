#include "widgets/busyspinner.h"

#include <QPainter>

#include <algorithm>

namespace fq {

BusySpinner::BusySpinner(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(tr("Busy"));
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const double pen = std::max(1.5, m_size / 8.0);
    // The ring keeps its size in the middle of a wider slot (one that a mark of text leaves).
    QRectF square(0, 0, m_size, m_size);
    square.moveCenter(QRectF(rect()).center());
    const QRectF ring = square.adjusted(pen, pen, -pen, -pen);
    // A faint full ring, and over it a third of it that turns.
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.25f);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, -m_angle * 16, 120 * 16);
}

void BusySpinner::showEvent(QShowEvent *event)
{
    m_turn.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_turn.stop();
    QWidget::hideEvent(event);
}

} // namespace fq
