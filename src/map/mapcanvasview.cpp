#include "map/mapcanvasview.h"

#include "map/mapcanvas.h"
#include "map/mapclicks.h"
#include "map/mylocationmapsync.h"

#include <QVBoxLayout>

namespace fq {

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
    MyLocationMapSync::install(*m_coordinator);
}

// The coordinator goes first, while the map it looks after still exists.
MapCanvasView::~MapCanvasView() = default;

} // namespace fq
