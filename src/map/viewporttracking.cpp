#include "map/viewporttracking.h"

#include "map/mapcanvas.h"
#include "map/mapcontent.h"
#include "map/maptoolscontroller.h"

#include <QSettings>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace fq::ViewportTracking {

namespace {
constexpr double unboundedWidth = 1e14;

bool usableOverlay(const MapOverlay &overlay)
{
    // A tile layer always covers the whole world; fitting to it would zoom out to the world.
    if (dynamic_cast<const MapTileOverlay *>(&overlay))
        return false;
    // The tools' lines are no content: the grid is drawn wider than the view, so fitting to it
    // would only zoom out further each time, and a measured line or an area to avoid far away
    // would pull the view off the library.
    if (dynamic_cast<const GridPolyline *>(&overlay) || dynamic_cast<const MeasurePolyline *>(&overlay) ||
        dynamic_cast<const AvoidAreaPolygon *>(&overlay))
        return false;
    const MapRect r = overlay.boundingMapRect();
    return !r.isNull() && r.size.width < unboundedWidth && r.size.height < unboundedWidth;
}

std::optional<double> numberIn(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok); // C locale, whatever the user's
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
// The scale at which the larger of the view's two spans, centred on `centre`, is `span`. Both
// spans shrink as the scale grows, so halving the range of scales finds it.
double scaleShowingSpan(MapViewport view, MapPoint centre, double span)
{
    double low = std::log2(view.minimumScale());
    double high = std::log2(MapViewport::maximumScale);
    for (int i = 0; i < 64; ++i) {
        const double middle = (low + high) / 2;
        view.setScale(std::exp2(middle));
        view.setCenter(centre);
        const CoordinateSpan shown = view.region().span;
        if (std::max(shown.latitudeDelta, shown.longitudeDelta) > span)
            low = middle;
        else
            high = middle;
    }
    return std::exp2(high);
}
} // namespace

bool updateViewport(std::optional<Viewport> &viewport, const CoordinateRegion &region, double heading)
{
    if (viewport && viewport->centerLatitude == region.center.latitude &&
        viewport->centerLongitude == region.center.longitude &&
        viewport->latitudeDelta == region.span.latitudeDelta &&
        viewport->longitudeDelta == region.span.longitudeDelta && viewport->heading == heading)
        return false; // NaN never compares equal, so a NaN heading always replaces
    viewport = Viewport{region.center.latitude, region.center.longitude, region.span.latitudeDelta,
                        region.span.longitudeDelta, heading};
    return true;
}

bool writeLastMapPosition(QSettings &settings, const CoordinateRegion &region, double zoomLevel)
{
    const double span = std::max(region.span.latitudeDelta, region.span.longitudeDelta);
    if (!std::isfinite(region.center.latitude) || !std::isfinite(region.center.longitude) ||
        !std::isfinite(span) || !(span > 0) || std::isnan(region.span.latitudeDelta) ||
        std::isnan(region.span.longitudeDelta))
        return false;
    QVariantMap map;
    map.insert(QStringLiteral("lat"), region.center.latitude);
    map.insert(QStringLiteral("lon"), region.center.longitude);
    map.insert(QStringLiteral("span"), std::min(span, 180.0));
    if (std::isfinite(zoomLevel))
        map.insert(QStringLiteral("zoom"), zoomLevel);
    settings.setValue(lastMapPositionKey, map);
    return true;
}

std::optional<LastMapPosition> readLastMapPosition(QSettings &settings)
{
    const QVariant stored = settings.value(lastMapPositionKey);
    if (!stored.isValid() || stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    const auto lat = numberIn(map.value(QStringLiteral("lat")));
    const auto lon = numberIn(map.value(QStringLiteral("lon")));
    const auto span = numberIn(map.value(QStringLiteral("span")));
    if (!lat || !lon || !span)
        return std::nullopt;
    if (!(std::fabs(*lat) <= 90) || !(std::fabs(*lon) <= 180) || !(*span > 0 && *span <= 180))
        return std::nullopt;
    LastMapPosition last{*lat, *lon, *span};
    const auto zoom = numberIn(map.value(QStringLiteral("zoom")));
    if (zoom && *zoom >= MapViewport::zoomLevelForScale(MapViewport::absoluteMinimumScale) &&
        *zoom <= MapViewport::zoomLevelForScale(MapViewport::maximumScale))
        last.zoom = zoom;
    return last;
}

void showLastMapPosition(MapCanvas &canvas, const LastMapPosition &last)
{
    const MapPoint centre = geo::mapPointForCoordinate({last.latitude, last.longitude});
    canvas.setPlacement([centre, last](MapViewport &view) {
        view.setScale(last.zoom ? MapViewport::scaleForZoomLevel(*last.zoom)
                                : scaleShowingSpan(view, centre, last.span));
        view.setCenter(centre);
    });
}

bool regionDidChange(const MapCanvas &canvas, std::optional<Viewport> &viewport, QSettings &settings)
{
    const CoordinateRegion region = canvas.region();
    const bool changed = updateViewport(viewport, region, canvas.camera().heading);
    writeLastMapPosition(settings, region, canvas.viewport().zoomLevel());
    return changed;
}

std::optional<MapRect> fitRectForContent(const MapContent &content, const AnnotationFilter &takesPart)
{
    MapRect rect = MapRect::null();
    for (const auto &annotation : content.annotations()) {
        if (!takesPart || takesPart(*annotation))
            rect = rect.united(geo::mapRectAt(annotation->mapPoint()));
    }
    for (const auto &overlay : content.overlays()) {
        if (usableOverlay(*overlay))
            rect = rect.united(overlay->boundingMapRect());
    }
    if (rect.isNull())
        return std::nullopt;
    return rect.insetBy(-rect.size.width * 0.15, -rect.size.height * 0.15);
}

void fitAllDrawnContent(MapCanvas &canvas, const AnnotationFilter &takesPart)
{
    if (const auto rect = fitRectForContent(canvas.content(), takesPart))
        canvas.fitMapRect(*rect, true);
}

bool hasBoundedOverlay(const MapContent &content)
{
    for (const auto &overlay : content.overlays()) {
        if (usableOverlay(*overlay))
            return true;
    }
    return false;
}

} // namespace fq::ViewportTracking
