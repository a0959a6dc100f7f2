/*
 * Gives points on a map their position, texts and painted looks, and tells the owning map content
 * when these change. Most setters first compare with the stored value, so setting the same value
 * again costs nothing and reports nothing; then they store, then notify, so the owner reads the
 * new state. Without an owner the change is simply kept. Changes to what a view paints go through
 * update(), which also raises the revision, while opacity, hiding and stacking order are reported
 * without it. Painting works in local coordinates from the view's top-left corner, and frameAt
 * places that rectangle around the annotation's point.
 */
#include "map/mapannotation.h"

#include "map/mapcontent.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <atomic>

namespace fq {

namespace {
// Annotations and views draw their ids from one counter.
quint64 nextId()
{
    // Starts at 1, so 0 is never handed out as an id. The atomic increment keeps ids distinct even
    // when objects are created on several threads.
    static std::atomic<quint64> next{1};
    return next++;
}
} // namespace

MapAnnotation::MapAnnotation(GeoCoordinate coordinate, QString title, QString subtitle)
    : m_id(nextId()), m_coordinate(coordinate), m_mapPoint(geo::mapPointForCoordinate(coordinate)),
      m_title(std::move(title)), m_subtitle(std::move(subtitle))
{
}

MapAnnotation::~MapAnnotation() = default;

void MapAnnotation::setCoordinate(GeoCoordinate coordinate)
{
    if (coordinate == m_coordinate)
        return;
    m_coordinate = coordinate;
    // The projected point is derived from the coordinate, so both must be updated before the owner
    // is told, or it would place the view at the old spot.
    m_mapPoint = geo::mapPointForCoordinate(coordinate);
    if (m_owner)
        m_owner->annotationMoved(this);
}

void MapAnnotation::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (m_owner)
        m_owner->annotationTextChanged(this);
}

void MapAnnotation::setSubtitle(const QString &subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    if (m_owner)
        m_owner->annotationTextChanged(this);
}

void UserLocationAnnotation::setAccuracy(std::optional<double> metres)
{
    m_accuracy = metres;
}

MapAnnotationView::MapAnnotationView(MapAnnotation *annotation) : m_annotation(annotation), m_id(nextId()) {}

MapAnnotationView::~MapAnnotationView() = default;

void MapAnnotationView::update()
{
    // Raised even without an owner, so a change made before the view joins a map still shows in
    // its revision.
    ++m_revision;
    if (m_owner)
        m_owner->viewChanged(this, false);
}

void MapAnnotationView::setSize(QSizeF size)
{
    if (size == m_size)
        return;
    m_size = size;
    update();
}

void MapAnnotationView::setCenterOffset(QPointF offset)
{
    if (offset == m_centerOffset)
        return;
    m_centerOffset = offset;
    update();
}

void MapAnnotationView::setAlpha(double alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    // Opacity does not alter what paint draws, so the owner is told but the revision stays as it
    // is.
    if (m_owner)
        m_owner->viewChanged(this, false);
}

void MapAnnotationView::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    if (m_owner)
        m_owner->viewChanged(this, false);
}

void MapAnnotationView::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

void MapAnnotationView::setCanShowCallout(bool show)
{
    if (show == m_canShowCallout)
        return;
    m_canShowCallout = show;
    update();
}

void MapAnnotationView::setZPriority(double priority)
{
    if (priority == m_zPriority)
        return;
    m_zPriority = priority;
    // Passes true, unlike the other setters here, because a new priority changes the stacking
    // order.
    if (m_owner)
        m_owner->viewChanged(this, true);
}

void MapAnnotationView::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void MapAnnotationView::hoverChanged(bool) {}

void MapAnnotationView::dragStateChanged(AnnotationDragState) {}

// The hook runs only on a real change, whereas setDragState calls its hook every time, even for a
// repeated state.
void MapAnnotationView::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    hoverChanged(hovered);
}

void MapAnnotationView::setDragState(AnnotationDragState state)
{
    m_dragState = state;
    dragStateChanged(state);
}

// For a 28 × 36 view with offset (0, -18) at anchor (100, 100), the centre is (100, 82) and the
// frame spans x 86 to 114 and y 64 to 100, so its bottom edge touches the anchor.
QRectF MapAnnotationView::frameAt(QPointF anchor) const
{
    const QPointF c = anchor + m_centerOffset;
    return QRectF(c.x() - m_size.width() / 2, c.y() - m_size.height() / 2, m_size.width(), m_size.height());
}

void MapAnnotationView::paint(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(255, 59, 48));
    // The inset of 1 leaves room for the outer half of the 1.5 wide pen, 0.75, inside the view's
    // size.
    painter.drawEllipse(QRectF(QPointF(0, 0), m_size).adjusted(1, 1, -1, -1));
}

