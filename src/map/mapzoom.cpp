/*
 * Computes the rectangles, spans and viewports used for zooming, without keeping state. An item's
 * positions become a bounding rectangle, which is then grown, or replaced by a fixed region when
 * small. For a map partly hidden by panels, freeRect picks an uncovered part, paddingAround
 * expresses it as margins, and viewportShowing fits a rectangle inside them. freeRect and
 * paddingAround need the same room, or the fit differs from the one that was scored.
 */
#include "map/mapzoom.h"

#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fq::mapzoom {

namespace {
// A free part of the map that shows the content at least this share as large as the best one does
// may take its place for being nearer the middle.
constexpr double nearlyAsLarge = 0.8;
} // namespace

bool isUsable(const MapRect &rect)
{
    return !rect.isNull() && rect.size.width < unboundedSize && rect.size.height < unboundedSize;
}

MapRect itemCoordinateRect(const LibraryModel &model)
{
    // The bounds start inside out and beyond valid coordinates, so the first valid position
    // replaces all four. If none arrives, minLat stays above maxLat and the result is the null
    // rectangle, as it is for other kinds of item.
    double minLat = 91, maxLat = -91, minLon = 181, maxLon = -181;
    auto take = [&](double latitude, double longitude) {
        if (!GeoCoordinate{latitude, longitude}.isValid())
            return;
        minLat = std::min(minLat, latitude);
        maxLat = std::max(maxLat, latitude);
        minLon = std::min(minLon, longitude);
        maxLon = std::max(maxLon, longitude);
    };
    switch (model.kind()) {
    case ModelKind::waypoint: {
        const auto &waypoint = static_cast<const Waypoint &>(model);
        take(waypoint.latitude(), waypoint.longitude());
        break;
    }
    case ModelKind::track:
        for (const TrackPointValue &point : static_cast<const Track &>(model).points())
            take(point.latitude, point.longitude);
        break;
    case ModelKind::route:
        for (const RoutePoint *point : static_cast<const Route &>(model).points())
            take(point->latitude(), point->longitude());
        break;
    default:
        break;
    }
    if (minLat > maxLat)
        return MapRect::null();
    // Two opposite corners are enough, since Mercator keeps parallels and meridians straight. min
    // and fabs make the result independent of which corner has the smaller y.
    const MapPoint a = geo::mapPointForCoordinate({maxLat, minLon});
    const MapPoint b = geo::mapPointForCoordinate({minLat, maxLon});
    return MapRect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

std::optional<ZoomTarget> itemZoomTarget(const MapRect &rect)
{
    if (rect.isNull())
        return std::nullopt;
    // Both sides must be small: 10 by 500 map points is still grown in proportion, to 14 by 700.
    if (rect.size.width < smallItemSize && rect.size.height < smallItemSize)
        return CoordinateRegion{geo::coordinateForMapPoint(rect.center()), {smallItemSpan, smallItemSpan}};
    return rect.insetBy(-rect.size.width * itemGrowth, -rect.size.height * itemGrowth);
}

std::optional<MapRect> selectionZoomRect(const MapRect &rect)
{
    if (rect.isNull())
        return std::nullopt;
    // A single point becomes a square of 4000 map points. A rectangle at least 2000 long in one
    // direction stays as it is, even if flat in the other.
    if (rect.size.width < smallSelectionSize && rect.size.height < smallSelectionSize)
        return rect.insetBy(-smallSelectionSize, -smallSelectionSize);
    return rect;
}

std::optional<MapRect> previewZoomRect(const MapRect &rect)
{
    if (rect.isNull())
        return std::nullopt;
    return rect.insetBy(-rect.size.width * previewGrowth, -rect.size.height * previewGrowth);
}

CoordinateSpan zoomedInSpan(const CoordinateSpan &span)
{
    return {std::max(span.latitudeDelta / 2, minimumSpan), std::max(span.longitudeDelta / 2, minimumSpan)};
}

CoordinateSpan zoomedOutSpan(const CoordinateSpan &span)
{
    // The two directions are limited separately: 100° by 50° becomes 180° by 100°.
    return {std::min(span.latitudeDelta * 2, maximumSpan), std::min(span.longitudeDelta * 2, maximumSpan)};
}

MapViewport viewportShowing(const MapViewport &current, const MapRect &rect, const QMarginsF &padding)
{
    MapViewport v = current;
    const QSizeF size = v.viewSize();
    const double width = std::max(1.0, size.width() - padding.left() - padding.right());
    const double height = std::max(1.0, size.height() - padding.top() - padding.bottom());
    const double rectWidth = std::max(rect.size.width, 1e-9);
    const double rectHeight = std::max(rect.size.height, 1e-9);
    v.setCenter(rect.center());
    v.setScale(std::min(width / rectWidth, height / rectHeight));
    // Move the rectangle's centre from the view's middle to the middle of the padded area.
    const QPointF middle(size.width() / 2, size.height() / 2);
    const QPointF target(padding.left() + width / 2, padding.top() + height / 2);
    // Panning comes after scaling because it converts view points at the current scale. With 200
    // of left padding in a view 1000 wide, the padded area's middle is at 600, so the content
    // moves 100 to the right.
    v.panBy(target - middle);
    return v;
}

QRectF freeRect(const QSizeF &viewSize, const QList<QRectF> &covered, const QSizeF &shape, double room)
{
    const QRectF view(QPointF(0, 0), viewSize);
    QList<QRectF> panels;
    for (const QRectF &rect : covered) {
        // Panels are cut to the view and those outside it dropped, so they add no edges to try.
        const QRectF inView = rect.normalized() & view;
        if (!inView.isEmpty())
            panels.append(inView);
    }
    if (panels.isEmpty() || view.isEmpty())
        return view;
    // The largest free rectangles have each edge on an edge of the view or of a panel.
    QList<double> lefts{0}, rights{view.width()}, tops{0}, bottoms{view.height()};
    for (const QRectF &panel : panels) {
        lefts.append(panel.right());
        rights.append(panel.left());
        tops.append(panel.bottom());
        bottoms.append(panel.top());
    }
    const double shapeWidth = std::max(shape.width(), 1e-9);
    const double shapeHeight = std::max(shape.height(), 1e-9);
    struct Candidate
    {
        QRectF rect;
        double scale = 0;    // how large the shape shows in it
        double distance = 0; // of its middle from the view's, squared
    };
    // All combinations of edges are tried: three panels give up to 4 × 4 × 4 × 4 = 256 rectangles,
    // so the work grows steeply with the number of panels.
    std::vector<Candidate> candidates;
    double largest = 0;
    for (double left : lefts) {
        for (double right : rights) {
            if (right - left <= 2 * room)
                continue;
            for (double top : tops) {
                for (double bottom : bottoms) {
                    if (bottom - top <= 2 * room)
                        continue;
                    const bool clear = std::none_of(panels.begin(), panels.end(), [&](const QRectF &panel) {
                        // Strict comparisons let a rectangle touch a panel, which is needed
                        // because its own edges come from the panels.
                        return panel.left() < right && panel.right() > left && panel.top() < bottom &&
                               panel.bottom() > top;
                    });
                    if (!clear)
                        continue;
                    const QRectF rect(QPointF(left, top), QPointF(right, bottom));
                    const QPointF offset = rect.center() - view.center();
                    candidates.push_back({rect,
                                          std::min((rect.width() - 2 * room) / shapeWidth,
                                                   (rect.height() - 2 * room) / shapeHeight),
                                          QPointF::dotProduct(offset, offset)});
                    largest = std::max(largest, candidates.back().scale);
                }
            }
        }
    }
    // Content pushed against one side of the map looks lost: a free part that shows it nearly as
    // large and nearer the middle is the better one. Among those alike, the larger.
    const Candidate *best = nullptr;
    for (const Candidate &c : candidates) {
        // The largest scale is known once all candidates are collected, hence the second pass.
        // With a best scale of 2, parts from 1.6 up compete.
        if (c.scale < largest * nearlyAsLarge)
            continue;
        // The distances are squared, so the tolerance of 1 is in square view points; within it two
        // parts count as equally near and area decides.
        if (!best || c.distance < best->distance - 1 ||
            (c.distance <= best->distance + 1 &&
             c.rect.width() * c.rect.height() > best->rect.width() * best->rect.height()))
            best = &c;
    }
    return best ? best->rect : view;
}

QMarginsF paddingAround(const QSizeF &viewSize, const QRectF &free, double room)
{
    // For a free part from 300 to 1000 in a view 1000 wide, with room 20, left is 320 and right
    // 20. That leaves 660, the width freeRect scored.
    return QMarginsF(free.left() + room, free.top() + room, viewSize.width() - free.right() + room,
                     viewSize.height() - free.bottom() + room);
}

} // namespace fq::mapzoom
