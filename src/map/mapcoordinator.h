#pragma once

// Keeps one window's map in step with the window's AppState. Any change the map depends on (the
// selection, what is visible, the library's items and their models, previews, pins, find
// results, the trip, the style, the one-shot zoom requests) schedules one update pass for the
// end of the current event-loop turn, however many changes arrive in it. A pass brings the map's
// content in line, applies the style and the selection emphasis, then carries out each one-shot
// request it has not seen before.
//
// The map tools, track point markers and the user's location follow hooks; until those are
// given, the pass does what needs nothing of them (see ToolHooks).

#include "state/appstate.h"
#include "map/libraryitemcontent.h"
#include "map/mapcanvas.h"
#include "map/mapstylecontroller.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace fq {

class ModelContext;

// What the map tools and their neighbours contribute to each pass.
struct MapToolHooks
{
    // Markers of the selected track points.
    std::function<void(MapCanvas &, AppState &)> updateTrackPointMarkers;
    // The user's position: the dot, centring and following.
    std::function<void(MapCanvas &, MyLocationModel *)> syncMyLocation;
    // Carries out a map command. Without it, zoom in and out, north up and fitting the
    // selection are carried out here and the other commands wait for the tools.
    std::function<void(MapCanvas &, const MapCommand &)> applyMapCommand;
    // The 3D camera, the label filter and the tool state.
    std::function<void(MapCanvas &, AppState &)> syncCameraAndTools;
    // Stores a drawn box (degrees) as an area to avoid: false when the store refuses it. Without
    // it the box goes to the shared store, AvoidAreas::shared().
    std::function<bool(double minLat, double maxLat, double minLon, double maxLon)> addAvoidArea;

    // After every change of the map's region, before the viewport is recorded: the tools' grid
    // and whether the map left the followed position.
    std::function<void(MapCanvas &, AppState &)> regionChanged;
    // Clicks on the map, by button.
    std::function<void(MapCanvas &, QPointF point, Qt::KeyboardModifiers)> leftClick;
    std::function<void(MapCanvas &, QPointF point, QPoint globalPoint)> rightClick;
    // Whether a drag starting at a point may become a tool's gesture at all (a drag that may not
    // pans the map). Without it every drag may.
    std::function<bool(MapCanvas &, QPointF point)> gestureShouldBegin;
    // Dragging a route: true takes the drag from its start, and the later states follow.
    std::function<bool(MapCanvas &, QPointF point)> routePanShouldBegin;
    std::function<void(MapCanvas &, MapGestureState, QPointF point)> routePan;
    // The tools' box, for the zoom tool or an area to avoid (the flag says which).
    std::function<void(MapCanvas &, MapGestureState, QPointF point, bool isDrawingAvoidArea)> zoomBox;
};

struct MapCoordinatorOptions
{
    // Where the last map position is read from and written to (the preferences when none).
    QSettings *settings = nullptr;
    // The library's context, whose changes redraw edited items; when none is given, the
    // context of the first library item is used.
    ModelContext *context = nullptr;
    MapStyleController::KeyProvider keyProvider;
    MapToolHooks hooks;
};

class MapCoordinator : public QObject, private MapInteractionDelegate
{
    Q_OBJECT
public:
    using ToolHooks = MapToolHooks;
    using Options = MapCoordinatorOptions;

    // Sets the map up (initial region, views, notifications) and schedules the first pass.
    MapCoordinator(AppState &state, MapCanvas &canvas, Options options = {}, QObject *parent = nullptr);
    ~MapCoordinator() override;

    AppState &appState() const { return *m_state; }
    MapCanvas *mapView() const { return m_canvas; }
    LibraryItemContent &itemContent() { return *m_items; }
    const LibraryItemContent &itemContent() const { return *m_items; }
    const MapStyleController &styleController() const { return *m_style; }
    void setToolHooks(ToolHooks hooks) { m_hooks = std::move(hooks); }
    // The hooks in place, for a neighbour to fill its own.
    ToolHooks &toolHooks() { return m_hooks; }
    const ToolHooks &toolHooks() const { return m_hooks; }

    // Asks for a pass at the end of this event-loop turn (one however often it is asked).
    void scheduleUpdate();
    bool isUpdateScheduled() const { return m_scheduled; }
    // The pass, at once.
    void updateMapView();
    int passCount() const { return m_passes; }

    // One-shot requests and commands.
    void zoomToItem(ObjectId item);
    void zoomToSelection();
    void handleZoomIn();
    void handleZoomOut();
    void handleResetNorth();
    // A finished box of an area to avoid, in degrees.
    void finishAvoidArea(double minLatitude, double maxLatitude, double minLongitude, double maxLongitude);

    bool needsFirstFit() const { return m_needsFirstFit; }

    // The refusal shown when the store turns an area to avoid down (larger than 200 km²).
    static QString avoidAreaTooBigMessage();

Q_SIGNALS:
    // After every pass.
    void updated();

private:
    enum class Gesture { none, routePan, zoomBox };
    bool dragShouldBegin(MapCanvas &canvas, QPointF point) override;
    void drag(MapCanvas &canvas, MapGestureState state, QPointF point) override;
    // The box goes to the tools only with the zoom tool or while drawing an area to avoid.
    bool zoomBoxApplies() const;

    void setUpMap();
    void connectState();
    void watchContext(ModelContext *context);
    void applyMapCommand(const MapCommand &command);
    void syncMyLocation();
    void fitAll();
    void zoomSpan(CoordinateSpan (*step)(const CoordinateSpan &));

    QPointer<AppState> m_state;
    QPointer<MapCanvas> m_canvas;
    QSettings *m_settings;
    ToolHooks m_hooks;
    std::unique_ptr<LibraryItemContent> m_items;
    std::unique_ptr<MapStyleController> m_style;
    QPointer<ModelContext> m_context;
    bool m_contextGiven = false;
    bool m_scheduled = false;
    // The library's items, what is visible or a model changed since the last pass synced them:
    // a pass that only follows a change of the selection leaves the drawn items as they are.
    bool m_contentStale = true;
    SelectionChanges m_selectionChanges;
    int m_passes = 0;
    Gesture m_gesture = Gesture::none;

    std::optional<QUuid> m_lastZoomTrigger;
    bool m_needsFirstFit = false;
    std::optional<ObjectId> m_lastZoomToSelectionItemID;
    std::optional<AppState::PlaceCoordinate> m_lastZoomToPlace;
    std::optional<QUuid> m_lastFocusedRoutePoint;
    qint64 m_lastMapCommandToken = 0;
};

} // namespace fq
