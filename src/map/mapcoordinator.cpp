/*
 * Feeds one map canvas from AppState, the library context and the location model, and passes
 * canvas events back. Signals mark what is stale and queue a pass; updateMapView then reads the
 * state afresh, syncs the drawn items, runs a pending map command, applies style and camera, and
 * last compares the one-shot requests with the values it remembered. Pointer, region, click and
 * drag events, as well as commands from the bus, are handled at once without waiting for a pass.
 * Order within a pass matters, because fitting and zooming measure what the content sync has just
 * drawn.
 */
#include "map/mapcoordinator.h"

#include "state/commandbus.h"
#include "state/mylocationmodel.h"
#include "library/modelcontext.h"
#include "library/waypointsize.h"
#include "map/mapcanvas.h"
#include "map/mapitemcontent.h"
#include "map/mapzoom.h"
#include "map/viewporttracking.h"
#include "map/waypointannotationview.h"
#include "routing/avoidareas.h"
#include "preferences/preferences.h"

#include <QMetaObject>

#include <cmath>
#include <numbers>
#include <utility>

namespace fq {

namespace {
// Used for both latitude and longitude around a focused route point; north to south it is about
// 1.1 km (0.01 × 111 km).
constexpr double focusedPointSpan = 0.01; // degrees
// The room the map's floating panels take at its edges (the place search box and the control
// bar with their margins), in points.
constexpr double panelClearance = 64;
} // namespace

// The item content and the style controller both work on the canvas's one content object. The
// hooks and the key provider are moved out of the options, so the body may only use what is left
// of them.
MapCoordinator::MapCoordinator(AppState &state, MapCanvas &canvas, Options options, QObject *parent)
    : QObject(parent), m_state(&state), m_canvas(&canvas),
      m_settings(options.settings ? options.settings : &Preferences::store()),
      m_hooks(std::move(options.hooks)), m_items(std::make_unique<LibraryItemContent>(canvas.content())),
      m_style(std::make_unique<MapStyleController>(canvas.content(), std::move(options.keyProvider)))
{
    // A given context rules out the fallback in updateMapView, which otherwise adopts the context
    // of the first library model that has one.
    if (options.context) {
        m_contextGiven = true;
        watchContext(options.context);
    }
    setUpMap();
    connectState();
    // The pass is queued, not run here, so hooks put in place with setToolHooks before control
    // returns to the event loop already take part in it.
    scheduleUpdate();
}

MapCoordinator::~MapCoordinator()
{
    // The canvas may be destroyed first, in which case the QPointer is null; if it lives on, it
    // must not keep this object as its delegate.
    if (m_canvas)
        m_canvas->setInteractionDelegate(nullptr);
}

// Drawing an area to avoid claims the box whatever tool is chosen.
bool MapCoordinator::zoomBoxApplies() const
{
    return m_state && (m_state->tool() == MapTool::zoom || m_state->isDrawingAvoidArea());
}

// Decides once, at the start, who owns the drag, and keeps the answer in m_gesture for the calls
// to drag that follow. The general veto comes first, then the route, then the box, so a drag that
// the route hook accepts moves the route even while the zoom tool is chosen.
bool MapCoordinator::dragShouldBegin(MapCanvas &canvas, QPointF point)
{
    // Cleared before the veto, so a refused drag leaves no earlier choice behind.
    m_gesture = Gesture::none;
    if (!m_state || (m_hooks.gestureShouldBegin && !m_hooks.gestureShouldBegin(canvas, point)))
        return false;
    // Both route hooks are required: taking the drag without routePan would leave its later states
    // with no receiver.
    if (m_hooks.routePanShouldBegin && m_hooks.routePan && m_hooks.routePanShouldBegin(canvas, point))
        m_gesture = Gesture::routePan;
    else if (m_hooks.zoomBox && zoomBoxApplies())
        m_gesture = Gesture::zoomBox;
    return m_gesture != Gesture::none;
}

void MapCoordinator::drag(MapCanvas &canvas, MapGestureState state, QPointF point)
{
    // The member is cleared before the hook runs, so this copy is what carries the final ended or
    // cancelled state to the drag's owner.
    const Gesture gesture = m_gesture;
    if (state == MapGestureState::ended || state == MapGestureState::cancelled)
        m_gesture = Gesture::none;
    // The hooks are tested again because setToolHooks may have replaced them since the drag began.
    if (gesture == Gesture::routePan && m_hooks.routePan)
        m_hooks.routePan(canvas, state, point);
    else if (gesture == Gesture::zoomBox && m_hooks.zoomBox && m_state)
        m_hooks.zoomBox(canvas, state, point, m_state->isDrawingAvoidArea());
}

// The starting position is set before regionChanged is connected, so a signal the canvas emits
// during that call is not taken for a move of the map.
void MapCoordinator::setUpMap()
{
    MapCanvas &canvas = *m_canvas;
    canvas.setShowsScale(true);
    m_style->applyInitialConfiguration();

    // Where the user last looked; otherwise the window's starting region, and the first pass
    // that has something to show fits the map to it.
    if (const auto last = ViewportTracking::readLastMapPosition(*m_settings)) {
        ViewportTracking::showLastMapPosition(canvas, *last);
    } else {
        const AppState::MapRegionState &region = m_state->mapRegion();
        canvas.setRegion(
            {{region.centerLatitude, region.centerLongitude}, {region.spanDelta, region.spanDelta}}, false);
        // Set only when no position was stored, so the first fit does not override a remembered
        // one.
        m_needsFirstFit = true;
    }

    connect(&canvas, &MapCanvas::pointerMoved, this, [this](std::optional<GeoCoordinate> coordinate) {
        if (m_state)
            m_state->setCursor(coordinate);
    });
    connect(&canvas, &MapCanvas::regionChanged, this, [this] {
        if (!m_state || !m_canvas)
            return;
        if (m_hooks.regionChanged)
            m_hooks.regionChanged(*m_canvas, *m_state);
        // AppState and the tracking code have separate viewport types, so the value is converted
        // both ways. regionDidChange gets the local copy, and the state is written only when that
        // call returns true and the copy holds a value.
        std::optional<ViewportTracking::Viewport> viewport;
        if (const auto &current = m_state->viewport())
            viewport =
                ViewportTracking::Viewport{current->centerLatitude, current->centerLongitude,
                                           current->latitudeDelta, current->longitudeDelta, current->heading};
        if (ViewportTracking::regionDidChange(*m_canvas, viewport, *m_settings) && viewport)
            m_state->setViewport(AppState::Viewport{viewport->centerLatitude, viewport->centerLongitude,
                                                    viewport->latitudeDelta, viewport->longitudeDelta,
                                                    viewport->heading});
    });

    // The click hooks are looked up at the moment of the click, so replacing them needs no
    // reconnecting.
    connect(&canvas, &MapCanvas::rightClicked, this, [this](QPointF point, QPoint globalPoint) {
        if (m_canvas && m_hooks.rightClick)
            m_hooks.rightClick(*m_canvas, point, globalPoint);
    });
    connect(&canvas, &MapCanvas::leftClicked, this, [this](QPointF point, Qt::KeyboardModifiers modifiers) {
        if (m_canvas && m_hooks.leftClick)
            m_hooks.leftClick(*m_canvas, point, modifiers);
    });
    canvas.setInteractionDelegate(this);

    // Zoom and north commands from the bus change the canvas directly and bypass the
    // applyMapCommand hook; those issued through AppState's command token wait for the next pass.
    CommandBus &bus = CommandBus::shared();
    bus.observe(QStringLiteral("FernquarryMapZoomIn"), this, [this](const Command &) { handleZoomIn(); });
    bus.observe(QStringLiteral("FernquarryMapZoomOut"), this, [this](const Command &) { handleZoomOut(); });
    bus.observe(QStringLiteral("FernquarryMapResetNorth"), this,
                [this](const Command &) { handleResetNorth(); });
    bus.observe(QStringLiteral("FernquarryWaypointSizeChanged"), this,
                [this](const Command &) { m_items->waypointSizeChanged(); });
}

// A field that updateMapView starts to read needs its signal in this list; otherwise its change
// shows only when something else causes a pass.
void MapCoordinator::connectState()
{
    AppState *s = m_state;
    // Every field a pass reads.
    const auto changes = {
        &AppState::selectedItemsChanged,
        &AppState::visibleItemsChanged,
        &AppState::showOnlySelectedChanged,
        &AppState::libraryItemsChanged,
        &AppState::selectedDeviceFileURLChanged,
        &AppState::devicePreviewDocumentChanged,
        &AppState::placePinChanged,
        &AppState::findResultsChanged,
        &AppState::tripDisplayChanged,
        &AppState::trackPointSelectionChanged,
        &AppState::mapCommandTokenChanged,
        &AppState::is3DChanged,
        &AppState::hideLabelsChanged,
        &AppState::showGridChanged,
        &AppState::toolChanged,
        &AppState::measurePointsChanged,
        &AppState::mapStyleChanged,
        &AppState::isCreatingRouteChanged,
        &AppState::isDrawingAvoidAreaChanged,
        &AppState::zoomToFitTriggerChanged,
        &AppState::zoomToSelectionItemIDChanged,
        &AppState::focusedRoutePointChanged,
        &AppState::zoomToPlaceChanged,
        &AppState::forceSyncTokenChanged,
    };
    // This slot runs before the ones below that set m_contentStale, which works because the pass
    // is queued and starts only after the signal's slots are done.
    for (auto change : changes)
        connect(s, change, this, &MapCoordinator::scheduleUpdate);
    // What the drawn items follow (the selection only while the map shows the selection alone).
    for (auto change : {&AppState::visibleItemsChanged, &AppState::showOnlySelectedChanged,
                        &AppState::libraryItemsChanged, &AppState::forceSyncTokenChanged})
        connect(s, change, this, [this] { m_contentStale = true; });
    // Each change is noted as it happens, so that the pass can hand setSelection the difference.
    // When take returns nothing, the pass hands over the whole selection without one.
    connect(s, &AppState::selectedItemsChanged, this, [this] {
        m_selectionChanges.note(*m_state);
        if (m_state->showOnlySelected())
            m_contentStale = true;
    });
    if (MyLocationModel *location = s->myLocation())
        connect(location, &MyLocationModel::changed, this, &MapCoordinator::scheduleUpdate);
}

// Follows one context at a time. Null or the context already watched changes nothing; a new one
// first cuts the old one's connections to this coordinator.
void MapCoordinator::watchContext(ModelContext *context)
{
    if (!context || context == m_context)
        return;
    if (m_context)
        disconnect(m_context, nullptr, this, nullptr);
    m_context = context;
    connect(context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
        // The change set is passed on at once, as it is not kept for the pass; several sets may
        // arrive before one pass runs.
        m_items->modelsChanged(changes);
        m_contentStale = true;
        scheduleUpdate();
    });
}

