// The map's right-click menus: a menu for a point of the route being edited, and the map menu
// with "Add waypoint here", "What's here?" and, over a route, "Delete Route…". Items carry the
// identity of what they act on and look it up again when chosen, so an item whose subject went
// away meanwhile does nothing.

#include "map/mapclicks.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/libraryitem.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "map/libraryitemcontent.h"
#include "map/mapcanvas.h"
#include "map/mapcoordinator.h"
#include "map/mapitemcontent.h"

#include <QMenu>

#include <algorithm>

namespace fq {

namespace {

// Whether the point of that order is the first or last of its route; false when the route or the
// point cannot be found (the announce items then show).
bool routePointIsEndpoint(const AppState &state, std::optional<ObjectId> item, qint64 order)
{
    if (!item)
        return false;
    const Route *route = findRouteItem(*item, state.libraryItems());
    // An empty route must stop here, because minmax_element would hand back end iterators and they
    // are dereferenced below.
    if (!route || route->points().isEmpty())
        return false;
    const auto &points = route->points();
    if (std::ranges::none_of(points, [order](const RoutePoint *p) { return p->order() == order; }))
        return false;
    // The ends are found by order value, not by position in the list. With orders 4, 1 and 7 the
    // endpoints are 1 and 7, and 4 counts as a point in between. In a route of one point, that
    // point is both ends.
    const auto [lowest, highest] = std::ranges::minmax_element(
        points, [](const RoutePoint *a, const RoutePoint *b) { return a->order() < b->order(); });
    return order == (*lowest)->order() || order == (*highest)->order();
}

} // namespace

QString MapMouse::coordinateText(double latitude, double longitude)
{
    return QString::asprintf("%.5f, %.5f", latitude, longitude);
}

// Returns the pin's title and subtitle. The title is the place's own name, else the locality, else
// the country, else "Unnamed place"; empty strings count as missing. An answer with only locality
// "Bern" and country "Switzerland" gives the title "Bern" and a subtitle of "Switzerland" followed
// by the coordinates.
std::pair<QString, QString> MapMouse::placeTexts(const PlaceLookupAnswer &answer, const QString &coordinates)
{
    QStringList parts;
    for (const auto &part : {answer.locality, answer.country}) {
        if (part && !part->isEmpty())
            parts << *part;
    }
    QString name;
    if (answer.name && !answer.name->isEmpty())
        name = *answer.name;
    else if (!parts.isEmpty())
        name = parts.first();
    else
        name = tr("Unnamed place");
    // Whatever became the title is not repeated in the subtitle. The coordinates are added
    // afterwards, so the subtitle is not empty even when the look-up found nothing.
    parts.removeAll(name);
    parts << coordinates;
    return {name, parts.join(QStringLiteral(" \u00b7 "))};
}

// Takes over a menu made with new. popup() returns at once while the menu is still open, so the
// menu cannot live on the caller's stack; it deletes itself when it closes instead.
void MapMouse::showMenu(QMenu *menu, QPoint globalPoint)
{
    if (m_menu)
        m_menu->close();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->popup(globalPoint);
}

// Shared by both menus. The route's id travels in the action's data and is read back only when the
// item is chosen; data of another type is ignored rather than turned into a default id.
QAction *MapMouse::addDeleteRouteAction(QMenu *menu, ObjectId route)
{
    QAction *action = menu->addAction(tr("Delete Route\u2026"));
    action->setData(QVariant::fromValue<ObjectId>(route));
    connect(action, &QAction::triggered, this, [this, action] {
        if (action->data().metaType() == QMetaType::fromType<ObjectId>())
            handleDeleteRoute(action->data().value<ObjectId>());
    });
    return action;
}

void MapMouse::handleRightClick(QPointF p, QPoint globalPoint)
{
    const auto found = scene();
    if (!found)
        return;
    AppState &state = m_coordinator->appState();
    const auto &ids = m_coordinator->itemContent().annotationItemIDs();

    // A point of the route being edited opens its own menu. Points of other routes do not: their
    // "Delete point" would name an order of the wrong route.
    if (state.isCreatingRoute() || maphit::isSingleSelectedRoute(state)) {
        if (RoutePointAnnotation *point = maphit::nearestRoutePointAnnotation(*found, p)) {
            const Route *editable = maphit::editableRoute(state);
            // Both checks are needed: the nearest point may have no library item, or may belong to
            // a route other than the editable one. In either case the click falls through to the
            // map menu below.
            if (editable && ids.contains(point->id()) && ids.value(point->id()) == editable->objectId()) {
                showMenu(buildRoutePointMenu(*point), globalPoint);
                return;
            }
        }
    }

    const GeoCoordinate c = m_coordinator->mapView()->coordinateForViewPoint(p);
    if (!maphit::isUsable(c))
        return;
    auto *menu = new QMenu(m_coordinator->mapView());
    menu->setObjectName(QStringLiteral("mapMenu"));
    // The pick may be something other than a route, so it must also be found as a route before the
    // delete item is offered for it.
    if (const auto hit = maphit::hitPick(*found, p); hit && findRouteItem(*hit, state.libraryItems())) {
        addDeleteRouteAction(menu, *hit);
        menu->addSeparator();
    }
    connect(menu->addAction(tr("Add waypoint here")), &QAction::triggered, this,
            &MapMouse::addWaypointFromMenu);
    // Both "Add waypoint here" and "What's here?" read this coordinate, so it has to be set before
    // the menu is shown. It is the place clicked, even if the map moves while the menu is open.
    m_pendingAddCoordinate = c;
    connect(menu->addAction(tr("What's here?")), &QAction::triggered, this, &MapMouse::whatsHereFromMenu);
    showMenu(menu, globalPoint);
}

QMenu *MapMouse::buildRoutePointMenu(RoutePointAnnotation &point)
{
    auto *menu = new QMenu(m_coordinator->mapView());
    menu->setObjectName(QStringLiteral("routePointMenu"));
    // The handlers capture the id and not the annotation, since the annotation may be gone by the
    // time an item is chosen.
    const quint64 annotationID = point.id();
    QAction *deletePoint = menu->addAction(tr("Delete point"));
    deletePoint->setData(QVariant::fromValue(annotationID));
    connect(deletePoint, &QAction::triggered, this,
            [this, annotationID] { handleDeleteRoutePoint(annotationID); });

    const auto &ids = m_coordinator->itemContent().annotationItemIDs();
    const auto item =
        ids.contains(annotationID) ? std::optional<ObjectId>(ids.value(annotationID)) : std::nullopt;
    if (item)
        addDeleteRouteAction(menu, *item);

    if (!routePointIsEndpoint(m_coordinator->appState(), item, point.order())) {
        menu->addSeparator();
        // The two items act as one choice: the current state is checked and disabled, so only the
        // opposite one can be triggered. That is why both can call the same toggle. For a via
        // point "Announce on device" is ticked and greyed, and "Don't announce" is the one to
        // click.
        const bool isVia = point.isVia();
        QAction *announce = menu->addAction(tr("Announce on device"));
        announce->setCheckable(true);
        announce->setChecked(isVia);
        announce->setEnabled(!isVia);
        QAction *silent = menu->addAction(tr("Don't announce"));
        silent->setCheckable(true);
        silent->setChecked(!isVia);
        silent->setEnabled(isVia);
        for (QAction *action : {announce, silent}) {
            action->setData(QVariant::fromValue(annotationID));
            connect(action, &QAction::triggered, this,
                    [this, annotationID] { handleToggleRoutePointType(annotationID); });
        }
    }
    return menu;
}

// Searches the annotations now on the map. The result is null when the id is gone and also when it
// belongs to another kind of annotation, so callers have one case to test.
RoutePointAnnotation *MapMouse::annotationWithID(quint64 id) const
{
    if (!m_coordinator || !m_coordinator->mapView())
        return nullptr;
    for (const auto &annotation : m_coordinator->mapView()->content().annotations()) {
        if (annotation->id() == id)
            return dynamic_cast<RoutePointAnnotation *>(annotation.get());
    }
    return nullptr;
}

void MapMouse::addWaypointFromMenu()
{
    if (!m_pendingAddCoordinate)
        return;
    // Taking the coordinate also clears it, so one right click serves one command.
    const GeoCoordinate c = *std::exchange(m_pendingAddCoordinate, std::nullopt);
    post(QStringLiteral("FernquarryAddWaypointAtCoordinate"),
         {{QStringLiteral("lat"), c.latitude}, {QStringLiteral("lon"), c.longitude}});
}

// Shows a placeholder pin with the coordinates at once, then swaps in the place's texts when the
// geocoder answers.
void MapMouse::whatsHereFromMenu()
{
    if (!m_pendingAddCoordinate || !m_coordinator)
        return;
    const GeoCoordinate c = *std::exchange(m_pendingAddCoordinate, std::nullopt);
    const QString coordinates = coordinateText(c.latitude, c.longitude);
    // The answer may arrive after the state is destroyed. The callback therefore holds a guarded
    // pointer and does not capture this object at all.
    QPointer<AppState> state(&m_coordinator->appState());
    state->setPlacePin(
        PlacePin{QUuid::createUuid(), tr("Looking up\u2026"), coordinates, c.latitude, c.longitude});
    // Whatever the look-up ends with replaces the pin shown by then; the last answer stays.
    m_geocoder(c.latitude, c.longitude, [state, c, coordinates](PlaceLookupAnswer answer) {
        if (!state)
            return;
        const auto [name, subtitle] = placeTexts(answer, coordinates);
        state->setPlacePin(PlacePin{QUuid::createUuid(), name, subtitle, c.latitude, c.longitude});
    });
}

void MapMouse::handleDeleteRoute(ObjectId route)
{
    if (!m_coordinator)
        return;
    AppState &state = m_coordinator->appState();
    // Drawing ends before the question, so the route asked about is not the one being drawn into.
    if (state.isCreatingRoute() && state.tool() != MapTool::hand)
        state.setTool(MapTool::hand);
    // The command names no route and acts on the selection, so the route must be the only selected
    // item before it is posted.
    state.setSelectedItems({route});
    CommandBus::shared().post(QStringLiteral("FernquarryDeleteSelection"));
}

// The command carries only the point's order, read now and not when the menu was built, because
// the order may have changed since. An order means nothing without its route, which is why the
// point menu is limited to the editable route.
void MapMouse::handleDeleteRoutePoint(quint64 annotationID)
{
    if (const RoutePointAnnotation *point = annotationWithID(annotationID))
        post(QStringLiteral("FernquarryDeleteRoutePoint"), {{QStringLiteral("order"), int(point->order())}});
}

void MapMouse::handleToggleRoutePointType(quint64 annotationID)
{
    if (const RoutePointAnnotation *point = annotationWithID(annotationID))
        post(QStringLiteral("FernquarryToggleRoutePointType"),
             {{QStringLiteral("order"), int(point->order())}});
}

} // namespace fq
