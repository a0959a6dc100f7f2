/*
 * Draws named monochrome symbols as vector shapes and serves them as direct painting, cached
 * pixmaps, icons or a small widget. A table maps each name to a drawing function that takes a
 * painter, a rectangle and a colour, and places its points as shares of that rectangle, so one
 * drawing serves at any size. paintSymbol looks the name up and shields the caller's painter from
 * the state the drawings change; symbolPixmap calls it and keeps the results in a cache for the
 * life of the program. symbolIcon builds on these in two ways: a fixed colour gives ready pixmaps,
 * while an invalid colour gives an engine that asks the palette again at each drawing. SymbolView
 * shows one cached pixmap in the widget's own text colour.
 */
#include "widgets/symbolicon.h"

#include "widgets/findsymbols.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

using Draw = void (*)(QPainter &, const QRectF &, const QColor &);

// The pen width is a share of the rectangle's width but never under 1, which keeps thin lines
// visible in small icons: at width 15 a share of 0.09 gives 1.35, while 0.04 would give 0.6 and is
// raised to 1. The round caps reach half a pen width beyond the end points, so drawings need some
// room at the edges.
QPen strokePen(const QColor &colour, const QRectF &r, double widthShare = 0.09)
{
    QPen pen(colour, std::max(1.0, r.width() * widthShare));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Two quadratic curves meet in the corners of the eye at mid-height. A quadratic curve rises just
// halfway to its control point, so with control points 0.05 of the height outside the box the lids
// crest at 0.225 and 0.775 of it: the opening is 0.55 of the box height, not the whole of it.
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
    // The box loses 0.18 of the height at top and bottom, which flattens the eye to look wider
    // than tall. eye and eyeSlash use the same inset, so the three variants keep one outline and
    // can be swapped in place.
    const QRectF box = r.adjusted(0, r.height() * 0.18, 0, -r.height() * 0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath eye = eyeShape(box);
    const double d = r.width() * 0.36;
    QPainterPath pupil;
    pupil.addEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    // The pupil's disc is taken out of the eye's path instead of being painted over in a
    // background colour, which these functions do not know. The smaller disc, 0.55 of the hole's
    // diameter, is then drawn in its centre and leaves a clear ring round it.
    p.drawPath(eye.subtracted(pupil));
    const double d2 = d * 0.55;
    p.drawEllipse(QRectF(r.center().x() - d2 / 2, r.center().y() - d2 / 2, d2, d2));
}

// The open eye: the outline with a solid pupil, the slashed one's unbroken twin.
void eye(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF box = r.adjusted(0, r.height() * 0.18, 0, -r.height() * 0.18);
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eyeShape(box));
    // The outline pen goes off before the pupil is filled; left on, it would add half its width
    // all round. The lids leave an opening of 0.64 * 0.55 = 0.352 of the height, so a pupil of 0.3
    // fits between them on a square rectangle.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double d = r.width() * 0.3;
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

void eyeSlash(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF box = r.adjusted(0, r.height() * 0.18, 0, -r.height() * 0.18);
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawPath(eyeShape(box));
    const double d = r.width() * 0.3;
    // The pen and the empty brush from the outline are still in force, so the pupil comes out as a
    // ring here, where eye fills it. Changing the brush above would change this circle too.
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    p.drawLine(QPointF(r.left() + r.width() * 0.12, r.top() + r.height() * 0.1),
               QPointF(r.right() - r.width() * 0.12, r.bottom() - r.height() * 0.1));
}

// The outline starts at the bottom left and runs clockwise. The tab's top edge lies at 0.2 of the
// height and ends at 0.38 of the width; a slope then leads down to the body's edge at 0.32. The
// last line, at 0.46, marks the front flap.
void folder(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    const double l = r.left() + r.width() * 0.06, t = r.top() + r.height() * 0.2;
    const double rr = r.right() - r.width() * 0.06, b = r.bottom() - r.height() * 0.16;
    path.moveTo(l, b);
    path.lineTo(l, t);
    path.lineTo(l + r.width() * 0.32, t);
    path.lineTo(l + r.width() * 0.42, t + r.height() * 0.12);
    path.lineTo(rr, t + r.height() * 0.12);
    path.lineTo(rr, b);
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(l, t + r.height() * 0.26), QPointF(rr, t + r.height() * 0.26));
}

void listBullet(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double dot = r.width() * 0.16;
    // The rows fall at 0.22, 0.5 and 0.78 of the height, evenly spaced about the middle. The pen
    // is switched in each round: off for the dot, so that it keeps its exact diameter, then on
    // again for the line, since the round before leaves a stroke pen behind.
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + r.height() * (0.22 + 0.28 * i);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(r.left() + r.width() * 0.06, y - dot / 2, dot, dot));
        p.setPen(strokePen(c, r, 0.09));
        p.drawLine(QPointF(r.left() + r.width() * 0.36, y), QPointF(r.right() - r.width() * 0.06, y));
    }
}

void mappinCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    // No outline is wanted on a shape made by cutting: a pen would follow the edges of the hole as
    // well and narrow it by half its width on each side.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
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
    // Dash lengths are counted in pen widths, and round caps lengthen each dash by half a width at
    // both ends. On a side of 100 the pen is 8 wide, so the pattern is 9.6 on and 12.8 off, but on
    // screen it shows as 17.6 on and 4.8 off. A gap of one pen width or less would close up.
    QPen pen = strokePen(c, r, 0.08);
    pen.setDashPattern({1.2, 1.6});
    p.setPen(pen);
    p.drawPolyline(QPolygonF({a, b, d}));
    // The dots come last, over the line, so they hide the dashes at the corner points, whose phase
    // depends on the length of the line.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double dot = r.width() * 0.22;
    for (const QPointF &pt : {a, b, d})
        p.drawEllipse(pt, dot / 2, dot / 2);
}

// The edges run from 0.22 of the width at the bottom to 0.36 at the top, mirrored on the right, so
// the road narrows as if seen in perspective. The centre line has its own pen with a dash pattern;
// setting the pattern after the edges keeps those solid.
void roadLanes(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    p.drawLine(QPointF(r.left() + r.width() * 0.22, r.bottom()), QPointF(r.left() + r.width() * 0.36, r.top()));
    p.drawLine(QPointF(r.right() - r.width() * 0.22, r.bottom()), QPointF(r.right() - r.width() * 0.36, r.top()));
    QPen dashed = strokePen(c, r, 0.08);
    dashed.setDashPattern({1.5, 1.5});
    p.setPen(dashed);
    p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.top()));
}

// Three centred bars shrink downwards: at 0.34, 0.5 and 0.66 of the height they are 0.5, 0.34 and
// 0.16 of the width long. The array and the loop bound belong together, so a further bar needs
// both changed.
void filterCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(r.width() * 0.05, r.height() * 0.05, -r.width() * 0.05, -r.height() * 0.05));
    const double cx = r.center().x();
    const double widths[] = {0.5, 0.34, 0.16};
    for (int i = 0; i < 3; ++i) {
        const double y = r.top() + r.height() * (0.34 + 0.16 * i);
        const double half = r.width() * widths[i] / 2;
        p.drawLine(QPointF(cx - half, y), QPointF(cx + half, y));
    }
}

// The arms run from 0.15 to 0.85 of the rectangle. The brush is left as it was, since lines use
// the pen alone. plusCircle calls this with a smaller rectangle, and the pen shrinks along with
// it.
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
    // The alpha is multiplied, not set, so a colour that is already translucent stays in
    // proportion: an alpha of 0.5 gives 0.225 for the square behind. This square is drawn first so
    // that the full-strength tray lies over it.
    QColor faint = c;
    faint.setAlphaF(c.alphaF() * 0.45);
    p.setPen(strokePen(faint, r, 0.07));
    p.drawRoundedRect(QRectF(r.left() + w * 0.22, r.top() + h * 0.08, w * 0.7, h * 0.6), w * 0.08, w * 0.08);
    p.setPen(strokePen(c, r, 0.07));
    // The tray is left open at the top: its lips end at 0.32 and 0.56 of the width, on either side
    // of the arrow at 0.44. Closing the path would draw a line straight across the shaft.
    QPainterPath tray;
    tray.moveTo(r.left() + w * 0.32, r.top() + h * 0.34);
    tray.lineTo(r.left() + w * 0.08, r.top() + h * 0.34);
    tray.lineTo(r.left() + w * 0.08, r.bottom() - h * 0.06);
    tray.lineTo(r.right() - w * 0.2, r.bottom() - h * 0.06);
    tray.lineTo(r.right() - w * 0.2, r.top() + h * 0.34);
    tray.lineTo(r.right() - w * 0.44, r.top() + h * 0.34);
    p.drawPath(tray);
    // The arrow stands in the middle of the tray, not of the rectangle, because the tray is
    // shifted left to let the square behind show. Its head ends at 0.7 of the height, above the
    // tray's floor at 0.94.
    const double x = r.left() + w * 0.44;
    p.drawLine(QPointF(x, r.top() + h * 0.12), QPointF(x, r.top() + h * 0.7));
    p.drawLine(QPointF(x - w * 0.14, r.top() + h * 0.56), QPointF(x, r.top() + h * 0.7));
    p.drawLine(QPointF(x + w * 0.14, r.top() + h * 0.56), QPointF(x, r.top() + h * 0.7));
}

// The lens covers 0.1 to 0.68 of the side, so its centre is at 0.39 and its radius 0.29. Its lower
// right point on the diagonal is 0.39 + 0.29 * 0.707 = 0.595, which is why the handle starts at
// 0.6. magnifierPlus repeats the lens measures, so a change here must be made there as well.
void magnifier(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    p.setBrush(Qt::NoBrush);
    const double d = r.width() * 0.58;
    p.drawEllipse(QRectF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.1, d, d));
    p.drawLine(QPointF(r.left() + r.width() * 0.6, r.top() + r.height() * 0.6),
               QPointF(r.right() - r.width() * 0.1, r.bottom() - r.height() * 0.1));
}