void MapCoordinator::scheduleUpdate()
{
    if (m_scheduled)
        return;
    // The flag, not the queued call, says whether a pass is due. If updateMapView is called
    // directly in between, it clears the flag and the queued call then does nothing, so one
    // request does not give two passes.
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_scheduled)
                updateMapView();
        },
        Qt::QueuedConnection);
}

void MapCoordinator::updateMapView()
{
    // Cleared first, so a change made during the pass, by a hook for example, queues another pass
    // instead of being dropped.
    m_scheduled = false;
    if (!m_state || !m_canvas)
        return;
    AppState &state = *m_state;
    MapCanvas &canvas = *m_canvas;
    ++m_passes;

    // The size setting is read once a pass as well as on its notice, so markers follow a
    // setting changed without one.
    if (waypointsize::current() != WaypointAnnotationView::sizeSetting())
        m_items->waypointSizeChanged();
    // The mode belongs to the class and not to a single view, so it is compared before it is set,
    // and then only views under a snap hover are redrawn.
    if (WaypointAnnotationView::routeMode() != state.isCreatingRoute()) {
        WaypointAnnotationView::setRouteMode(state.isCreatingRoute());
        // The ring of a hovered waypoint depends on it.
        for (const auto &annotation : canvas.content().annotations()) {
            if (auto *view =
                    dynamic_cast<WaypointAnnotationView *>(canvas.content().viewFor(annotation.get()));
                view && view->isSnapHover())
                view->update();
        }
    }

    // Content.
    if (const auto changed = m_selectionChanges.take(state))
        m_items->setSelection(state.selectedItems(), *changed);
    else
        m_items->setSelection(state.selectedItems());
    m_items->setCreatingRoute(state.isCreatingRoute());
    // The flag is read and cleared before the sync, so a change that arrives during the sync marks
    // the next pass.
    if (std::exchange(m_contentStale, false)) {
        LibraryItemContent::ItemList models;
        models.reserve(state.libraryItems().size());
        for (const LibraryItem &item : state.libraryItems()) {
            models.append(item.model());
            // Once a context is adopted, m_context is no longer null and the remaining items are
            // passed over. If that context is destroyed, the pointer becomes null and a later
            // content sync can adopt another.
            if (!m_contextGiven && !m_context && item.model()->context())
                watchContext(item.model()->context());
        }
        m_items->syncLibraryContent(state.effectiveVisibleItems(), models);
    }
    // The preview is synced in every pass, but the map moves only when the sync returns a
    // rectangle.
    if (const auto rect =
            m_items->syncDevicePreview(state.selectedDeviceFileURL(), state.devicePreviewDocument()))
        canvas.setVisibleMapRect(*rect, true);
    m_items->syncPlacePin(state.placePin());
    m_items->syncFindResults(state.findResults());
    // Without a trip the call is still made, with no token and empty lists, so the content learns
    // that the trip is gone.
    if (const auto &trip = state.tripDisplay())
        m_items->syncTripDisplay(trip->token, trip->line, trip->hubs);
    else
        m_items->syncTripDisplay(std::nullopt, {}, {});

    // Track point markers and the user's location.
    if (m_hooks.updateTrackPointMarkers)
        m_hooks.updateTrackPointMarkers(canvas, state);
    syncMyLocation();

    // Map command.
    if (state.mapCommandToken() != m_lastMapCommandToken) {
        // The token tells whether there is a new command: two zooms in are the same command under
        // two tokens. The remembered token starts at 0, so a state still at 0 runs nothing.
        m_lastMapCommandToken = state.mapCommandToken();
        if (const auto &command = state.mapCommand())
            applyMapCommand(*command);
    }

    // Style and looks, then the camera and tools over them.
    m_style->setHideLabels(state.hideLabels());
    m_style->applyMapStyle(state.mapStyle());
    if (m_hooks.syncCameraAndTools)
        m_hooks.syncCameraAndTools(canvas, state);
    // Done in every pass, because a change of the selection alone usually skips the content sync
    // above.
    m_items->applySelectionEmphasis();
    m_items->updateRoutePointViews();

    // One-shot requests, each acted on once per new value.
    if (state.zoomToFitTrigger() != m_lastZoomTrigger) {
        m_lastZoomTrigger = state.zoomToFitTrigger();
        fitAll();
    }
    if (m_needsFirstFit &&
        (!m_items->drawnAnnotations().isEmpty() || ViewportTracking::hasBoundedOverlay(canvas.content()))) {
        // Cleared even when no fit follows, so the end of route drawing does not bring a late
        // jump.
        m_needsFirstFit = false;
        // The first fit shows the library the window opened with. When the first thing drawn is
        // the route the user is drawing on an empty map, fitting it would jump to its one point
        // at street level and put the next click somewhere else than the user aimed.
        if (!state.isCreatingRoute())
            fitAll();
    }
    if (state.zoomToSelectionItemID() != m_lastZoomToSelectionItemID) {
        // An empty id is remembered too. If a pass sees item A, the next none and a third A again,
        // the map zooms to A twice; A staying set zooms once.
        m_lastZoomToSelectionItemID = state.zoomToSelectionItemID();
        if (m_lastZoomToSelectionItemID)
            zoomToItem(*m_lastZoomToSelectionItemID);
    }
    // The token marks the request, so the same point can be focused again under a new one.
    if (const auto &focused = state.focusedRoutePoint();
        focused && focused->token != m_lastFocusedRoutePoint) {
        m_lastFocusedRoutePoint = focused->token;
        canvas.setRegion({{focused->latitude, focused->longitude}, {focusedPointSpan, focusedPointSpan}},
                         true);
        for (const auto &annotation : canvas.content().annotations()) {
            const auto *point = dynamic_cast<const RoutePointAnnotation *>(annotation.get());
            // Several routes can each have a point with this order, so the parent must be selected
            // as well. The selection was synced earlier in this pass. Without a match the map
            // still moves, but nothing is selected.
            if (point && point->order() == focused->order && point->isParentSelected()) {
                canvas.content().selectAnnotation(annotation.get());
                break;
            }
        }
    }
    // A place counts as new when its latitude or longitude differs from the last one shown; the
    // span and wholeArea are not compared.
    if (const auto &place = state.zoomToPlace();
        place && (!m_lastZoomToPlace || place->latitude != m_lastZoomToPlace->latitude ||
                  place->longitude != m_lastZoomToPlace->longitude)) {
        m_lastZoomToPlace = place;
        const CoordinateRegion region{{place->latitude, place->longitude}, {place->span, place->span}};
        // An area shown whole keeps clear of the search box above and the control bar below,
        // which would otherwise cover its ends in a map that is not tall.
        if (place->wholeArea)
            canvas.setVisibleMapRect(geo::mapRectForRegion(region), true, panelClearance);
        else
            canvas.setRegion(region, true);
    }
    // A pass that returned early for want of a state or canvas does not get here and sends
    // nothing.
    Q_EMIT updated();
}

