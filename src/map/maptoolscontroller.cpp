/*
 * Applies one window's state, and the commands sent through it, to its map canvas. install() puts
 * the controller into the coordinator's hooks: a pass runs a pending command and then apply(), a
 * region change refreshes the grid, and box gestures go to handleBoxDrag(). The grid, the measured
 * line and the avoid areas are kept with a record of what they were drawn from; when the record no
 * longer fits the state, the old overlays are taken off the map before new ones are added. Helpers
 * without a canvas check of their own are called by methods that have made it.
 */
#include "map/maptoolscontroller.h"

#include "map/terrainheights.h"

#include "map/gridlines.h"
#include "map/mapcoordinator.h"
#include "map/overlayrenderer.h"
#include "routing/avoidareas.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {
// Pan commands clamp the centre's latitude to this value both ways; longitude is not clamped.
constexpr double toolsPanLatitudeLimit = 85;
// The two levels bound zoomToLevel() and are also the targets of maxZoomOut and maxZoomIn.
constexpr double toolsLowestLevel = 2;
constexpr double toolsHighestLevel = 19;
// Both caps stay below the globe's 360 by 180 degrees, so a low level never asks for a region as
// large as the whole world.
constexpr double toolsLargestLonSpan = 359;
constexpr double toolsLargestLatSpan = 170;

// Sorts the coordinates, so a drag up or to the left gives a box of positive size too: (50, 80)
// and (20, 100) give x from 20 to 50 and y from 80 to 100.
QRectF boxBetween(QPointF a, QPointF b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
// The region the grid covers: the visible one, or with a tilted camera all the ground it sees.
CoordinateRegion gridRegion(const MapCanvas &canvas)
{
    const PitchProjection tilt = canvas.projection();
    if (!tilt.isTilted())
        return canvas.region();
    // These corners are converted through the viewport, while finishBox() converts screen points
    // through the canvas itself.
    const QRectF ground = tilt.flatBounds();
    // The infinities let the first corner set all four limits. Every corner is looked at because
    // on a turned map the northernmost or westernmost one can be any of them.
    double minLat = qInf(), maxLat = -qInf(), minLon = qInf(), maxLon = -qInf();
    for (const QPointF &corner : {ground.topLeft(), ground.topRight(), ground.bottomLeft(), ground.bottomRight()}) {
        const GeoCoordinate c = canvas.viewport().coordinateForViewPoint(corner);
        minLat = std::min(minLat, c.latitude);
        maxLat = std::max(maxLat, c.latitude);
        minLon = std::min(minLon, c.longitude);
        maxLon = std::max(maxLon, c.longitude);
    }
    // Spans as the grid's factor will widen them again.
    return {{(minLat + maxLat) / 2, (minLon + maxLon) / 2},
            {(maxLat - minLat) / MapToolsController::gridSpanFactor,
             (maxLon - minLon) / MapToolsController::gridSpanFactor}};
}
} // namespace

MapToolsController::MapToolsController(MapCanvas &canvas, QObject *parent) : QObject(parent), m_canvas(&canvas)
{
}

// The shapes were handed to the map's content, so they have to be taken out of it one by one. If
// the canvas was destroyed first, there is no content left to clear.
MapToolsController::~MapToolsController()
{
    if (!m_canvas)
        return;
    MapContent &content = m_canvas->content();
    for (const auto &line : m_gridOverlays)
        content.removeOverlay(line.get());
    for (const auto &area : m_avoidOverlays)
        content.removeOverlay(area.get());
    if (m_measureOverlay)
        content.removeOverlay(m_measureOverlay.get());
    for (const auto &pin : m_measureAnnotations)
        content.removeAnnotation(pin.get());
}

