#include "map/libraryitemcontent.h"

#include "library/route.h"
#include "library/routecolor.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapitemcontent.h"
#include "map/mapzoom.h"
#include "map/overlayrenderer.h"
#include "map/routepointannotationview.h"
#include "map/symbolmarkerannotationview.h"
#include "map/waypointannotationview.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace fq {

namespace {

using overlayrenderer::dimmedAlpha;
using overlayrenderer::fullAlpha;

// A waypoint that moved less than this (degrees) keeps its marker where it is.
constexpr double waypointMoveThreshold = 1e-10;
// Shaping points beyond this many get thinned to every stride-th.
constexpr qsizetype shapingPointsPerStride = 200;

template <class Values> std::vector<MapPoint> mapPointsOf(const Values &values)
{
    std::vector<MapPoint> points;
    points.reserve(size_t(values.size()));
    for (const auto &value : values)
        points.push_back(geo::mapPointForCoordinate({value.latitude, value.longitude}));
    return points;
}

// A preview route's line: each point's road-snapped points, or its own position where it has
// none, so that a route routed only in part is drawn through every point.
std::vector<MapPoint> previewRoutePath(const GPXRoute &route)
{
    std::vector<MapPoint> points;
    for (const GPXRoutePoint &point : route.points) {
        if (point.roadSnappedPoints.isEmpty()) {
            points.push_back(geo::mapPointForCoordinate({point.latitude, point.longitude}));
        } else {
            for (const GPXTrackPoint &snapped : point.roadSnappedPoints)
                points.push_back(geo::mapPointForCoordinate({snapped.latitude, snapped.longitude}));
        }
    }
    return points;
}

template <class T> bool isA(const std::shared_ptr<MapAnnotation> &annotation)
{
    return dynamic_cast<const T *>(annotation.get()) != nullptr;
}

} // namespace

QString findResultKey(const FindResult &result)
{
    return result.name + QLatin1Char('|') + QString::number(result.latitude, 'f', 5) + QLatin1Char(',') +
           QString::number(result.longitude, 'f', 5);
}

int shapingPointStride(qsizetype count)
{
    return int(std::max<qsizetype>(1, count / shapingPointsPerStride));
}

LibraryItemContent::LibraryItemContent(MapContent &content, MapContent::ViewFactory otherViews)
    : m_content(content), m_contentAlive(&content), m_otherViews(std::move(otherViews))
{
    m_content.setViewFactory([this](MapAnnotation &annotation) { return makeView(annotation); });
    QObject::connect(&m_content, &MapContent::annotationRemoved, &m_content, [](MapAnnotation *annotation) {
        if (auto *item = dynamic_cast<LibraryItemAnnotation *>(annotation))
            item->setItemView(nullptr); // the view goes with it
    });
}

LibraryItemContent::~LibraryItemContent()
{
    if (m_contentAlive)
        m_content.setViewFactory(m_otherViews);
}

void LibraryItemContent::setSelection(const QSet<ObjectId> &selected)
{
    QSet<ObjectId> changed;
    for (ObjectId id : selected) {
        if (!m_selected.contains(id))
            changed.insert(id);
    }
    for (ObjectId id : std::as_const(m_selected)) {
        if (!selected.contains(id))
            changed.insert(id);
    }
    setSelection(selected, changed);
}

void LibraryItemContent::setSelection(const QSet<ObjectId> &selected, const QSet<ObjectId> &changed)
{
    m_selected = selected;
    for (ObjectId id : changed)
        noteItem(id);
}

void LibraryItemContent::noteItem(ObjectId id)
{
    const auto overlays = m_drawnOverlays.constFind(id);
    const bool drawn =
        m_drawnAnnotations.contains(id) || (overlays != m_drawnOverlays.cend() && !overlays->empty());
    if (drawn && m_selected.contains(id))
        m_selectedOnMap.insert(id);
    else
        m_selectedOnMap.remove(id);
    m_looksPending.insert(id);
}

