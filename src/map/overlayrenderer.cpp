#include "map/overlayrenderer.h"

#include "widgets/appcolors.h"
#include "map/arrowplacement.h"
#include "map/mapviewport.h"

#include <QPainter>
#include <QPainterPath>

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

// One chevron every 90 screen points along the whole line, the first 45 from its start; arms 5
// points long at 0.6 radians either side of the line, in white.
constexpr double arrowSpacing = 90;
constexpr double arrowArm = 5;
constexpr double arrowArmAngle = 0.6;

// One line at one level of detail, with the length along it before each point, kept while the
// line and the level stay: panning, zooming within the level and drawing a second copy of the
// world reuse it, and each frame finds only the marks near the view.
struct ArrowLine
{
    const MapPoint *data = nullptr;
    size_t size = 0;
    MapPoint first, last;
    int level = -1;
    std::vector<QPointF> points;
    std::vector<double> along;
};

const ArrowLine &arrowLine(const MapPolyline &line, double scale)
{
    static QHash<const MapPolyline *, ArrowLine> cache;
    const std::vector<MapPoint> &points = line.points();
    const PolylineLod &lod = line.lod();
    const int level = PolylineLod::levelIndexForScale(scale);
    ArrowLine &entry = cache[&line];
    if (entry.data == points.data() && entry.size == points.size() && entry.level == level &&
        entry.first == points.front() && entry.last == points.back())
        return entry;
    if (cache.size() > 512) {
        // Lines come and go: start afresh rather than keep those long gone.
        cache.clear();
        return arrowLine(line, scale);
    }
    // The whole line at this zoom's level of detail, run after run (runs share their joining
    // point, which makes a zero-length segment the placement skips).
    std::vector<QPointF> drawn;
    drawn.reserve(points.size());
    for (size_t r = 0; r < lod.runs().size(); ++r) {
        for (uint32_t index : lod.keptPoints(level, r))
            drawn.emplace_back(points[index].x, points[index].y);
    }
    std::vector<double> along = ArrowPlacement::lengthsAlong(drawn);
    entry = {points.data(), points.size(), points.front(), points.back(), level, std::move(drawn), std::move(along)};
    return entry;
}

void drawArrows(QPainter &painter, const MapViewport &viewport, const MapPolyline &line, double worldOffset)
{
    if (line.points().size() < 2)
        return;
    const double scale = viewport.scale();
    // Tips up to 10 points outside the view still draw, so no chevron is cut at the edge.
    const MapRect visible = viewport.visibleMapRect();
    const double margin = 2 * arrowArm / scale;
    const MapRect area =
        MapRect{{visible.minX() - worldOffset, visible.minY()}, visible.size}.insetBy(-margin, -margin);
    const ArrowLine &arrows = arrowLine(line, scale);
    const QList<ArrowPlacement::Mark> marks =
        ArrowPlacement::marksWithin(arrows.points, arrows.along, arrowSpacing / scale,
                                    QRectF(area.minX(), area.minY(), area.size.width, area.size.height));
    if (marks.isEmpty())
        return;
    const QTransform transform = viewport.transform(worldOffset);
    QPainterPath path;
    for (const ArrowPlacement::Mark &mark : marks) {
        if (!area.contains(MapPoint{mark.point.x(), mark.point.y()}))
            continue;
        // The direction in view points (the map may be turned).
        const QPointF tip = transform.map(mark.point);
        const QPointF ahead = transform.map(mark.point + QPointF(std::cos(mark.angle), std::sin(mark.angle)));
        const double theta = std::atan2(ahead.y() - tip.y(), ahead.x() - tip.x()) + M_PI;
        path.moveTo(tip + arrowArm * QPointF(std::cos(theta - arrowArmAngle), std::sin(theta - arrowArmAngle)));
        path.lineTo(tip);
        path.lineTo(tip + arrowArm * QPointF(std::cos(theta + arrowArmAngle), std::sin(theta + arrowArmAngle)));
    }
    if (path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace

MapPolyline::Decorator routeArrowDecorator()
{
    return &drawArrows;
}

} // namespace overlayrenderer
} // namespace fq
