/*
 * Paints a route point as a dot and keeps the view's size, cursor and appearance key in step with
 * it. Via or shaping sets the size, at construction and again in annotationChanged(), and the look
 * that paint() and the key take from isViaLook(). An annotation that is not a route point counts
 * as via for its size, yet paints nothing and has key 0.
 */
#include "map/routepointannotationview.h"

#include "map/mapitemcontent.h"
#include "map/overlayrenderer.h"

#include <QPainter>
#include <QRadialGradient>

namespace fq {

namespace {

// A blurred shadow of an ellipse, as a radial fade from its edge outwards: close enough to a
// Gaussian shadow at these sizes and far cheaper.
void drawEllipseShadow(QPainter &painter, const QRectF &ellipse, QPointF offset, double blur, QColor color)
{
    const QRectF grown = ellipse.adjusted(-blur, -blur, blur, blur).translated(offset);
    const double outer = grown.width() / 2;
    // Full colour reaches half a blur inside the edge. For the 36-point halo with blur 6, inner is
    // 15 and outer 24, so the fade starts at 0.625 of the radius.
    const double inner = std::max(0.0, ellipse.width() / 2 - blur / 2);
    QRadialGradient gradient(grown.center(), outer);
    QColor clear = color;
    clear.setAlpha(0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(inner / outer, color);
    gradient.setColorAt(1, clear);
    // The pen stays off on return: callers fill their own ellipse next without an outline, and
    // undo it with restore().
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(grown);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

RoutePointAnnotationView::RoutePointAnnotationView(MapAnnotation *annotation) : MapAnnotationView(annotation)
{
    setCenterOffset(QPointF(0, 0));
    setCanShowCallout(true);
    setCursor(Qt::OpenHandCursor);
    setSize(naturalSize(annotation));
}

QSizeF RoutePointAnnotationView::naturalSize(const MapAnnotation *annotation)
{
    const auto *point = dynamic_cast<const RoutePointAnnotation *>(annotation);
    const double side = point && !point->isVia() ? shapingSide : viaSide;
    return QSizeF(side, side);
}

// paint() reads the type afresh but centres the dot in the stored size, so this must run when the
// type flips; otherwise a 28-point dot would sit in a 14-point view.
void RoutePointAnnotationView::annotationChanged()
{
    setSize(naturalSize(annotation()));
    update();
}

bool RoutePointAnnotationView::isViaLook() const
{
    const auto *point = dynamic_cast<const RoutePointAnnotation *>(annotation());
    return !point || point->isVia();
}

// The halo's shadow has radius 14 + 4 + 6 = 24 against the view's half side of 18, so it overhangs
// by 6; the seventh point is margin.
QRectF RoutePointAnnotationView::paintBounds() const
{
    // The glow of a via point reaches beyond the view.
    return MapAnnotationView::paintBounds().adjusted(-7, -7, 7, 7);
}

bool RoutePointAnnotationView::hitTest(QPointF local) const
{
    return (alpha() > 0 || isEnabled()) && MapAnnotationView::hitTest(local);
}

quint64 RoutePointAnnotationView::appearanceKey() const
{
    if (!dynamic_cast<const RoutePointAnnotation *>(annotation()))
        return 0;
    // The constant's two lowest bits are clear, so the flags give four distinct keys, one for each
    // look paint() can draw.
    return 0x72707400u | (isViaLook() ? 2u : 0u) | (isSelected() ? 1u : 0u);
}

void RoutePointAnnotationView::dragStateChanged(AnnotationDragState state)
{
    MapAnnotationView::dragStateChanged(state);
    switch (state) {
    case AnnotationDragState::starting:
    case AnnotationDragState::dragging:
        // The flag lets repeated dragging states set the cursor once, and a none after ending
        // finds nothing left to restore.
        if (!m_cursorPushed) {
            setCursor(Qt::ClosedHandCursor);
            m_cursorPushed = true;
        }
        break;
    case AnnotationDragState::none:
    case AnnotationDragState::canceling:
    case AnnotationDragState::ending:
        if (m_cursorPushed) {
            setCursor(Qt::OpenHandCursor);
            m_cursorPushed = false;
        }
        break;
    }
}

void RoutePointAnnotationView::paint(QPainter &painter) const
{
    if (!dynamic_cast<const RoutePointAnnotation *>(annotation()))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), size());
    const bool via = isViaLook();
    const double d = via ? viaDot : shapingDot;
    const QRectF dot(bounds.center() - QPointF(d / 2, d / 2), QSizeF(d, d));

    if (isSelected()) {
        painter.setPen(QPen(systemcolor::blue(), 2.5));
        painter.setBrush(Qt::NoBrush);
        // Inset so that the 2.5-point stroke stays within the view. The ring goes first: a shaping
        // dot of radius 5 then covers the inner part of its ring, which starts at 4.25.
        painter.drawEllipse(bounds.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    if (via) {
        const QRectF halo = dot.adjusted(-4, -4, 4, 4);
        painter.save();
        drawEllipseShadow(painter, halo, QPointF(0, 0), 6, withAlpha(systemcolor::orange(), 0.55));
        painter.setBrush(withAlpha(systemcolor::orange(), 0.25));
        painter.drawEllipse(halo);
        painter.restore();

        painter.save();
        drawEllipseShadow(painter, dot, QPointF(0, 1), 3, QColor(0, 0, 0, qRound(0.35 * 255)));
        painter.setBrush(Qt::white);
        painter.drawEllipse(dot);
        painter.restore();

        painter.setPen(QPen(systemcolor::orange(), 2.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the outline's outer edge meets the dot's edge.
        painter.drawEllipse(dot.adjusted(1.25, 1.25, -1.25, -1.25));
    } else {
        painter.save();
        drawEllipseShadow(painter, dot, QPointF(0, 1), 2, QColor(0, 0, 0, qRound(0.3 * 255)));
        painter.setBrush(withAlpha(systemcolor::orange(), 0.85));
        painter.drawEllipse(dot);
        painter.restore();
    }
}

} // namespace fq
