#include "map/overlayrenderer.h"

#include "app/widgets/appcolors.h"
#include "map/mapviewport.h"

#include <QPainter>

#include <cmath>

namespace fq {

QColor limeColor()
{
    return AppColors::lime();
}

namespace overlayrenderer {

ShapeStyle outlineStyle(double alpha)
{
    ShapeStyle style;
    style.strokeColor = QColor(0, 0, 0, qRound(0.35 * 255));
    style.lineWidth = outlineWidth;
    style.cap = Qt::RoundCap;
    style.join = Qt::RoundJoin;
    style.alpha = alpha;
    return style;
}

ShapeStyle lineStyle(const QColor &color, double alpha)
{
    ShapeStyle style;
    style.strokeColor = color;
    style.lineWidth = lineWidth;
    style.cap = Qt::RoundCap;
    style.join = Qt::RoundJoin;
    style.alpha = alpha;
    return style;
}

ShapeStyle tripLineStyle()
{
    return lineStyle(limeColor(), fullAlpha);
}

namespace {

constexpr double arrowSpacing = 90; // view points between arrows
constexpr double arrowLength = 4.5; // view points from the arrow's tip back to its arms
constexpr double arrowHalfWidth = 3.0;

void drawArrows(QPainter &painter, const MapViewport &viewport, const MapPolyline &line, double worldOffset)
{
    const std::vector<MapPoint> &points = line.points();
    if (points.size() < 2)
        return;
    const double scale = viewport.scale();
    const PolylineLod &lod = line.lod();
    const int level = PolylineLod::levelIndexForScale(scale);
    const MapRect visible = viewport.visibleMapRect();
    const double margin = (arrowLength + arrowHalfWidth) / scale;
    const MapRect area =
        MapRect{{visible.minX() - worldOffset, visible.minY()}, visible.size}.insetBy(-margin, -margin);
    const QTransform transform = viewport.transform(worldOffset);

    painter.save();
    painter.setPen(QPen(QColor(255, 255, 255, 235), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const auto &runs = lod.runs();
    for (size_t r = 0; r < runs.size(); ++r) {
        if (!runs[r].bounds.intersects(area))
            continue;
        // Arrows are placed by distance from the run's start, so every piece of the map that
        // draws this run puts them in the same places.
        const std::vector<uint32_t> &kept = lod.keptPoints(level, r);
        double walked = 0;
        double next = arrowSpacing / 2;
        for (size_t k = 1; k < kept.size(); ++k) {
            const MapPoint &a = points[kept[k - 1]];
            const MapPoint &b = points[kept[k]];
            const double length = std::hypot(b.x - a.x, b.y - a.y) * scale;
            if (length <= 0)
                continue;
            while (walked + length >= next) {
                const double f = (next - walked) / length;
                const MapPoint at{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
                next += arrowSpacing;
                if (!area.contains(at))
                    continue;
                const QPointF tip = transform.map(QPointF(at.x, at.y));
                const QPointF direction = transform.map(QPointF(b.x, b.y)) - transform.map(QPointF(a.x, a.y));
                const double norm = std::hypot(direction.x(), direction.y());
                if (norm <= 0)
                    continue;
                const QPointF d = direction / norm;
                const QPointF n(-d.y(), d.x());
                const QPointF shifted = tip + d * (arrowLength / 2);
                const QPointF chevron[3] = {shifted - d * arrowLength + n * arrowHalfWidth, shifted,
                                            shifted - d * arrowLength - n * arrowHalfWidth};
                painter.drawPolyline(chevron, 3);
            }
            walked += length;
        }
    }
    painter.restore();
}

} // namespace

MapPolyline::Decorator routeArrowDecorator()
{
    return &drawArrows;
}

} // namespace overlayrenderer
} // namespace fq
