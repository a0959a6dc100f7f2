/*
 * Draws small named symbols as shapes whose measures are shares of the given rectangle, so one
 * function serves every size. symbolIcon collects pixmaps from symbolPixmap, which paints through
 * paintSymbol when its cache has no match, and paintSymbol picks the drawing function from the
 * symbols() table. The drawing functions change pen and brush freely because paintSymbol saves and
 * restores the painter around them. The pixmap cache is shared static state without a lock, so
 * pixmaps and icons are to be made on the GUI thread.
 */
#include "app/widgets/symbolicon.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace fq {

namespace {

using Draw = void (*)(QPainter &, const QRectF &, const QColor &);

// The width follows the rectangle but never drops below 1, so small symbols stay visible: a share
// of 0.09 gives 1.35 at width 15, while 0.9 at width 10 is raised to 1.
QPen strokePen(const QColor &colour, const QRectF &r, double widthShare = 0.09)
{
    QPen pen(colour, std::max(1.0, r.width() * widthShare));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Two quadratic curves meet at the left and right corners. Such a curve rises only halfway to its
// control point, so control points 0.55 of the height from the centre give an eye 0.55 of the box
// high.
QPainterPath eyeShape(const QRectF &r)
{
    QPainterPath path;
    const double cy = r.center().y();
    path.moveTo(r.left(), cy);
    path.quadTo(r.center().x(), r.top() - r.height() * 0.05, r.right(), cy);
    path.quadTo(r.center().x(), r.bottom() + r.height() * 0.05, r.left(), cy);
    return path;
}

void eyeFill(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF box = r.adjusted(0, r.height() * 0.18, 0, -r.height() * 0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath eye = eyeShape(box);
    const double d = r.width() * 0.36;
    QPainterPath pupil;
    pupil.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    // The pupil is cut out of the eye rather than painted over, which lets the background show as
    // a ring around the smaller dot drawn next. That dot is 0.36 × 0.55, about 0.2 of the width.
    p.drawPath(eye.subtracted(pupil));
    const double d2 = d * 0.55;
    p.drawEllipse(QRectF(r.center().x() - d2 / 2, r.center().y() - d2 / 2, d2, d2));
}

void eyeSlash(QPainter &p, const QRectF &r, const QColor &c)
{
    // The same inset as in eyeFill, so both symbols have the same eye outline.
    const QRectF box = r.adjusted(0, r.height() * 0.18, 0, -r.height() * 0.18);
    p.setPen(strokePen(c, r, 0.08));
    // Without this the painter's earlier brush would fill the outline.
    p.setBrush(Qt::NoBrush);
    p.drawPath(eyeShape(box));
    const double d = r.width() * 0.3;
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    // The slash is measured from the full rectangle, not the inset box, so it reaches beyond the
    // lids.
    p.drawLine(QPointF(r.left() + r.width() * 0.12, r.top() + r.height() * 0.1),
               QPointF(r.right() - r.width() * 0.12, r.bottom() - r.height() * 0.1));
}

void folder(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    const double l = r.left() + r.width() * 0.06, t = r.top() + r.height() * 0.2;
    const double rr = r.right() - r.width() * 0.06, b = r.bottom() - r.height() * 0.16;
    path.moveTo(l, b);
    path.lineTo(l, t);
    // The tab runs to 0.32 of the width and slopes down to the body's upper edge at 0.42.
    path.lineTo(l + r.width() * 0.32, t);
    path.lineTo(l + r.width() * 0.42, t + r.height() * 0.12);
    path.lineTo(rr, t + r.height() * 0.12);
    path.lineTo(rr, b);
    path.closeSubpath();
    p.drawPath(path);
    // The line across the front lies 0.26 below the tab's top, which is 0.14 below the body's
    // upper edge.
    p.drawLine(QPointF(l, t + r.height() * 0.26), QPointF(rr, t + r.height() * 0.26));
}

void listBullet(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double dot = r.width() * 0.16;
    for (int i = 0; i < 3; ++i) {
        // The rows fall at 0.22, 0.50 and 0.78 of the height, evenly spaced about the middle.
        const double y = r.top() + r.height() * (0.22 + 0.28 * i);
        // The previous round left the line's pen set, which would add an outline to this dot and
        // enlarge it.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(r.left() + r.width() * 0.06, y - dot / 2, dot, dot));
        p.setPen(strokePen(c, r, 0.09));
        p.drawLine(QPointF(r.left() + r.width() * 0.36, y), QPointF(r.right() - r.width() * 0.06, y));
    }
}

void mappinCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // A margin of 0.04 on each side leaves a disc 0.92 of the rectangle across.
    const QRectF circle = r.adjusted(r.width() * 0.04, r.height() * 0.04, -r.width() * 0.04, -r.height() * 0.04);
    QPainterPath disc;
    disc.addEllipse(circle);
    // The pin is cut out of the disc, so the row's background shows through.
    QPainterPath pin;
    const double head = r.width() * 0.3;
    pin.addEllipse(QRectF(r.center().x() - head / 2, r.top() + r.height() * 0.2, head, head));
    pin.addRect(QRectF(r.center().x() - r.width() * 0.04, r.top() + r.height() * 0.4, r.width() * 0.08,
                       r.height() * 0.38));
    p.drawPath(disc.subtracted(pin));
}

void trackDotted(QPainter &p, const QRectF &r, const QColor &c)
{
    const QPointF a(r.left() + r.width() * 0.15, r.bottom() - r.height() * 0.2);
    const QPointF b(r.left() + r.width() * 0.5, r.top() + r.height() * 0.22);
    const QPointF d(r.right() - r.width() * 0.15, r.bottom() - r.height() * 0.32);
    QPen pen = strokePen(c, r, 0.08);
    // Dash lengths count in pen widths, so the pattern scales with the symbol. Round caps lengthen
    // each dash by half a pen width at both ends and narrow the gaps from 1.6 to about 0.6.
    pen.setDashPattern({1.2, 1.6});
    p.setPen(pen);
    p.drawPolyline(QPolygonF({a, b, d}));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double dot = r.width() * 0.22;
    // This drawEllipse overload takes a centre and radii, hence half the dot's diameter.
    for (const QPointF &pt : {a, b, d})
        p.drawEllipse(pt, dot / 2, dot / 2);
}

void roadLanes(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    // The edges lean inwards to suggest distance: the road is 0.56 of the width at the bottom and
    // 0.28 at the top.
    p.drawLine(QPointF(r.left() + r.width() * 0.22, r.bottom()), QPointF(r.left() + r.width() * 0.36, r.top()));
    p.drawLine(QPointF(r.right() - r.width() * 0.22, r.bottom()), QPointF(r.right() - r.width() * 0.36, r.top()));
    QPen dashed = strokePen(c, r, 0.08);
    dashed.setDashPattern({1.5, 1.5});
    p.setPen(dashed);
    p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.top()));
}

void filterCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(r.width() * 0.05, r.height() * 0.05, -r.width() * 0.05, -r.height() * 0.05));
    const double cx = r.center().x();
    const double widths[] = {0.5, 0.34, 0.16};
    for (int i = 0; i < 3; ++i) {
        // The bars sit at 0.34, 0.50 and 0.66 of the height and get shorter downwards, each
        // centred on cx.
        const double y = r.top() + r.height() * (0.34 + 0.16 * i);
        const double half = r.width() * widths[i] / 2;
        p.drawLine(QPointF(cx - half, y), QPointF(cx + half, y));
    }
}

void plus(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.15), QPointF(r.center().x(), r.bottom() - r.height() * 0.15));
    p.drawLine(QPointF(r.left() + r.width() * 0.15, r.center().y()), QPointF(r.right() - r.width() * 0.15, r.center().y()));
}

// A tray with an arrow coming down into it, over a second square behind.
void importTray(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    const double w = r.width(), h = r.height();
    QColor faint = c;
    // Scales the colour's own alpha, so a translucent colour keeps the same contrast between the
    // two squares; an opaque one becomes 0.45.
    faint.setAlphaF(c.alphaF() * 0.45);
    p.setPen(strokePen(faint, r, 0.07));
    p.drawRoundedRect(QRectF(r.left() + w * 0.22, r.top() + h * 0.08, w * 0.7, h * 0.6), w * 0.08, w * 0.08);
    p.setPen(strokePen(c, r, 0.07));
    // The outline is left open at the top, from 0.32 to 0.56 of the width, and the arrow comes
    // down through the middle of that gap at 0.44.
    QPainterPath tray;
    tray.moveTo(r.left() + w * 0.32, r.top() + h * 0.34);
    tray.lineTo(r.left() + w * 0.08, r.top() + h * 0.34);
    tray.lineTo(r.left() + w * 0.08, r.bottom() - h * 0.06);
    tray.lineTo(r.right() - w * 0.2, r.bottom() - h * 0.06);
    tray.lineTo(r.right() - w * 0.2, r.top() + h * 0.34);
    tray.lineTo(r.right() - w * 0.44, r.top() + h * 0.34);
    p.drawPath(tray);
    const double x = r.left() + w * 0.44;
    p.drawLine(QPointF(x, r.top() + h * 0.12), QPointF(x, r.top() + h * 0.7));
    p.drawLine(QPointF(x - w * 0.14, r.top() + h * 0.56), QPointF(x, r.top() + h * 0.7));
    p.drawLine(QPointF(x + w * 0.14, r.top() + h * 0.56), QPointF(x, r.top() + h * 0.7));
}

