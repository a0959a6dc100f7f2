#pragma once

// A balloon marker with a small drawn symbol in its head: a bed for a trip's overnight stops, a
// magnifying glass for find results. Drawn rather than taken from a font, so that it looks the
// same whatever fonts the desktop has.

#include "map/mapannotation.h"

namespace fq {

class SymbolMarkerAnnotationView : public MarkerAnnotationView
{
public:
    enum class Symbol { bed, magnifyingGlass };

    SymbolMarkerAnnotationView(MapAnnotation *annotation, Symbol symbol);
    Symbol symbol() const { return m_symbol; }

    void paint(QPainter &painter) const override;

private:
    Symbol m_symbol;
};

} // namespace fq