// The bar has the same length, height and pen share as the horizontal arm of plus, so the two
// match when they stand side by side.
void minusSymbol(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    p.drawLine(QPointF(r.left() + r.width() * 0.15, r.center().y()), QPointF(r.right() - r.width() * 0.15, r.center().y()));
}

void arrowUp(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    // The head is an open path, and drawPath fills even an open path with the current brush.
    // Without the empty brush a caller's leftover fill would turn the head into a solid triangle.
    p.setBrush(Qt::NoBrush);
    const double x = r.center().x();
    p.drawLine(QPointF(x, r.top() + r.height() * 0.12), QPointF(x, r.bottom() - r.height() * 0.12));
    QPainterPath head;
    head.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.42);
    head.lineTo(x, r.top() + r.height() * 0.12);
    head.lineTo(r.right() - r.width() * 0.22, r.top() + r.height() * 0.42);
    p.drawPath(head);
}

// A folded map of three panels.
QPainterPath foldedMap(const QRectF &r)
{
    // The panels are thirds of the inset box, and the top and bottom edges zigzag by 0.1 of its
    // height: where an edge of a panel starts lower it also ends lower, so the four uprights are
    // all 0.9 of the box high. The points run clockwise from the top left.
    const QRectF b = r.adjusted(r.width() * 0.08, r.height() * 0.16, -r.width() * 0.08, -r.height() * 0.16);
    const double w = b.width() / 3;
    QPainterPath path;
    path.moveTo(b.left(), b.top() + b.height() * 0.1);
    path.lineTo(b.left() + w, b.top());
    path.lineTo(b.left() + 2 * w, b.top() + b.height() * 0.1);
    path.lineTo(b.right(), b.top());
    path.lineTo(b.right(), b.bottom() - b.height() * 0.1);
    path.lineTo(b.left() + 2 * w, b.bottom());
    path.lineTo(b.left() + w, b.bottom() - b.height() * 0.1);
    path.lineTo(b.left(), b.bottom());
    path.closeSubpath();
    return path;
}

void mapOutline(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawPath(foldedMap(r));
    // This is the box of foldedMap worked out again, because that function returns just the
    // outline. The insets and the 0.1 zigzag must stay equal in both, or the fold lines stop short
    // of the edges or stick out past them.
    const QRectF b = r.adjusted(r.width() * 0.08, r.height() * 0.16, -r.width() * 0.08, -r.height() * 0.16);
    const double w = b.width() / 3;
    p.drawLine(QPointF(b.left() + w, b.top()), QPointF(b.left() + w, b.bottom() - b.height() * 0.1));
    p.drawLine(QPointF(b.left() + 2 * w, b.top() + b.height() * 0.1), QPointF(b.left() + 2 * w, b.bottom()));
}

void mapFill(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(foldedMap(r));
    // The folds must differ from the fill to be seen, so they use the same colour with its
    // brightness divided by 1.3; a white fill gets folds of about 196 out of 255. The pen share of
    // 0.04 falls under the minimum of 1 on rectangles narrower than 25.
    QColor fold = c.darker(130);
    p.setPen(strokePen(fold, r, 0.04));
    const QRectF b = r.adjusted(r.width() * 0.08, r.height() * 0.16, -r.width() * 0.08, -r.height() * 0.16);
    const double w = b.width() / 3;
    p.drawLine(QPointF(b.left() + w, b.top()), QPointF(b.left() + w, b.bottom() - b.height() * 0.1));
    p.drawLine(QPointF(b.left() + 2 * w, b.top() + b.height() * 0.1), QPointF(b.left() + 2 * w, b.bottom()));
}

void globeFill(QPainter &p, const QRectF &r, const QColor &c)
{
    const QRectF b = r.adjusted(r.width() * 0.08, r.height() * 0.08, -r.width() * 0.08, -r.height() * 0.08);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath globe;
    globe.addEllipse(b);
    // Two continents cut out of the disc.
    QPainterPath land;
    // The first ellipse ends at half the disc's height and the second begins there, further right,
    // so the two holes do not overlap. Both lie wholly inside the disc and leave its rim unbroken.
    land.addEllipse(QRectF(b.left() + b.width() * 0.18, b.top() + b.height() * 0.15, b.width() * 0.3, b.height() * 0.35));
    land.addEllipse(QRectF(b.left() + b.width() * 0.42, b.top() + b.height() * 0.5, b.width() * 0.25, b.height() * 0.35));
    p.drawPath(globe.subtracted(land));
}

void mountains(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath back;
    back.moveTo(r.left() + r.width() * 0.35, r.bottom() - r.height() * 0.18);
    back.lineTo(r.left() + r.width() * 0.66, r.top() + r.height() * 0.2);
    back.lineTo(r.right() - r.width() * 0.04, r.bottom() - r.height() * 0.18);
    back.closeSubpath();
    QPainterPath front;
    front.moveTo(r.left() + r.width() * 0.04, r.bottom() - r.height() * 0.18);
    front.lineTo(r.left() + r.width() * 0.33, r.top() + r.height() * 0.36);
    front.lineTo(r.left() + r.width() * 0.62, r.bottom() - r.height() * 0.18);
    front.closeSubpath();
    // The two peaks overlap between 0.35 and 0.62 of the width. They are joined into one path and
    // painted once, so a translucent colour does not come out darker where they cross.
    p.drawPath(back.united(front));
}

void plusCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(r.width() * 0.08, r.height() * 0.08, -r.width() * 0.08, -r.height() * 0.08));
    // The plus gets a rectangle of 0.64 of the side, so its arms span 0.7 * 0.64 = 0.448 of the
    // circle's rectangle and stay well clear of the ring. Its pen becomes 0.064 of the side, a
    // little finer than the ring's 0.08.
    plus(p, r.adjusted(r.width() * 0.18, r.height() * 0.18, -r.width() * 0.18, -r.height() * 0.18), c);
}

void mappinEllipse(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    // The ring on the ground lies between 0.74 and 0.92 of the height, which puts its centre at
    // 0.83. The tail of the pin ends at that same 0.83, so the pin appears to stand in the middle
    // of the ring; the two must be moved together.
    p.drawEllipse(QRectF(r.left() + r.width() * 0.12, r.bottom() - r.height() * 0.26, r.width() * 0.76, r.height() * 0.18));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double d = r.width() * 0.4;
    QPainterPath pin;
    pin.addEllipse(QRectF(r.center().x() - d / 2, r.top() + r.height() * 0.06, d, d));
    QPainterPath tail;
    // The tail's upper corners lie inside the head: at 0.36 of the height the head is 0.173 of the
    // side wide on each side of its centre, the tail just 0.14. The union with the head then
    // leaves no notch at the joint and no doubled paint with a translucent colour.
    tail.moveTo(r.center().x() - d * 0.35, r.top() + r.height() * 0.36);
    tail.lineTo(r.center().x(), r.bottom() - r.height() * 0.17);
    tail.lineTo(r.center().x() + d * 0.35, r.top() + r.height() * 0.36);
    tail.closeSubpath();
    p.drawPath(pin.united(tail));
}

void shareArrow(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    QPainterPath box;
    // The box stays open between 0.36 and 0.64 of the width, so that the arrow can leave through
    // the gap without crossing an edge.
    box.moveTo(r.left() + r.width() * 0.36, r.top() + r.height() * 0.4);
    box.lineTo(r.left() + r.width() * 0.16, r.top() + r.height() * 0.4);
    box.lineTo(r.left() + r.width() * 0.16, r.bottom() - r.height() * 0.06);
    box.lineTo(r.right() - r.width() * 0.16, r.bottom() - r.height() * 0.06);
    box.lineTo(r.right() - r.width() * 0.16, r.top() + r.height() * 0.4);
    box.lineTo(r.right() - r.width() * 0.36, r.top() + r.height() * 0.4);
    p.drawPath(box);
    // arrowUp works in the upper part of the rectangle here: its shaft spans 0.12 to 0.88 of a
    // height of 0.66, so it runs from 0.08 down to 0.58 of the whole and starts inside the box.
    // The narrower rectangle also thins its pen to 0.06 of the side.
    arrowUp(p, QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.6, r.height() * 0.66), c);
}

// One shape serves the four directions. It is drawn pointing left about the origin, which is first
// moved to the centre of the rectangle, and then turned. Qt turns clockwise for positive angles,
// because y grows downwards: 90 points up, 180 right and 270 down. The tip is at -0.18 and the
// arms end at +0.12, so the shape sits slightly towards its tip.
void chevron(QPainter &p, const QRectF &r, const QColor &c, double angle)
{
    // The move and the turn would otherwise stay on the painter and shift whatever is drawn next,
    // so they are kept inside a save and restore pair.
    p.save();
    p.translate(r.center());
    p.rotate(angle);
    p.setPen(strokePen(c, r, 0.12));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.width() * 0.12, -r.height() * 0.3);
    path.lineTo(-r.width() * 0.18, 0);
    path.lineTo(r.width() * 0.12, r.height() * 0.3);
    p.drawPath(path);
    p.restore();
}

void chevronLeft(QPainter &p, const QRectF &r, const QColor &c)
{
    chevron(p, r, c, 0);
}

void chevronRight(QPainter &p, const QRectF &r, const QColor &c)
{
    chevron(p, r, c, 180);
}

void chevronUp(QPainter &p, const QRectF &r, const QColor &c)
{
    chevron(p, r, c, 90);
}