void LibraryItemContent::setCreatingRoute(bool creating)
{
    m_creatingRoute = creating;
}

// ---------------------------------------------------------------------------------------------
// Library items

void LibraryItemContent::syncLibraryContent(const QSet<ObjectId> &visible, const ItemList &items)
{
    m_selectedOnMapAtStart = selectedItemIsOnMap();
    m_linesStale = true; // line colours follow the library
    m_itemsById.clear();
    m_itemsById.reserve(items.size());
    for (const LibraryModel *model : items) {
        if (model)
            m_itemsById.insert(model->objectId(), model); // keeps the first of equal identities
    }
    // What stays drawn is visible and still in the library: an item that left the library is
    // taken off the map even when the visible set still names it.
    auto kept = [&](ObjectId id) { return visible.contains(id) && m_itemsById.contains(id); };

    QList<ObjectId> leaving;
    for (auto it = m_drawnAnnotations.cbegin(); it != m_drawnAnnotations.cend(); ++it) {
        if (!kept(it.key()))
            leaving.append(it.key());
    }
    for (ObjectId id : std::as_const(leaving))
        dropAnnotations(id);
    leaving.clear();
    for (auto it = m_drawnOverlays.cbegin(); it != m_drawnOverlays.cend(); ++it) {
        if (!kept(it.key()))
            leaving.append(it.key());
    }
    for (ObjectId id : std::as_const(leaving))
        dropOverlays(id);
    // Routes without points have a hash but nothing drawn.
    for (auto it = m_routeGeometryHash.begin(); it != m_routeGeometryHash.end();) {
        if (!kept(it.key()))
            it = m_routeGeometryHash.erase(it);
        else
            ++it;
    }
    flushRemovals();

    for (const LibraryModel *model : items) {
        if (!model)
            continue;
        const ObjectId id = model->objectId();
        if (!visible.contains(id) || m_itemsById.value(id) != model)
            continue;
        switch (model->kind()) {
        case ModelKind::waypoint:
            syncWaypoint(id, static_cast<const Waypoint &>(*model));
            break;
        case ModelKind::track:
            syncTrack(id, static_cast<const Track &>(*model));
            break;
        case ModelKind::route:
            syncRoute(id, static_cast<const Route &>(*model));
            break;
        default:
            break;
        }
    }
    flushRemovals();
    flushAdditions();
}

void LibraryItemContent::syncWaypoint(ObjectId id, const Waypoint &waypoint)
{
    const auto found = m_drawnAnnotations.constFind(id);
    if (found != m_drawnAnnotations.cend()) {
        if (!found->empty()) {
            if (auto *annotation = dynamic_cast<WaypointAnnotation *>(found->front().get())) {
                annotation->setTitle(waypoint.name());
                const GeoCoordinate at = annotation->coordinate();
                if (std::fabs(at.latitude - waypoint.latitude()) > waypointMoveThreshold ||
                    std::fabs(at.longitude - waypoint.longitude()) > waypointMoveThreshold)
                    annotation->setCoordinate(waypoint.coordinate());
                return;
            }
        }
        dropAnnotations(id);
    }
    auto annotation = std::make_shared<WaypointAnnotation>(waypoint.coordinate(), waypoint.name(),
                                                           waypoint.persistentIdentifier());
    m_annotationItemIDs.insert(annotation->id(), id);
    m_drawnAnnotations.insert(id, {annotation});
    m_pendingAnnotations.push_back(std::move(annotation));
    noteItem(id);
}