// The hooks capture this controller by plain pointer, so it must stay alive for as long as the
// coordinator can call them.
void MapToolsController::install(MapCoordinator &coordinator)
{
    m_coordinator = &coordinator;
    MapToolHooks hooks = coordinator.toolHooks();
    // Commands are run here, token and all, at the start of the tools' step of every pass.
    hooks.applyMapCommand = [](MapCanvas &, const MapCommand &) {};
    hooks.syncCameraAndTools = [this](MapCanvas &, AppState &state) {
        runCommand(state);
        apply(state);
    };
    // The hook set before is kept and called after the grid's update, so whoever else follows the
    // region still hears of changes.
    auto previousRegionChanged = hooks.regionChanged;
    hooks.regionChanged = [this, previousRegionChanged](MapCanvas &canvas, AppState &state) {
        updateGrid(state);
        if (previousRegionChanged)
            previousRegionChanged(canvas, state);
    };
    // This hook is given no state, so the state comes from the coordinator; once that is gone, the
    // gesture is ignored.
    hooks.zoomBox = [this](MapCanvas &, MapGestureState gesture, QPointF point, bool avoid) {
        if (m_coordinator)
            handleBoxDrag(gesture, point, avoid, m_coordinator->appState());
    };
    coordinator.setToolHooks(std::move(hooks));
}

// Commands ---------------------------------------------------------------------------------------

void MapToolsController::runCommand(AppState &state)
{
    // The token, not the command, tells what is new: two zoomIn commands in a row both run, while
    // further passes with the same token do nothing. A token still at the initial 0 runs nothing
    // either.
    if (!m_canvas || state.mapCommandToken() == m_lastCommandToken)
        return;
    const auto &command = state.mapCommand();
    if (!command)
        return;
    // Recorded before the command runs, so a pass set off by the canvas calls below would not run
    // it a second time.
    m_lastCommandToken = state.mapCommandToken();
    MapCanvas &canvas = *m_canvas;
    const CoordinateRegion region = canvas.region();
    // The level is worked out from the visible span and need not be whole, so zoomIn at 12.4 asks
    // for 13.4.
    const double level = zoomLevelForLongitudeSpan(region.span.longitudeDelta);
    switch (command->kind) {
    case MapCommand::Kind::pan: {
        // The steps are shares of the visible span: with 2 degrees of latitude in view, a dy of
        // 0.5 moves the centre 1 degree north.
        const double lat = std::clamp(region.center.latitude + region.span.latitudeDelta * command->dy,
                                      -toolsPanLatitudeLimit, toolsPanLatitudeLimit);
        const double lon = region.center.longitude + region.span.longitudeDelta * command->dx;
        canvas.setCenterCoordinate({lat, lon}, true);
        break;
    }
    case MapCommand::Kind::setZoomLevel:
        zoomToLevel(state, command->value);
        break;
    case MapCommand::Kind::setHeading: {
        // The camera is read, changed in one field and written back whole, which keeps its centre,
        // distance and tilt.
        MapCamera camera = canvas.camera();
        camera.heading = command->value;
        canvas.setCamera(camera, true);
        break;
    }
    case MapCommand::Kind::zoomIn:
        zoomToLevel(state, level + 1);
        break;
    case MapCommand::Kind::zoomOut:
        zoomToLevel(state, level - 1);
        break;
    case MapCommand::Kind::maxZoomIn:
        zoomToLevel(state, toolsHighestLevel);
        break;
    case MapCommand::Kind::maxZoomOut:
        zoomToLevel(state, toolsLowestLevel);
        break;
    case MapCommand::Kind::northUp: {
        MapCamera camera = canvas.camera();
        camera.heading = 0;
        canvas.setCamera(camera, true);
        break;
    }
    case MapCommand::Kind::fitSelection:
        // Without a coordinator the command does nothing, yet its token counts as used.
        if (m_coordinator)
            m_coordinator->zoomToSelection();
        break;
    }
}

