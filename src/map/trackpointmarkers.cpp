#include "map/trackpointmarkers.h"

#include "state/appstate.h"
#include "state/libraryitem.h"
#include "library/track.h"
#include "library/trackpointcache.h"
#include "map/mapcanvas.h"
#include "map/mapclicks.h"
#include "map/mapcoordinator.h"
#include "map/overlayrenderer.h"

#include <QPainter>

namespace fq {

TrackPointMarkerAnnotation::TrackPointMarkerAnnotation(int index, GeoCoordinate coordinate)
    : MapAnnotation(coordinate), m_index(index)
{
}

std::unique_ptr<MapAnnotationView> TrackPointMarkerAnnotation::makeOwnView()
{
    return std::make_unique<TrackPointMarkerView>(this);
}

TrackPointMarkerView::TrackPointMarkerView(MapAnnotation *annotation) : MapAnnotationView(annotation)
{
    setSize({side, side});
    setEnabled(false);
    setCanShowCallout(false);
    setDraggable(false);
    setZPriority(priority);
}

void TrackPointMarkerView::paint(QPainter &painter) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(QPointF(0, 0), size()).adjusted(2, 2, -2, -2);
    painter.setBrush(Qt::white);
    painter.setPen(QPen(limeColor(), 3));
    painter.drawEllipse(ring);
    painter.restore();
}

bool TrackPointMarkerView::hitTest(QPointF) const
{
    return false;
}

const Track *singleSelectedTrack(const AppState &state)
{
    const QSet<ObjectId> &selected = state.selectedItems();
    if (selected.size() != 1)
        return nullptr;
    const auto item = findLibraryItem(*selected.cbegin(), state.libraryItems());
    return item ? item->track() : nullptr;
}

void TrackPointMarkers::update(MapCanvas &canvas, AppState &state)
{
    const TrackPointSelection &selection = state.trackPointSelection();

    // The wanted markers: the selection's points while it names the one selected track.
    struct Wanted
    {
        int index;
        GeoCoordinate coordinate;
    };
    QList<Wanted> wanted;
    if (const Track *track = singleSelectedTrack(state);
        track && selection.trackID && *selection.trackID == track->objectId()) {
        const TrackPointCache::Entry entry = TrackPointCache::lookup(*track);
        const QList<int> indices = selection.sortedIndices(entry.points.size());
        wanted.reserve(indices.size());
        for (int i : indices)
            wanted.append(Wanted{i, GeoCoordinate{entry.points[i].latitude, entry.points[i].longitude}});
    }

    // The map's annotations change only when the markers do: most passes are for other reasons.
    const bool same = std::equal(wanted.cbegin(), wanted.cend(), m_drawn.cbegin(), m_drawn.cend(),
                                 [](const Wanted &w, const std::shared_ptr<TrackPointMarkerAnnotation> &d) {
                                     return w.index == d->index() &&
                                            w.coordinate.latitude == d->coordinate().latitude &&
                                            w.coordinate.longitude == d->coordinate().longitude;
                                 });
    if (!same) {
        MapContent::AnnotationList old(m_drawn.cbegin(), m_drawn.cend());
        canvas.content().removeAnnotations(old);
        m_drawn.clear();
        m_drawn.reserve(wanted.size());
        MapContent::AnnotationList added;
        added.reserve(wanted.size());
        for (const Wanted &w : std::as_const(wanted)) {
            auto marker = std::make_shared<TrackPointMarkerAnnotation>(w.index, w.coordinate);
            m_drawn.append(marker);
            added.push_back(marker);
        }
        canvas.content().addAnnotations(added);
    }

    // Once per selection: a selection from the table brings its first point into view.
    if (m_lastToken == selection.token)
        return;
    m_lastToken = selection.token;
    if (selection.fromMap || m_drawn.isEmpty())
        return;
    const GeoCoordinate first = m_drawn.front()->coordinate();
    if (!canvas.visibleMapRect().contains(geo::mapPointForCoordinate(first)))
        canvas.setCenterCoordinate(first, true);
}

bool TrackPointMarkers::handleMapClick(MapCanvas &canvas, AppState &state, QPointF point)
{
    const Track *track = singleSelectedTrack(state);
    if (!track)
        return false;
    const TrackPointCache::Entry entry = TrackPointCache::lookup(*track);
    const MapRect visible = canvas.visibleMapRect();

    // Only points inside the view are projected; of equally near ones the lowest index wins.
    // A cheap first look in degrees keeps the projection off the points far out of view (the
    // rectangle's edges widened a little, so rounding never drops a point on an edge).
    const GeoCoordinate topLeft = geo::coordinateForMapPoint({visible.minX(), visible.minY()});
    const GeoCoordinate bottomRight = geo::coordinateForMapPoint({visible.maxX(), visible.maxY()});
    const bool wraps = visible.minX() < 0 || visible.maxX() > geo::worldSize;
    const double slack = 1e-6;
    auto mayBeVisible = [&](const TrackPointValue &p) {
        return wraps || (p.latitude <= topLeft.latitude + slack && p.latitude >= bottomRight.latitude - slack &&
                         p.longitude >= topLeft.longitude - slack && p.longitude <= bottomRight.longitude + slack);
    };

    std::optional<int> best;
    double bestDistance = pickDistance;
    for (qsizetype i = 0; i < entry.points.size(); ++i) {
        if (!mayBeVisible(entry.points[i]))
            continue;
        const GeoCoordinate c{entry.points[i].latitude, entry.points[i].longitude};
        if (!visible.contains(geo::mapPointForCoordinate(c)))
            continue;
        const QPointF p = canvas.viewPointForCoordinate(c);
        const double distance = std::hypot(p.x() - point.x(), p.y() - point.y());
        if (distance <= bestDistance && (!best || distance < bestDistance)) {
            best = int(i);
            bestDistance = distance;
        }
    }
    if (!best)
        return false;
    TrackPointSelection picked;
    picked.trackID = track->objectId();
    picked.indices = {*best};
    picked.fromMap = true;
    state.setTrackPointSelection(picked);
    return true;
}

std::shared_ptr<TrackPointMarkers> TrackPointMarkers::install(MapCoordinator &coordinator, MapMouse &mouse)
{
    auto markers = std::make_shared<TrackPointMarkers>();
    coordinator.toolHooks().updateTrackPointMarkers = [markers](MapCanvas &canvas, AppState &state) {
        markers->update(canvas, state);
    };
    mouse.setTrackPointClick([markers](MapCanvas &canvas, AppState &state, QPointF point) {
        return markers->handleMapClick(canvas, state, point);
    });
    return markers;
}

} // namespace fq