void LibraryItemContent::syncTrack(ObjectId id, const Track &track)
{
    // Keyed by geometry, so that a track reversed, trimmed, split or joined in place (or any of
    // that undone) is drawn anew while it stays visible.
    TrackGeometryKey key = m_trackKeys.keyFor(track);
    const auto drawn = m_drawnOverlays.constFind(id);
    if (drawn != m_drawnOverlays.cend()) {
        const auto stored = m_trackGeometryKey.constFind(id);
        if (stored != m_trackGeometryKey.cend() && *stored == key)
            return;
        dropOverlays(id);
    }
    const QColor color = garminDisplayColor(track.displayColor());
    OverlayList overlays;
    for (const TrackSegment *segment : track.sortedSegments()) {
        const QList<TrackPointValue> points = TrackPointValue::decode(segment->pointsData());
        if (points.isEmpty())
            continue;
        addLinePair(id, mapPointsOf(points), color, false, overlays);
    }
    m_pendingOverlays.insert(m_pendingOverlays.end(), overlays.begin(), overlays.end());
    m_drawnOverlays.insert(id, std::move(overlays));
    m_trackGeometryKey.insert(id, std::move(key));
    noteItem(id);
}

void LibraryItemContent::syncRoute(ObjectId id, const Route &route)
{
    const quint64 hash = computeRouteGeometryHash(route);
    const bool drawn = m_drawnOverlays.contains(id);
    if (drawn && m_routeGeometryHash.value(id) == hash && m_routeGeometryHash.contains(id))
        return;
    if (drawn)
        dropOverlays(id);
    if (m_drawnAnnotations.contains(id))
        dropAnnotations(id);

    const QList<RoutePoint *> points = route.sortedPoints();
    m_routeGeometryHash.insert(id, hash);
    if (points.isEmpty())
        return; // nothing stored: the next pass looks again

    // The same path as the route's statistics: a point without road geometry adds its own
    // position, so a route routed only in part is drawn through every point.
    OverlayList overlays;
    const QList<RptPointValue> path = pathPoints(route);
    if (!path.isEmpty()) {
        const auto extensions = route.extensions();
        RouteColor &cached = m_routeColors[id];
        cached = {extensions.value_or(QByteArray()), extensions.has_value(),
                  garminDisplayColor(routeDisplayColor(routeExtensionElements(route)))};
        addLinePair(id, mapPointsOf(path), cached.color, true, overlays);
    }

    const bool parentSelected = m_selected.contains(id);
    qint64 firstOrder = points.front()->order(), lastOrder = points.front()->order();
    for (const RoutePoint *point : points) {
        firstOrder = std::min(firstOrder, point->order());
        lastOrder = std::max(lastOrder, point->order());
    }
    AnnotationList annotations;
    auto annotate = [&](const RoutePoint *point, bool isVia) {
        auto annotation = std::make_shared<RoutePointAnnotation>(
            point->coordinate(), point->name().value_or(QString()), isVia, point->order());
        annotation->setParentSelected(parentSelected);
        m_annotationItemIDs.insert(annotation->id(), id);
        annotations.push_back(std::move(annotation));
    };
    QList<const RoutePoint *> shaping;
    for (const RoutePoint *point : points) {
        const bool isEndpoint = point->order() == firstOrder || point->order() == lastOrder;
        if (point->pointType() == RoutePointType::via || isEndpoint)
            annotate(point, true);
        else
            shaping.append(point);
    }
    const int stride = shapingPointStride(shaping.size());
    for (qsizetype i = 0; i < shaping.size(); i += stride)
        annotate(shaping[i], false);

    m_pendingOverlays.insert(m_pendingOverlays.end(), overlays.begin(), overlays.end());
    m_pendingAnnotations.insert(m_pendingAnnotations.end(), annotations.begin(), annotations.end());
    m_drawnOverlays.insert(id, std::move(overlays));
    m_drawnAnnotations.insert(id, std::move(annotations));
    m_routePointItems.insert(id);
    noteItem(id);
}

