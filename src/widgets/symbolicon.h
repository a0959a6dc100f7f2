#pragma once

// The application's small symbols, chosen by name ("eye.fill", "folder", "road.lanes", ...) and
// drawn in one colour, so rows, menus and panels share one look on every desktop theme. Unknown
// names give a small filled circle rather than nothing, so a missing symbol is seen at once.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace fq {

// Draws the symbol into `rect` (square is best) with `colour`.
void paintSymbol(QPainter &painter, const QRectF &rect, const QString &name, const QColor &colour);

// The symbol as an image of `size` logical pixels for a screen of `devicePixelRatio`; cached.
QPixmap symbolPixmap(const QString &name, const QColor &colour, int size, qreal devicePixelRatio = 2.0);

// The symbol as an icon (for buttons, actions and menus), in the palette's text colour when no
// colour is given.
QIcon symbolIcon(const QString &name, const QColor &colour = QColor());

// Whether the name is one of the drawn symbols.
bool hasSymbol(const QString &name);

} // namespace fq
