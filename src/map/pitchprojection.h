#pragma once

// The tilted camera as this map draws it: a perspective view of the flat map. The ground is
// turned about the horizontal line through the view's middle by the pitch and seen from the
// distance at which the view's height spans the field of view, so that at pitch 0 nothing
// changes. "Flat" points are the view points the map would have without the tilt; "screen"
// points are where they show tilted.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <optional>

namespace fq {

class PitchProjection
{
public:
    PitchProjection() = default;
    // pitch in degrees (0 looks straight down; limited to 0…60), view size in points.
    PitchProjection(QSizeF viewSize, double pitchDegrees);

    static constexpr double largestPitch = 60;

    bool isTilted() const { return m_sin > 1e-9; }
    QSizeF viewSize() const { return m_size; }

    // Flat → screen: the projective transform (QPainter draws through it).
    const QTransform &transform() const { return m_toScreen; }
    QPointF screenPoint(QPointF flat) const;
    // Screen → flat; none above the horizon (the point shows sky, not ground).
    std::optional<QPointF> flatPoint(QPointF screen) const;
    // The screen height of the horizon (may be above the view's top, i.e. negative).
    double horizonY() const;

    // A point `up` flat points above the ground at a flat point (the relief's ground): where it
    // shows, and its depth (its distance from the camera along the view, in flat points). None
    // when it lies behind the camera or too near it to show.
    struct Raised
    {
        QPointF screen;
        double depth = 0;
    };
    std::optional<Raised> raisedPoint(QPointF flat, double up) const;
    // How far the camera is from the view's middle, and how high above the ground there.
    double cameraDistance() const { return m_focal; }
    double cameraHeight() const { return m_focal * m_cos; }
    // The flat point beneath the camera.
    QPointF cameraFlatPoint() const;
    // The flat rectangle whose ground fills the view below the horizon (clipped to at most
    // `maxFactor` view heights beyond the top, for a nearly level camera).
    QRectF flatBounds(double maxFactor = 4) const;

private:
    QSizeF m_size;
    double m_sin = 0, m_cos = 1, m_focal = 1;
    QTransform m_toScreen;
    QTransform m_toFlat;
};

} // namespace fq