void LibraryItemContent::addLinePair(ObjectId id, std::vector<MapPoint> path, const QColor &color,
                                     bool routeArrows, OverlayList &into)
{
    auto line = std::make_shared<MapPolyline>(path);
    auto outline = std::make_shared<OutlinePolyline>(std::move(path));
    const bool selected = m_selected.contains(id);
    // An outline looks at the selection alone; a line at whether a selected item is on the map.
    outline->setStyle(
        overlayrenderer::outlineStyle(m_selected.isEmpty() || selected ? fullAlpha : dimmedAlpha));
    line->setStyle(overlayrenderer::lineStyle(color, itemAlpha(id, m_selectedOnMapAtStart)));
    if (routeArrows)
        line->setDecorator(overlayrenderer::routeArrowDecorator());
    m_outlineOverlayIDs.insert(outline->id());
    m_overlayItemIDs.insert(outline->id(), id);
    m_overlayItemIDs.insert(line->id(), id);
    m_overlayColors.insert(line->id(), color);
    into.push_back(outline);
    into.push_back(line);
}

double LibraryItemContent::itemAlpha(std::optional<ObjectId> item, bool selectedOnMap) const
{
    if (!selectedOnMap)
        return fullAlpha;
    return item && m_selected.contains(*item) ? fullAlpha : dimmedAlpha;
}

void LibraryItemContent::removeItemOverlayEntries(const MapOverlay &overlay)
{
    m_overlayColors.remove(overlay.id());
    m_outlineOverlayIDs.remove(overlay.id());
    m_overlayItemIDs.remove(overlay.id());
}

void LibraryItemContent::dropOverlays(ObjectId id)
{
    const OverlayList overlays = m_drawnOverlays.take(id);
    for (const auto &overlay : overlays)
        removeItemOverlayEntries(*overlay);
    forgetOverlays(overlays);
    m_goneOverlays.insert(m_goneOverlays.end(), overlays.begin(), overlays.end());
    m_routeGeometryHash.remove(id);
    m_trackGeometryKey.remove(id);
    m_routeColors.remove(id);
    noteItem(id);
}

void LibraryItemContent::dropAnnotations(ObjectId id)
{
    const AnnotationList annotations = m_drawnAnnotations.take(id);
    m_routePointItems.remove(id);
    for (const auto &annotation : annotations)
        m_annotationItemIDs.remove(annotation->id());
    m_goneAnnotations.insert(m_goneAnnotations.end(), annotations.begin(), annotations.end());
    noteItem(id);
}

// Items come and go in one call to the map each (hiding ten thousand waypoints is one removal).
void LibraryItemContent::flushRemovals()
{
    if (!m_goneAnnotations.empty()) {
        m_content.removeAnnotations(m_goneAnnotations);
        m_goneAnnotations.clear();
    }
    if (!m_goneOverlays.empty()) {
        m_content.removeOverlays(m_goneOverlays);
        m_goneOverlays.clear();
    }
}

void LibraryItemContent::flushAdditions()
{
    // Lines first, each outline just before its line; then the annotations in list order.
    if (!m_pendingOverlays.empty()) {
        m_content.addOverlays(m_pendingOverlays);
        m_pendingOverlays.clear();
    }
    if (!m_pendingAnnotations.empty()) {
        // Their views take their looks as they are made; the emphasis pass settles them.
        m_content.addAnnotations(m_pendingAnnotations);
        m_pendingAnnotations.clear();
    }
}

void LibraryItemContent::forgetOverlays(const OverlayList &overlays)
{
    for (const auto &overlay : overlays)
        removeItemOverlayEntries(*overlay);
}

void LibraryItemContent::modelsChanged(const ChangeSet &changes)
{
    m_trackKeys.invalidate(changes.updated);
    m_trackKeys.invalidate(changes.deleted);
}

// ---------------------------------------------------------------------------------------------
// Device preview, place pin, find results, trip

