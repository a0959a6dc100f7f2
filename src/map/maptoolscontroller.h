#pragma once

// Carries out what the map tools and the map commands ask of one window's map: runs each new map
// command, tilts and flattens the camera, hides labels, turns scrolling off while a drag draws a
// box, draws the zoom box (also the box of an area to avoid), and keeps three families of
// overlays in step with the window state: the grid, the measured line with its pins, and the
// areas to avoid. Every step compares with what it last did and touches the map only on a real
// change, since the coordinator calls it on every pass and region change.

#include "state/appstate.h"
#include "map/camera3d.h"
#include "map/mapannotation.h"
#include "map/mapcanvas.h"
#include "map/mapoverlay.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace fq {

class AvoidAreas;
class MapCoordinator;

// The controller's own overlays, told apart from the map's other lines by their class.
class GridPolyline : public MapPolyline
{
public:
    using MapPolyline::MapPolyline;
};
class MeasurePolyline : public MapPolyline
{
public:
    using MapPolyline::MapPolyline;
};
class AvoidAreaPolygon : public MapPolygon
{
public:
    using MapPolygon::MapPolygon;
};

class MapToolsController : public QObject
{
    Q_OBJECT
public:
    static constexpr double gridSpanFactor = 1.2;
    static constexpr double smallestBox = 8; // view points, both ways

    explicit MapToolsController(MapCanvas &canvas, QObject *parent = nullptr);
    ~MapToolsController() override;

    // Fills the coordinator's command, camera/tool, region and box hooks (keeping the others),
    // so every pass and region change reaches this controller.
    void install(MapCoordinator &coordinator);

    // The areas store (the process's shared one when none is given).
    void setAvoidAreas(AvoidAreas *store) { m_avoidStore = store; }
    // The delay of the 3D checks (a single-shot timer when not given), for tests.
    void setCamera3DSchedule(std::function<void(int, std::function<void()>)> schedule)
    {
        m_schedule = std::move(schedule);
    }

    void runCommand(AppState &state);
    void apply(AppState &state);
    void updateGrid(AppState &state);
    void handleBoxDrag(MapGestureState gesture, QPointF point, bool isDrawingAvoidArea, AppState &state);

    // What is on the map now.
    const std::vector<std::shared_ptr<GridPolyline>> &gridOverlays() const { return m_gridOverlays; }
    const std::shared_ptr<MeasurePolyline> &measureOverlay() const { return m_measureOverlay; }
    const std::vector<std::shared_ptr<MapAnnotation>> &measureAnnotations() const { return m_measureAnnotations; }
    const std::vector<std::shared_ptr<AvoidAreaPolygon>> &avoidOverlays() const { return m_avoidOverlays; }
    bool isBoxDragging() const { return m_zoomStart.has_value(); }
    qint64 lastCommandToken() const { return m_lastCommandToken; }

    // The looks of the three families.
    static ShapeStyle gridStyle();
    static ShapeStyle measureStyle();
    static ShapeStyle avoidStyle();

private:
    void zoomToLevel(AppState &state, double level);
    void updateMeasure(AppState &state);
    void updateAvoidAreas();
    void finishBox(QRectF box, bool isDrawingAvoidArea, AppState &state);
    Camera3DHooks camera3DHooks(AppState &state);
    // The realistic elevation of the 3D view: the map stands on the heights of the land.
    void applyRealisticElevation();
    // Gives the map the heights as their source has them now (its detail follows the source,
    // which changes when a key is stored or removed), and why they fail.
    void giveHeightsToMap();

    QPointer<MapCanvas> m_canvas;
    QPointer<MapCoordinator> m_coordinator;
    AvoidAreas *m_avoidStore = nullptr;
    std::function<void(int, std::function<void()>)> m_schedule;

    std::vector<std::shared_ptr<GridPolyline>> m_gridOverlays;
    std::shared_ptr<MeasurePolyline> m_measureOverlay;
    std::vector<std::shared_ptr<MapAnnotation>> m_measureAnnotations;
    QList<GeoCoordinate> m_lastMeasure;
    // Where the grid's lines run and at what spacing: they are made for twice the view, and kept
    // while the view stays inside them at the same spacing.
    struct GridCover
    {
        double south = 0, north = 0, west = 0, east = 0, spacing = 0;
    };
    std::optional<GridCover> m_gridCover;
    qint64 m_lastCommandToken = 0;
    bool m_applied3D = false;
    // The heights the relief stands on, made the first time 3D is switched on; a child of the map.
    QPointer<class TerrainHeights> m_terrain;
    std::optional<QPointF> m_zoomStart;
    std::vector<std::shared_ptr<AvoidAreaPolygon>> m_avoidOverlays;
    std::optional<QList<AvoidArea>> m_lastAvoid;
};

} // namespace fq