void chevronDown(QPainter &p, const QRectF &r, const QColor &c)
{
    chevron(p, r, c, 270);
}

// The location arrow, pointing up and to the right.
QPainterPath locationArrow(const QRectF &r)
{
    // The four points mirror each other across the diagonal that runs up to the tip: (0.1, 0.48)
    // answers to (0.52, 0.9), and the notch at (0.48, 0.52) lies on the diagonal itself. Moving
    // one wing alone would make the arrow lean.
    QPainterPath path;
    path.moveTo(r.right() - r.width() * 0.1, r.top() + r.height() * 0.1);
    path.lineTo(r.left() + r.width() * 0.1, r.top() + r.height() * 0.48);
    path.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.52);
    path.lineTo(r.left() + r.width() * 0.52, r.bottom() - r.height() * 0.1);
    path.closeSubpath();
    return path;
}

void locationOutline(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawPath(locationArrow(r));
}

void locationFill(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(locationArrow(r));
}

void locationCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    // The disc has a fixed blue and fills the whole rectangle, so this symbol does not take on the
    // caller's colour. The colour matters for the arrow alone: it is opaque white for any alpha
    // above 0, and with an alpha of 0 it is drawn in that transparent colour and cannot be seen.
    p.setBrush(QColor(0x0a, 0x84, 0xff));
    p.drawEllipse(r);
    p.setBrush(c.alpha() ? QColor(Qt::white) : c);
    p.drawPath(locationArrow(r.adjusted(r.width() * 0.24, r.height() * 0.24, -r.width() * 0.24, -r.height() * 0.24)));
}

void xmark(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.12));
    // The inset of 0.22 leaves a cross of 0.56 of the side. With plain lines no brush is needed,
    // so none is set.
    const QRectF b = r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22);
    p.drawLine(b.topLeft(), b.bottomRight());
    p.drawLine(b.topRight(), b.bottomLeft());
}

void scope(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF b = r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15);
    p.drawEllipse(b);
    const QPointF m = r.center();
    // The four marks start on the edges of the rectangle and reach 0.3 inwards, crossing the ring,
    // which is inset by 0.15. A free space of 0.4 of the side stays open in the middle, where the
    // target would be.
    p.drawLine(QPointF(m.x(), r.top()), QPointF(m.x(), r.top() + r.height() * 0.3));
    p.drawLine(QPointF(m.x(), r.bottom()), QPointF(m.x(), r.bottom() - r.height() * 0.3));
    p.drawLine(QPointF(r.left(), m.y()), QPointF(r.left() + r.width() * 0.3, m.y()));
    p.drawLine(QPointF(r.right(), m.y()), QPointF(r.right() - r.width() * 0.3, m.y()));
}

void gridSymbol(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    const QRectF b = r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.1);
    p.drawRect(b);
    // Lines at one third and two thirds in both directions give nine cells. The product of the
    // width and i is formed before the division, so the sum is done in floating point; writing i /
    // 3 on its own would give 0 both times.
    for (int i = 1; i < 3; ++i) {
        p.drawLine(QPointF(b.left() + b.width() * i / 3, b.top()), QPointF(b.left() + b.width() * i / 3, b.bottom()));
        p.drawLine(QPointF(b.left(), b.top() + b.height() * i / 3), QPointF(b.right(), b.top() + b.height() * i / 3));
    }
}

void textFormat(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.09));
    p.setBrush(Qt::NoBrush);
    QPainterPath a;
    a.moveTo(r.left() + r.width() * 0.08, r.bottom() - r.height() * 0.15);
    a.lineTo(r.left() + r.width() * 0.32, r.top() + r.height() * 0.15);
    a.lineTo(r.left() + r.width() * 0.56, r.bottom() - r.height() * 0.15);
    p.drawPath(a);
    // The bar fits between the legs: at 0.58 of the height the legs stand at about 0.173 and 0.467
    // of the width, and the bar runs from 0.18 to 0.46, where the pen's round caps close the rest.
    p.drawLine(QPointF(r.left() + r.width() * 0.18, r.top() + r.height() * 0.58),
               QPointF(r.left() + r.width() * 0.46, r.top() + r.height() * 0.58));
    p.drawEllipse(QRectF(r.left() + r.width() * 0.62, r.top() + r.height() * 0.48, r.width() * 0.28, r.height() * 0.36));
}

void curvePath(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.2, r.top() + r.height() * 0.2);
    // The control points sit on the opposite side edges at the height of their end points, so the
    // curve leaves its start and reaches its end horizontally and bends back in between, which
    // gives the S.
    path.cubicTo(r.right(), r.top() + r.height() * 0.2, r.left(), r.bottom() - r.height() * 0.2,
                 r.right() - r.width() * 0.2, r.bottom() - r.height() * 0.2);
    p.drawPath(path);
    // The brush is filled just for the two end dots. Set before the path, it would fill the area
    // between the curve and the straight line joining its ends. The pen stays on, so a dot
    // measures 0.2 + 0.08 = 0.28 of the side across.
    p.setBrush(c);
    const double d = r.width() * 0.2;
    p.drawEllipse(QRectF(r.left() + r.width() * 0.2 - d / 2, r.top() + r.height() * 0.2 - d / 2, d, d));
    p.drawEllipse(QRectF(r.right() - r.width() * 0.2 - d / 2, r.bottom() - r.height() * 0.2 - d / 2, d, d));
}

void ruler(QPainter &p, const QRectF &r, const QColor &c)
{
    // A ruler lying diagonally, with its tick marks.
    p.save();
    // After this move and turn the coordinates are relative to the centre and run along the ruler,
    // which rises to the right. A length of 1.05 still fits: turned by 45 degrees, the body spans
    // (1.05 + 0.32) * 0.707 = 0.97 of the side, before the pen's width.
    p.translate(r.center());
    p.rotate(-45);
    const double w = r.width() * 1.05, h = r.height() * 0.32;
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-w / 2, -h / 2, w, h), h * 0.12, h * 0.12);
    // The ticks divide the length into six and skip both ends. Numbers 2 and 4 are long, 0.55 of
    // the body's height, and 1, 3 and 5 short, 0.35; all hang from the same edge.
    for (int i = 1; i < 6; ++i) {
        const double x = -w / 2 + w * i / 6;
        const double len = (i % 2 == 0) ? h * 0.55 : h * 0.35;
        p.drawLine(QPointF(x, -h / 2), QPointF(x, -h / 2 + len));
    }
    // The next drawing on this painter must not inherit the turned coordinates.
    p.restore();
}

// A window with its right-hand column set apart (the inspector's empty state).
void sidebarRight(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    const QRectF box = r.adjusted(r.width() * 0.06, r.height() * 0.16, -r.width() * 0.06, -r.height() * 0.16);
    p.drawRoundedRect(box, r.width() * 0.1, r.width() * 0.1);
    const double x = box.right() - box.width() * 0.34;
    p.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
    QColor soft = c;
    soft.setAlphaF(c.alphaF() * 0.45f);
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    // The column's tint is drawn in by one unit on each side so that it does not run under the
    // frame and the dividing line. This margin is a fixed length, not a share of the rectangle, so
    // it weighs more in small icons.
    p.drawRect(QRectF(x, box.top(), box.right() - x, box.height()).adjusted(1, 1, -1, -1));
}

// A sheet of paper with a folded corner.
void document(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    const double l = r.left() + r.width() * 0.2, rr = r.right() - r.width() * 0.2;
    const double t = r.top() + r.height() * 0.08, b = r.bottom() - r.height() * 0.08;
    // The fold is measured in widths for both directions, which keeps the cut corner at 45 degrees
    // even when the rectangle is not square. The outline already holds the slanted edge; the
    // polyline at the end adds the two other sides of the flap.
    const double fold = r.width() * 0.22;
    QPainterPath path;
    path.moveTo(l, t);
    path.lineTo(rr - fold, t);
    path.lineTo(rr, t + fold);
    path.lineTo(rr, b);
    path.lineTo(l, b);
    path.closeSubpath();
    p.drawPath(path);
    p.drawPolyline(QPolygonF{QPointF(rr - fold, t), QPointF(rr - fold, t + fold), QPointF(rr, t + fold)});
}

// A waste bin.
// The trip planner's symbols: trips, day statistics, hubs and the places near them.
void calendarSymbol(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    // The page reaches from 0.16 to 0.94 of the height. The two rings run from 0.06 to 0.26, so
    // they straddle its top edge, and the header line below them lies at 0.16 + 0.28 * 0.78 =
    // 0.38.
    const QRectF b = r.adjusted(r.width() * 0.1, r.height() * 0.16, -r.width() * 0.1, -r.height() * 0.06);
    p.drawRoundedRect(b, r.width() * 0.1, r.width() * 0.1);
    p.drawLine(QPointF(b.left(), b.top() + b.height() * 0.28), QPointF(b.right(), b.top() + b.height() * 0.28));
    p.drawLine(QPointF(r.left() + r.width() * 0.32, r.top() + r.height() * 0.06),
               QPointF(r.left() + r.width() * 0.32, r.top() + r.height() * 0.26));
    p.drawLine(QPointF(r.right() - r.width() * 0.32, r.top() + r.height() * 0.06),
               QPointF(r.right() - r.width() * 0.32, r.top() + r.height() * 0.26));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double d = r.width() * 0.1;
    // Two rows of three dots stand at a quarter, a half and three quarters of the page's width,
    // and at 0.5 and 0.75 of its height, below the header line. The outline pen is off by now so
    // the dots stay small enough to keep apart.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QPointF at(b.left() + b.width() * (0.25 + 0.25 * col), b.top() + b.height() * (0.5 + 0.25 * row));
            p.drawEllipse(at, d / 2, d / 2);
        }
    }
}