std::optional<MapRect> LibraryItemContent::syncDevicePreview(const std::optional<QUrl> &url,
                                                             const std::optional<GPXDocument> &document)
{
    const bool docNil = !document.has_value();
    if (url == m_lastPreviewURL && docNil == m_lastPreviewDocNil)
        return std::nullopt; // a change of the document's content alone is not looked at
    m_lastPreviewURL = url;
    m_lastPreviewDocNil = docNil;

    m_content.removeAnnotations(m_previewAnnotations);
    for (const auto &overlay : m_previewOverlays)
        m_overlayColors.remove(overlay->id());
    m_content.removeOverlays(m_previewOverlays);
    forgetOverlays(m_previewOverlays);
    m_previewAnnotations.clear();
    m_previewOverlays.clear();
    if (!document)
        return std::nullopt;

    for (const GPXWaypoint &waypoint : document->waypoints)
        m_previewAnnotations.push_back(
            std::make_shared<PreviewAnnotation>(GeoCoordinate{waypoint.latitude, waypoint.longitude},
                                                waypoint.name.value_or(QStringLiteral("Waypoint"))));
    std::vector<std::vector<MapPoint>> lines;
    for (const GPXTrack &track : document->tracks) {
        for (const GPXTrackSegment &segment : track.segments) {
            if (!segment.points.isEmpty())
                lines.push_back(mapPointsOf(segment.points));
        }
    }
    for (const GPXRoute &route : document->routes) {
        std::vector<MapPoint> path = previewRoutePath(route);
        if (!path.empty())
            lines.push_back(std::move(path));
    }
    const QColor gray = systemcolor::gray();
    const double alpha = itemAlpha(std::nullopt, selectedItemIsOnMap());
    for (auto &points : lines) {
        auto line = std::make_shared<MapPolyline>(std::move(points));
        line->setStyle(overlayrenderer::lineStyle(gray, alpha));
        m_overlayColors.insert(line->id(), gray);
        m_previewOverlays.push_back(std::move(line));
    }
    m_content.addAnnotations(m_previewAnnotations);
    m_content.addOverlays(m_previewOverlays);

    MapRect rect = MapRect::null();
    for (const auto &annotation : m_previewAnnotations)
        rect = rect.united(geo::mapRectAt(annotation->mapPoint()));
    for (const auto &overlay : m_previewOverlays) {
        if (mapzoom::isUsable(overlay->boundingMapRect()))
            rect = rect.united(overlay->boundingMapRect());
    }
    return mapzoom::previewZoomRect(rect);
}

void LibraryItemContent::syncPlacePin(const std::optional<PlacePin> &pin)
{
    if (pin && !m_placePins.empty()) {
        MapAnnotation &first = *m_placePins.front();
        if (first.coordinate() == GeoCoordinate{pin->latitude, pin->longitude}) {
            first.setTitle(pin->name); // the subtitle is not shown on the map
            return;
        }
    }
    if (!m_placePins.empty()) {
        m_content.removeAnnotations(m_placePins);
        m_placePins.clear();
    }
    if (pin) {
        m_placePins.push_back(
            std::make_shared<PlacePinAnnotation>(GeoCoordinate{pin->latitude, pin->longitude}, pin->name));
        m_content.addAnnotations(m_placePins);
    }
}

void LibraryItemContent::syncFindResults(const QList<FindResult> &results)
{
    QStringList keys;
    keys.reserve(results.size());
    for (const FindResult &result : results)
        keys.append(findResultKey(result));
    if (keys == m_lastFindIDs)
        return;
    m_lastFindIDs = keys;
    m_content.removeAnnotations(m_findAnnotations);
    m_findAnnotations.clear();
    for (const FindResult &result : results)
        m_findAnnotations.push_back(std::make_shared<FindResultAnnotation>(
            GeoCoordinate{result.latitude, result.longitude}, result.name, result.subtitle));
    m_content.addAnnotations(m_findAnnotations);
}

