#include "map/waypointannotationview.h"

#include "map/overlayrenderer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace fq {

namespace {

std::optional<WaypointSize> &storedSize()
{
    static std::optional<WaypointSize> size;
    return size;
}

bool &routeModeFlag()
{
    static bool on = false;
    return on;
}

QFont labelFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

WaypointAnnotationView::WaypointAnnotationView(MapAnnotation *annotation) : MapAnnotationView(annotation)
{
    const double side = markerSide(sizeSetting());
    setSize(QSizeF(side, side));
    setCenterOffset(QPointF(0, 0));
    setCanShowCallout(false);
    setDraggable(true);
}

double WaypointAnnotationView::markerSide(WaypointSize size)
{
    switch (size) {
    case WaypointSize::small:
        return 12;
    case WaypointSize::large:
        return 24;
    case WaypointSize::medium:
        break;
    }
    return 18;
}

double WaypointAnnotationView::labelOffset(WaypointSize size)
{
    return markerSide(size) + 4;
}

WaypointSize WaypointAnnotationView::sizeSetting()
{
    if (!storedSize())
        storedSize() = waypointsize::current();
    return *storedSize();
}

void WaypointAnnotationView::setSizeSetting(WaypointSize size)
{
    storedSize() = size;
}

void WaypointAnnotationView::reloadSizeSetting()
{
    storedSize() = waypointsize::current();
}

bool WaypointAnnotationView::routeMode()
{
    return routeModeFlag();
}

void WaypointAnnotationView::setRouteMode(bool on)
{
    routeModeFlag() = on;
}

void WaypointAnnotationView::setItemSelected(bool selected)
{
    if (selected == m_isItemSelected)
        return;
    m_isItemSelected = selected;
    update();
}

void WaypointAnnotationView::sizeChanged()
{
    const WaypointSize setting = sizeSetting();
    const double side = markerSide(setting);
    setSize(QSizeF(side, side));
    if (m_label) {
        const double height = m_label->frame.height();
        m_label->frame.moveTopLeft(QPointF(labelOffset(setting), (side - height) / 2));
    }
    update();
}

void WaypointAnnotationView::hoverChanged(bool hovered)
{
    if (hovered)
        mouseEntered();
    else
        mouseExited();
}

void WaypointAnnotationView::mouseEntered()
{
    if (!m_isSnapHover) {
        m_isSnapHover = true;
        update();
    }
    showHoverLabel();
}

void WaypointAnnotationView::mouseExited()
{
    if (m_isSnapHover) {
        m_isSnapHover = false;
        update();
    }
    if (m_label) {
        m_label.reset();
        update();
    }
}

void WaypointAnnotationView::showHoverLabel()
{
    if (m_label || !annotation())
        return;
    const QString title = annotation()->title();
    if (title.isEmpty())
        return;
    const QString text = routeMode() ? QStringLiteral("Route to ") + title : title;
    const QFontMetricsF metrics(labelFont());
    // Sized to fit its text, with the small inset a text label keeps around it.
    const QSizeF labelSize(std::ceil(metrics.horizontalAdvance(text)) + 4, std::ceil(metrics.height()));
    const WaypointSize setting = sizeSetting();
    const double side = markerSide(setting);
    m_label =
        HoverLabel{text, QRectF(QPointF(labelOffset(setting), (side - labelSize.height()) / 2), labelSize)};
    update();
}

QRectF WaypointAnnotationView::paintBounds() const
{
    QRectF bounds = MapAnnotationView::paintBounds();
    if (m_label)
        bounds = bounds.united(m_label->frame.adjusted(-2, -2, 2, 2));
    return bounds;
}

quint64 WaypointAnnotationView::appearanceKey() const
{
    if (m_label)
        return 0; // the label's text is this view's own
    const bool ringed = m_isSnapHover && routeMode();
    return 0x77707400u | (quint64(size().width()) << 4) | (ringed ? 2u : 0u) | (m_isItemSelected ? 1u : 0u);
}

void WaypointAnnotationView::paint(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF oval = QRectF(QPointF(0, 0), size()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setBrush(m_isItemSelected ? limeColor() : systemcolor::orange());
    if (m_isSnapHover && routeMode()) {
        painter.setPen(QPen(limeColor(), 3));
    } else {
        const double width = sizeSetting() == WaypointSize::small ? 1.5 : 2.0;
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.9 * 255)), width));
    }
    painter.drawEllipse(oval);

    if (m_label) {
        const QFont font = labelFont();
        const QFontMetricsF metrics(font);
        QPainterPath path;
        path.addText(m_label->frame.left() + 2, m_label->frame.top() + metrics.ascent(), font, m_label->text);
        // A light edge keeps the name legible over any map.
        painter.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QGuiApplication::palette().color(QPalette::WindowText));
        painter.drawPath(path);
    }
}

} // namespace fq