// In 3D this changes the camera's distance alone, so heading and tilt stay; otherwise it sets a
// region around the same centre. The caller must have checked the canvas.
void MapToolsController::zoomToLevel(AppState &state, double level)
{
    MapCanvas &canvas = *m_canvas;
    // std::clamp would let a NaN through, so a level that is not finite is caught first and
    // becomes the lowest one. That holds for plus infinity too, which gives 2 and not 19.
    const double z = std::isfinite(level) ? std::clamp(level, toolsLowestLevel, toolsHighestLevel) : toolsLowestLevel;
    const CoordinateRegion region = canvas.region();
    if (state.is3D()) {
        MapCamera camera = canvas.camera();
        const double current = zoomLevelForLongitudeSpan(region.span.longitudeDelta);
        // Each level halves the distance: going from 12 to 14 divides by 4, so 8000 becomes 2000,
        // and going from 14 to 12 multiplies by 4.
        camera.centerCoordinateDistance /= std::exp2(z - current);
        canvas.setCamera(camera, true);
        return;
    }
    const double lonSpan = std::min(longitudeSpanForZoomLevel(z), toolsLargestLonSpan);
    // Keeps the region's present ratio of height to width: 2 degrees high by 4 wide, with a new
    // width of 10, gives a height of 5. A region of no width would divide by zero, so it gets
    // equal spans. The uncapped width is used here, so each span is capped on its own.
    double latSpan = region.span.longitudeDelta > 0
                         ? region.span.latitudeDelta / region.span.longitudeDelta * longitudeSpanForZoomLevel(z)
                         : longitudeSpanForZoomLevel(z);
    latSpan = std::min(latSpan, toolsLargestLatSpan);
    canvas.setRegion({region.center, {latSpan, lonSpan}}, true);
}

// State → map ------------------------------------------------------------------------------------

Camera3DHooks MapToolsController::camera3DHooks(AppState &state)
{
    // The callbacks can run after a delay, when the map, the state or this controller may be gone.
    // They therefore hold guarded pointers and test them at each call instead of capturing this.
    Camera3DHooks hooks;
    QPointer<MapCanvas> canvas = m_canvas;
    QPointer<AppState> weakState = &state;
    hooks.camera = [canvas]() -> std::optional<MapCamera> {
        if (!canvas)
            return std::nullopt;
        return canvas->camera();
    };
    hooks.setCamera = [canvas](const MapCamera &camera, bool animated) {
        if (canvas)
            canvas->setCamera(camera, animated);
    };
    // Lets a delayed check see that 3D was switched off, or the window's state destroyed, in the
    // meantime.
    hooks.stillWanted = [weakState] { return weakState && weakState->is3D(); };
    hooks.schedule = m_schedule;
    QPointer<MapToolsController> self = this;
    hooks.applyRealisticElevation = [self] {
        if (self)
            self->applyRealisticElevation();
    };
    return hooks;
}

void MapToolsController::applyRealisticElevation()
{
    if (!m_canvas)
        return;
    MapCanvas &canvas = *m_canvas;
    if (!m_terrain) {
        // The object belongs to the canvas, but both connections below have this controller as
        // their context, so they end when it does.
        m_terrain = new TerrainHeights(&canvas);
        // The relief grows finer as its tiles arrive; the notice follows what the heights say.
        connect(m_terrain, &TerrainHeights::tilesArrived, this, [this] {
            // Tiles can still arrive after 3D was switched off; without this test they would put
            // the relief back on a flat map.
            if (m_canvas && m_canvas->wantsRelief())
                giveHeightsToMap();
        });
        connect(m_terrain, &TerrainHeights::troubleChanged, this, [this] {
            if (m_canvas && m_terrain)
                m_canvas->setReliefTrouble(m_terrain->trouble(), m_terrain->usesMapTiler());
        });
    } else {
        m_terrain->retry(); // switched on anew: ask again for what failed before
    }
    giveHeightsToMap();
}