void LibraryItemContent::syncTripDisplay(const std::optional<QUuid> &token, const QList<GeoCoordinate> &line,
                                         const QList<TripHub> &hubs)
{
    if (token == m_lastTripToken)
        return;
    m_lastTripToken = token;
    OverlayList tripLines;
    for (const auto &overlay : m_content.overlays()) {
        if (dynamic_cast<const TripPolyline *>(overlay.get()))
            tripLines.push_back(overlay);
    }
    m_content.removeOverlays(tripLines);
    AnnotationList tripHubs;
    for (const auto &annotation : m_content.annotations()) {
        if (isA<TripHubAnnotation>(annotation))
            tripHubs.push_back(annotation);
    }
    m_content.removeAnnotations(tripHubs);
    // A line needs two positions; with fewer the trip draws nothing, its stops included.
    if (!token || line.size() < 2)
        return;
    auto polyline = std::make_shared<TripPolyline>(std::vector<GeoCoordinate>(line.begin(), line.end()));
    polyline->setStyle(overlayrenderer::tripLineStyle());
    m_content.addOverlay(polyline);
    AnnotationList stops;
    for (const TripHub &hub : hubs)
        stops.push_back(
            std::make_shared<TripHubAnnotation>(GeoCoordinate{hub.latitude, hub.longitude}, hub.name));
    m_content.addAnnotations(stops);
}

// ---------------------------------------------------------------------------------------------
// Looks

std::optional<QColor> LibraryItemContent::overlayItemColor(const MapOverlay &overlay) const
{
    const auto item = m_overlayItemIDs.constFind(overlay.id());
    if (item == m_overlayItemIDs.cend())
        return std::nullopt;
    const LibraryModel *model = m_itemsById.value(*item);
    if (!model)
        return std::nullopt;
    if (model->kind() == ModelKind::track)
        return garminDisplayColor(static_cast<const Track *>(model)->displayColor());
    if (model->kind() != ModelKind::route)
        return std::nullopt;
    // Decoding a route's extensions is not free: only when they changed since the last look.
    const auto &route = static_cast<const Route &>(*model);
    const auto &extensions = route.extensions();
    RouteColor &cached = m_routeColors[*item];
    if (!cached.color.isValid() || cached.hasExtensions != extensions.has_value() ||
        (extensions && cached.extensions != *extensions)) {
        cached = {extensions.value_or(QByteArray()), extensions.has_value(),
                  garminDisplayColor(routeDisplayColor(routeExtensionElements(route)))};
    }
    return cached.color;
}

void LibraryItemContent::applySelectionEmphasis()
{
    const MapContent::ChangeBatch batch(m_content);
    // Someone else's lines (a preview, the tools) came or went since the last look.
    const bool linesChanged = m_content.overlayRevision() != m_lookOverlayRevision;
    const QSet<ObjectId> pending = std::exchange(m_looksPending, {});

    // Lines of items that newly joined the selection go on top (taken off and put back).
    for (ObjectId id : pending) {
        const auto overlays = m_drawnOverlays.constFind(id);
        if (!m_selected.contains(id) || overlays == m_drawnOverlays.cend() || overlays->empty()) {
            m_lastRaisedSelection.remove(id);
            continue;
        }
        if (m_lastRaisedSelection.contains(id))
            continue;
        m_lastRaisedSelection.insert(id);
        m_content.removeOverlays(*overlays);
        m_content.addOverlays(*overlays);
    }

    const bool onMap = selectedItemIsOnMap();
    const bool allLooks = m_annotationLooksStale || onMap != m_lookOnMap;
    if (allLooks || m_linesStale || linesChanged) {
        for (const auto &overlay : m_content.overlays()) {
            if (auto *line = dynamic_cast<MapPolyline *>(overlay.get()))
                applyLineLook(*line, onMap); // tiles and areas keep their own looks
        }
    } else {
        for (ObjectId id : pending) {
            for (const auto &overlay : m_drawnOverlays.value(id)) {
                if (auto *line = dynamic_cast<MapPolyline *>(overlay.get()))
                    applyLineLook(*line, onMap);
            }
        }
    }
    m_linesStale = false;

    if (allLooks) {
        m_annotationLooksStale = false;
        m_routePointViewsStale = true;
        m_routePointsPending.clear();
        m_lookOnMap = onMap;
        for (auto it = m_drawnAnnotations.cbegin(); it != m_drawnAnnotations.cend(); ++it)
            applyAnnotationLooks(it.key(), *it, onMap);
    } else {
        for (ObjectId id : pending) {
            const auto annotations = m_drawnAnnotations.constFind(id);
            if (annotations != m_drawnAnnotations.cend() && applyAnnotationLooks(id, *annotations, onMap))
                m_routePointsPending.insert(id);
        }
    }
    m_lookOverlayRevision = m_content.overlayRevision();
}

