#pragma once

// The map of a main window: the map widget together with the coordinator that keeps it in step
// with the window's AppState. Made once per window and put in the window's map column.

#include "map/mapcoordinator.h"

#include <QWidget>

#include <memory>

namespace fq {

class AppState;
class MapCanvas;
class MapMouse;
class MapToolsController;
class MeasurePanel;
class TileStore;
class TrackPointMarkers;

class MapCanvasView : public QWidget
{
    Q_OBJECT
public:
    // tiles: the store to load tiles through (the process's shared one when none is given).
    explicit MapCanvasView(AppState &state, QWidget *parent = nullptr, TileStore *tiles = nullptr,
                           MapCoordinator::Options options = {});
    ~MapCanvasView() override;

    MapCanvas &canvas() const { return *m_canvas; }
    MapCoordinator &coordinator() const { return *m_coordinator; }
    // Clicks, drags and menus on the map.
    MapMouse &mouse() const { return *m_mouse; }
    MapToolsController &tools() const { return *m_tools; }
    // The markers of the selected track points, which also pick points clicked on the map.
    TrackPointMarkers &trackPointMarkers() const { return *m_trackPointMarkers; }
    // Shown over the map's top right corner while the measure tool is current (where the
    // window's map panels put it, once they took it over).
    MeasurePanel *measurePanel() const { return m_measurePanel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeMeasurePanel();

    MapCanvas *m_canvas;
    std::unique_ptr<MapCoordinator> m_coordinator;
    MapMouse *m_mouse; // owned by the coordinator
    std::unique_ptr<MapToolsController> m_tools;
    std::shared_ptr<TrackPointMarkers> m_trackPointMarkers;
    MeasurePanel *m_measurePanel = nullptr;
};

} // namespace fq
