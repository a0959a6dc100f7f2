#pragma once

// Two small panels over the map: the readout of the coordinate and ground height under the
// pointer, and the overview map that shows the main map's area on a wider view.

#include "state/appstate.h"
#include "widgets/glasspanel.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace fq {

class MapCanvas;
class MapPolygon;
class TerrainTileCache;
class TileStore;

class CursorReadout : public GlassPanel
{
    Q_OBJECT
public:
    // The terrain cache of the saved MapTiler key; null without a key.
    using CacheProvider = std::function<std::shared_ptr<TerrainTileCache>()>;
    static constexpr int lookupDelayMs = 250;

    explicit CursorReadout(AppState &state, QWidget *parent = nullptr, CacheProvider caches = {});

    // The 1/2000-degree cell of a position (halves rounded away from zero); none without one.
    static std::optional<std::pair<qint64, qint64>> cellFor(const std::optional<GeoCoordinate> &cursor);

    QString coordinateText() const;
    QString elevationText() const;
    // How many lookups were started (one per cell the pointer rested in).
    int lookupCount() const { return m_lookups; }

    // The height of the ground at a coordinate as the map draws it (its relief), when it has one:
    // asked first, and asked again a few times while the pointer rests, as finer heights arrive.
    using GroundHeight = std::function<std::optional<double>(GeoCoordinate)>;
    void setGroundHeight(GroundHeight ground) { m_ground = std::move(ground); }

private:
    void cursorMoved();
    void lookUp();
    void refresh();

    QPointer<AppState> m_state;
    CacheProvider m_caches;
    GroundHeight m_ground;
    int m_groundAsks = 0; // for the current cell
    QLabel *m_coordinate;
    QLabel *m_elevation;
    QLabel *m_hint;
    QTimer m_delay;
    std::optional<std::pair<qint64, qint64>> m_cell;
    // Each cell's lookup carries its generation; an answer is stored only while it is current.
    quint64 m_generation = 0;
    int m_lookups = 0;
};

class OverviewMap : public GlassPanel
{
    Q_OBJECT
public:
    explicit OverviewMap(AppState &state, QWidget *parent = nullptr, TileStore *tiles = nullptr);

    // The overview's region for a viewport: eight times its spans, at most 170° and 360°.
    static CoordinateRegion regionFor(const AppState::Viewport &viewport);
    MapCanvas *canvas() const { return m_canvas; }

private:
    void follow();

    QPointer<AppState> m_state;
    MapCanvas *m_canvas;
    std::shared_ptr<MapPolygon> m_area;
};

} // namespace fq