void MapCoordinator::fitAll()
{
    // The library's own markers, not route points: pins, find results, previews and trip hubs
    // far away must not pull the map out to them.
    QSet<const MapAnnotation *> drawn;
    // The set holds bare pointers and is captured by reference, so it serves only for the duration
    // of the call below.
    for (const auto &list : m_items->drawnAnnotations()) {
        for (const auto &annotation : list) {
            if (!dynamic_cast<const RoutePointAnnotation *>(annotation.get()))
                drawn.insert(annotation.get());
        }
    }
    ViewportTracking::fitAllDrawnContent(
        *m_canvas, [&drawn](const MapAnnotation &annotation) { return drawn.contains(&annotation); });
}

void MapCoordinator::syncMyLocation()
{
    if (m_hooks.syncMyLocation)
        m_hooks.syncMyLocation(*m_canvas, m_state->myLocation());
}

void MapCoordinator::applyMapCommand(const MapCommand &command)
{
    if (m_hooks.applyMapCommand) {
        // With the hook in place the switch below is not reached, even for a kind the hook
        // ignores.
        m_hooks.applyMapCommand(*m_canvas, command);
        return;
    }
    switch (command.kind) {
    case MapCommand::Kind::zoomIn:
        handleZoomIn();
        break;
    case MapCommand::Kind::zoomOut:
        handleZoomOut();
        break;
    case MapCommand::Kind::northUp:
        handleResetNorth();
        break;
    case MapCommand::Kind::fitSelection:
        zoomToSelection();
        break;
    default:
        break; // the map tools' own
    }
}