void LibraryItemContent::applyLineLook(MapPolyline &line, bool onMap)
{
    const auto item = m_overlayItemIDs.constFind(line.id());
    const std::optional<ObjectId> owner =
        item == m_overlayItemIDs.cend() ? std::nullopt : std::optional<ObjectId>(*item);
    if (m_outlineOverlayIDs.contains(line.id())) {
        double alpha;
        if (owner)
            alpha = m_selected.contains(*owner) || !onMap ? fullAlpha : dimmedAlpha;
        else
            alpha = onMap ? dimmedAlpha : fullAlpha;
        line.setAlpha(alpha);
        return;
    }
    if (const auto color = overlayItemColor(line); color && *color != line.style().strokeColor) {
        line.setStrokeColor(*color);
        m_overlayColors.insert(line.id(), *color);
    }
    line.setAlpha(itemAlpha(owner, onMap));
}

bool LibraryItemContent::applyAnnotationLooks(ObjectId id, const AnnotationList &annotations, bool onMap)
{
    // An item's annotations are all of one kind: a route's points, or a waypoint's one marker.
    const bool selected = m_selected.contains(id);
    if (m_routePointItems.isEmpty() || !m_routePointItems.contains(id)) {
        for (const auto &annotation : annotations) {
            if (auto *view = static_cast<WaypointAnnotationView *>(
                    static_cast<WaypointAnnotation *>(annotation.get())->itemView())) {
                view->setItemSelected(selected);
                view->setAlpha(onMap && !selected ? dimmedAlpha : fullAlpha);
            }
        }
        return false;
    }
    for (const auto &annotation : annotations) {
        auto *point = static_cast<RoutePointAnnotation *>(annotation.get());
        point->setParentSelected(selected);
        if (MapAnnotationView *view = point->itemView()) {
            view->setHidden(false);
            view->setAlpha(selected ? fullAlpha : 0);
        }
    }
    return true;
}

void LibraryItemContent::updateRoutePointViews()
{
    const MapContent::ChangeBatch batch(m_content);
    if (m_routePointViewsStale || m_creatingRoute != m_lookCreatingRoute) {
        m_routePointViewsStale = false;
        m_lookCreatingRoute = m_creatingRoute;
        m_routePointsPending.clear();
        for (ObjectId id : std::as_const(m_routePointItems))
            applyRoutePointViews(m_drawnAnnotations.value(id));
        return;
    }
    for (ObjectId id : std::exchange(m_routePointsPending, {})) {
        if (m_routePointItems.contains(id))
            applyRoutePointViews(m_drawnAnnotations.value(id));
    }
}

void LibraryItemContent::applyRoutePointViews(const AnnotationList &annotations)
{
    for (const auto &annotation : annotations) {
        auto *point = static_cast<RoutePointAnnotation *>(annotation.get());
        MapAnnotationView *view = point->itemView();
        if (!view)
            continue;
        view->setDraggable(false);
        view->setHidden(false);
        view->setAlpha(point->isParentSelected() ? fullAlpha : 0);
        view->setEnabled(point->isParentSelected() || m_creatingRoute);
    }
}