void MapToolsController::giveHeightsToMap()
{
    if (!m_canvas || !m_terrain)
        return;
    // The heights are the map's child: they live as long as the map that reads them.
    TerrainHeights *terrain = m_terrain.data();
    ReliefSurface::Heights heights;
    heights.at = [terrain](const MapPoint &point, int zoom) { return terrain->heightNow(point, zoom); };
    heights.maximumZoom = terrain->maximumZoom();
    heights.tileSize = terrain->tileSize();
    // The trouble is passed on first, so it is already up to date when the next call redraws the
    // map.
    m_canvas->setReliefTrouble(terrain->trouble(), terrain->usesMapTiler());
    m_canvas->setReliefHeights(std::move(heights)); // and draws anew
}

void MapToolsController::apply(AppState &state)
{
    if (!m_canvas)
        return;
    MapCanvas &canvas = *m_canvas;
    // Acts only when the mode flips. Without the remembered value, each pass in 3D would start
    // switchOn() again.
    if (state.is3D() != m_applied3D) {
        m_applied3D = state.is3D();
        canvas.setPitchEnabled(m_applied3D);
        if (m_applied3D) {
            camera3d::switchOn(camera3DHooks(state));
        } else {
            camera3d::switchOff(camera3DHooks(state));
            // Taking the heights away flattens the ground. m_terrain itself is kept, so the next
            // switch to 3D reuses it.
            canvas.setReliefHeights(std::nullopt);
        }
    }
    // A drag draws a box with the zoom tool or while an area to avoid is drawn.
    canvas.setScrollEnabled(!(state.tool() == MapTool::zoom || state.isDrawingAvoidArea()));
    updateGrid(state);
    updateMeasure(state);
    updateAvoidAreas();
}

void MapToolsController::updateGrid(AppState &state)
{
    if (!m_canvas)
        return;
    // The lines run past the view's edges by the grid's factor; their spacing follows that span.
    const CoordinateRegion region = gridRegion(*m_canvas);
    // A flat view of 10 degrees needs lines over 12. For a tilted one gridRegion() has already
    // divided by the factor, so the product is just the span of the ground seen.
    const double latSpan = region.span.latitudeDelta * gridSpanFactor;
    const double lonSpan = region.span.longitudeDelta * gridSpanFactor;
    const double lat = region.center.latitude, lon = region.center.longitude;
    // Builds the area for a multiple of the needed span, cut off at the poles but not wrapped in
    // longitude. The spacing ignores the multiple, so it can be compared between a cover of 1 and
    // one of 2. With a needed span of 12 around 0, cover(1) runs from -6 to 6 and cover(2) from
    // -12 to 12, so a pan of up to 6 degrees keeps the lines.
    const auto cover = [&](double factor) {
        return GridCover{std::max(-90.0, lat - latSpan * factor / 2), std::min(90.0, lat + latSpan * factor / 2),
                         lon - lonSpan * factor / 2, lon + lonSpan * factor / 2,
                         GridLines::spacingFor(std::max(latSpan, lonSpan))};
    };
    const GridCover needed = cover(1);
    // A pan or a small zoom inside the lines made last shows the same grid: keep them, so the
    // map keeps what it drew of them too.
    if (state.showGrid() && m_gridCover && m_gridCover->spacing == needed.spacing &&
        m_gridCover->south <= needed.south && m_gridCover->north >= needed.north &&
        m_gridCover->west <= needed.west && m_gridCover->east >= needed.east)
        return;
    // The grid is off and none is drawn. When it has just been switched off, the cover is still
    // set and the code goes on to remove the lines.
    if (!state.showGrid() && !m_gridCover)
        return;
    MapContent &content = m_canvas->content();
    for (const auto &line : m_gridOverlays)
        content.removeOverlay(line.get());
    m_gridOverlays.clear();
    // An empty cover means that no grid is drawn, and both early returns above rely on that.
    m_gridCover.reset();
    if (!state.showGrid())
        return;
    // The cover records what the lines below are made for: the same doubled spans and the same
    // spacing. Change one only together with the other, or the early return would keep lines that
    // do not reach the view's edges.
    m_gridCover = cover(2);
    MapContent::OverlayList added;
    for (const GridLines::Line &line : GridLines::lines(lat, lon, latSpan * 2, lonSpan * 2, needed.spacing)) {
        auto overlay = std::make_shared<GridPolyline>(std::vector<GeoCoordinate>{
            {line.from.lat, line.from.lon}, {line.to.lat, line.to.lon}});
        overlay->setStyle(gridStyle());
        m_gridOverlays.push_back(overlay);
        added.push_back(overlay);
    }
    content.addOverlays(added, OverlayLevel::aboveLabels);
}

