#pragma once

// The view of one route point: a large orange dot with a glow for via points (and a route's ends),
// a small orange dot for shaping points, and a blue ring while it is the selected annotation. The
// open hand shows over it; while it is dragged, the closed hand.

#include "map/mapannotation.h"

namespace fq {

class RoutePointAnnotationView : public MapAnnotationView
{
public:
    static constexpr char reuseIdentifier[] = "routePoint";
    static constexpr double viaSide = 36;
    static constexpr double shapingSide = 14;
    static constexpr double viaDot = 28;
    static constexpr double shapingDot = 10;

    explicit RoutePointAnnotationView(MapAnnotation *annotation);

    // 14 × 14 for a shaping point; 36 × 36 for a via point or any other annotation.
    static QSizeF naturalSize(const MapAnnotation *annotation);
    // Sizes the view again after its annotation changed between via and shaping.
    void annotationChanged();

    // Whether the closed-hand cursor is showing for a drag (at most once per drag).
    bool cursorPushed() const { return m_cursorPushed; }

    void paint(QPainter &painter) const override;
    QRectF paintBounds() const override;
    // An invisible view (the points of a route that is not selected) takes clicks only while it
    // is enabled, as it is while a route is being created; otherwise clicks go through it.
    bool hitTest(QPointF local) const override;
    quint64 appearanceKey() const override;
    void dragStateChanged(AnnotationDragState state) override;

private:
    bool isViaLook() const;

    bool m_cursorPushed = false;
};

} // namespace fq
