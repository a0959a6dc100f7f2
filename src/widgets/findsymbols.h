#pragma once

// The symbols of places and points of interest (fuel, food, lodging, camping, parking, water,
// hospital, viewpoint, street, house, town), drawn like the other symbols of symbolicon.h.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace fq {

using SymbolDrawing = void (*)(QPainter &, const QRectF &, const QColor &);

// The drawing of a place symbol; null for another name.
SymbolDrawing placeSymbolDrawing(const QString &name);

} // namespace fq