std::unique_ptr<MapAnnotationView> LibraryItemContent::makeView(MapAnnotation &annotation)
{
    if (auto *point = dynamic_cast<RoutePointAnnotation *>(&annotation)) {
        auto view = std::make_unique<RoutePointAnnotationView>(point);
        // Route points are moved by the map's own drag handling, not as annotations.
        view->setDraggable(false);
        view->setHidden(false);
        view->setAlpha(point->isParentSelected() ? fullAlpha : 0);
        view->setEnabled(m_creatingRoute || point->isParentSelected());
        view->setZPriority(point->isVia() ? 2 : 1);
        point->setItemView(view.get());
        return view;
    }
    // Balloon markers for everything that is not a library item: none can be dragged.
    auto marker = [](std::unique_ptr<MarkerAnnotationView> view, const QColor &tint, bool callout) {
        view->setMarkerTintColor(tint);
        view->setCanShowCallout(callout);
        view->setDraggable(false);
        return view;
    };
    using Symbol = SymbolMarkerAnnotationView::Symbol;
    if (dynamic_cast<TripHubAnnotation *>(&annotation))
        return marker(std::make_unique<SymbolMarkerAnnotationView>(&annotation, Symbol::bed),
                      systemcolor::indigo(), true);
    if (dynamic_cast<FindResultAnnotation *>(&annotation))
        return marker(std::make_unique<SymbolMarkerAnnotationView>(&annotation, Symbol::magnifyingGlass),
                      limeColor(), true);
    if (dynamic_cast<PlacePinAnnotation *>(&annotation))
        return marker(std::make_unique<MarkerAnnotationView>(&annotation), systemcolor::red(), false);
    if (dynamic_cast<PreviewAnnotation *>(&annotation))
        return marker(std::make_unique<MarkerAnnotationView>(&annotation), systemcolor::gray(), true);
    if (dynamic_cast<WaypointAnnotation *>(&annotation)) {
        auto view = std::make_unique<WaypointAnnotationView>(&annotation);
        const auto item = m_annotationItemIDs.constFind(annotation.id());
        const bool selected = item != m_annotationItemIDs.cend() && m_selected.contains(*item);
        view->setItemSelected(selected);
        view->setAlpha(m_selectedOnMapAtStart && !selected ? dimmedAlpha : fullAlpha);
        static_cast<WaypointAnnotation &>(annotation).setItemView(view.get());
        return view;
    }
    return m_otherViews ? m_otherViews(annotation) : nullptr;
}

void LibraryItemContent::waypointSizeChanged()
{
    WaypointAnnotationView::reloadSizeSetting();
    for (const auto &annotation : m_content.annotations()) {
        if (auto *view = dynamic_cast<WaypointAnnotationView *>(m_content.viewFor(annotation.get())))
            view->sizeChanged();
    }
}

// ---------------------------------------------------------------------------------------------
// Zoom rectangles

MapRect LibraryItemContent::selectionRect() const
{
    MapRect rect = MapRect::null();
    for (ObjectId id : m_selected) {
        for (const auto &overlay : m_drawnOverlays.value(id)) {
            if (!m_outlineOverlayIDs.contains(overlay->id()) && !overlay->boundingMapRect().isNull())
                rect = rect.united(overlay->boundingMapRect());
        }
        for (const auto &annotation : m_drawnAnnotations.value(id))
            rect = rect.united(geo::mapRectAt(annotation->mapPoint()));
    }
    return rect;
}

MapRect LibraryItemContent::drawnRectForItem(ObjectId item) const
{
    MapRect rect = MapRect::null();
    for (const auto &overlay : m_drawnOverlays.value(item)) {
        if (!m_outlineOverlayIDs.contains(overlay->id()) && mapzoom::isUsable(overlay->boundingMapRect()))
            rect = rect.united(overlay->boundingMapRect());
    }
    for (const auto &annotation : m_drawnAnnotations.value(item)) {
        if (!isA<RoutePointAnnotation>(annotation))
            rect = rect.united(geo::mapRectAt(annotation->mapPoint()));
    }
    return rect;
}

} // namespace fq