// During a pass this runs after the content sync, so an item that has just become visible is
// measured by what is drawn of it.
void MapCoordinator::zoomToItem(ObjectId item)
{
    if (!m_canvas || !m_state)
        return;
    MapRect rect = m_items->drawnRectForItem(item);
    if (rect.isNull()) {
        // Nothing drawn (hidden, or not drawn yet): the item's own positions.
        if (const auto found = findLibraryItem(item, m_state->libraryItems()))
            rect = mapzoom::itemCoordinateRect(*found->model());
    }
    // The target is either a region or a rectangle; when there is none, the map stays where it is.
    const auto target = mapzoom::itemZoomTarget(rect);
    if (!target)
        return;
    if (const auto *region = std::get_if<CoordinateRegion>(&*target))
        m_canvas->setRegion(*region, true);
    else
        m_canvas->setVisibleMapRect(std::get<MapRect>(*target), true);
}

void MapCoordinator::zoomToSelection()
{
    if (!m_canvas)
        return;
    // The selection is handed over again because this can be called between a change of the
    // selection and its pass, and the rectangle must match the current one.
    m_items->setSelection(m_state->selectedItems());
    const auto rect = mapzoom::selectionZoomRect(m_items->selectionRect());
    if (!rect)
        return;
    // Like zooming to fit, into the part of the map that the floating panels leave free.
    m_canvas->fitMapRect(*rect, true);
}

