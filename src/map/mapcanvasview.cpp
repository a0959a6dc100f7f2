#include "map/mapcanvasview.h"

#include "map/mapcanvas.h"
#include "map/mapclicks.h"
#include "map/mylocationmapsync.h"
#include "map/maptoolscontroller.h"
#include "map/measurepanel.h"
#include "map/trackpointmarkers.h"

#include <QVBoxLayout>

namespace fq {

namespace {
constexpr int measurePanelMargin = 12;
} // namespace

MapCanvasView::MapCanvasView(AppState &state, QWidget *parent, TileStore *tiles,
                             MapCoordinator::Options options)
    : QWidget(parent), m_canvas(new MapCanvas(this, tiles))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_canvas);
    setFocusProxy(m_canvas);
    m_coordinator = std::make_unique<MapCoordinator>(state, *m_canvas, std::move(options));
    m_mouse = new MapMouse(*m_coordinator);
    m_trackPointMarkers = TrackPointMarkers::install(*m_coordinator, *m_mouse);
    // The tools keep the hooks the mouse filled; my location's follow rule runs after the grid.
    m_tools = std::make_unique<MapToolsController>(*m_canvas);
    m_tools->install(*m_coordinator);
    MyLocationMapSync::install(*m_coordinator);

    // The measure panel floats over the map's top right corner while the measure tool is current.
    m_measurePanel = new MeasurePanel(state, this);
    m_measurePanel->setObjectName(QStringLiteral("measurePanel"));
    auto showPanel = [this, &state] {
        m_measurePanel->setVisible(state.tool() == MapTool::measure);
        placeMeasurePanel();
    };
    connect(&state, &AppState::toolChanged, this, showPanel);
    showPanel();
}

// The tools and the coordinator go first, while the map they look after still exists.
MapCanvasView::~MapCanvasView() = default;

void MapCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeMeasurePanel();
}

void MapCanvasView::placeMeasurePanel()
{
    // Once a layout of the map's panels has taken the panel over, it places it.
    if (!m_measurePanel || m_measurePanel->parentWidget() != this)
        return;
    m_measurePanel->adjustSize();
    m_measurePanel->move(width() - m_measurePanel->width() - measurePanelMargin, measurePanelMargin);
    m_measurePanel->raise();
}

} // namespace fq
