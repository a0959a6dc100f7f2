/*
 * Carries out the map window's editing commands on routes and waypoints and keeps the road line in
 * step with them. handleCommand() passes a command to an edit, which changes and saves the model
 * and, where the line is affected, starts routing. Leg jobs queue one behind the other through
 * m_chainTail; a whole-route job first stops what is older. m_generation and the stop source
 * decide whether a returning job may still write, and jobs look the route and its points up again
 * by id after the answer. Queued reactions to selection, profile, options and avoid areas can
 * start routing too.
 */
#include "routing/routeeditor.h"

#include "state/appstate.h"
#include "state/libraryitem.h"
#include "state/tourcontroller.h"
#include "state/undotoken.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routeconstruction.h"
#include "library/routeedit.h"
#include "library/routeelevation.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/routestatistics.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"
#include "platform/asyncwait.h"
#include "platform/logcategories.h"
#include "routing/activitysettings.h"
#include "routing/avoidareas.h"
#include "routing/chunkedreroute.h"
#include "routing/routelegs.h"
#include "routing/routepointorders.h"
#include "routing/routetransforms.h"
#include "routing/routingprovider.h"
#include "routing/routingrunner.h"
#include "preferences/apikeyfile.h"
#include "preferences/preferences.h"

#include <QTimer>

#include <algorithm>