void clockSymbol(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF b = r.adjusted(r.width() * 0.08, r.height() * 0.08, -r.width() * 0.08, -r.height() * 0.08);
    p.drawEllipse(b);
    const QPointF m = r.center();
    // The long hand is 0.3 of the dial and points straight up; the short one is about 0.25 and
    // points some 29 degrees below the horizontal, so the clock shows roughly four o'clock.
    p.drawLine(m, QPointF(m.x(), b.top() + b.height() * 0.2));
    p.drawLine(m, QPointF(m.x() + b.width() * 0.22, m.y() + b.height() * 0.12));
}

void arrowUpRight(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    p.setBrush(Qt::NoBrush);
    // The three lines share this one point, so the head moves with the tip. Its two arms run
    // straight left and straight down, which is the outline of an arrow head turned by 45 degrees.
    const QPointF tip(r.right() - r.width() * 0.18, r.top() + r.height() * 0.18);
    p.drawLine(QPointF(r.left() + r.width() * 0.18, r.bottom() - r.height() * 0.18), tip);
    p.drawLine(tip, QPointF(tip.x() - r.width() * 0.42, tip.y()));
    p.drawLine(tip, QPointF(tip.x(), tip.y() + r.height() * 0.42));
}

void infoCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06));
    const QPointF m = r.center();
    // The stem runs from 0.46 to 0.74 of the height and the dot is centred at 0.28. The pen is
    // switched off between the two, or its width would make the dot more than half as large again.
    p.drawLine(QPointF(m.x(), m.y() - r.height() * 0.04), QPointF(m.x(), m.y() + r.height() * 0.24));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(m.x(), m.y() - r.height() * 0.22), r.width() * 0.06, r.width() * 0.06);
}

void trash(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const double top = r.top() + r.height() * 0.24;
    p.drawLine(QPointF(r.left() + r.width() * 0.14, top), QPointF(r.right() - r.width() * 0.14, top));
    p.drawLine(QPointF(r.center().x() - r.width() * 0.12, r.top() + r.height() * 0.1),
               QPointF(r.center().x() + r.width() * 0.12, r.top() + r.height() * 0.1));
    // The bin is open at the top, where the lid line drawn above closes it and overhangs it by 0.1
    // of the width on each side. The sides lean in by 0.06 towards the floor, and the two ribs
    // stay upright inside them.
    QPainterPath bin;
    bin.moveTo(r.left() + r.width() * 0.24, top);
    bin.lineTo(r.left() + r.width() * 0.3, r.bottom() - r.height() * 0.08);
    bin.lineTo(r.right() - r.width() * 0.3, r.bottom() - r.height() * 0.08);
    bin.lineTo(r.right() - r.width() * 0.24, top);
    p.drawPath(bin);
    for (double share : {0.42, 0.58})
        p.drawLine(QPointF(r.left() + r.width() * share, top + r.height() * 0.16),
                   QPointF(r.left() + r.width() * share, r.bottom() - r.height() * 0.2));
}

// Two arrows pointing away from each other (reverse a line).
void arrowsOpposed(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const double l = r.left() + r.width() * 0.12, rr = r.right() - r.width() * 0.12;
    const double y1 = r.top() + r.height() * 0.32, y2 = r.bottom() - r.height() * 0.32;
    // The arms of the heads go the same distance in both directions and so stand at 45 degrees.
    // With the lines at 0.32 and 0.68 of the height, heads of 0.16 end at 0.48 and 0.52: a larger
    // head would run into the other one.
    const double a = r.width() * 0.16;
    p.drawLine(QPointF(l, y1), QPointF(rr, y1));
    p.drawPolyline(QPolygonF{QPointF(rr - a, y1 - a), QPointF(rr, y1), QPointF(rr - a, y1 + a)});
    p.drawLine(QPointF(l, y2), QPointF(rr, y2));
    p.drawPolyline(QPolygonF{QPointF(l + a, y2 - a), QPointF(l, y2), QPointF(l + a, y2 + a)});
}

// Scissors (split, trim).
void scissors(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const double d = r.width() * 0.26;
    const QPointF ring1(r.left() + r.width() * 0.24, r.bottom() - r.height() * 0.24);
    const QPointF ring2(r.right() - r.width() * 0.24, r.bottom() - r.height() * 0.24);
    p.drawEllipse(ring1, d / 2, d / 2);
    p.drawEllipse(ring2, d / 2, d / 2);
    // Each blade starts on its ring, not at the centre: an offset of 0.35 of the diameter both
    // ways is 0.495 of it along the diagonal, just about the radius. The blades lead to the
    // opposite upper corners and cross on the vertical centre line.
    p.drawLine(ring1 + QPointF(d * 0.35, -d * 0.35), QPointF(r.right() - r.width() * 0.22, r.top() + r.height() * 0.1));
    p.drawLine(ring2 + QPointF(-d * 0.35, -d * 0.35), QPointF(r.left() + r.width() * 0.22, r.top() + r.height() * 0.1));
}

// A table of rows (the track points window).
void tableRows(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    const QRectF box = r.adjusted(r.width() * 0.1, r.height() * 0.14, -r.width() * 0.1, -r.height() * 0.14);
    p.drawRoundedRect(box, r.width() * 0.06, r.width() * 0.06);
    // Two lines make three rows. The divider drawn after the loop splits off the first 0.35 of the
    // width as a narrower column.
    for (int i = 1; i < 3; ++i) {
        const double y = box.top() + box.height() * i / 3.0;
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
    p.drawLine(QPointF(box.left() + box.width() * 0.35, box.top()), QPointF(box.left() + box.width() * 0.35, box.bottom()));
}

// A calendar page with two rings on top.
void calendarPage(QPainter &p, const QRectF &r, const QColor &c)
{
    // The page keeps to the left 0.74 of the width and ends at 0.82 of the height, which leaves
    // the lower right for the plus of plusBadge. Both take their shares from the full rectangle,
    // so they have to be given the same one.
    const double w = r.width(), h = r.height();
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(r.left() + w * 0.08, r.top() + h * 0.18, w * 0.66, h * 0.64), w * 0.08, w * 0.08);
    p.drawLine(QPointF(r.left() + w * 0.08, r.top() + h * 0.36), QPointF(r.left() + w * 0.74, r.top() + h * 0.36));
    p.drawLine(QPointF(r.left() + w * 0.25, r.top() + h * 0.1), QPointF(r.left() + w * 0.25, r.top() + h * 0.24));
    p.drawLine(QPointF(r.left() + w * 0.57, r.top() + h * 0.1), QPointF(r.left() + w * 0.57, r.top() + h * 0.24));
}

// A small plus in a badge at the lower right.
void plusBadge(QPainter &p, const QRectF &r, const QColor &c)
{
    // The centre lies at (0.78, 0.76) and the arms reach 0.14 each way, so the plus covers 0.64 to
    // 0.92 across and 0.62 to 0.9 down. It sets its own pen, which stays on the painter
    // afterwards; callers therefore draw it last.
    const double w = r.width(), h = r.height();
    p.setPen(strokePen(c, r, 0.07));
    const QPointF centre(r.left() + w * 0.78, r.top() + h * 0.76);
    p.drawLine(centre - QPointF(w * 0.14, 0), centre + QPointF(w * 0.14, 0));
    p.drawLine(centre - QPointF(0, h * 0.14), centre + QPointF(0, h * 0.14));
}

void calendarBadgePlus(QPainter &p, const QRectF &r, const QColor &c)
{
    calendarPage(p, r, c);
    plusBadge(p, r, c);
}

// A photo frame with a mountain and a sun.
void photoBadgePlus(QPainter &p, const QRectF &r, const QColor &c)
{
    const double w = r.width(), h = r.height();
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    // The frame ends at 0.74 of the width and 0.72 of the height to leave the corner to the badge.
    // The hill is an open line and the sun a ring, both because the brush is empty throughout.
    p.drawRoundedRect(QRectF(r.left() + w * 0.06, r.top() + h * 0.16, w * 0.68, h * 0.56), w * 0.06, w * 0.06);
    QPainterPath hill;
    hill.moveTo(r.left() + w * 0.1, r.top() + h * 0.66);
    hill.lineTo(r.left() + w * 0.32, r.top() + h * 0.42);
    hill.lineTo(r.left() + w * 0.5, r.top() + h * 0.6);
    hill.lineTo(r.left() + w * 0.7, r.top() + h * 0.5);
    p.drawPath(hill);
    p.drawEllipse(QPointF(r.left() + w * 0.56, r.top() + h * 0.3), w * 0.05, w * 0.05);
    plusBadge(p, r, c);
}

// An arrow pointing down onto a line.
void arrowDownToLine(QPainter &p, const QRectF &r, const QColor &c)
{
    const double w = r.width(), h = r.height();
    p.setPen(strokePen(c, r, 0.09));
    p.setBrush(Qt::NoBrush);
    const double x = r.center().x();
    // The three strokes of the arrow meet at 0.68 of the height. The line lies at 0.88, so a gap
    // stays between the tip and the line even with their pen widths taken off.
    p.drawLine(QPointF(x, r.top() + h * 0.1), QPointF(x, r.top() + h * 0.68));
    p.drawLine(QPointF(x - w * 0.22, r.top() + h * 0.46), QPointF(x, r.top() + h * 0.68));
    p.drawLine(QPointF(x + w * 0.22, r.top() + h * 0.46), QPointF(x, r.top() + h * 0.68));
    p.drawLine(QPointF(r.left() + w * 0.15, r.bottom() - h * 0.12), QPointF(r.right() - w * 0.15, r.bottom() - h * 0.12));
}

