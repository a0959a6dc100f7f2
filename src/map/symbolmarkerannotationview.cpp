#include "map/symbolmarkerannotationview.h"

#include <QPainter>

namespace fq {

SymbolMarkerAnnotationView::SymbolMarkerAnnotationView(MapAnnotation *annotation, Symbol symbol)
    : MarkerAnnotationView(annotation), m_symbol(symbol)
{
    // A blank glyph keeps the balloon's head empty for the symbol.
    setGlyphText(QStringLiteral(" "));
}

void SymbolMarkerAnnotationView::paint(QPainter &painter) const
{
    MarkerAnnotationView::paint(painter);
    // The balloon's head: a circle across the top of the view.
    const double r = size().width() / 2 - 1;
    const QPointF c(size().width() / 2, r + 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = r / 13; // the symbols are drawn for a head of radius 13
    painter.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (m_symbol) {
    case Symbol::magnifyingGlass:
        painter.drawEllipse(c + QPointF(-1.5 * u, -1.5 * u), 4.5 * u, 4.5 * u);
        painter.drawLine(c + QPointF(1.8 * u, 1.8 * u), c + QPointF(5.5 * u, 5.5 * u));
        break;
    case Symbol::bed:
        // Headboard, mattress with a pillow, and the legs' line.
        painter.drawLine(c + QPointF(-7 * u, -5 * u), c + QPointF(-7 * u, 5 * u));
        painter.drawLine(c + QPointF(-7 * u, 2.5 * u), c + QPointF(7 * u, 2.5 * u));
        painter.drawLine(c + QPointF(7 * u, 0.5 * u), c + QPointF(7 * u, 5 * u));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(c + QPointF(-5.5 * u, -2.5 * u), QSizeF(4 * u, 3 * u)), u, u);
        painter.drawRoundedRect(QRectF(c + QPointF(-1 * u, -1.5 * u), QSizeF(8 * u, 2.5 * u)), u, u);
        break;
    }
    painter.restore();
}

} // namespace fq
