/*
 * Maps points between the untilted view and its perspective picture. The constructor turns pitch
 * and view height into a sine, a cosine and a camera distance, then builds one matrix and its
 * inverse from them. Ground points go through these matrices, while raised points and the horizon
 * are worked out from the three numbers directly.
 */
#include "map/pitchprojection.h"

#include "map/mapviewport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fq {

PitchProjection::PitchProjection(QSizeF viewSize, double pitchDegrees) : m_size(viewSize)
{
    // A pitch that is not finite counts as 0. The limit of 60 keeps the cosine at 0.5 or more, so
    // the ground never turns edge-on.
    const double pitch = std::clamp(std::isfinite(pitchDegrees) ? pitchDegrees : 0.0, 0.0, largestPitch) *
                         std::numbers::pi / 180;
    m_sin = std::sin(pitch);
    m_cos = std::cos(pitch);
    m_focal = viewSize.height() / 2 / std::tan(MapViewport::fieldOfViewDegrees / 2 * std::numbers::pi / 180);
    // Around the middle: a ground point (x, y) from the middle (y grows toward the viewer) shows
    // at (f·x, f·cos·y) / (f − sin·y).
    const double cx = viewSize.width() / 2, cy = viewSize.height() / 2;
    const QTransform centred(m_focal, 0, 0, 0, m_focal * m_cos, -m_sin, 0, 0, m_focal);
    m_toScreen = QTransform::fromTranslate(-cx, -cy) * centred * QTransform::fromTranslate(cx, cy);
    m_toFlat = m_toScreen.inverted();
}

QPointF PitchProjection::screenPoint(QPointF flat) const
{
    return m_toScreen.map(flat);
}

std::optional<QPointF> PitchProjection::flatPoint(QPointF screen) const
{
    if (isTilted() && screen.y() <= horizonY() + 0.5)
        return std::nullopt;
    return m_toFlat.map(screen);
}

std::optional<PitchProjection::Raised> PitchProjection::raisedPoint(QPointF flat, double up) const
{
    // The ground's up turns with the pitch: toward the viewer at pitch 0, up the screen at 90.
    const double x = flat.x() - m_size.width() / 2, y = flat.y() - m_size.height() / 2;
    const double depth = m_focal - y * m_sin - up * m_cos;
    // Negated so that a NaN depth is refused too; the bound keeps the enlargement k below 50.
    if (!(depth > m_focal * 0.02))
        return std::nullopt;
    const double k = m_focal / depth;
    return Raised{QPointF(m_size.width() / 2 + x * k, m_size.height() / 2 + (y * m_cos - up * m_sin) * k), depth};
}

QPointF PitchProjection::cameraFlatPoint() const
{
    return QPointF(m_size.width() / 2, m_size.height() / 2 + m_focal * m_sin);
}

double PitchProjection::horizonY() const
{
    if (!isTilted())
        return -std::numeric_limits<double>::infinity();
    // The limit of f·cos·y / (f − sin·y) as y runs to minus infinity, measured from the middle.
    return m_size.height() / 2 - m_focal * m_cos / m_sin;
}

QRectF PitchProjection::flatBounds(double maxFactor) const
{
    if (!isTilted())
        return QRectF(QPointF(0, 0), m_size);
    const double w = m_size.width(), h = m_size.height();
    // One point below the horizon, where the ground is still at a finite distance.
    const double top = std::max(0.0, horizonY() + 1);
    const QPointF corners[] = {m_toFlat.map(QPointF(0, top)), m_toFlat.map(QPointF(w, top)),
                               m_toFlat.map(QPointF(0, h)), m_toFlat.map(QPointF(w, h))};
    double x0 = corners[0].x(), x1 = x0, y0 = corners[0].y(), y1 = y0;
    for (const QPointF &c : corners) {
        x0 = std::min(x0, c.x());
        x1 = std::max(x1, c.x());
        y0 = std::min(y0, c.y());
        y1 = std::max(y1, c.y());
    }
    // With maxFactor 4, a view 1000 wide keeps x within -4000 to 5000; the near edge y1 is not
    // limited.
    y0 = std::max(y0, -maxFactor * h);
    x0 = std::max(x0, -maxFactor * w);
    x1 = std::min(x1, (1 + maxFactor) * w);
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace fq