// A printer: paper in, body, paper out.
void printer(QPainter &p, const QRectF &r, const QColor &c)
{
    const double w = r.width(), h = r.height();
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    // Nothing is filled, so the shapes show through each other: the sheet coming out starts at
    // 0.58, inside the body, and the body's lower edge at 0.7 is seen across it. The upper sheet
    // ends at 0.34, exactly where the body begins.
    p.drawRect(QRectF(r.left() + w * 0.28, r.top() + h * 0.1, w * 0.44, h * 0.24));
    p.drawRoundedRect(QRectF(r.left() + w * 0.08, r.top() + h * 0.34, w * 0.84, h * 0.36), w * 0.06, w * 0.06);
    p.drawRect(QRectF(r.left() + w * 0.28, r.top() + h * 0.58, w * 0.44, h * 0.3));
}

void checkmark(QPainter &p, const QRectF &r, const QColor &c)
{
    const double w = r.width(), h = r.height();
    p.setPen(strokePen(c, r, 0.1));
    p.setBrush(Qt::NoBrush);
    // The tick is one path, not two lines, so the round join shapes its lower corner. The brush
    // above has to be empty, because a fill would close the tick to a triangle.
    QPainterPath tick;
    tick.moveTo(r.left() + w * 0.18, r.top() + h * 0.52);
    tick.lineTo(r.left() + w * 0.42, r.top() + h * 0.74);
    tick.lineTo(r.left() + w * 0.82, r.top() + h * 0.28);
    p.drawPath(tick);
}

// A filled disc with the tick cut out of it.
void checkmarkCircleFill(QPainter &p, const QRectF &r, const QColor &c)
{
    const double w = r.width(), h = r.height();
    QPainterPath disc;
    disc.addEllipse(r.adjusted(w * 0.06, h * 0.06, -w * 0.06, -h * 0.06));
    // A pen can add paint but not take it away, so the stroker turns the tick's line into an area
    // 0.1 of the width thick, which can be subtracted from the disc. Whatever lies behind the
    // symbol then shows through the tick.
    QPainterPathStroker stroker;
    stroker.setWidth(w * 0.1);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    QPainterPath tick;
    tick.moveTo(r.left() + w * 0.28, r.top() + h * 0.52);
    tick.lineTo(r.left() + w * 0.45, r.top() + h * 0.68);
    tick.lineTo(r.left() + w * 0.73, r.top() + h * 0.34);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(disc.subtracted(stroker.createStroke(tick)));
}

// A light bulb (tips).
void lightbulb(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const double cx = r.center().x();
    const double d = r.width() * 0.56;
    const QRectF globe(cx - d / 2, r.top() + r.height() * 0.06, d, d);
    QPainterPath bulb;
    // Angles start at three o'clock and grow counter-clockwise. The arc begins at -40 degrees, low
    // on the right, and sweeps 260 over the top to 220, low on the left, which leaves 100 degrees
    // open for the neck. arcMoveTo places the start first, otherwise arcTo would draw a line to it
    // from the origin.
    bulb.arcMoveTo(globe, -40);
    bulb.arcTo(globe, -40, 260);
    const double neckTop = globe.bottom() - d * 0.12;
    // The arc ends on the left, so the neck goes on with its left corner, then the right one, and
    // closing the path leads back up to the arc's start. In the other order the neck's sides would
    // cross.
    bulb.lineTo(cx - d * 0.22, neckTop + r.height() * 0.1);
    bulb.lineTo(cx + d * 0.22, neckTop + r.height() * 0.1);
    bulb.closeSubpath();
    p.drawPath(bulb);
    const double y1 = neckTop + r.height() * 0.2, y2 = y1 + r.height() * 0.12;
    p.drawLine(QPointF(cx - d * 0.22, y1), QPointF(cx + d * 0.22, y1));
    p.drawLine(QPointF(cx - d * 0.14, y2), QPointF(cx + d * 0.14, y2));
}

// A memory card with a cut corner.
void sdcard(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    // The corner is cut by 0.2 of the rectangle's width in both directions, so the cut is at 45
    // degrees. It takes the first third of the card's own width, which is 0.6 of the side, and the
    // contacts begin at 0.42 of the card to stay clear of it.
    const double l = r.left() + r.width() * 0.2, rr = r.right() - r.width() * 0.2;
    const double t = r.top() + r.height() * 0.08, b = r.bottom() - r.height() * 0.08;
    QPainterPath card;
    card.moveTo(l + r.width() * 0.2, t);
    card.lineTo(rr, t);
    card.lineTo(rr, b);
    card.lineTo(l, b);
    card.lineTo(l, t + r.width() * 0.2);
    card.closeSubpath();
    p.drawPath(card);
    for (double share : {0.42, 0.56, 0.7})
        p.drawLine(QPointF(l + (rr - l) * share, t + r.height() * 0.12), QPointF(l + (rr - l) * share, t + r.height() * 0.3));
}

// A triangle over a bar.
void ejectSymbol(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double l = r.left() + r.width() * 0.16, rr = r.right() - r.width() * 0.16;
    // The triangle's base and the bar share the same left and right ends. The gap between 0.6 and
    // 0.72 of the height has to stay wide enough to be seen in small icons, where it is less than
    // 2 units.
    p.drawPolygon(QPolygonF{QPointF(r.center().x(), r.top() + r.height() * 0.14),
                            QPointF(rr, r.top() + r.height() * 0.6), QPointF(l, r.top() + r.height() * 0.6)});
    p.drawRect(QRectF(l, r.top() + r.height() * 0.72, rr - l, r.height() * 0.12));
}

// An "i" in a circle.
// A loose scribble (a track).
void scribble(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // Maps a point given in shares of the rectangle to the painter's coordinates. It holds the
    // rectangle by reference, which is fine as long as the lambda is used inside this call.
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    path.moveTo(at(0.1, 0.7));
    // Each curve starts where the one before ended, and the control points on both sides of a
    // joint lie almost in line with it, so the joints show no corner. scribbleVariable draws these
    // same points in three pieces; change both to keep the two symbols alike.
    path.cubicTo(at(0.25, 0.2), at(0.4, 0.2), at(0.45, 0.5));
    path.cubicTo(at(0.5, 0.85), at(0.7, 0.85), at(0.72, 0.5));
    path.cubicTo(at(0.74, 0.2), at(0.85, 0.2), at(0.92, 0.35));
    p.drawPath(path);
}

// A map pin.
// A walking figure (an activity).
void figureWalk(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.09));
    p.setBrush(Qt::NoBrush);
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    p.setBrush(c);
    p.drawEllipse(at(0.55, 0.14), r.width() * 0.08, r.width() * 0.08);
    p.setBrush(Qt::NoBrush);
    // The joints are shared points: the trunk runs from the shoulder (0.52, 0.3) to the hip (0.45,
    // 0.58), both legs start at that hip, and the arms are one line through that shoulder. Moving
    // a joint means changing it in each of these lines.
    p.drawLine(at(0.52, 0.3), at(0.45, 0.58));
    p.drawPolyline(QPolygonF{at(0.45, 0.58), at(0.58, 0.72), at(0.6, 0.92)});
    p.drawPolyline(QPolygonF{at(0.45, 0.58), at(0.36, 0.75), at(0.26, 0.9)});
    p.drawPolyline(QPolygonF{at(0.3, 0.48), at(0.4, 0.34), at(0.52, 0.3), at(0.62, 0.44), at(0.72, 0.48)});
}

// Two arrows chasing each other round a circle (a device that syncs).
void circleArrows(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = r.adjusted(r.width() * 0.14, r.height() * 0.14, -r.width() * 0.14, -r.height() * 0.14);
    // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. The arcs run
    // from 30 to 160 and from 210 to 340 degrees, which leaves two gaps of 50 degrees for the
    // arrow heads.
    p.drawArc(ring, 30 * 16, 130 * 16);
    p.drawArc(ring, 210 * 16, 130 * 16);
    const double a = r.width() * 0.14;
    // This is the point on the ring at 30 degrees, where the first arc starts; the sine is
    // subtracted because y grows downwards. The opposite point has both signs reversed and is the
    // start of the second arc at 210 degrees. With heads on the starts of counter-clockwise arcs,
    // the arrows read as turning clockwise.
    const QPointF top(ring.center().x() + ring.width() / 2 * std::cos(M_PI * 30 / 180),
                      ring.center().y() - ring.height() / 2 * std::sin(M_PI * 30 / 180));
    const QPointF bottom(ring.center().x() - ring.width() / 2 * std::cos(M_PI * 30 / 180),
                         ring.center().y() + ring.height() / 2 * std::sin(M_PI * 30 / 180));
    p.drawPolyline(QPolygonF{top + QPointF(-a, -a * 0.2), top, top + QPointF(a * 0.2, -a)});
    p.drawPolyline(QPolygonF{bottom + QPointF(a, a * 0.2), bottom, bottom + QPointF(-a * 0.2, a)});
}

// A warning triangle.
void warningTriangle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    p.drawPolygon(QPolygonF{at(0.5, 0.1), at(0.92, 0.86), at(0.08, 0.86)});
    p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
    // The dot under the bar is a plain fill without a pen. Its radius of 0.05 makes it 0.1 wide,
    // close to the bar's 0.08, so the two look like one mark.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(at(0.5, 0.73), r.width() * 0.05, r.width() * 0.05);
}

// A hand-held GPS (a device that speaks MTP).
void handheld(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF body = r.adjusted(r.width() * 0.26, r.height() * 0.08, -r.width() * 0.26, -r.height() * 0.08);
    p.drawRoundedRect(body, r.width() * 0.08, r.width() * 0.08);
    // The screen's margins are shares of the body, not of the rectangle: 0.18 at the sides, 0.14
    // above and 0.45 below, so the screen sits in the upper half and the rest of the body stays
    // blank.
    p.drawRect(body.adjusted(body.width() * 0.18, body.height() * 0.14, -body.width() * 0.18, -body.height() * 0.45));
}

