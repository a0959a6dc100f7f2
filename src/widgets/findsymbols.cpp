/*
 * Draws small symbols as vector strokes and fills, and finds the drawing that belongs to a name.
 * The drawings give their positions as fractions of the target rectangle, with y growing
 * downwards, and go through the three helpers at the top, so one set of numbers serves any size.
 * They set the painter's pen and brush and do not restore them, so a caller that needs its own
 * must save them first.
 */
#include "widgets/findsymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace fq {

namespace {

// The stroke is a share of the width, but at least 1 so that small symbols stay visible: at width
// 25 the default gives 2, at width 10 it would give 0.8 and becomes 1.
QPen placePen(const QColor &colour, const QRectF &r, double share = 0.08)
{
    QPen pen(colour, std::max(1.0, r.width() * share));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// In a 20 by 20 rectangle at the origin, (0.5, 0.25) becomes the point (10, 5).
QPointF placeAt(const QRectF &r, double x, double y)
{
    return {r.left() + r.width() * x, r.top() + r.height() * y};
}

// The last two numbers are a size, not the opposite corner: x 0.18 with w 0.42 ends at 0.6.
QRectF placeBox(const QRectF &r, double x, double y, double w, double h)
{
    return {r.left() + r.width() * x, r.top() + r.height() * y, r.width() * w, r.height() * h};
}

void drawFuelPump(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    // Both corner radii come from the width, so the corners stay circular even in a rectangle that
    // is not square.
    p.drawRoundedRect(placeBox(r, 0.18, 0.14, 0.42, 0.74), r.width() * 0.05, r.width() * 0.05);
    p.setBrush(c);
    p.drawRect(placeBox(r, 0.26, 0.24, 0.26, 0.18));
    // The brush is cleared again because drawPath() also fills an open path, which would turn the
    // hose into a solid patch.
    p.setBrush(Qt::NoBrush);
    QPainterPath hose;
    // The hose starts at x 0.6, the right edge of the body (0.18 + 0.42).
    hose.moveTo(placeAt(r, 0.6, 0.36));
    hose.lineTo(placeAt(r, 0.76, 0.46));
    hose.lineTo(placeAt(r, 0.76, 0.74));
    hose.quadTo(placeAt(r, 0.82, 0.8), placeAt(r, 0.86, 0.72));
    hose.lineTo(placeAt(r, 0.86, 0.3));
    p.drawPath(hose);
    p.drawLine(placeAt(r, 0.12, 0.88), placeAt(r, 0.66, 0.88));
}

void drawForkKnife(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    for (double x : {0.26, 0.34, 0.42})
        p.drawLine(placeAt(r, x, 0.12), placeAt(r, x, 0.38));
    QPainterPath cup;
    cup.moveTo(placeAt(r, 0.26, 0.38));
    cup.quadTo(placeAt(r, 0.34, 0.5), placeAt(r, 0.42, 0.38));
    p.drawPath(cup);
    // The curve above has its lowest point at y 0.44, halfway between its ends at 0.38 and its
    // control point at 0.5, so a handle from 0.45 joins it under the stroke's width.
    p.drawLine(placeAt(r, 0.34, 0.45), placeAt(r, 0.34, 0.88));
    QPainterPath blade;
    blade.moveTo(placeAt(r, 0.68, 0.88));
    blade.lineTo(placeAt(r, 0.68, 0.12));
    blade.quadTo(placeAt(r, 0.84, 0.3), placeAt(r, 0.8, 0.54));
    // Ends on the blade's back at x 0.68, so the outline looks closed although the path is left
    // open.
    blade.lineTo(placeAt(r, 0.68, 0.54));
    p.drawPath(blade);
}

void drawBedDouble(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    p.drawLine(placeAt(r, 0.1, 0.22), placeAt(r, 0.1, 0.84));
    p.drawLine(placeAt(r, 0.9, 0.5), placeAt(r, 0.9, 0.84));
    p.drawLine(placeAt(r, 0.1, 0.7), placeAt(r, 0.9, 0.7));
    // The box spans y 0.5 to 0.7, so its lower edge falls on the rail drawn just before; moving
    // one means moving the other.
    p.drawRoundedRect(placeBox(r, 0.1, 0.5, 0.8, 0.2), r.width() * 0.04, r.width() * 0.04);
    // The filled pillows end at y 0.48, just above the box's top edge at 0.5.
    p.setBrush(c);
    p.drawRoundedRect(placeBox(r, 0.18, 0.36, 0.22, 0.12), r.width() * 0.05, r.width() * 0.05);
    p.drawRoundedRect(placeBox(r, 0.46, 0.36, 0.22, 0.12), r.width() * 0.05, r.width() * 0.05);
}

void drawTent(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    QPainterPath shell;
    shell.moveTo(placeAt(r, 0.08, 0.84));
    shell.lineTo(placeAt(r, 0.5, 0.14));
    shell.lineTo(placeAt(r, 0.92, 0.84));
    shell.closeSubpath();
    p.drawPath(shell);
    // Only the two slanted sides are stroked, while the fill closes the path by itself; the open
    // base lies on the tent's base line at y 0.84.
    QPainterPath door;
    door.moveTo(placeAt(r, 0.38, 0.84));
    door.lineTo(placeAt(r, 0.5, 0.5));
    door.lineTo(placeAt(r, 0.62, 0.84));
    p.setBrush(c);
    p.drawPath(door);
}

void drawParkingSign(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(placeBox(r, 0.12, 0.12, 0.76, 0.76), r.width() * 0.14, r.width() * 0.14);
    p.setPen(placePen(c, r, 0.1));
    // One stroke makes the letter: up the stem, along the top, round the bowl and back to the
    // stem. The bowl's control points at x 0.7 pull the curve out to x 0.66, not to 0.7.
    QPainterPath letter;
    letter.moveTo(placeAt(r, 0.4, 0.74));
    letter.lineTo(placeAt(r, 0.4, 0.28));
    letter.lineTo(placeAt(r, 0.54, 0.28));
    letter.cubicTo(placeAt(r, 0.7, 0.28), placeAt(r, 0.7, 0.52), placeAt(r, 0.54, 0.52));
    letter.lineTo(placeAt(r, 0.4, 0.52));
    p.drawPath(letter);
}

void drawDrop(QPainter &p, const QRectF &r, const QColor &c)
{
    // Without a pen the shape keeps exactly its path; a stroke would widen it and round off the
    // tip.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath shape;
    shape.moveTo(placeAt(r, 0.5, 0.08));
    // Four curves run clockwise from the tip. At the sides and the bottom the control points on
    // either side of a joint lie in line with it, which keeps the outline smooth there; at the tip
    // they do not, which leaves it pointed.
    shape.cubicTo(placeAt(r, 0.62, 0.3), placeAt(r, 0.8, 0.46), placeAt(r, 0.8, 0.62));
    shape.cubicTo(placeAt(r, 0.8, 0.8), placeAt(r, 0.66, 0.92), placeAt(r, 0.5, 0.92));
    shape.cubicTo(placeAt(r, 0.34, 0.92), placeAt(r, 0.2, 0.8), placeAt(r, 0.2, 0.62));
    shape.cubicTo(placeAt(r, 0.2, 0.46), placeAt(r, 0.38, 0.3), placeAt(r, 0.5, 0.08));
    p.drawPath(shape);
}

void drawCrossCase(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(placeBox(r, 0.1, 0.28, 0.8, 0.58), r.width() * 0.08, r.width() * 0.08);
    // The handle's lower edge, 0.14 + 0.14, meets the case's top at 0.28.
    p.drawRoundedRect(placeBox(r, 0.36, 0.14, 0.28, 0.14), r.width() * 0.04, r.width() * 0.04);
    p.setPen(placePen(c, r, 0.1));
    // Both arms are 0.3 long and cross at (0.5, 0.57), the middle of the case, whose height runs
    // from 0.28 to 0.86.
    p.drawLine(placeAt(r, 0.5, 0.42), placeAt(r, 0.5, 0.72));
    p.drawLine(placeAt(r, 0.35, 0.57), placeAt(r, 0.65, 0.57));
}

void drawBinoculars(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    // The two halves mirror each other about x 0.5 (0.12 with 0.88, 0.24 with 0.76), so a change
    // on one side needs its counterpart on the other.
    p.drawEllipse(placeBox(r, 0.08, 0.48, 0.36, 0.36));
    p.drawEllipse(placeBox(r, 0.56, 0.48, 0.36, 0.36));
    p.drawLine(placeAt(r, 0.12, 0.58), placeAt(r, 0.24, 0.18));
    p.drawLine(placeAt(r, 0.88, 0.58), placeAt(r, 0.76, 0.18));
    p.drawLine(placeAt(r, 0.24, 0.18), placeAt(r, 0.4, 0.18));
    p.drawLine(placeAt(r, 0.6, 0.18), placeAt(r, 0.76, 0.18));
    p.drawLine(placeAt(r, 0.42, 0.5), placeAt(r, 0.58, 0.5));
}

void drawSignpostRight(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    p.drawLine(placeAt(r, 0.42, 0.12), placeAt(r, 0.42, 0.9));
    QPainterPath sign;
    sign.moveTo(placeAt(r, 0.22, 0.24));
    sign.lineTo(placeAt(r, 0.74, 0.24));
    // The point lies at y 0.37, midway between the sign's edges at 0.24 and 0.5.
    sign.lineTo(placeAt(r, 0.88, 0.37));
    sign.lineTo(placeAt(r, 0.74, 0.5));
    sign.lineTo(placeAt(r, 0.22, 0.5));
    sign.closeSubpath();
    p.setBrush(c);
    p.drawPath(sign);
}

void drawHouse(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    QPainterPath roof;
    roof.moveTo(placeAt(r, 0.1, 0.48));
    roof.lineTo(placeAt(r, 0.5, 0.12));
    roof.lineTo(placeAt(r, 0.9, 0.48));
    p.drawPath(roof);
    QPainterPath walls;
    // The walls are open at the top and start just under the roof, whose slope passes y 0.372 at x
    // 0.22.
    walls.moveTo(placeAt(r, 0.22, 0.4));
    walls.lineTo(placeAt(r, 0.22, 0.86));
    walls.lineTo(placeAt(r, 0.78, 0.86));
    walls.lineTo(placeAt(r, 0.78, 0.4));
    p.drawPath(walls);
    p.setBrush(c);
    p.drawRect(placeBox(r, 0.42, 0.6, 0.16, 0.26));
}

void drawBuilding2(QPainter &p, const QRectF &r, const QColor &c)
{
    p.setPen(placePen(c, r));
    p.setBrush(Qt::NoBrush);
    // The two blocks share the wall at x 0.54 and stand on the same ground line at y 0.88.
    p.drawRect(placeBox(r, 0.14, 0.14, 0.4, 0.74));
    p.drawRect(placeBox(r, 0.54, 0.4, 0.32, 0.48));
    // The windows are filled without a stroke: a pen of 0.08 would add 0.04 on every side and
    // close the gap of 0.06 between the columns.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (double y : {0.26, 0.44, 0.62})
        for (double x : {0.24, 0.38})
            p.drawRect(placeBox(r, x, y, 0.08, 0.08));
    for (double y : {0.52, 0.68})
        p.drawRect(placeBox(r, 0.66, y, 0.08, 0.08));
}

} // namespace

SymbolDrawing placeSymbolDrawing(const QString &name)
{
    // Built at the first call and kept for later ones. Names must match exactly, including case.
    static const QHash<QString, SymbolDrawing> table{
        {QStringLiteral("fuelpump"), drawFuelPump},
        {QStringLiteral("fork.knife"), drawForkKnife},
        {QStringLiteral("bed.double"), drawBedDouble},
        {QStringLiteral("tent"), drawTent},
        {QStringLiteral("parkingsign"), drawParkingSign},
        {QStringLiteral("drop"), drawDrop},
        {QStringLiteral("cross.case"), drawCrossCase},
        {QStringLiteral("binoculars"), drawBinoculars},
        {QStringLiteral("signpost.right"), drawSignpostRight},
        {QStringLiteral("house"), drawHouse},
        {QStringLiteral("building.2"), drawBuilding2},
    };
    // A caller must test the result for null before calling it.
    return table.value(name, nullptr);
}

} // namespace fq