void MapToolsController::updateMeasure(AppState &state)
{
    // The points are compared as a whole, and one changed point rebuilds all pins and the line.
    if (state.measurePoints() == m_lastMeasure)
        return;
    m_lastMeasure = state.measurePoints();
    MapContent &content = m_canvas->content();
    if (m_measureOverlay)
        content.removeOverlay(m_measureOverlay.get());
    m_measureOverlay.reset();
    for (const auto &pin : m_measureAnnotations)
        content.removeAnnotation(pin.get());
    m_measureAnnotations.clear();
    MapContent::AnnotationList pins;
    for (const GeoCoordinate &point : m_lastMeasure) {
        auto pin = std::make_shared<MapAnnotation>(point, tr("Measure"));
        m_measureAnnotations.push_back(pin);
        pins.push_back(pin);
    }
    content.addAnnotations(pins);
    // A single point shows its pin without a line; an empty list leaves neither on the map.
    if (m_lastMeasure.size() >= 2) {
        m_measureOverlay = std::make_shared<MeasurePolyline>(
            std::vector<GeoCoordinate>(m_lastMeasure.begin(), m_lastMeasure.end()));
        m_measureOverlay->setStyle(measureStyle());
        content.addOverlay(m_measureOverlay, OverlayLevel::aboveLabels);
    }
}

void MapToolsController::updateAvoidAreas()
{
    // Only enabled areas are compared and drawn, so disabling one changes the list and takes its
    // polygon off the map.
    const QList<AvoidArea> areas = (m_avoidStore ? *m_avoidStore : AvoidAreas::shared()).enabledAreas();
    // The record is optional, so that "never drawn" differs from "drawn with no areas".
    if (m_lastAvoid && *m_lastAvoid == areas)
        return;
    m_lastAvoid = areas;
    MapContent &content = m_canvas->content();
    for (const auto &area : m_avoidOverlays)
        content.removeOverlay(area.get());
    m_avoidOverlays.clear();
    MapContent::OverlayList added;
    for (const AvoidArea &area : areas) {
        // The ring's pairs hold longitude first, while GeoCoordinate takes latitude first, hence
        // the swapped indices.
        std::vector<GeoCoordinate> ring;
        for (const auto &lonLat : area.polygonRing())
            ring.push_back({lonLat[1], lonLat[0]});
        auto polygon = std::make_shared<AvoidAreaPolygon>(ring);
        polygon->setTitle(area.name);
        polygon->setStyle(avoidStyle());
        m_avoidOverlays.push_back(polygon);
        added.push_back(polygon);
    }
    // Over the roads, beneath the labels and every line the map draws.
    content.addOverlays(added, OverlayLevel::aboveRoads);
}

// The box ----------------------------------------------------------------------------------------

void MapToolsController::handleBoxDrag(MapGestureState gesture, QPointF point, bool isDrawingAvoidArea,
                                       AppState &state)
{
    if (!m_canvas)
        return;
    MapCanvas &canvas = *m_canvas;
    // m_zoomStart is set from began until ended or cancelled. A changed or ended gesture that had
    // no beginning therefore draws and finishes nothing.
    switch (gesture) {
    case MapGestureState::began: {
        m_zoomStart = point;
        const QColor color = isDrawingAvoidArea ? systemcolor::red() : limeColor();
        // The box starts with no size, and its colour is given here once; later moves pass just
        // the rectangle.
        canvas.setToolBox(QRectF(point, QSizeF(0, 0)), color.isValid() ? color : systemcolor::green());
        break;
    }
    case MapGestureState::changed:
        if (m_zoomStart)
            canvas.setToolBox(boxBetween(*m_zoomStart, point));
        break;
    case MapGestureState::ended: {
        // The start is copied and the drag fully cleared before finishBox() runs, so its early
        // returns cannot leave a box on the screen.
        const std::optional<QPointF> start = m_zoomStart;
        m_zoomStart.reset();
        canvas.setToolBox(std::nullopt);
        if (start)
            finishBox(boxBetween(*start, point), isDrawingAvoidArea, state);
        break;
    }
    case MapGestureState::cancelled:
        m_zoomStart.reset();
        canvas.setToolBox(std::nullopt);
        break;
    }
}