void MapCoordinator::handleZoomIn()
{
    zoomSpan(&mapzoom::zoomedInSpan);
}

void MapCoordinator::handleZoomOut()
{
    zoomSpan(&mapzoom::zoomedOutSpan);
}

// Keeps the centre and changes only the span, which the given step function computes from the
// current one.
void MapCoordinator::zoomSpan(CoordinateSpan (*step)(const CoordinateSpan &))
{
    if (!m_canvas)
        return;
    CoordinateRegion region = m_canvas->region();
    region.span = step(region.span);
    m_canvas->setRegion(region, true);
}

// Goes through the camera because a region carries only a centre and a span, not a heading.
void MapCoordinator::handleResetNorth()
{
    if (!m_canvas)
        return;
    MapCamera camera = m_canvas->camera();
    camera.heading = 0; // centre, distance and pitch stay
    m_canvas->setCamera(camera, true);
}

QString MapCoordinator::avoidAreaTooBigMessage()
{
    return AvoidAreas::tooBigMessage();
}

void MapCoordinator::finishAvoidArea(double minLatitude, double maxLatitude, double minLongitude,
                                     double maxLongitude)
{
    if (!m_state)
        return;
    // Drawing ends whether or not the area is then accepted, so after a refusal the user has to
    // start a new box.
    m_state->setIsDrawingAvoidArea(false);
    // The store names the area, checks its size and keeps it.
    const bool accepted =
        m_hooks.addAvoidArea ? m_hooks.addAvoidArea(minLatitude, maxLatitude, minLongitude, maxLongitude)
                             : AvoidAreas::shared().add(minLatitude, maxLatitude, minLongitude, maxLongitude);
    // The refusal is shown as a routing error; an accepted area leaves any error already held in
    // the state as it was.
    if (!accepted)
        m_state->setRoutingError(avoidAreaTooBigMessage());
}

} // namespace fq