// Means of travel, one per routing activity: drawn side-on, wheels as rings.
QPointF at(const QRectF &r, double x, double y)
{
    return QPointF(r.left() + r.width() * x, r.top() + r.height() * y);
}

// Draws with whatever pen is set, so callers choose the pen first. Both radii are taken from the
// width, so the wheels stay round when the rectangle is not square, as the one riderOnBicycle
// passes on.
void wheels(QPainter &p, const QRectF &r, double y, double left, double right, double radius)
{
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at(r, left, y), r.width() * radius, r.width() * radius);
    p.drawEllipse(at(r, right, y), r.width() * radius, r.width() * radius);
}

void carSide(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    // The outline stays open at the bottom and leaves room for the wheels: with centres at 0.3 and
    // 0.7 and a radius of 0.09 they cover 0.21 to 0.39 and 0.61 to 0.79. The outline ends at 0.2
    // and 0.8, and the sill between them runs from 0.4 to 0.6.
    p.drawPolyline(QPolygonF{at(r, 0.2, 0.7), at(r, 0.08, 0.7), at(r, 0.08, 0.52), at(r, 0.26, 0.48),
                             at(r, 0.36, 0.32), at(r, 0.64, 0.32), at(r, 0.76, 0.48), at(r, 0.92, 0.52),
                             at(r, 0.92, 0.7), at(r, 0.8, 0.7)});
    p.drawLine(at(r, 0.4, 0.7), at(r, 0.6, 0.7));
    wheels(p, r, 0.72, 0.3, 0.7, 0.09);
}

void carRearDashed(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF{at(r, 0.2, 0.56), at(r, 0.28, 0.3), at(r, 0.72, 0.3), at(r, 0.8, 0.56),
                            at(r, 0.8, 0.74), at(r, 0.2, 0.74)});
    // The road line has a finer pen of its own. Round caps add one pen width to each dash and take
    // it from the gap, so 1.5 on and 1.5 off appear as 2.5 and 0.5.
    QPen dashed = strokePen(c, r, 0.06);
    dashed.setDashPattern({1.5, 1.5});
    p.setPen(dashed);
    p.drawLine(at(r, 0.06, 0.96), at(r, 0.94, 0.96));
}

void motorcycle(QPainter &p, const QRectF &r, const QColor &c)
{
    // The pen has to be set before the wheels, which do not choose one. The frame then starts and
    // ends at the two wheel centres, so its first and last points must follow the numbers passed
    // to wheels.
    p.setPen(strokePen(c, r, 0.08));
    wheels(p, r, 0.7, 0.2, 0.8, 0.14);
    p.drawPolyline(QPolygonF{at(r, 0.2, 0.7), at(r, 0.42, 0.5), at(r, 0.62, 0.5), at(r, 0.8, 0.7)});
    p.drawPolyline(QPolygonF{at(r, 0.62, 0.5), at(r, 0.7, 0.3), at(r, 0.8, 0.3)});
    p.drawLine(at(r, 0.3, 0.46), at(r, 0.5, 0.46));
}

void bicycle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    wheels(p, r, 0.68, 0.22, 0.78, 0.17);
    // The frame starts at the rear hub and returns to it, so the polyline closes itself. The fork
    // runs from the frame's front corner to the other hub; both hubs repeat the wheel positions
    // given above.
    p.drawPolyline(QPolygonF{at(r, 0.22, 0.68), at(r, 0.42, 0.42), at(r, 0.68, 0.42), at(r, 0.5, 0.68),
                             at(r, 0.22, 0.68)});
    p.drawLine(at(r, 0.68, 0.42), at(r, 0.78, 0.68));
    p.drawLine(at(r, 0.38, 0.34), at(r, 0.48, 0.34));
    p.drawLine(at(r, 0.66, 0.32), at(r, 0.74, 0.3));
}

void bicycleCircle(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(r.width() * 0.04, r.height() * 0.04, -r.width() * 0.04, -r.height() * 0.04));
    // The insets add up to 0.32 in both directions, so the bicycle's rectangle keeps the
    // proportions of the whole; it lies 0.04 above the middle because the bicycle's drawing sits
    // low in its own space.
    bicycle(p, r.adjusted(r.width() * 0.16, r.height() * 0.12, -r.width() * 0.16, -r.height() * 0.2), c);
}

void riderOnBicycle(QPainter &p, const QRectF &r, const QColor &c)
{
    // The bicycle is pressed into the lower 0.88 of the height to make room for the rider. It also
    // leaves its pen on the painter, and the rider's head and body below are drawn with that pen.
    bicycle(p, r.adjusted(0, r.height() * 0.12, 0, 0), c);
    p.setBrush(c);
    p.drawEllipse(at(r, 0.62, 0.14), r.width() * 0.07, r.width() * 0.07);
    p.setBrush(Qt::NoBrush);
    // The rider's points are shares of the full rectangle, the bicycle's of the lowered one. The
    // hand at (0.7, 0.4) meets the handlebar, whose middle lies at 0.12 + 0.88 * 0.31 = 0.39; if
    // the bicycle's inset changes, these points must follow.
    p.drawPolyline(QPolygonF{at(r, 0.44, 0.47), at(r, 0.56, 0.26), at(r, 0.7, 0.4)});
}

void figureHiking(QPainter &p, const QRectF &r, const QColor &c)
{
    // Left and right edge move by the same amount, so the figure shifts left by 0.08 without
    // changing its size. That frees the space on the right for the stick, which is placed in the
    // unshifted rectangle.
    figureWalk(p, r.adjusted(-r.width() * 0.08, 0, -r.width() * 0.08, 0), c);
    p.setPen(strokePen(c, r, 0.07));
    p.drawLine(at(r, 0.76, 0.42), at(r, 0.84, 0.96));
}

void truckBox(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(at(r, 0.06, 0.24), at(r, 0.62, 0.68)));
    // The cab is left open towards the load box, whose right edge at 0.62 serves as its rear wall.
    // Closing it would draw that edge twice.
    p.drawPolyline(QPolygonF{at(r, 0.62, 0.36), at(r, 0.8, 0.36), at(r, 0.94, 0.52), at(r, 0.94, 0.68),
                             at(r, 0.62, 0.68)});
    wheels(p, r, 0.76, 0.24, 0.78, 0.08);
}

void bus(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    // The rectangle is built from its upper left and lower right corners, not from a corner and a
    // size. The line at 0.44 is the lower edge of the windows, and the two posts stop on it.
    p.drawRoundedRect(QRectF(at(r, 0.06, 0.24), at(r, 0.94, 0.68)), r.width() * 0.06, r.width() * 0.06);
    p.drawLine(at(r, 0.06, 0.44), at(r, 0.94, 0.44));
    p.drawLine(at(r, 0.4, 0.24), at(r, 0.4, 0.44));
    p.drawLine(at(r, 0.7, 0.24), at(r, 0.7, 0.44));
    wheels(p, r, 0.76, 0.26, 0.74, 0.08);
}

void lineDiagonal(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.09));
    p.drawLine(at(r, 0.14, 0.86), at(r, 0.86, 0.14));
}