// Tests the size, not paintBounds, so a title painted below a marker does not take hits.
bool MapAnnotationView::hitTest(QPointF local) const
{
    return QRectF(QPointF(0, 0), m_size).contains(local);
}

MarkerAnnotationView::MarkerAnnotationView(MapAnnotation *annotation) : MapAnnotationView(annotation)
{
    setSize(QSizeF(28, 36));
    // The balloon's tip sits on the point.
    setCenterOffset(QPointF(0, -18));
}

void MarkerAnnotationView::setMarkerTintColor(const QColor &color)
{
    if (color == m_tint)
        return;
    m_tint = color;
    update();
}

void MarkerAnnotationView::setGlyphText(const QString &glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    update();
}

void MarkerAnnotationView::setShowsTitle(bool shows)
{
    if (shows == m_showsTitle)
        return;
    m_showsTitle = shows;
    update();
}

QRectF MarkerAnnotationView::paintBounds() const
{
    QRectF r = MapAnnotationView::paintBounds();
    // Must use the same condition and strip as paint. At 28 × 36 the union spans x -60 to 88 and y
    // 0 to 52, before the margin of 2 is added on each side.
    if (m_showsTitle && annotation() && !annotation()->title().isEmpty())
        r = r.united(QRectF(-60, size().height(), size().width() + 120, 16));
    return r.adjusted(-2, -2, 2, 2);
}

void MarkerAnnotationView::paint(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size().width(), h = size().height();
    // A width of 28 gives a radius of 13, which leaves 1 free at either side for the outline.
    const double r = w / 2 - 1;
    QPainterPath balloon;
    balloon.moveTo(w / 2, h - 1);
    balloon.cubicTo(w / 2 - r * 0.35, h - r * 0.9, 1, r * 1.6, 1, r + 1);
    // Sweeps clockwise from the left end of the circle over the top to the right end, (1, 14) to
    // (27, 14) at the default size, joining the two curves that run to the tip.
    balloon.arcTo(QRectF(1, 1, 2 * r, 2 * r), 180, -180);
    balloon.cubicTo(w - 1, r * 1.6, w / 2 + r * 0.35, h - r * 0.9, w / 2, h - 1);
    painter.setPen(QPen(m_tint.darker(130), 1));
    painter.setBrush(isSelected() ? m_tint.lighter(115) : m_tint);
    painter.drawPath(balloon);
    painter.setPen(Qt::white);
    if (!m_glyph.isEmpty()) {
        QFont f = painter.font();
        f.setPixelSize(int(r));
        f.setBold(true);
        painter.setFont(f);
        painter.drawText(QRectF(1, 1, 2 * r, 2 * r), Qt::AlignCenter, m_glyph);
    } else {
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(w / 2, r + 1), r * 0.3, r * 0.3);
    }
    if (m_showsTitle && annotation() && !annotation()->title().isEmpty()) {
        QFont f = painter.font();
        f.setPixelSize(11);
        f.setBold(false);
        painter.setFont(f);
        const QRectF textRect(-60, h, w + 120, 16);
        const QString text =
            QFontMetricsF(f).elidedText(annotation()->title(), Qt::ElideRight, textRect.width());
        // A light halo keeps the text legible on any tile.
        QPainterPath path;
        // Measured after eliding, so a shortened title is centred by the width it really takes.
        const double tw = QFontMetricsF(f).horizontalAdvance(text);
        path.addText(QPointF(w / 2 - tw / 2, h + 12), f, text);
        // The stroke goes first and the dark fill over it; the other way round, the 3 wide stroke
        // would cover the thin letters.
        painter.setPen(QPen(QColor(255, 255, 255, 220), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 30, 30));
        painter.drawPath(path);
    }
}

UserLocationView::UserLocationView(MapAnnotation *annotation) : MapAnnotationView(annotation)
{
    setSize(QSizeF(22, 22));
    // Far above the default priority of 0, so the dot stays over ordinary markers.
    setZPriority(1e9);
}

void UserLocationView::paint(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), size());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    painter.drawEllipse(r.adjusted(0, 1, 0, 1));
    painter.setBrush(Qt::white);
    // Painted from the outside in: a white disc 20 across, then a blue one 14 across, which leaves
    // a white ring 3 wide.
    painter.drawEllipse(r.adjusted(1, 1, -1, -1));
    painter.setBrush(QColor(0, 122, 255));
    painter.drawEllipse(r.adjusted(4, 4, -4, -4));
}

} // namespace fq
