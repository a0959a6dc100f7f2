#pragma once

// The map's side of a window's track point selection: a ring on each selected point of the one
// selected track (the 500 lowest at most), a move of the map to the first of them once per new
// selection from the table, and clicks near a point of that track selecting it.

#include "map/mapannotation.h"
#include "platform/geo.h"

#include <QList>
#include <QPointF>
#include <QUuid>

#include <memory>
#include <optional>

namespace fq {

class AppState;
class MapCanvas;
class MapCoordinator;
class MapMouse;
class Track;

// A marked point: where it lies and which point of the track it is.
class TrackPointMarkerAnnotation : public MapAnnotation
{
public:
    TrackPointMarkerAnnotation(int index, GeoCoordinate coordinate);
    int index() const { return m_index; }
    std::unique_ptr<MapAnnotationView> makeOwnView() override;

private:
    int m_index;
};

// A white ring with a lime rim, 14 × 14, above everything else; it never takes a click, so a
// click on it reaches the map (and the point under it) as if it were not there.
class TrackPointMarkerView : public MapAnnotationView
{
public:
    static constexpr double side = 14;
    static constexpr double priority = 1000;
    explicit TrackPointMarkerView(MapAnnotation *annotation);
    void paint(QPainter &painter) const override;
    bool hitTest(QPointF local) const override;
    quint64 appearanceKey() const override { return 0x74726b70; }
};

class TrackPointMarkers
{
public:
    // How near (view points) a click must come to a point to pick it.
    static constexpr double pickDistance = 8;

    // On every update of the map: markers in step with the selection, and the map moved to the
    // first marker once per new selection made in the table when that marker is out of view.
    void update(MapCanvas &canvas, AppState &state);
    // A click at `point` (view points): true when it picked a point of the selected track, which
    // is then the window's track point selection.
    bool handleMapClick(MapCanvas &canvas, AppState &state, QPointF point);

    // The markers on the map now, lowest index first.
    const QList<std::shared_ptr<TrackPointMarkerAnnotation>> &drawn() const { return m_drawn; }
    const std::optional<QUuid> &lastToken() const { return m_lastToken; }

    // Fills the coordinator's marker hook and the mouse's track point click with one shared
    // manager, which is returned.
    static std::shared_ptr<TrackPointMarkers> install(MapCoordinator &coordinator, MapMouse &mouse);

private:
    QList<std::shared_ptr<TrackPointMarkerAnnotation>> m_drawn;
    std::optional<QUuid> m_lastToken;
};

// The one selected item when it is a track of the window's library; null otherwise.
const Track *singleSelectedTrack(const AppState &state);

} // namespace fq