// Stands in for a name found in neither table: a plain dot of 0.4 of the width in the given
// colour. An unknown name thus shows up as a dot instead of an empty space.
void fallback(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double d = r.width() * 0.4;
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

void xmarkCircleFill(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath disc;
    disc.addEllipse(r.adjusted(r.width() * 0.04, r.height() * 0.04, -r.width() * 0.04, -r.height() * 0.04));
    // The cross is cut out of the disc.
    QPainterPathStroker stroker;
    // The width has the same lower limit of 1 as strokePen, because the cross is cut out and not
    // drawn with a pen: at a width of 8 the share would give 0.88, and so thin a cut would nearly
    // vanish.
    stroker.setWidth(std::max(1.0, r.width() * 0.11));
    stroker.setCapStyle(Qt::RoundCap);
    const QRectF b = r.adjusted(r.width() * 0.32, r.height() * 0.32, -r.width() * 0.32, -r.height() * 0.32);
    QPainterPath cross;
    // The two strokes are separate parts of one path. A line in place of the second moveTo would
    // join them and cut out an edge of the square as well.
    cross.moveTo(b.topLeft());
    cross.lineTo(b.bottomRight());
    cross.moveTo(b.topRight());
    cross.lineTo(b.bottomLeft());
    p.drawPath(disc.subtracted(stroker.createStroke(cross)));
}

void mappinPlain(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const double d = r.width() * 0.44;
    const QRectF head(r.center().x() - d / 2, r.top() + r.height() * 0.1, d, d);
    p.drawEllipse(head);
    // The stem starts on the lowest point of the ring, taken from the head's rectangle, so it
    // stays attached when the head's size or position changes.
    p.drawLine(QPointF(r.center().x(), head.bottom()), QPointF(r.center().x(), r.bottom() - r.height() * 0.08));
}

void storefront(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const double l = r.left() + r.width() * 0.1, rr = r.right() - r.width() * 0.1;
    const double t = r.top() + r.height() * 0.14, awning = r.top() + r.height() * 0.38;
    const double b = r.bottom() - r.height() * 0.1;
    QPainterPath roof;
    roof.moveTo(l, awning);
    roof.lineTo(l + r.width() * 0.06, t);
    roof.lineTo(rr - r.width() * 0.06, t);
    roof.lineTo(rr, awning);
    roof.closeSubpath();
    p.drawPath(roof);
    // The wall is narrower than the awning by 0.06 of the width on each side and hangs from the
    // awning's lower edge. The door takes the lower 0.65 of the wall; 0.35 and 0.65 add up to 1,
    // which sets it on the ground line.
    p.drawRect(QRectF(l + r.width() * 0.06, awning, rr - l - r.width() * 0.12, b - awning));
    p.drawRect(QRectF(r.center().x() - r.width() * 0.08, awning + (b - awning) * 0.35, r.width() * 0.16,
                      (b - awning) * 0.65));
}

void clockArrow(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
    // An open circle turning back, with the arrow head at its start.
    p.drawArc(ring, 150 * 16, -300 * 16);
    // The start of the arc worked out by hand: 150 degrees lies upper left, with the sine
    // subtracted because y grows downwards. The arc above has a negative span and so runs
    // clockwise from here to 210 degrees, leaving a gap of 60 on the left. The head's strokes lead
    // away from this point, so the arrow points backwards, counter-clockwise.
    const QPointF start(ring.center().x() + ring.width() / 2 * std::cos(150 * 3.14159265358979 / 180),
                        ring.center().y() - ring.height() / 2 * std::sin(150 * 3.14159265358979 / 180));
    p.drawLine(start, start + QPointF(-r.width() * 0.02, -r.height() * 0.18));
    p.drawLine(start, start + QPointF(r.width() * 0.17, -r.height() * 0.04));
    const QPointF m = r.center();
    p.drawLine(m, QPointF(m.x(), m.y() - r.height() * 0.2));
    p.drawLine(m, QPointF(m.x() + r.width() * 0.14, m.y() + r.height() * 0.1));
}

// An open hand, fingers up (the hand tool: drag the map).
void handRaised(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.08));
    p.setBrush(Qt::NoBrush);
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    // Four fingers standing on the palm, the middle ones the longest.
    const double xs[] = {0.34, 0.47, 0.6, 0.73};
    // The finger tips, matched by index to the positions above; a smaller share reaches higher.
    // The first and last fingers stand at 0.34 and 0.73, exactly on the two ends of the palm, so
    // palm and fingers form one outline.
    const double tips[] = {0.2, 0.1, 0.13, 0.24};
    for (int i = 0; i < 4; ++i)
        p.drawLine(at(xs[i], tips[i]), at(xs[i], 0.52));
    // The palm begins and ends at 0.52 of the height, where the fingers end, and is left open
    // there. Closing the path would draw a line across the roots of the fingers.
    QPainterPath palm;
    palm.moveTo(at(0.34, 0.52));
    palm.lineTo(at(0.34, 0.6));
    palm.lineTo(at(0.2, 0.46)); // the thumb, bent out to the side
    palm.quadTo(at(0.1, 0.44), at(0.16, 0.56));
    palm.quadTo(at(0.3, 0.8), at(0.42, 0.9));
    palm.lineTo(at(0.66, 0.9));
    palm.quadTo(at(0.76, 0.78), at(0.73, 0.52));
    p.drawPath(palm);
}

// A magnifying glass with a plus in its lens (zoom in).
void magnifierPlus(QPainter &p, const QRectF &r, const QColor &c)
{
    magnifier(p, r, c);
    const double d = r.width() * 0.58;
    // The centre of the lens, derived from the same 0.58 and 0.1 that magnifier uses: 0.1 + 0.29 =
    // 0.39 of the side. The arms of the plus reach 0.24 of the diameter, about 0.14, and so end
    // well inside the radius of 0.29.
    const QPointF lens(r.left() + r.width() * 0.1 + d / 2, r.top() + r.height() * 0.1 + d / 2);
    const double arm = d * 0.24;
    p.setPen(strokePen(c, r, 0.08));
    p.drawLine(lens - QPointF(arm, 0), lens + QPointF(arm, 0));
    p.drawLine(lens - QPointF(0, arm), lens + QPointF(0, arm));
}

// The pointer arrow (the selector tool).
void cursorArrow(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.07));
    p.setBrush(Qt::NoBrush);
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    // Seven points, closed by drawPolygon: the tip at the upper left, down the left edge, round
    // the tail, which sticks out between (0.43, 0.67) and (0.54, 0.62), and on to the right
    // corner.
    p.drawPolygon(QPolygonF{at(0.25, 0.1), at(0.25, 0.85), at(0.43, 0.67), at(0.58, 0.92), at(0.68, 0.86),
                            at(0.54, 0.62), at(0.78, 0.62)});
}

// A scribble whose line swells in the middle (a track drawn by hand).
void scribbleVariable(QPainter &p, const QRectF &r, const QColor &c)
{
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    // A pen has one width for a whole path, so the line is split into three that share their end
    // points. The middle piece is drawn last with the wide pen, and its round caps cover the
    // joints with the thin ends.
    QPainterPath start, middle, end;
    start.moveTo(at(0.1, 0.7));
    start.cubicTo(at(0.25, 0.2), at(0.4, 0.2), at(0.45, 0.5));
    middle.moveTo(at(0.45, 0.5));
    middle.cubicTo(at(0.5, 0.85), at(0.7, 0.85), at(0.72, 0.5));
    end.moveTo(at(0.72, 0.5));
    end.cubicTo(at(0.74, 0.2), at(0.85, 0.2), at(0.92, 0.35));
    p.setBrush(Qt::NoBrush);
    p.setPen(strokePen(c, r, 0.05));
    p.drawPath(start);
    p.drawPath(end);
    p.setPen(strokePen(c, r, 0.12));
    p.drawPath(middle);
}

// A circle struck through (no entry).
void noSign(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.1));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.1);
    p.drawEllipse(ring);
    // A radius is 0.5 of the ring's width, and on the diagonal it covers 0.5 * 0.707 = 0.354 in
    // each direction, so the line starts at 0.5 - 0.354 = 0.146 from the corner. The one inset
    // serves both directions and expects a square ring.
    const double inset = ring.width() * 0.146; // where the 45° line meets the ring
    p.drawLine(QPointF(ring.left() + inset, ring.top() + inset), QPointF(ring.right() - inset, ring.bottom() - inset));
}

// An arrow that turns back on itself: out to the right, round, and back to the left (reverse).
void arrowUturnLeft(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.09));
    p.setBrush(Qt::NoBrush);
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    const double turn = 0.24; // radius of the bend, as a share of the side
    QPainterPath path;
    path.moveTo(at(0.4, 0.82));
    path.lineTo(at(0.88 - turn, 0.82));
    // The bend is the right half of a circle: from 270 degrees, its lowest point,
    // counter-clockwise through the right side to the top. Its lowest point is at x = 0.88 - 0.24
    // = 0.64, just where the line before ends, so no extra segment appears. The top lies at 0.82 -
    // 0.48 = 0.34, the height of the way back.
    path.arcTo(QRectF(at(0.88 - 2 * turn, 0.82 - 2 * turn), QSizeF(r.width() * 2 * turn, r.height() * 2 * turn)),
               270, 180);
    path.lineTo(at(0.14, 0.82 - 2 * turn));
    p.drawPath(path);
    const double head = 0.17;
    const QPointF tip = at(0.14, 0.82 - 2 * turn);
    p.drawPolyline(QPolygonF{tip + QPointF(r.width() * head, -r.height() * head), tip,
                             tip + QPointF(r.width() * head, r.height() * head)});
}

// A stem that forks into two arrows with solid heads (split one into two).
void arrowTriangleBranch(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(strokePen(c, r, 0.09));
    p.setBrush(Qt::NoBrush);
    const auto at = [&r](double x, double y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); };
    p.drawLine(at(0.5, 0.94), at(0.5, 0.6));
    QPainterPath left, right;
    left.moveTo(at(0.5, 0.6));
    // The control points lie straight above the fork and straight below the branch's end, so each
    // branch leaves the stem upright and arrives upright, in line with its arrow head. The ends at
    // 0.28 lie just inside the heads, whose bases are at 0.3, so the joint is hidden.
    left.cubicTo(at(0.5, 0.44), at(0.2, 0.44), at(0.2, 0.28));
    right.moveTo(at(0.5, 0.6));
    right.cubicTo(at(0.5, 0.44), at(0.8, 0.44), at(0.8, 0.28));
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (double x : {0.2, 0.8})
        p.drawPolygon(QPolygonF{at(x, 0.04), at(x - 0.16, 0.3), at(x + 0.16, 0.3)});
}