void magnifier(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    p.setBrush(Qt::NoBrush);
    const double d = r.width() * 0.58;
    p.drawEllipse(QRectF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.1, d, d));
    // The lens has its centre at 0.39 and a radius of 0.29, so its rim crosses the diagonal near
    // 0.595; starting at 0.6, the handle joins it.
    p.drawLine(QPointF(r.left() + r.width() * 0.6, r.top() + r.height() * 0.6),
               QPointF(r.right() - r.width() * 0.1, r.bottom() - r.height() * 0.1));
}

// A plain dot for names that the table does not hold, so an unknown name still shows something.
void fallback(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double d = r.width() * 0.4;
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

const QHash<QString, Draw> &symbols()
{
    // Built on the first call and kept, which makes the returned reference valid for later calls.
    static const QHash<QString, Draw> table{
        {QStringLiteral("eye.fill"), eyeFill},
        {QStringLiteral("eye.slash"), eyeSlash},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("list.bullet"), listBullet},
        {QStringLiteral("mappin.circle.fill"), mappinCircle},
        {QStringLiteral("point.3.connected.trianglepath.dotted"), trackDotted},
        {QStringLiteral("road.lanes"), roadLanes},
        {QStringLiteral("line.3.horizontal.decrease.circle"), filterCircle},
        {QStringLiteral("plus"), plus},
        {QStringLiteral("magnifyingglass"), magnifier},
        {QStringLiteral("square.and.arrow.down.on.square"), importTray},
    };
    return table;
}

} // namespace

bool hasSymbol(const QString &name)
{
    // Tells a drawn symbol from a name that paintSymbol would show as the fallback dot.
    return symbols().contains(name);
}

void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    symbols().value(name, fallback)(painter, rect, colour);
    painter.restore();
}

QPixmap symbolPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio)
{
    // Entries are never removed, so the cache grows with each new mix of name, colour, size and
    // pixel ratio.
    static QHash<QString, QPixmap> cache;
    // Everything that affects the picture belongs in the key, for example "plus|#ff9acd32|16|2".
    // HexArgb includes the alpha, so colours that differ only in opacity do not share a pixmap.
    const QString key = name + QLatin1Char('|') + colour.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') + QString::number(devicePixelRatio);
    const auto it = cache.constFind(key);
    if (it != cache.cend())
        return *it;
    // Rounded up so a fractional ratio does not cut off the edge: size 15 at 1.25 is 18.75 and
    // becomes 19 pixels.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    // Set before painting, so the painter below works in logical units and the rectangle needs
    // only the size.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    {
        // The inner scope ends the painter before the pixmap is copied into the cache.
        QPainter painter(&pixmap);
        paintSymbol(painter, QRectF(0.5, 0.5, size - 1.0, size - 1.0), name, colour);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon symbolIcon(const QString &name, const QColor &colour)
{
    // An invalid colour means the palette's text colour at this moment; an icon already made does
    // not follow a later palette change.
    const QColor ink = colour.isValid() ? colour : QGuiApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    // Several sizes let QIcon choose a drawn pixmap near the size asked for instead of always
    // scaling one.
    for (int size : {16, 20, 24})
        icon.addPixmap(symbolPixmap(name, ink, size));
    return icon;
}

} // namespace fq
