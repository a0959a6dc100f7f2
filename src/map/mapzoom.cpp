#include "map/mapzoom.h"

#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <algorithm>
#include <cmath>

namespace fq::mapzoom {

bool isUsable(const MapRect &rect)
{
    return !rect.isNull() && rect.size.width < unboundedSize && rect.size.height < unboundedSize;
}

MapRect itemCoordinateRect(const LibraryModel &model)
{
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
    const MapPoint a = geo::mapPointForCoordinate({maxLat, minLon});
    const MapPoint b = geo::mapPointForCoordinate({minLat, maxLon});
    return MapRect{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

std::optional<ZoomTarget> itemZoomTarget(const MapRect &rect)
{
    if (rect.isNull())
        return std::nullopt;
    if (rect.size.width < smallItemSize && rect.size.height < smallItemSize)
        return CoordinateRegion{geo::coordinateForMapPoint(rect.center()), {smallItemSpan, smallItemSpan}};
    return rect.insetBy(-rect.size.width * itemGrowth, -rect.size.height * itemGrowth);
}

std::optional<MapRect> selectionZoomRect(const MapRect &rect)
{
    if (rect.isNull())
        return std::nullopt;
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
    v.panBy(target - middle);
    return v;
}

} // namespace fq::mapzoom
