/*
 * Works out what a left click, or the selection of an annotation, means for the current tool and
 * for a route being drawn or selected. The constructor ties the canvas's hooks and signals to the
 * handlers. A click runs through an ordered chain of cases and the first that fits ends it, so
 * moving a case changes which action wins. Markers under a click are mostly left to
 * annotationSelected, which MapContent's signal reaches separately. Results go out through post or
 * straight into the AppState.
 */
#include "map/mapclicks.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/mylocationmodel.h"
#include "map/libraryitemcontent.h"
#include "map/mapcanvas.h"
#include "map/mapcoordinator.h"
#include "map/mapitemcontent.h"

#include <QMenu>
#include <QTimer>

namespace fq {

// Being a child of the coordinator, the object is deleted along with it. The geocoder is copied
// here, so assigning a new shared one later does not reach a MapMouse that already exists;
// setReverseGeocoder does.
MapMouse::MapMouse(MapCoordinator &coordinator)
    : QObject(&coordinator), m_coordinator(&coordinator), m_geocoder(sharedReverseGeocoder())
{
    MapToolHooks &hooks = coordinator.toolHooks();
    hooks.leftClick = [this](MapCanvas &, QPointF point, Qt::KeyboardModifiers modifiers) {
        handleLeftClick(point, modifiers);
    };
    hooks.rightClick = [this](MapCanvas &, QPointF point, QPoint globalPoint) {
        handleRightClick(point, globalPoint);
    };
    hooks.routePanShouldBegin = [this](MapCanvas &, QPointF point) { return routePanShouldBegin(point); };
    hooks.routePan = [this](MapCanvas &, MapGestureState state, QPointF point) {
        handleRoutePan(state, point);
    };

    MapCanvas *canvas = coordinator.mapView();
    connect(&canvas->content(), &MapContent::annotationSelected, this, &MapMouse::annotationSelected);
    connect(canvas, &MapCanvas::annotationDragStateChanged, this,
            [this](MapAnnotation *annotation, AnnotationDragState newState, AnnotationDragState) {
                annotationDragStateChanged(annotation, newState);
            });
}

MapMouse::~MapMouse()
{
    // The QPointer is null once the menu is gone. Deletion is deferred to the event loop, so a
    // menu whose own code is still running is not destroyed under it.
    if (m_menu)
        m_menu->deleteLater();
}

MapMouse::ReverseGeocoder &MapMouse::sharedReverseGeocoder()
{
    // Until place search brings a geocoder, no place is known: the answer is empty, and it comes
    // later, as a real one would.
    static ReverseGeocoder geocoder = [](double, double, std::function<void(PlaceLookupAnswer)> done) {
        QTimer::singleShot(0, [done = std::move(done)] { done({}); });
    };
    return geocoder;
}

// Empty when the coordinator or its canvas is gone, so callers check it before they reach through
// m_coordinator.
std::optional<maphit::Scene> MapMouse::scene() const
{
    if (!m_coordinator || !m_coordinator->mapView())
        return std::nullopt;
    return maphit::Scene{*m_coordinator->mapView(), m_coordinator->itemContent(), m_coordinator->appState()};
}

// The AppState's address goes along as the scope of the command. Without a coordinator the command
// is dropped.
void MapMouse::post(const QString &name, const QVariantMap &userInfo)
{
    if (m_coordinator)
        CommandBus::shared().postScoped(name, &m_coordinator->appState(), userInfo);
}

void MapMouse::handleLeftClick(QPointF p, Qt::KeyboardModifiers modifiers)
{
    const auto found = scene();
    if (!found)
        return;
    const maphit::Scene &s = *found;
    MapCanvas &canvas = *m_coordinator->mapView();
    AppState &state = m_coordinator->appState();
    const bool drawing = state.isCreatingRoute();
    const MapTool tool = state.tool();
    const GeoCoordinate c = canvas.coordinateForViewPoint(p);
    const bool usable = maphit::isUsable(c);

    // Track points of the selected track.
    if (mapToolSelectsOnClick(tool) && !drawing && m_trackPointClick && m_trackPointClick(canvas, state, p))
        return;

    // The tools that act wherever they are clicked.
    if (!drawing && (tool == MapTool::selector || tool == MapTool::waypoint || tool == MapTool::track ||
                     tool == MapTool::measure)) {
        // An unusable coordinate ends the click for all four tools, including the selector, which
        // picks by view point alone.
        if (!usable)
            return;
        switch (tool) {
        case MapTool::selector: {
            const auto hit = maphit::hitPick(s, p);
            state.selectFromMap(hit ? QSet<ObjectId>{*hit} : QSet<ObjectId>{});
            return;
        }
        // The break leads on to the route editing below. That ends for want of a single selected
        // route or, failing that, at its check for a view, so no command goes out for the marker.
        case MapTool::waypoint:
            // A click on a marker is the marker's (selection, dragging), never a new waypoint.
            if (canvas.annotationViewAt(p))
                break;
            post(QStringLiteral("FernquarryAddWaypointAtCoordinate"),
                 {{QStringLiteral("lat"), c.latitude}, {QStringLiteral("lon"), c.longitude}});
            return;
        case MapTool::track:
            post(QStringLiteral("FernquarryAddTrackPoint"),
                 {{QStringLiteral("lat"), c.latitude}, {QStringLiteral("lon"), c.longitude}});
            return;
        case MapTool::measure: {
            QList<GeoCoordinate> points = state.measurePoints();
            points.append(c);
            state.setMeasurePoints(points);
            return;
        }
        default:
            break;
        }
    }

    const bool singleRoute = maphit::isSingleSelectedRoute(state);
    // The hand selects, unless the click is on the selected route (editing it, below).
    if (tool == MapTool::hand && !drawing) {
        // Both a point and a leg count as the route. With one route selected, a click beside it
        // still picks whatever is there, or hands over an empty selection.
        const bool onRoute = maphit::isNearRoutePoint(s, p) || maphit::nearestLeg(s, p).has_value();
        if (!(singleRoute && onRoute)) {
            const auto hit = maphit::hitPick(s, p);
            state.selectFromMap(hit ? QSet<ObjectId>{*hit} : QSet<ObjectId>{});
            return;
        }
    }

    // Editing the route being drawn or the selected route.
    if (!(drawing || singleRoute) || !usable)
        return;
    // Alt travels only with the commands that add a via point; the two insertion commands below do
    // not carry it.
    const bool direct = modifiers.testFlag(Qt::AltModifier);
    if (drawing) {
        // A click near a waypoint routes through the waypoint itself, under its name.
        if (const WaypointAnnotation *waypoint = maphit::nearestWaypointAnnotation(s, p)) {
            post(QStringLiteral("FernquarryAddRouteViaPoint"),
                 {{QStringLiteral("lat"), waypoint->coordinate().latitude},
                  {QStringLiteral("lon"), waypoint->coordinate().longitude},
                  {QStringLiteral("name"), waypoint->title()},
                  {QStringLiteral("direct"), direct}});
            return;
        }
    }
    const MapAnnotationView *view = canvas.annotationViewAt(p);
    if (drawing && view) {
        if (const auto *point = dynamic_cast<const RoutePointAnnotation *>(view->annotation())) {
            // A point of another route becomes a via point of the draft. With draft A, a point of
            // route B counts as other and a point of A does not; a point with no known item counts
            // as other only if there is a draft.
            const auto &ids = m_coordinator->itemContent().annotationItemIDs();
            const auto draft = state.draftRouteID();
            const bool otherRoute =
                ids.contains(point->id()) ? (!draft || ids.value(point->id()) != *draft) : draft.has_value();
            if (otherRoute) {
                post(QStringLiteral("FernquarryAddRouteViaPoint"),
                     {{QStringLiteral("lat"), point->coordinate().latitude},
                      {QStringLiteral("lon"), point->coordinate().longitude},
                      {QStringLiteral("name"), point->title()},
                      {QStringLiteral("direct"), direct}});
                return;
            }
        }
    }
    if (view)
        return; // the annotation's own selection deals with it
    // Points are tested before legs because legs meet at the points: a press on a point would
    // otherwise also pass as a click on a leg. A nearest point at pointRadius or farther does not
    // count.
    const auto nearest = maphit::nearestRoutePoint(s, p);
    const bool near = nearest && nearest->distance < maphit::pointRadius;
    if (near)
        return; // a press on a point starts a drag, not an insertion
    // The new point goes in after the leg's starting order: as a shaping point while drawing, as a
    // via point in a finished route.
    if (const auto leg = maphit::nearestLeg(s, p)) {
        post(drawing ? QStringLiteral("FernquarryInsertRouteShapingPoint")
                     : QStringLiteral("FernquarryInsertRouteViaPoint"),
             {{QStringLiteral("afterOrder"), int(leg->afterOrder)},
              {QStringLiteral("lat"), c.latitude},
              {QStringLiteral("lon"), c.longitude}});
        return;
    }
    // Only a route being drawn grows from a click away from everything; a selected route is left
    // alone.
    if (drawing)
        post(QStringLiteral("FernquarryAddRouteViaPoint"), {{QStringLiteral("lat"), c.latitude},
                                                            {QStringLiteral("lon"), c.longitude},
                                                            {QStringLiteral("direct"), direct}});
}

// Runs inside MapContent::selectAnnotation, after the selection is stored, so the handler may undo
// it at once with deselectAnnotation.
void MapMouse::annotationSelected(MapAnnotation *annotation)
{
    if (!m_coordinator || !annotation)
        return;
    AppState &state = m_coordinator->appState();
    MapContent &content = m_coordinator->mapView()->content();
    if (dynamic_cast<UserLocationAnnotation *>(annotation)) {
        // selectAnnotation ignores an annotation that is already selected, so leaving this one
        // selected would keep the next click from signalling again.
        content.deselectAnnotation(annotation);
        if (MyLocationModel *location = state.myLocation())
            location->setShowCard(true);
        return;
    }
    const bool drawing = state.isCreatingRoute();
    const bool selects = mapToolSelectsOnClick(state.tool());
    // The lookup is guarded by contains, so an annotation without an item gives nullopt and not a
    // default id that could pass for a real one.
    const auto &ids = m_coordinator->itemContent().annotationItemIDs();
    const auto item =
        ids.contains(annotation->id()) ? std::optional<ObjectId>(ids.value(annotation->id())) : std::nullopt;
    if (selects && !drawing && dynamic_cast<WaypointAnnotation *>(annotation)) {
        if (item)
            state.selectFromMap({*item});
        return;
    }
    if (selects || drawing) {
        // While drawing, only the draft's own points select their route; a point of another route
        // loses its selection, as the click has already used it as a via point.
        if (dynamic_cast<RoutePointAnnotation *>(annotation) && item) {
            if (!drawing || item == state.draftRouteID())
                state.selectFromMap({*item});
            else
                content.deselectAnnotation(annotation);
        }
        return; // other annotations stay selected
    }
    // Reached when the tool does not select and no route is being drawn: the marker must not stay
    // highlighted.
    content.deselectAnnotation(annotation);
}

} // namespace fq