namespace fq {

namespace {

constexpr char lastRouteProfileKey[] = "LastRouteProfile";
// Must match how the status text of RoutingProgress begins: clearProgressNotice() tells progress
// notices from others by this prefix, and a text that begins otherwise would stay on screen.
constexpr char progressPrefix[] = "Routing leg";

QString editorText(const char *text)
{
    return QString::fromUtf8(text);
}

// addRoutePoint() makes a named point a via point, so an empty name has to count as no name, or an
// unnamed click would become a via.
std::optional<QString> nonEmptyName(const std::optional<QString> &name)
{
    if (name && name->isEmpty())
        return std::nullopt;
    return name;
}

// Null for a route without points. Points are searched rather than taken from the front, because
// the list need not be sorted by order; on equal orders the first one found wins.
RoutePoint *lowestOrderPoint(const Route &route)
{
    RoutePoint *found = nullptr;
    for (RoutePoint *point : route.points()) {
        if (!found || point->order() < found->order())
            found = point;
    }
    return found;
}

// The point that new ones are appended after. When it is null, callers begin at order 0.
RoutePoint *highestOrderPoint(const Route &route)
{
    RoutePoint *found = nullptr;
    for (RoutePoint *point : route.points()) {
        if (!found || point->order() > found->order())
            found = point;
    }
    return found;
}

// Used when the hooks name no service. The key is read on each call, so a newly entered one counts
// from the next routing on. The log tells only whether a key is present.
std::shared_ptr<RoutingService> defaultServiceFor(RouteProfile profile)
{
    const QString key = APIKeyFile::shared().key(APIKeyKind::openRouteService);
    const std::optional<QString> stored = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    qCInfo(lcRouting, "ORS key present: %s, backend: %s",
           RoutingProvider::isKeyPresent(stored) ? "true" : "false",
           qUtf8Printable(RoutingProvider::backendName(RoutingProvider::backend(profile, stored))));
    return RoutingProvider::service(profile, stored);
}

} // namespace

// The point an insert put in, the step it recorded and the route before it.
struct RouteEditor::InsertedPoint
{
    // Held as ids because the route or the point may be gone by the time the drag ends.
    ObjectId route = 0;
    ObjectId point = 0;
    // Stays 0 when the editor has no undo registrar.
    quint64 step = 0;
    RouteEditUndo before;
};

// What one routing run works with, fixed when it starts: a later change of profile or options
// doesn't reach a running job but starts a new one. It is shared because the coroutine, the queue
// and the callbacks outlive the call that made it.
struct RouteEditor::Job
{
    quint64 generation = 0;
    std::stop_token stop;
    ObjectId routeId = 0;
    std::shared_ptr<RoutingService> service;
    RouteProfile profile = RouteProfile::drivingCar;
    RouteOptions options;
    QList<RoutePoint *> points;
    std::shared_ptr<WakeLatch> previous; // the legs job to wait for
    std::shared_ptr<WakeLatch> done;     // fired when this job ends
    std::shared_ptr<RoutingProgress> progress;
    bool wholeRoute = false;
};

// Returned by reference so that a routing job can set it. Being one flag for the process, it lets
// the warning appear once until quit, not once per window.
bool &RouteEditor::avoidAreasWarningShown()
{
    static bool shown = false;
    return shown;
}

// The last-seen values start from the current state, so that a signal which brings no real change
// starts no routing.
RouteEditor::RouteEditor(AppState &state, ModelContext &context, UndoRegistrar *undo,
                         UndoWindowState *undoState, Hooks hooks, QObject *parent)
    : QObject(parent), m_state(state), m_context(context), m_undo(undo), m_undoState(undoState),
      m_hooks(std::move(hooks)), m_stop(std::make_shared<std::stop_source>()),
      m_lastSelection(state.selectedItems()), m_lastProfile(state.routeProfile()),
      m_lastOptions(state.routeOptions()), m_lastAreas(AvoidAreas::shared().enabledAreas())
{
    // From here on serviceFor can be called without a test, as the rest of the code does. The
    // other hooks stay optional and are tested at each use.
    if (!m_hooks.serviceFor)
        m_hooks.serviceFor = defaultServiceFor;
    // Queued, and compared with the last value seen: a reaction that ran inside the handler that
    // changed the value (beginRouteDrawing sets the profile, then the options) would undo its work.
    connect(&m_state, &AppState::selectedItemsChanged, this, &RouteEditor::onSelectionChanged,
            Qt::QueuedConnection);
    connect(&m_state, &AppState::routeProfileChanged, this, &RouteEditor::onProfileChanged,
            Qt::QueuedConnection);
    connect(&m_state, &AppState::routeOptionsChanged, this, &RouteEditor::onOptionsChanged,
            Qt::QueuedConnection);
    connect(
        &AvoidAreas::shared(), &AvoidAreas::areasChanged, this,
        [this] {
            const QList<AvoidArea> areas = AvoidAreas::shared().enabledAreas();
            // Compares the enabled areas only, so editing an area that is switched off doesn't
            // route again.
            if (areas == m_lastAreas)
                return;
            m_lastAreas = areas;
            rerouteEdited();
        },
        Qt::QueuedConnection);
}

// Nothing waits for jobs that are still away. The token asks them to stop, and when they resume
// they find their pointer to the editor null and leave.
RouteEditor::~RouteEditor()
{
    m_stop->request_stop();
}

QStringList RouteEditor::commandNames()
{
    return {QStringLiteral("FernquarryAddWaypointAtCoordinate"),
            QStringLiteral("FernquarryWaypointMoved"),
            QStringLiteral("FernquarryAddRouteViaPoint"),
            QStringLiteral("FernquarryRoutePointMoved"),
            QStringLiteral("FernquarryInsertRouteShapingPoint"),
            QStringLiteral("FernquarryInsertRouteViaPoint"),
            QStringLiteral("FernquarryRecalculateRoute"),
            QStringLiteral("FernquarryDeleteRoutePoint"),
            QStringLiteral("FernquarryToggleRoutePointType"),
            QStringLiteral("FernquarryExtendRoute"),
            QStringLiteral("FernquarryRouteFromWaypoints"),
            QStringLiteral("FernquarryAppendWaypointsToRoute"),
            QStringLiteral("FernquarryStartRouteAtCoordinate")};
}

// Reads the parameters shared by several commands first; a command that lacks one it needs does
// nothing. The point commands name a point by its order on the active route, not by an id.
void RouteEditor::handleCommand(const Command &c)
{
    const QString &n = c.name;
    const std::optional<double> lat = c.value<double>(QStringLiteral("lat"));
    const std::optional<double> lon = c.value<double>(QStringLiteral("lon"));
    const std::optional<int> order = c.value<int>(QStringLiteral("order"));
    // A position that is no place on earth (the map gives NaN where it shows no ground) changes
    // nothing: the command is ignored as one without a position.
    const bool position = lat && lon && GeoCoordinate{*lat, *lon}.isValid();
    // Only the command right after an insert can take it back: any other edit in between makes it
    // the user's.
    const std::shared_ptr<const InsertedPoint> lastInsert = std::exchange(m_lastInsert, nullptr);
    if (n == u"FernquarryAddWaypointAtCoordinate") {
        if (position)
            addWaypointAtCoordinate(*lat, *lon, c.value<QString>(QStringLiteral("name")));
    } else if (n == u"FernquarryWaypointMoved") {
        if (const auto id = c.value<PersistentIdentifier>(QStringLiteral("id")); id && position)
            moveWaypoint(*id, *lat, *lon);
    } else if (n == u"FernquarryAddRouteViaPoint") {
        if (position)
            addRoutePoint(nonEmptyName(c.value<QString>(QStringLiteral("name"))),
                          c.value<bool>(QStringLiteral("direct")).value_or(false), *lat, *lon);
    } else if (n == u"FernquarryStartRouteAtCoordinate") {
        // Tested before drawing begins, so a click without a valid place doesn't clear the
        // selection.
        if (position) {
            // Clears draft and selection, so the addRoutePoint() call that follows finds no active
            // route and makes a new one.
            beginRouteDrawing();
            addRoutePoint(std::nullopt, false, *lat, *lon);
        }
    } else if (n == u"FernquarryRoutePointMoved") {
        const bool inserted = c.value<bool>(QStringLiteral("inserted")).value_or(false);
        if (order && position) {
            // A move with the inserted flag finishes the insert before it, and so gets no undo
            // step of its own.
            moveRoutePoint(*order, inserted, *lat, *lon);
        } else if (order && inserted && lastInsert) {
            // A pan that began with the insert, let go where there is no place to put the point.
            withdrawInsertedPoint(*lastInsert, *order);
        }
    } else if (n == u"FernquarryInsertRouteShapingPoint" || n == u"FernquarryInsertRouteViaPoint") {
        const std::optional<int> after = c.value<int>(QStringLiteral("afterOrder"));
        // A poster that names its route (the Find sheet) measured the order on that route: into
        // any other current route the point would land in the wrong place.
        if (const std::optional<quint64> routeId = c.value<quint64>(QStringLiteral("routeOID"))) {
            const Route *current = activeRoute();
            if (!current || current->objectId() != *routeId)
                return;
        }
        if (after && position)
            insertRoutePoint(*after, *lat, *lon,
                             n == u"FernquarryInsertRouteViaPoint" ? RoutePointType::via
                                                                   : RoutePointType::shaping);
    } else if (n == u"FernquarryDeleteRoutePoint") {
        if (order)
            deleteRoutePoint(*order);
    } else if (n == u"FernquarryToggleRoutePointType") {
        if (order)
            toggleRoutePointType(*order);
    } else if (n == u"FernquarryRecalculateRoute") {
        recalculateRoute();
    } else if (n == u"FernquarryExtendRoute") {
        extendSelectedRoute();
    } else if (n == u"FernquarryRouteFromWaypoints") {
        makeRouteFromSelectedWaypoints();
    } else if (n == u"FernquarryAppendWaypointsToRoute") {
        const auto ids = c.value<QList<PersistentIdentifier>>(QStringLiteral("ids"));
        const auto route = c.value<ObjectId>(QStringLiteral("route"));
        if (ids && route)
            appendWaypointsToRoute(*ids, *route);
    }
}

// Searches only the items this window lists: a route that exists in the store but isn't listed
// here gives null.
Route *RouteEditor::routeOfId(ObjectId id) const
{
    for (const LibraryItem &item : m_state.libraryItems()) {
        if (item.id() == id)
            return item.route();
    }
    return nullptr;
}

// The draft wins over the selection. While drawing without a draft the answer is null even when a
// route is selected, so that the first click makes a new route and doesn't change the selected
// one. Otherwise exactly one item must be selected, and it must be a route.
Route *RouteEditor::activeRoute() const
{
    if (const std::optional<ObjectId> &draft = m_state.draftRouteID())
        return routeOfId(*draft);
    if (m_state.isCreatingRoute())
        return nullptr;
    const QSet<ObjectId> &selected = m_state.selectedItems();
    if (selected.size() == 1)
        return routeOfId(*selected.begin());
    return nullptr;
}

// Gives the first match when several points share an order; deleteRoutePoint() therefore walks the
// list itself to find the others.
RoutePoint *RouteEditor::pointWithOrder(Route &route, qint64 order) const
{
    for (RoutePoint *point : route.points()) {
        if (point->order() == order)
            return point;
    }
    return nullptr;
}

void RouteEditor::save()
{
    m_context.save();
}

// Works without an editor: an undo step can run after the window has closed, and the route must be
// restored and saved all the same. That is why the context is passed separately.
void RouteEditor::restoreRoute(QPointer<RouteEditor> editor, ModelContext &context, ObjectId routeId,
                               const RouteEditUndo &before)
{
    Route *r = context.model<Route>(UndoIdentity::resolve(routeId));
    if (!r || r->isDeleted())
        return;
    before.restore(*r, context);
    context.save();
    // The stored route is complete at this point; what follows only concerns the window.
    if (!editor)
        return;
    // A job still away would write the edit back over the undo.
    editor->stopRouting();
    editor->m_state.setRoutingError(std::nullopt);
    if (editor->m_hooks.refreshRoute)
        editor->m_hooks.refreshRoute(*r);
}

// Has to run before the edit, because the snapshot taken here is what undo brings back. The step
// holds the editor weakly and the route by id, so it keeps neither alive. Without an undo
// registrar the edit goes ahead unrecorded.
void RouteEditor::registerRouteEditUndo(Route &route, const QString &actionName)
{
    if (!m_undo)
        return;
    const RouteEditUndo snapshot(route);
    const ObjectId id = route.objectId();
    QPointer<RouteEditor> self(this);
    ModelContext *context = &m_context;
    m_undo->registerUndo(actionName,
                         [self, snapshot, id, context] { restoreRoute(self, *context, id, snapshot); });
}

// Drawing mode ------------------------------------------------------------------------------

void RouteEditor::beginRouteDrawing()
{
    // No route is made yet. The first addRoutePoint() does that, so leaving drawing mode straight
    // away leaves nothing to remove.
    m_state.setIsCreatingRoute(true);
    TourController::shared().report(TourEvent::routeToolStarted);
    m_state.setDraftRouteID(std::nullopt);
    m_state.setSelectedItems({});
    m_state.setRoutingError(std::nullopt);
    // A missing or unknown stored profile falls back to the car.
    const std::optional<RouteProfile> last =
        routeProfileFromRawValue(Preferences::text(QLatin1String(lastRouteProfileKey)).value_or(QString()));
    m_state.setRouteProfile(last.value_or(RouteProfile::drivingCar));
    m_state.setRouteOptions(RouteOptions{});
}

// The window lets go of the route first, then its lists and points, and the route itself is
// deleted last, so the window's lists no longer hold an item for a deleted row.
void RouteEditor::removeRouteFromWindow(Route &route)
{
    const ObjectId id = route.objectId();
    QSet<ObjectId> visible = m_state.visibleItems();
    visible.remove(id);
    m_state.setVisibleItems(visible);
    QSet<ObjectId> selected = m_state.selectedItems();
    if (selected.remove(id))
        m_state.setSelectedItems(selected);
    QList<LibraryItem> items = m_state.libraryItems();
    items.removeIf([id](const LibraryItem &item) { return item.id() == id; });
    m_state.setLibraryItems(items);
    // Walks a copy, here and for the points below, because removing changes the list that is being
    // walked.
    for (GPXList *list : QList<GPXList *>(route.lists()))
        list->removeRoute(&route);
    for (RoutePoint *point : QList<RoutePoint *>(route.points())) {
        route.removePoint(point);
        m_context.deleteModel(point);
    }
    m_context.deleteModel(&route);
    save();
}

void RouteEditor::endRouteDrawing()
{
    TourController::shared().report(TourEvent::routeSaved);
    // Has to come before the draft id is cleared, since activeRoute() goes by it. A route that
    // ended up without points is not kept.
    if (Route *route = activeRoute(); route && route->points().isEmpty())
        removeRouteFromWindow(*route);
    m_state.setIsCreatingRoute(false);
    m_state.setIsExtendingRoute(false);
    m_state.setDraftRouteID(std::nullopt);
    m_state.setRoutingError(std::nullopt);
    // Answers still on their way are dropped: a job that returns after this is no longer current
    // and writes nothing.
    stopRouting();
}

void RouteEditor::cancelRouteDrawing()
{
    // Extending works on a route that existed before, so cancelling keeps it together with the
    // points added. Only a newly drawn draft is removed as a whole.
    if (m_state.isExtendingRoute()) {
        endRouteDrawing();
        return;
    }
    if (const std::optional<ObjectId> draft = m_state.draftRouteID()) {
        if (Route *route = routeOfId(*draft))
            removeRouteFromWindow(*route);
    }
    stopRouting();
    m_state.setIsCreatingRoute(false);
    m_state.setDraftRouteID(std::nullopt);
    m_state.setRoutingError(std::nullopt);
}

Route *RouteEditor::makeDraftRoute()
{
    Route *route = m_context.create<Route>(QStringLiteral("New Route"));
    GPXList *list = m_hooks.targetList ? m_hooks.targetList() : unlistedList(m_context);
    // The count before adding is the index just past the last route, which puts the new one at the
    // end of its list.
    route->setSortIndex(list->routes().size());
    list->addRoute(route);
    save();
    QList<LibraryItem> items = m_state.libraryItems();
    items.append(LibraryItem(route));
    m_state.setLibraryItems(items);
    QSet<ObjectId> visible = m_state.visibleItems();
    visible.insert(route->objectId());
    m_state.setVisibleItems(visible);
    m_state.setSelectedItems({route->objectId()});
    // From now on activeRoute() returns this route, so the next click adds to it.
    m_state.setDraftRouteID(route->objectId());
    // The sidebar lists the new route under its list at once.
    m_state.setForceSyncToken(QUuid::createUuid());
    if (m_undo) {
        ModelContext *context = &m_context;
        const PersistentIdentifier id = route->persistentIdentifier();
        QPointer<RouteEditor> self(this);
        // The step takes the context and a persistent id directly, because it may run after the
        // editor is gone; the window's undo state is passed along only while the editor lives.
        m_undo->registerUndo(RouteEditAction::newRoute(), [context, id, self] {
            undoNewRoute(*context, id, self ? self->m_undoState : nullptr);
        });
    }
    return route;
}

void RouteEditor::addRoutePoint(const std::optional<QString> &name, bool direct, double latitude,
                                double longitude)
{
    // No point is made where there is no place (and no draft route for it either).
    if (!GeoCoordinate{latitude, longitude}.isValid())
        return;
    Route *route = activeRoute();
    if (!route)
        route = makeDraftRoute();
    // An empty route gets no step here. For a new draft, makeDraftRoute() has already recorded
    // one, and a second would make the first click cost two undos.
    if (!route->points().isEmpty())
        registerRouteEditUndo(*route, RouteEditAction::addPoint());
    if (m_state.isExtendingRoute() && m_state.extendBeforeStart() && !route->points().isEmpty()) {
        prependRoutePoint(*route, name, direct, latitude, longitude);
        return;
    }
    RoutePoint *last = highestOrderPoint(*route);
    // Orders need not be free of gaps; the new point goes one above the highest, or at 0 on an
    // empty route.
    const qint64 order = last ? last->order() + 1 : 0;
    // The flag describes the leg that leads to the new point and is stored on the point where that
    // leg begins.
    if (last)
        setDirectToNext(*last, direct);
    // The first point and named points become vias; a later point without a name only shapes the
    // line.
    const RoutePointType type = !name && last ? RoutePointType::shaping : RoutePointType::via;
    RoutePoint *point = m_context.create<RoutePoint>(latitude, longitude, std::nullopt, name, order, type);
    route->addPoint(point);
    save();
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(*route);
    // Only the new leg is routed, the rest of the line stays. A first point has no leg yet, so the
    // route's profile isn't set either.
    if (last) {
        route->setRoutingProfile(routeProfileRawValue(m_state.routeProfile()));
        routeLegs({last, point}, *route);
    }
    TourController::shared().report(TourEvent::routePointAdded);
}

void RouteEditor::prependRoutePoint(Route &route, const std::optional<QString> &name, bool direct,
                                    double latitude, double longitude)
{
    RoutePoint *first = lowestOrderPoint(route);
    // With the lowest possible value as the limit every point moves up by one: orders 0, 1, 2
    // become 1, 2, 3, and the new point takes 0.
    shiftRoutePointOrders(route.points(), std::numeric_limits<qint64>::min(), 1);
    // Orders below the first rise with it, so the new point goes just below the old first.
    const qint64 order = first ? first->order() - 1 : 0;
    RoutePoint *point =
        m_context.create<RoutePoint>(latitude, longitude, std::nullopt, name, order, RoutePointType::via);
    // Here the new point is where the leg begins, so it carries the flag itself, unlike in
    // addRoutePoint().
    setDirectToNext(*point, direct);
    route.setRoutingProfile(routeProfileRawValue(m_state.routeProfile()));
    route.addPoint(point);
    save();
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(route);
    if (first)
        routeLegs({point, first}, route);
    TourController::shared().report(TourEvent::routePointAdded);
}

void RouteEditor::extendSelectedRoute()
{
    const QSet<ObjectId> &selected = m_state.selectedItems();
    if (selected.size() != 1)
        return;
    Route *route = routeOfId(*selected.begin());
    if (!route)
        return;
    // Finishes a drawing still in progress first, which also stops its routing and resets the
    // flags that are set anew below.
    if (m_state.isCreatingRoute())
        endRouteDrawing();
    m_state.setIsCreatingRoute(true);
    m_state.setIsExtendingRoute(true);
    m_state.setExtendBeforeStart(false);
    // Draft and selection must name the same route: onSelectionChanged() ends extending as soon as
    // they differ.
    m_state.setDraftRouteID(route->objectId());
    m_state.setSelectedItems({route->objectId()});
    QSet<ObjectId> visible = m_state.visibleItems();
    visible.insert(route->objectId());
    m_state.setVisibleItems(visible);
    m_state.setRoutingError(std::nullopt);
    m_state.setTool(MapTool::route);
}

// Gives the waypoints in the order they were selected. One missing from that order ranks last, and
// the stable sort keeps such waypoints in library order: with A, B, C selected and the order C, A
// known, the result is C, A, B.
QList<Waypoint *> RouteEditor::selectedWaypointsInOrder() const
{
    const QSet<ObjectId> &selected = m_state.selectedItems();
    const QList<ObjectId> &order = m_state.selectionOrder();
    QList<std::pair<qsizetype, Waypoint *>> found;
    for (const LibraryItem &item : m_state.libraryItems()) {
        if (Waypoint *waypoint = item.waypoint(); waypoint && selected.contains(item.id())) {
            const qsizetype at = order.indexOf(item.id());
            found.append({at < 0 ? std::numeric_limits<qsizetype>::max() : at, waypoint});
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Waypoint *> waypoints;
    for (const auto &entry : found)
        waypoints.append(entry.second);
    return waypoints;
}

void RouteEditor::makeRouteFromSelectedWaypoints()
{
    const QList<Waypoint *> waypoints = selectedWaypointsInOrder();
    if (waypoints.size() < 2) {
        m_state.setRoutingError(editorText(fewWaypointsMessage));
        return;
    }
    // The route goes into the list of the first waypoint, so the order of selection decides this
    // too. Failing that, it takes the window's target list, and without such a hook the list for
    // unlisted items.
    GPXList *list = m_hooks.listOfWaypoint ? m_hooks.listOfWaypoint(waypoints.first()) : nullptr;
    if (!list)
        list = m_hooks.targetList ? m_hooks.targetList() : unlistedList(m_context);
    Route *route = m_context.create<Route>(defaultRouteName(waypoints));
    // The points are built outside the store; insert() takes each one over before the route refers
    // to it.
    for (std::unique_ptr<RoutePoint> &point : makeRoutePoints(waypoints, 0))
        route->addPoint(m_context.insert(std::move(point)));
    route->setRoutingProfile(routeProfileRawValue(m_state.routeProfile()));
    route->setSortIndex(list->routes().size());
    list->addRoute(route);
    save();
    // The new route shows in its list at once, also when that list was closed in the sidebar.
    if (m_hooks.revealList)
        m_hooks.revealList(*list);
    QList<LibraryItem> items = m_state.libraryItems();
    items.append(LibraryItem(route));
    m_state.setLibraryItems(items);
    QSet<ObjectId> visible = m_state.visibleItems();
    visible.insert(route->objectId());
    m_state.setVisibleItems(visible);
    m_state.setSelectedItems({route->objectId()});
    m_state.setRoutingError(std::nullopt);
    // Comes last, when the route is saved and selected: the job may show its progress at once, and
    // it clears the routing message itself.
    routeAfterEdit(*route, std::nullopt);
}

void RouteEditor::appendWaypointsToRoute(const QList<PersistentIdentifier> &ids, ObjectId routeId)
{
    // Looked up in the store rather than through activeRoute(), so the waypoints can go to a route
    // that isn't selected.
    Route *route = m_context.model<Route>(routeId);
    if (!route || route->isDeleted())
        return;
    // A waypoint named twice (a drag of a selection that also holds its own row) gives one point.
    QList<Waypoint *> waypoints;
    QSet<ObjectId> taken;
    for (const PersistentIdentifier &id : ids) {
        LibraryModel *model = m_context.model(id);
        // The kind is checked here because the cast below isn't: an id of a route or list in the
        // drag is skipped.
        if (!model || model->kind() != ModelKind::waypoint || model->isDeleted() ||
            taken.contains(model->objectId()))
            continue;
        taken.insert(model->objectId());
        waypoints.append(static_cast<Waypoint *>(model));
    }
    if (waypoints.isEmpty())
        return;
    const RoutePoint *last = highestOrderPoint(*route);
    // Numbering goes on after the highest order, so the points already there keep theirs.
    for (std::unique_ptr<RoutePoint> &point : makeRoutePoints(waypoints, last ? last->order() + 1 : 0))
        route->addPoint(m_context.insert(std::move(point)));
    save();
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(*route);
    routeAfterEdit(*route, std::nullopt);
}

// Point edits ------------------------------------------------------------------------------------

void RouteEditor::insertRoutePoint(qint64 afterOrder, double latitude, double longitude, RoutePointType type)
{
    Route *route = activeRoute();
    if (!route || !GeoCoordinate{latitude, longitude}.isValid())
        return;
    // The route before the insert is kept here as well as in the undo step, for the case that
    // another step is recorded before the insert is taken back.
    auto insert =
        std::make_shared<InsertedPoint>(InsertedPoint{route->objectId(), 0, 0, RouteEditUndo(*route)});
    registerRouteEditUndo(*route, RouteEditAction::addPoint());
    // Read directly after registering, so that the number belongs to this insert and to no other
    // edit.
    insert->step = m_undo ? m_undo->lastRecordedStep() : 0;
    const qint64 order = afterOrder + 1;
    // Makes room for the new point: with afterOrder 2, points 3 and 4 become 4 and 5, and the new
    // one gets 3.
    shiftRoutePointOrders(route->points(), order, 1);
    RoutePoint *point =
        m_context.create<RoutePoint>(latitude, longitude, std::nullopt, std::nullopt, order, type);
    route->addPoint(point);
    insert->point = point->objectId();
    // handleCommand() cleared this on entry, so the value set here is seen by the next command and
    // by no later one.
    m_lastInsert = std::move(insert);
    save();
    if (type == RoutePointType::shaping)
        CommandBus::shared().post(QStringLiteral("FernquarryRouteShapingPointCreated"),
                                  {{QStringLiteral("order"), QVariant::fromValue(int(order))}});
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(*route);
    routeAfterEdit(*route, order);
}

void RouteEditor::moveRoutePoint(qint64 order, bool inserted, double latitude, double longitude)
{
    Route *route = activeRoute();
    if (!route)
        return;
    RoutePoint *point = pointWithOrder(*route, order);
    if (!point)
        return;
    // The insert already recorded the route as it was before. Leaving out a second step makes one
    // undo take back the point and its drag together.
    if (!inserted)
        registerRouteEditUndo(*route, RouteEditAction::movePoint());
    point->setCoordinate({latitude, longitude});
    const QList<RoutePoint *> neighbourhood = routePointNeighbours(order, route->points());
    // When nothing can route the profile, the stored roads would still lead to the old place. Each
    // leg's road is kept on the point it begins at, so the last of the neighbours keeps its own:
    // that leg doesn't touch the moved point.
    if (!m_hooks.serviceFor(m_state.routeProfile())) {
        for (qsizetype i = 0; i + 1 < neighbourhood.size(); ++i)
            neighbourhood[i]->setRoadSnappedPoints(std::nullopt);
    }
    save();
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(*route);
    route->setRoutingProfile(routeProfileRawValue(m_state.routeProfile()));
    // A whole-route run still going (the insert a drag off a leg begins with) routes the point
    // where it was: its answer, were it the last to come, would pull the point back there. The
    // whole route is routed again from where the point is now.
    if (isRoutingWholeRoute(*route))
        routeAfterEdit(*route, order);
    else
        routeLegs(neighbourhood, *route);
}

void RouteEditor::withdrawInsertedPoint(const InsertedPoint &insert, qint64 order)
{
    // The selection may have moved to another route since the insert; that route must not be
    // touched.
    Route *route = activeRoute();
    if (!route || route->objectId() != insert.route)
        return;
    // Undone meanwhile, or another point in its place: nothing of the insert is left to take back.
    const RoutePoint *point = pointWithOrder(*route, order);
    if (!point || point->objectId() != insert.point)
        return;
    // Its own step, still the newest, is undone and leaves the history: the route is as it was,
    // its road geometry included.
    if (m_undo && m_undo->withdrawStep(insert.step))
        return;
    // Another step came after it: the history stays as it is, and the route goes back without one.
    restoreRoute(this, m_context, insert.route, insert.before);
}

void RouteEditor::deleteRoutePoint(qint64 order)
{
    Route *route = activeRoute();
    if (!route)
        return;
    RoutePoint *point = pointWithOrder(*route, order);
    if (!point)
        return;
    registerRouteEditUndo(*route, RouteEditAction::deletePoint());
    // Has to be asked before the removal, while the order can still be found among the points.
    const auto neighbours = routePointNeighboursByOrder(order, route->points());
    // Every point sharing the order leaves the route; each is deleted, so none stays behind as a
    // row that belongs to no route.
    for (RoutePoint *gone : QList<RoutePoint *>(route->points())) {
        if (gone->order() == order) {
            route->removePoint(gone);
            m_context.deleteModel(gone);
        }
    }
    // The leg from the point before still holds the road to the deleted one. If there is no point
    // on both sides, an end of the route went, and the point that is now last must not keep a road
    // leading on.
    if (neighbours)
        neighbours->first->setRoadSnappedPoints(std::nullopt);
    else if (RoutePoint *last = highestOrderPoint(*route))
        last->setRoadSnappedPoints(std::nullopt);
    save();
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(*route);
    if (isRoutingWholeRoute(*route))
        routeAfterEdit(*route, std::nullopt); // its answer still leads through the deleted point
    else if (neighbours)
        routeLegs({neighbours->first, neighbours->second}, *route);
}

void RouteEditor::toggleRoutePointType(qint64 order)
{
    Route *route = activeRoute();
    if (!route)
        return;
    RoutePoint *point = pointWithOrder(*route, order);
    if (!point)
        return;
    // Changing the type moves no coordinate, so the road line stays valid and no routing follows.
    registerRouteEditUndo(*route, RouteEditAction::changePointType());
    point->setPointType(point->pointType() == RoutePointType::via ? RoutePointType::shaping
                                                                  : RoutePointType::via);
    save();
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(*route);
}

void RouteEditor::recalculateRoute()
{
    Route *route = activeRoute();
    // Fewer than two points make no leg, so there is nothing to ask for and no message either.
    if (!route || route->points().size() < 2)
        return;
    // Checked before the undo step is recorded, so a refused command leaves no empty step behind.
    if (!m_hooks.serviceFor(m_state.routeProfile())) {
        m_state.setRoutingError(editorText(unavailableMessage));
        return;
    }
    // Holds the road line as it was, for runUpToDateCheck() to compare with the line after
    // routing.
    auto snapshot = std::make_shared<RouteGeometrySnapshot>(*route);
    registerRouteEditUndo(*route, RouteEditAction::recalculateRoute());
    route->setRoutingProfile(routeProfileRawValue(m_state.routeProfile()));
    // Sends the whole route as one legs job. routeAfterEdit() would keep imported roads, and
    // replacing them is what this command is for.
    routeLegs(route->points(), *route);
    // Null as long as no legs job has ever been queued; then there is no latch to wait for.
    if (!m_chainTail)
        return;
    // Only carries the latch to the check. It isn't made by newJob(), so it isn't counted in
    // m_running and must not go through finishJob().
    auto job = std::make_shared<Job>();
    job->done = m_chainTail;
    job->generation = m_generation;
    runUpToDateCheck(this, job, snapshot, route->objectId());
}

// Waypoints ---------------------------------------------------------------------------------------

void RouteEditor::addWaypointAtCoordinate(double latitude, double longitude,
                                          const std::optional<QString> &name)
{
    auto *waypoint =
        m_context.create<Waypoint>(name.value_or(QStringLiteral("Waypoint")), latitude, longitude);
    if (!waypoint)
        return; // no place there
    waypoint->setSymbol(QStringLiteral("Waypoint"));
    GPXList *list = m_hooks.targetList ? m_hooks.targetList() : unlistedList(m_context);
    waypoint->setSortIndex(list->waypoints().size());
    list->addWaypoint(waypoint);
    save();
    // Follows the save, so the waypoint is already stored when its elevation is asked for.
    if (m_hooks.fillWaypointElevation)
        m_hooks.fillWaypointElevation(*waypoint);
    TourController::shared().report(TourEvent::waypointAdded);
    QList<LibraryItem> items = m_state.libraryItems();
    items.append(LibraryItem(waypoint));
    m_state.setLibraryItems(items);
    QSet<ObjectId> visible = m_state.visibleItems();
    visible.insert(waypoint->objectId());
    m_state.setVisibleItems(visible);
    // With other tools the selection stays as it was, so placing a waypoint while drawing doesn't
    // take the selection away from the route.
    if (mapToolSelectsOnClick(m_state.tool()))
        m_state.setSelectedItems({waypoint->objectId()});
    if (m_undo)
        m_undo->registerUndo(QStringLiteral("Add Waypoint"),
                             addWaypointUndoAction(&m_context, waypoint->persistentIdentifier(), &m_state));
}

void RouteEditor::moveWaypoint(const PersistentIdentifier &id, double latitude, double longitude)
{
    LibraryModel *model = m_context.model(id);
    // The id may belong to another kind of model or to one deleted meanwhile; the cast below
    // relies on this check.
    if (!model || model->kind() != ModelKind::waypoint || model->isDeleted())
        return;
    auto *waypoint = static_cast<Waypoint *>(model);
    // A coordinate that is refused leaves the waypoint where it was, and nothing is saved.
    if (!waypoint->setCoordinate({latitude, longitude}))
        return;
    save();
}

// Reactions ---------------------------------------------------------------------------------------

void RouteEditor::onSelectionChanged()
{
    // A copy, because the steps below can change the state's own set.
    const QSet<ObjectId> selection = m_state.selectedItems();
    // Several changes before the queue runs send several signals. The first call handles the final
    // selection and the others stop here.
    if (selection == m_lastSelection)
        return;
    m_lastSelection = selection;
    if (m_state.isExtendingRoute() && m_state.draftRouteID() &&
        selection != QSet<ObjectId>{*m_state.draftRouteID()})
        endRouteDrawing();
    // A draft made by a map click while not drawing is let go once the selection leaves it, so
    // edits of a newly selected route do not land in the hidden draft.
    if (!m_state.isCreatingRoute() && m_state.draftRouteID() && !selection.contains(*m_state.draftRouteID()))
        m_state.setDraftRouteID(std::nullopt);
    Route *route = activeRoute();
    if (!route)
        return;
    if (m_hooks.updateElevationNote)
        m_hooks.updateElevationNote(*route);
    // While drawing, the profile the user picked is kept and not replaced by one inferred from the
    // draft.
    if (!m_state.isCreatingRoute()) {
        const RouteProfile profile = RouteTransforms::inferProfile(*route);
        if (profile != m_state.routeProfile()) {
            // Selecting a route must not route it again. onProfileChanged() runs later from the
            // queue and learns from this flag to take the profile over without storing it or
            // routing.
            m_profileSetFromSelection = true;
            m_state.setRouteProfile(profile);
        }
    }
}

void RouteEditor::onProfileChanged()
{
    const RouteProfile profile = m_state.routeProfile();
    // The profile was changed and changed back before the queue ran. The flag has to go as well,
    // or it would swallow the user's next change.
    if (profile == m_lastProfile) {
        m_profileSetFromSelection = false;
        return;
    }
    // Noted before the flag is looked at, so a profile that came from the selection counts as seen
    // too.
    m_lastProfile = profile;
    if (m_profileSetFromSelection) {
        m_profileSetFromSelection = false;
        return;
    }
    // Reached only by changes that don't come from the selection, so looking at a walking route
    // doesn't alter the profile the next drawing starts with.
    Preferences::setText(QLatin1String(lastRouteProfileKey), routeProfileRawValue(profile));
    // Set before routing starts, because newJob() reads the options from the state.
    m_state.setRouteOptions(ActivitySettings::shared().defaults(profile).routeOptions());
    rerouteEdited();
}

void RouteEditor::onOptionsChanged()
{
    const RouteOptions options = m_state.routeOptions();
    if (options == m_lastOptions)
        return;
    m_lastOptions = options;
    rerouteEdited();
}

void RouteEditor::rerouteEdited()
{
    Route *route = activeRoute();
    if (!route)
        return;
    // Tells the user why the line may stay as it is: routeAfterEdit() keeps imported roads and
    // routes only the runs that need it.
    if (routeHasImportedRoads(*route))
        flashRoutingNotice(
            QStringLiteral("Kept the imported roads. Choose Route > Recalculate Route to route it "
                           "again as ") +
            routeProfileLabel(m_state.routeProfile()) + QStringLiteral("."));
    routeAfterEdit(*route, std::nullopt);
}

void RouteEditor::flashRoutingNotice(const QString &text)
{
    m_state.setRoutingNotice(text);
    QPointer<AppState> state(&m_state);
    // The notice is removed only if it still shows this text, so a newer one isn't cut short. The
    // timer belongs to the editor and doesn't fire once that is gone.
    QTimer::singleShot(m_flashMs, this, [state, text] {
        if (state && state->routingNotice() == text)
            state->setRoutingNotice(std::nullopt);
    });
}

// Both are milliseconds and apply to notices shown after the call; a timer already running keeps
// its time.
void RouteEditor::setNoticeDurations(int upToDateMs, int flashMs)
{
    m_upToDateMs = upToDateMs;
    m_flashMs = flashMs;
}

// Routing jobs -------------------------------------------------------------------------------------

std::shared_ptr<RoutingService> RouteEditor::service() const
{
    // Null when nothing can route the profile. Callers then clear the road line or leave it alone;
    // they don't fail.
    return m_hooks.serviceFor(m_state.routeProfile());
}

// The avoid areas live outside the window's options and are added here, as they stand when a job
// is made.
RouteOptions RouteEditor::currentOptions() const
{
    RouteOptions options = m_state.routeOptions();
    options.avoidAreas = AvoidAreas::shared().enabledAreas();
    return options;
}

// Raising the generation makes older jobs stale even when their answer is already in; the token
// breaks off their waits and requests. A stop source can't be reset, so later jobs need a new one.
// The queue's tail stays, since a stopped job still fires its latch when it ends.
void RouteEditor::stopRouting()
{
    ++m_generation;
    m_stop->request_stop();
    m_stop = std::make_shared<std::stop_source>();
}

bool RouteEditor::isCurrent(const Job &job) const
{
    return job.generation == m_generation && !job.stop.stop_requested();
}

// Comparing the generation matters: a run that was stopped but hasn't returned yet must not count
// as going on.
bool RouteEditor::isRoutingWholeRoute(const Route &route) const
{
    return m_wholeRouteRun && m_wholeRouteRun->first == route.objectId() &&
           m_wholeRouteRun->second == m_generation;
}

// A job made here has to end in finishJob() while the editor lives, which balances m_running and
// fires the latch the next legs job may be waiting for.
std::shared_ptr<RouteEditor::Job> RouteEditor::newJob(Route &route)
{
    auto job = std::make_shared<Job>();
    job->generation = m_generation;
    job->stop = m_stop->get_token();
    job->routeId = route.objectId();
    job->profile = m_state.routeProfile();
    job->options = currentOptions();
    job->done = std::make_shared<WakeLatch>();
    ++m_running;
    return job;
}

void RouteEditor::finishJob(Job &job)
{
    // Compares route and generation, so an older run that returns late doesn't erase the entry of
    // the run that replaced it.
    if (job.wholeRoute && m_wholeRouteRun == std::pair(job.routeId, job.generation))
        m_wholeRouteRun.reset();
    // Fired for failed and outdated jobs as well; otherwise the legs jobs queued behind would wait
    // forever.
    job.done->fire(true);
    if (job.progress)
        clearProgressNotice();
    --m_running;
    Q_EMIT routingJobFinished();
}

// Arrives through the event queue, perhaps after the job was replaced. The check keeps an old
// job's count from covering the notice of a newer one.
void RouteEditor::setProgressNotice(quint64 generation, const QString &text)
{
    if (generation == m_generation)
        m_state.setRoutingNotice(text);
}

// Leaves other notices alone, such as the one about kept imported roads.
void RouteEditor::clearProgressNotice()
{
    if (m_state.routingNotice() && m_state.routingNotice()->startsWith(QLatin1String(progressPrefix)))
        m_state.setRoutingNotice(std::nullopt);
}

// Expects the points the path was routed through, complete and in the same order: the breaks are
// matched to them by position. Callers therefore skip this when a point has gone.
void RouteEditor::snapPointsToRoads(const QList<RoutePoint *> &points, const RoutedPath &path)
{
    QList<GeoCoordinate> coordinates;
    for (const RoutePoint *point : points)
        coordinates.append(point->coordinate());
    QList<GeoCoordinate> line;
    line.reserve(path.coords.size());
    for (const RoutedPath::Coord &c : path.coords)
        line.append({c.lat, c.lon});
    QList<qsizetype> breaks;
    for (const int b : usableSegmentBreaks(path, coordinates))
        breaks.append(b);
    // Only points named in a move change their coordinate; the others stay where they were put.
    const QList<RoadSnap::Move> moves = RoadSnap::moves(coordinates, line, breaks);
    for (const RoadSnap::Move &move : moves)
        points[move.index]->setCoordinate({move.latitude, move.longitude});
}

// Adds up the stored roads of all points in route order, so a job that routed just one leg still
// gives the climb of the whole route. When the line yields no figures, the old ones stay.
void RouteEditor::updateClimbFromGeometry(Route &route)
{
    QList<RptPointValue> path;
    for (const RoutePoint *point : route.sortedPoints()) {
        if (const std::optional<QByteArray> &data = point->roadSnappedPoints())
            path.append(RptPointValue::decode(*data));
    }
    if (const std::optional<AscentDescent> climb = pathStatistics(path)) {
        route.setOrsAscentMeters(climb->ascent);
        route.setOrsDescentMeters(climb->descent);
    }
}

void RouteEditor::afterRouting(Route &route)
{
    save();
    if (m_hooks.refreshRoute)
        m_hooks.refreshRoute(route);
    if (m_hooks.updateElevationNote)
        m_hooks.updateElevationNote(route);
}

// The parameters are taken by value on purpose: the coroutine outlives its caller, and a reference
// would dangle after the first wait.
QCoro::Task<void> runLegsJob(QPointer<RouteEditor> editor, std::shared_ptr<RouteEditor::Job> job)
{
    // Jobs queued one after another write in that order, so the answer to an earlier edit can't
    // land on top of a later one.
    if (job->previous)
        co_await *job->previous;
    // After a wait the editor may be gone, so this has to be tested before each first use of it.
    if (!editor)
        co_return;
    Route *route = editor->m_context.model<Route>(job->routeId);
    // A stopped job or a deleted route writes nothing but still goes through finishJob(), so the
    // queue moves on.
    if (!editor->isCurrent(*job) || !route || route->isDeleted()) {
        editor->finishJob(*job);
        co_return;
    }
    editor->m_state.setRoutingError(std::nullopt);
    const int legs = int(job->points.size()) - 1;
    RoutingRun run{job->stop, nullptr};
    if (legs >= RoutingRunner::progressLegThreshold) {
        QPointer<RouteEditor> self = editor;
        const quint64 generation = job->generation;
        job->progress = std::make_shared<RoutingProgress>(legs, [self, generation](const QString &text) {
            // Queued, so the notice changes from the event loop and not in the middle of the
            // routing run. The generation is compared when the text is finally shown.
            QMetaObject::invokeMethod(
                self,
                [self, generation, text] {
                    if (self)
                        self->setProgressNotice(generation, text);
                },
                Qt::QueuedConnection);
        });
        editor->m_state.setRoutingNotice(job->progress->statusText());
        run.progress = job->progress;
    }
    RouteEditor *raw = editor.data();
    const std::shared_ptr<RouteEditor::Job> held = job;
    QCoro::Task<ChunkedReroute> rerouting =
        rerouteInChunks(editor->m_context, *route, job->points, job->service, job->profile, job->options, run,
                        [editor, held] { return editor && editor->isCurrent(*held); });
    const ChunkedReroute outcome = co_await rerouting;
    Q_UNUSED(raw);
    if (!editor)
        co_return;
    // Looked up again, because the route may have been deleted while the answer was away.
    route = editor->m_context.model<Route>(job->routeId);
    if (!outcome.succeeded()) {
        // A cancelled or outdated run ends silently; the user has already gone on to something
        // else.
        if (editor->isCurrent(*job) && !outcome.failure->isCancelled())
            editor->m_state.setRoutingError(outcome.failure->failureText().isEmpty()
                                                ? editorText(RouteEditor::routingFailedMessage)
                                                : outcome.failure->failureText());
    } else if (outcome.written && route && !route->isDeleted()) {
        // Shows the first note, such as the one about legs drawn straight. Without notes it clears
        // the message.
        editor->m_state.setRoutingError(
            outcome.notes.isEmpty() ? std::nullopt : std::optional<QString>(outcome.notes.first()));
        for (const RerouteChunk &chunk : outcome.chunks) {
            QList<RoutePoint *> points;
            for (const ObjectId id : chunk.pointIds) {
                if (RoutePoint *point = editor->m_context.model<RoutePoint>(id); point && !point->isDeleted())
                    points.append(point);
            }
            // With a point deleted meanwhile, the breaks of this chunk would be matched to the
            // wrong points, so its points stay unsnapped. The other chunks are not affected.
            if (points.size() == chunk.pointIds.size())
                editor->snapPointsToRoads(points, chunk.path);
        }
        // Comes before afterRouting(), which saves, so the new climb is stored together with the
        // line.
        editor->updateClimbFromGeometry(*route);
        editor->afterRouting(*route);
    }
    editor->finishJob(*job);
}

void RouteEditor::routeLegs(const QList<RoutePoint *> &points, Route &route)
{
    std::shared_ptr<RoutingService> routing = service();
    // A caller may pass a lone point or have no service for the profile; then no job is made and
    // the queue stays as it is.
    if (!routing || points.size() < 2)
        return;
    std::shared_ptr<Job> job = newJob(route);
    job->service = std::move(routing);
    job->points = points;
    // Callers may pass the points as the route holds them, but a leg runs between neighbours by
    // order.
    std::stable_sort(job->points.begin(), job->points.end(), routePointOrderPrecedes);
    // Takes the old tail as the job to wait for and then becomes the tail itself. Swapped, the job
    // would wait for its own latch and never start.
    job->previous = m_chainTail;
    m_chainTail = job->done;
    // The coroutine starts at once and runs up to its first wait; dropping the returned task
    // doesn't end it.
    runLegsJob(this, job);
}

QCoro::Task<void> runWholeRouteJob(QPointer<RouteEditor> editor, std::shared_ptr<RouteEditor::Job> job)
{
    // The editor needs no test yet: this part runs inside the call from routeAfterEdit(), before
    // the first wait.
    editor->m_state.setRoutingError(std::nullopt);
    QList<GeoCoordinate> coordinates;
    for (const RoutePoint *point : job->points)
        coordinates.append(point->coordinate());
    const QList<bool> direct = directFlags(job->points);
    // Points can be deleted while the answer is away, so they are found again by id afterwards.
    QList<ObjectId> pointIds;
    for (const RoutePoint *point : job->points)
        pointIds.append(point->objectId());
    const int legs = int(coordinates.size()) - 1;
    RoutingRun run{job->stop, nullptr};
    if (legs >= RoutingRunner::progressLegThreshold) {
        QPointer<RouteEditor> self = editor;
        const quint64 generation = job->generation;
        job->progress = std::make_shared<RoutingProgress>(legs, [self, generation](const QString &text) {
            QMetaObject::invokeMethod(
                self,
                [self, generation, text] {
                    if (self)
                        self->setProgressNotice(generation, text);
                },
                Qt::QueuedConnection);
        });
        editor->m_state.setRoutingNotice(job->progress->statusText());
        run.progress = job->progress;
    }
    QCoro::Task<RoutingResult> routing =
        routeRespectingDirectLegs(job->service, coordinates, direct, job->profile, job->options, run);
    const RoutingResult result = co_await routing;
    if (!editor)
        co_return;
    Route *route = editor->m_context.model<Route>(job->routeId);
    const bool current = editor->isCurrent(*job) && route && !route->isDeleted();
    // A failed run leaves the road line as it was before; only the message changes.
    if (!result.hasPath()) {
        if (current && !result.isCancelled()) {
            const RoutingError *error = result.error();
            if (error && error->kind() == RoutingError::Kind::noRoutablePoint) {
                editor->m_state.setRoutingError(editorText(RouteEditor::noRoutablePointMessage));
            } else {
                // The error's case and values, which the sentence shown to the user leaves out.
                if (error)
                    qCCritical(lcRouting, "Routing failed: %s", qUtf8Printable(error->debugText()));
                const QString text = result.failureText();
                editor->m_state.setRoutingError(text.isEmpty() ? editorText(RouteEditor::routingFailedMessage)
                                                               : text);
            }
        }
        editor->finishJob(*job);
        co_return;
    }
    const RoutedPath &path = *result.path();
    const bool elevationInCoords = std::any_of(path.coords.cbegin(), path.coords.cend(),
                                               [](const RoutedPath::Coord &c) { return c.ele.has_value(); });
    qCInfo(lcRouting, "Routed with %s: %lld points, elevation in coords: %s, ascent: %s",
           qUtf8Printable(job->service->typeName()), qlonglong(path.coords.size()),
           elevationInCoords ? "true" : "false",
           path.ascentMeters ? qUtf8Printable(QString::number(*path.ascentMeters)) : "nil");
    // Stands after the log line, so an answer that came too late is still logged although it isn't
    // written.
    if (!current) {
        editor->finishJob(*job);
        co_return;
    }
    // A note of the path takes precedence. The warning about avoid areas then waits for a later
    // run, because its flag is set only when it is really shown.
    std::optional<QString> message = path.note;
    if (!message && !job->options.avoidAreas.isEmpty() && !RouteEditor::avoidAreasWarningShown() &&
        !RoutingProvider::isKeyPresent(
            std::optional<QString>(APIKeyFile::shared().key(APIKeyKind::openRouteService)))) {
        RouteEditor::avoidAreasWarningShown() = true;
        message = QString::fromUtf8(RouteEditor::avoidAreasWarning);
    }
    editor->m_state.setRoutingError(message);
    // Clears every point of the route, also those that weren't part of this run, so no piece of
    // the old line stays between the new ones.
    for (RoutePoint *point : route->points())
        point->setRoadSnappedPoints(std::nullopt);
    QList<RoutePoint *> points;
    for (const ObjectId id : pointIds) {
        RoutePoint *point = editor->m_context.model<RoutePoint>(id);
        // A lost point stays in the list as null, which keeps the remaining points at the
        // positions the path's breaks refer to.
        points.append(point && !point->isDeleted() && route->points().contains(point) ? point : nullptr);
    }
    // Climb from the line's own elevations when it has them, else the service's figures.
    QList<RptPointValue> line;
    for (const RoutedPath::Coord &c : path.coords)
        line.append({c.lat, c.lon, OptionalDouble(c.ele)});
    if (const std::optional<AscentDescent> climb = pathStatistics(line)) {
        route->setOrsAscentMeters(climb->ascent);
        route->setOrsDescentMeters(climb->descent);
    } else {
        // Set even when the service gave no figures, so the climb of the former line doesn't
        // remain on the route.
        route->setOrsAscentMeters(path.ascentMeters);
        route->setOrsDescentMeters(path.descentMeters);
    }
    writeRoadSnappedPoints(path, points);
    // No leg begins at the last point, so it must not hold a road.
    if (!points.isEmpty() && points.last())
        points.last()->setRoadSnappedPoints(std::nullopt);
    if (!points.contains(nullptr))
        editor->snapPointsToRoads(points, path);
    editor->afterRouting(*route);
    editor->finishJob(*job);
}

// Decides how much is routed after an edit. A route with imported roads keeps them, and only the
// runs that need routing go out as leg jobs; any other route is routed anew as a whole.
// aroundOrder, the order of the edited point, matters only in the first case.
void RouteEditor::routeAfterEdit(Route &route, std::optional<qint64> aroundOrder)
{
    if (routeHasImportedRoads(route)) {
        for (const QList<RoutePoint *> &runPoints : routeRunsNeedingRouting(route.points(), aroundOrder))
            routeLegs(runPoints, route);
        return;
    }
    route.setRoutingProfile(routeProfileRawValue(m_state.routeProfile()));
    const QList<RoutePoint *> points = routePointsForRouting(route.points());
    if (points.size() < 2)
        return;
    std::shared_ptr<RoutingService> routing = service();
    // A whole-route run replaces everything queued: an older run must not write over it.
    stopRouting();
    // The old roads no longer fit the points and nothing can replace them, so they are cleared.
    if (!routing) {
        RouteTransforms::clearRoutedGeometry(route);
        save();
        if (m_hooks.refreshRoute)
            m_hooks.refreshRoute(route);
        return;
    }
    std::shared_ptr<Job> job = newJob(route);
    job->service = std::move(routing);
    job->points = points;
    job->wholeRoute = true;
    // Read after stopRouting() has raised the generation, so the entry matches the new job and
    // isRoutingWholeRoute() holds until it finishes or is stopped.
    m_wholeRouteRun = std::pair(route.objectId(), m_generation);
    runWholeRouteJob(this, job);
}

QCoro::Task<void> runUpToDateCheck(QPointer<RouteEditor> editor, std::shared_ptr<RouteEditor::Job> job,
                                   std::shared_ptr<void> snapshot, ObjectId routeId)
{
    // The latch also fires when the awaited job failed or was stopped, so the checks below can't
    // assume that routing succeeded.
    co_await *job->done;
    if (!editor)
        co_return;
    // The cast isn't checked: the type is lost in the void pointer, so a caller must pass a
    // RouteGeometrySnapshot, as recalculateRoute() does.
    const auto *geometry = static_cast<const RouteGeometrySnapshot *>(snapshot.get());
    Route *route = editor->m_context.model<Route>(routeId);
    // The notice is for an unchanged line only. An error or a note shown by the run is message
    // enough and isn't followed by a second one.
    if (!route || route->isDeleted() || editor->m_state.routingError() || !geometry->matches(*route))
        co_return;
    // Heights still to come from the terrain change the route too.
    const auto &needsElevation = editor->m_hooks.needsElevation;
    if (needsElevation ? needsElevation(*route) : routeNeedsElevation(*route))
        co_return;
    const QString text = editorText(RouteEditor::upToDateNotice);
    editor->m_state.setRoutingNotice(text);
    QPointer<AppState> state(&editor->m_state);
    QTimer::singleShot(editor->m_upToDateMs, editor, [state, text] {
        if (state && state->routingNotice() == text)
            state->setRoutingNotice(std::nullopt);
    });
}

} // namespace fq