// The table is built at the first call and is constant from then on, so handing out a reference
// costs nothing and stays valid. Several names may share a drawing, as "car" and "car.side" do. A
// name entered twice keeps its last entry, without a warning.
const QHash<QString, Draw> &symbols()
{
    static const QHash<QString, Draw> table{
        {QStringLiteral("calendar.badge.plus"), calendarBadgePlus},
        {QStringLiteral("photo.badge.plus"), photoBadgePlus},
        {QStringLiteral("tray.and.arrow.down"), importTray},
        {QStringLiteral("arrow.down.to.line"), arrowDownToLine},
        {QStringLiteral("printer"), printer},
        {QStringLiteral("checkmark"), checkmark},
        {QStringLiteral("checkmark.circle.fill"), checkmarkCircleFill},
        {QStringLiteral("eye"), eye},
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
        {QStringLiteral("minus"), minusSymbol},
        {QStringLiteral("arrow.up"), arrowUp},
        {QStringLiteral("map"), mapOutline},
        {QStringLiteral("map.fill"), mapFill},
        {QStringLiteral("globe.americas.fill"), globeFill},
        {QStringLiteral("mountain.2"), mountains},
        {QStringLiteral("plus.circle"), plusCircle},
        {QStringLiteral("mappin.and.ellipse"), mappinEllipse},
        {QStringLiteral("square.and.arrow.up"), shareArrow},
        {QStringLiteral("chevron.left"), chevronLeft},
        {QStringLiteral("chevron.right"), chevronRight},
        {QStringLiteral("chevron.up"), chevronUp},
        {QStringLiteral("chevron.down"), chevronDown},
        {QStringLiteral("location"), locationOutline},
        {QStringLiteral("location.fill"), locationFill},
        {QStringLiteral("location.circle.fill"), locationCircle},
        {QStringLiteral("xmark"), xmark},
        {QStringLiteral("xmark.circle.fill"), xmarkCircleFill},
        {QStringLiteral("mappin"), mappinPlain},
        {QStringLiteral("storefront"), storefront},
        {QStringLiteral("clock.arrow.circlepath"), clockArrow},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("grid"), gridSymbol},
        {QStringLiteral("textformat"), textFormat},
        {QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"), curvePath},
        {QStringLiteral("ruler"), ruler},
        {QStringLiteral("sidebar.right"), sidebarRight},
        {QStringLiteral("doc"), document},
        {QStringLiteral("trash"), trash},
        {QStringLiteral("calendar"), calendarSymbol},
        {QStringLiteral("clock"), clockSymbol},
        {QStringLiteral("arrow.up.right"), arrowUpRight},
        {QStringLiteral("info.circle"), infoCircle},
        {QStringLiteral("arrow.left.arrow.right"), arrowsOpposed},
        {QStringLiteral("scissors"), scissors},
        {QStringLiteral("tablecells"), tableRows},
        {QStringLiteral("square.and.arrow.down.on.square"), importTray},
        {QStringLiteral("lightbulb"), lightbulb},
        {QStringLiteral("sdcard"), sdcard},
        {QStringLiteral("eject"), ejectSymbol},
        {QStringLiteral("scribble"), scribble},
        {QStringLiteral("figure.walk"), figureWalk},
        {QStringLiteral("figure.hiking"), figureHiking},
        {QStringLiteral("car"), carSide},
        {QStringLiteral("car.side"), carSide},
        {QStringLiteral("car.rear.road.lane.dashed"), carRearDashed},
        {QStringLiteral("motorcycle"), motorcycle},
        {QStringLiteral("motorcycle.fill"), motorcycle},
        {QStringLiteral("bicycle"), bicycle},
        {QStringLiteral("bicycle.circle"), bicycleCircle},
        {QStringLiteral("figure.outdoor.cycle"), riderOnBicycle},
        {QStringLiteral("truck.box"), truckBox},
        {QStringLiteral("bus"), bus},
        {QStringLiteral("line.diagonal"), lineDiagonal},
        {QStringLiteral("arrow.triangle.2.circlepath"), circleArrows},
        {QStringLiteral("exclamationmark.triangle"), warningTriangle},
        {QStringLiteral("externaldrive.connected.to.line.below"), handheld},
        {QStringLiteral("hand.raised"), handRaised},
        {QStringLiteral("plus.magnifyingglass"), magnifierPlus},
        {QStringLiteral("cursorarrow"), cursorArrow},
        {QStringLiteral("scribble.variable"), scribbleVariable},
        {QStringLiteral("nosign"), noSign},
        {QStringLiteral("arrow.uturn.left"), arrowUturnLeft},
        {QStringLiteral("arrow.triangle.branch"), arrowTriangleBranch},
    };
    return table;
}

} // namespace

// Searches the same two places as paintSymbol, and so tells whether a name gets a drawing of its
// own or the fallback dot. A further source of drawings has to be added to both functions.
bool hasSymbol(const QString &name)
{
    return symbols().contains(name) || placeSymbolDrawing(name);
}

void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour)
{
    // The drawings change pen, brush and sometimes the transform without putting them back, so the
    // caller's painter state is saved here once for all of them. That includes the antialiasing
    // hint set next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The table in this file comes first, so it wins when a name is also known to
    // placeSymbolDrawing. The result may still be null after both lookups, and the fallback then
    // takes its place.
    Draw draw = symbols().value(name, nullptr);
    if (!draw)
        draw = placeSymbolDrawing(name);
    (draw ? draw : fallback)(painter, rect, colour);
    painter.restore();
}

// Renders a symbol once for each combination of name, colour, size and pixel ratio and returns the
// stored pixmap afterwards. The size is in logical units: 16 at a ratio of 2 gives 32 pixels a
// side. Entries are not removed, so a caller that passes ever new sizes or colours makes the cache
// grow. The cache has no lock, and pixmaps belong to the GUI thread.
QPixmap symbolPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // A black "plus" of size 16 at ratio 2 has the key "plus|#ff000000|16|2". The colour is
    // written with its alpha, because two colours that differ just in transparency need different
    // pixmaps. The separators keep the numbers apart: without them size 16 at ratio 2 and size 1
    // at ratio 62 would share a key.
    const QString key = name + QLatin1Char('|') + colour.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') + QString::number(devicePixelRatio);
    const auto it = cache.constFind(key);
    if (it != cache.cend())
        return *it;
    // Rounded up, so that a fractional ratio does not cut off the last row and column: 15 * 1.5 =
    // 22.5 gives 23 pixels.
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    // A new pixmap's contents are undefined until it is filled, and the symbols leave much of
    // their area untouched.
    pixmap.fill(Qt::transparent);
    // Has to be set before the painter is opened: from then on the painter works in logical units,
    // and the drawing below needs no scaling of its own.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    {
        // The inner block ends the painter before the pixmap is stored and copied, as a pixmap
        // should not be shared while it is still being painted on. The half unit of margin on each
        // side gives the strokes room: size 16 leaves a drawing area of 15.
        QPainter painter(&pixmap);
        paintSymbol(painter, QRectF(0.5, 0.5, size - 1.0, size - 1.0), name, colour);
    }
    cache.insert(key, pixmap);
    return pixmap;
}

namespace {

// Draws the symbol in the application palette's colours of the moment, so icons made once repaint
// in the new colours when the appearance changes.
class PaletteSymbolEngine : public QIconEngine
{
public:
    // The name is the engine's whole state. No colour is stored, which is what lets an existing
    // icon follow the palette.
    explicit PaletteSymbolEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Painting goes straight to the target, without the pixmap cache, so the symbol is drawn
        // in the painter's own resolution. The check of the device type below is what makes the
        // cast to QWidget valid; on other devices, such as a pixmap, the colour from ink stands.
        QColor colour = ink(mode);
        // On a chosen row the symbol stands on the view's own selection colour, which a window
        // may tint: it takes that view's text colour for it.
        if (mode == QIcon::Selected && painter->device() && painter->device()->devType() == QInternal::Widget)
            colour = static_cast<const QWidget *>(painter->device())->palette().color(QPalette::HighlightedText);
        paintSymbol(*painter, QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), m_name, colour);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A request without a scale counts as ratio 1, so the size in pixels is then also the
        // logical size.
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        // `size` is in device pixels.
        const int logical = std::max(1, int(std::lround(std::min(size.width(), size.height()) / scale)));
        // symbolPixmap multiplies by the scale again, so the size is divided by it first: 32
        // pixels at scale 2 become 16 logical units and come back as 32 pixels. The shorter side
        // decides, so the result is square, and the limit of 1 keeps it from being empty. The ink
        // is part of the cache key, so a changed palette cannot bring back the old colour.
        return symbolPixmap(m_name, ink(mode), logical, scale);
    }
    // These sizes are offered to callers that ask; the engine itself draws any size. They match
    // the sizes symbolIcon prepares for a fixed colour, so both kinds of icon report the same
    // ones.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {20, 20}, {24, 24}}; }
    // The caller takes ownership of the copy. The name is enough to make it, as there is nothing
    // else to carry over.
    QIconEngine *clone() const override { return new PaletteSymbolEngine(m_name); }
    QString key() const override { return QStringLiteral("fq-palette-symbol"); }

private:
    // Reads the application's palette at each call instead of keeping a copy, so the answer
    // changes with the appearance. Disabled takes its colour from the palette's disabled group;
    // Active gets the same ink as Normal, so an icon does not change under the pointer.
    static QColor ink(QIcon::Mode mode)
    {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::WindowText);
    }

    QString m_name;
};

} // namespace

QIcon symbolIcon(const QString &name, const QColor &colour)
{
    // An invalid colour is the request for an icon that follows the palette; the icon takes
    // ownership of the engine. A valid colour leads to finished pixmaps below, and those keep that
    // colour through later changes of appearance.
    if (!colour.isValid())
        return QIcon(new PaletteSymbolEngine(name));
    QIcon icon;
    // The pixmaps are rendered now, at three sizes, and the icon picks among them when it is
    // shown. They come from the shared cache, so repeated calls with the same name and colour do
    // not draw again.
    for (int size : {16, 20, 24})
        icon.addPixmap(symbolPixmap(name, colour, size));
    return icon;
}

SymbolView::SymbolView(const QString &name, int size, QWidget *parent) : QWidget(parent), m_name(name), m_size(size)
{
    // The widget is a fixed square, and paintEvent draws the pixmap at its origin in the same
    // size, so nothing needs centring or scaling.
    setFixedSize(size, size);
}

void SymbolView::setSymbol(const QString &name)
{
    // An unchanged name returns early and saves a repaint, so callers may set the symbol as often
    // as they like. Otherwise update asks for a paint event later; several changes before it
    // arrives lead to one repaint with the last name.
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    // An empty name means an empty widget. It has to be caught here, because a name without a
    // drawing would come out as the fallback dot.
    if (m_name.isEmpty())
        return;
    QPainter painter(this);
    // The colour comes from the widget's palette and not from the application's, so a palette set
    // on this widget or handed down by its parent takes effect. Colour and pixel ratio are read at
    // each paint, which keeps the symbol right after a change of appearance or a move to another
    // screen.
    painter.drawPixmap(0, 0, symbolPixmap(m_name, palette().color(QPalette::WindowText), m_size, devicePixelRatioF()));
}

} // namespace fq