void MapToolsController::finishBox(QRectF box, bool isDrawingAvoidArea, AppState &state)
{
    // Both sides must exceed the limit: 8 by 40 points is refused, 9 by 9 is accepted. Written as
    // a negation, the test also refuses a size that is NaN.
    if (!(box.width() > smallestBox && box.height() > smallestBox))
        return; // too small: a slip, and an area to avoid may be drawn again
    MapCanvas &canvas = *m_canvas;
    double minLat = qInf(), maxLat = -qInf(), minLon = qInf(), maxLon = -qInf();
    // On a turned or tilted map the box's sides do not follow the meridians and parallels, so the
    // limits come from all four corners and can enclose more ground than was drawn.
    for (const QPointF &corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
        const GeoCoordinate c = canvas.coordinateForViewPoint(corner);
        if (!std::isfinite(c.latitude) || !std::isfinite(c.longitude))
            return; // the box reaches above the horizon
        minLat = std::min(minLat, c.latitude);
        maxLat = std::max(maxLat, c.latitude);
        minLon = std::min(minLon, c.longitude);
        maxLon = std::max(maxLon, c.longitude);
    }
    if (isDrawingAvoidArea) {
        if (m_coordinator)
            m_coordinator->finishAvoidArea(minLat, maxLat, minLon, maxLon);
        else {
            // Drawing mode ends before the store is asked, so it is over even when the store
            // refuses the area and the message is shown.
            state.setIsDrawingAvoidArea(false);
            if (!(m_avoidStore ? *m_avoidStore : AvoidAreas::shared()).add(minLat, maxLat, minLon, maxLon))
                state.setRoutingError(AvoidAreas::tooBigMessage());
        }
        return;
    }
    // Latitudes 50 to 52 and longitudes 10 to 14 give the centre (51, 12) with spans of 2 by 4
    // degrees.
    canvas.setRegion({{(minLat + maxLat) / 2, (minLon + maxLon) / 2}, {maxLat - minLat, maxLon - minLon}}, true);
}

// Looks ------------------------------------------------------------------------------------------

ShapeStyle MapToolsController::gridStyle()
{
    ShapeStyle style;
    // White at less than half opacity lets the map show through the lines.
    style.strokeColor = QColor::fromRgbF(1, 1, 1, 0.45f);
    style.lineWidth = 0.7;
    style.cap = Qt::FlatCap;
    return style;
}

ShapeStyle MapToolsController::measureStyle()
{
    ShapeStyle style;
    const QColor lime = limeColor();
    // A lime colour that is not valid falls back to the system green, as for the zoom box.
    style.strokeColor = lime.isValid() ? lime : systemcolor::green();
    style.lineWidth = 2.5;
    style.dashPattern = {6, 4};
    return style;
}

ShapeStyle MapToolsController::avoidStyle()
{
    ShapeStyle style;
    // Both colours start from the same red and differ in opacity: the fill is faint because it
    // lies over the roads, while the edge stays clearly visible.
    QColor fill = systemcolor::red(), stroke = systemcolor::red();
    fill.setAlphaF(0.15f);
    stroke.setAlphaF(0.8f);
    style.fillColor = fill;
    style.strokeColor = stroke;
    style.lineWidth = 2;
    style.dashPattern = {6, 4};
    return style;
}

} // namespace fq
