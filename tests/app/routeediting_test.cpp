// Building and editing routes and waypoints through the window's commands, on a real main window:
// each edit undoes under its exact name through Edit > Undo, routing jobs write only while they
// are current, and whole-route runs leave their log lines.
#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "inspector/inspectorview.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryitempayload.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/undostackregistrar.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "platform/asyncwait.h"
#include "routing/routeeditor.h"
#include "routing/routelegs.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "preferences/preferences.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

#include <deque>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Answers each call with a scripted path, else a straight line through the via points; a held
// call waits until the test releases it.
class EditingService : public RoutingService
{
public:
    // Via points of each call in order of arrival. A call is entered here before it can be held,
    // so a test can count requests that are still waiting for an answer.
    QList<QList<GeoCoordinate>> calls;
    // Answers taken from the front, one per call. The answer is picked when the call arrives and
    // not when it is released, so releasing held calls out of order does not swap their results.
    std::deque<RoutingResult> script;
    // Read once as a call arrives. Clearing it lets later calls through but does not wake those
    // already waiting; that takes release() or releaseAt().
    bool hold = false;
    // One latch per waiting call, oldest first. The coroutine awaits its own copy, so waking it
    // from here relies on copies of a latch sharing their state.
    QList<WakeLatch> held;

    // Lets the held call `index` answer now, the others still waiting.
    void releaseAt(qsizetype index)
    {
        // Taken out before it fires, so the calls behind it move down by one: after releaseAt(1)
        // the former index 2 is index 1. The index must name a call that is waiting.
        const WakeLatch latch = held.takeAt(index);
        latch.fire(true);
    }
    void release()
    {
        // The list is copied and emptied before the first latch fires. A resumed call may lead to
        // a new request that is held in turn, and that one has to land in the fresh list instead
        // of changing the one being walked.
        const QList<WakeLatch> waiting = held;
        held.clear();
        for (const WakeLatch &latch : waiting)
            latch.fire(true);
    }

    QCoro::Task<RoutingResult> route(QList<GeoCoordinate> via, RouteProfile, RouteOptions,
                                     RoutingRun run) override
    {
        // A plain function that hands over to a static coroutine: the via points and the run are
        // moved into the coroutine's own parameters and outlive this call. The service goes along
        // as a raw pointer, so it must live until the answer is given.
        return answer(this, std::move(via), std::move(run));
    }

private:
    static QCoro::Task<RoutingResult> answer(EditingService *self, QList<GeoCoordinate> via, RoutingRun run)
    {
        self->calls.append(via);
        std::optional<RoutingResult> scripted;
        // With an empty script the optional stays unset and the call ends in the straight line
        // further down.
        if (!self->script.empty()) {
            scripted = self->script.front();
            self->script.pop_front();
        }
        if (self->hold) {
            WakeLatch latch;
            self->held.append(latch);
            co_await latch;
        }
        // Checked after the wait, so a run stopped while it was held answers as cancelled even if
        // a path was scripted for it. The scripted entry is used up all the same.
        if (run.stop.stop_requested())
            co_return RoutingResult::cancelled();
        if (scripted)
            co_return *scripted;
        RoutedPath path;
        // Puts out each via point at height 500 and, between two of them, their midpoint at 510.
        // Three via points give five positions with breaks 0, 2 and 4; a single one gives one
        // position and break 0.
        for (qsizetype i = 0; i < via.size(); ++i) {
            // Noted before the via point is appended, so the break is the index of that point
            // itself.
            path.segmentBreaks.append(int(path.coords.size()));
            path.coords.append({via[i].latitude, via[i].longitude, 500.0});
            if (i + 1 < via.size())
                path.coords.append({(via[i].latitude + via[i + 1].latitude) / 2,
                                    (via[i].longitude + via[i + 1].longitude) / 2, 510.0});
        }
        co_return path;
    }
};

// A shown main window over an in-memory library, with the routing service replaced by the fake.
// Members are destroyed in reverse order, so the container must stay declared ahead of the window
// that works on its context.
struct EditingWindow
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    // Bound to the container above, which therefore has to be initialized first.
    ModelContext &context = container->mainContext();
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    ContentView *content = nullptr;
    std::shared_ptr<EditingService> service = std::make_shared<EditingService>();
    bool routing = false; // whether the fake answers; off draws straight lines
    // Null until makeRoute() has run once; later routes go into the same list.
    GPXList *list = nullptr;

    EditingWindow()
    {
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        state = window->appState();
        content = window->content();
        // The lambda reads the flag at each request, so a test may turn routing on after the
        // window is built. It ignores the profile and captures this, so the fixture has to stay
        // where it was built.
        content->routeEditor().setServiceFor([this](RouteProfile) {
            return routing ? std::static_pointer_cast<RoutingService>(service) : nullptr;
        });
        content->routeEditor().setNoticeDurations(30, 30);
        window->show();
        // A non-fatal check, because the fatal gtest assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void post(const QString &name, const QVariantMap &info)
    {
        // Addressed to this window's state. Tests that use post() on the bus instead send the
        // command without naming a window.
        CommandBus::shared().postScoped(name, state, info);
    }
    void click(double lat, double lon, std::optional<QString> name = {}, bool direct = false)
    {
        QVariantMap info{{QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}};
        // The name and the direct flag are left out of the map when not given, so the handler
        // meets a missing key and not an empty name or a false flag.
        if (name)
            info.insert(QStringLiteral("name"), *name);
        if (direct)
            info.insert(QStringLiteral("direct"), true);
        post(QStringLiteral("FernquarryAddRouteViaPoint"), info);
    }
    QUndoStack &undo() { return *window->undoStack(); }
    void editUndo()
    {
        // Refreshed first because trigger() does nothing on a disabled action, and the stack may
        // have changed since the menu was last brought up to date.
        window->commands()->refresh();
        QAction *action = window->commands()->action(QStringLiteral("Undo"));
        // A failure here returns from this helper alone; the calling test goes on.
        ASSERT_NE(action, nullptr);
        action->trigger();
        QCoreApplication::processEvents();
    }
    QStringList undoNames()
    {
        QStringList names;
        // Starts below index(), the number of steps currently applied, so undone steps are left
        // out. With three steps of which one is undone, index() is 2 and the texts of steps 1 and
        // 0 are returned, newest first.
        for (int i = undo().index() - 1; i >= 0; --i)
            names << undo().text(i);
        return names;
    }
    Route *active() const { return content->routeEditor().activeRoute(); }
    QList<qint64> orders(const Route &route) const
    {
        QList<qint64> out;
        for (const RoutePoint *p : route.sortedPoints())
            out << p->order();
        return out;
    }
    // Runs the event loop until no routing job is left and returns false if the time runs out
    // first. A job whose call is held cannot finish, so release the service before waiting here.
    bool settle(int timeoutMs = 3000)
    {
        QElapsedTimer timer;
        timer.start();
        // The loop body runs at least once, so work still queued in the event loop gets a chance
        // to start its jobs before the count is looked at.
        do {
            QCoreApplication::processEvents();
        } while (content->routeEditor().runningJobs() > 0 && timer.elapsed() < timeoutMs);
        // One more pass after the last job, for whatever it posted on finishing.
        QCoreApplication::processEvents();
        return content->routeEditor().runningJobs() == 0;
    }
    // A car route of `points` points, selected, with routing on.
    Route *selectRoutedRoute(int points)
    {
        routing = true;
        Route *route = makeRoute(QStringLiteral("R"), points);
        // Set before the route is selected, since the window takes over the profile of the route
        // it selects.
        route->setRoutingProfile(QStringLiteral("driving-car"));
        state->setSelectedItems({route->objectId()});
        QCoreApplication::processEvents();
        return route;
    }
    // Points lie 0.01 degrees of latitude apart on longitude 7.0, with orders counting from 0 and
    // the type via. Three points are at 46.00, 46.01 and 46.02.
    Route *makeRoute(const QString &name, int points, qint64 sortIndex = 0)
    {
        auto *route = context.create<Route>(name);
        route->setSortIndex(sortIndex);
        for (int i = 0; i < points; ++i)
            route->addPoint(context.create<RoutePoint>(46.0 + i * 0.01, 7.0, std::nullopt, std::nullopt, i,
                                                       RoutePointType::via));
        // In a list, saved: the sidebar rebuilds the window's items from the library.
        if (!list)
            list = context.create<GPXList>(QStringLiteral("Routes"), QDateTime::currentDateTimeUtc());
        list->addRoute(route);
        // Saved here so that tests start from a context without pending changes, which some check
        // at the end with hasChanges().
        context.save();
        // Added to the items already shown, so a second route does not push the first one out of
        // the window.
        QList<LibraryItem> items = state->libraryItems();
        items.append(LibraryItem(route));
        state->setLibraryItems(items);
        return route;
    }
};

// The lines of the routing category logged while it lives.
struct RoutingLog
{
    struct Line
    {
        QtMsgType type;
        QString text;
    };
    QList<Line> lines;

    // The Qt message handler is a plain function pointer and cannot capture, so it finds its log
    // through the static pointer. That allows one log at a time: a second would take over the
    // pointer and clear it when it goes.
    RoutingLog()
    {
        current = this;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                // Messages of other categories are dropped while the log lives, as the former
                // handler is not called from here.
                if (current && qstrcmp(context.category, "com.fernquarry.app.routing") == 0)
                    current->lines.append({type, text});
            });
    }
    ~RoutingLog()
    {
        // The former handler is put back before the pointer is cleared, so messages are handled
        // normally again once the log is gone.
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    static inline RoutingLog *current = nullptr;
    QtMessageHandler previous = nullptr;
};

void shoot(QWidget &widget, const QString &name)
{
    // The result of save() is ignored: the pictures are for looking at, and failing to write one
    // does not fail a test.
    widget.grab().save(QStringLiteral("/tmp/") + name);
}

} // namespace

TEST(RouteEditing, DrawingAddsPointsAndUndoesByName)
{
    EditingWindow w;
    w.content->beginRouteDrawing();
    w.click(46.00, 7.00);
    w.click(46.01, 7.02);
    w.click(46.02, 7.01);
    // The route came into being with the first click. The pointer is good until the step "New
    // Route" is undone near the end of this test.
    Route *route = w.active();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->name(), QStringLiteral("New Route"));
    ASSERT_EQ(route->lists().size(), 1);
    EXPECT_EQ(route->lists().first()->name(), QStringLiteral("Unlisted Data"));
    EXPECT_EQ(w.orders(*route), (QList<qint64>{0, 1, 2}));
    const QList<RoutePoint *> points = route->sortedPoints();
    EXPECT_EQ(points[0]->pointType(), RoutePointType::via);
    // Without a name, the clicks after the first make shaping points; the named click below makes
    // a via point.
    EXPECT_EQ(points[1]->pointType(), RoutePointType::shaping);
    EXPECT_EQ(points[2]->pointType(), RoutePointType::shaping);
    // Three clicks leave three steps, not four: creating the route and placing its first point are
    // one step.
    EXPECT_EQ(w.undoNames(), (QStringList{"Add Point", "Add Point", "New Route"}));

    w.click(46.03, 7.0, QStringLiteral("Hut"));
    EXPECT_EQ(route->sortedPoints().last()->pointType(), RoutePointType::via);

    // Another window's post changes nothing here.
    AppState other;
    CommandBus::shared().postScoped(QStringLiteral("FernquarryAddRouteViaPoint"), &other,
                                    {{QStringLiteral("lat"), 46.5}, {QStringLiteral("lon"), 7.5}});
    // Still the three plain clicks and the named one.
    EXPECT_EQ(route->points().size(), 4);
    w.state->setZoomToSelectionItemID(route->objectId());
    QTest::qWait(1500); // the zoom to the route animates
    w.content->defaultMapCanvas()->grab().save(QStringLiteral("/tmp/route-drawing-map.png"));
    shoot(*w.window, QStringLiteral("route-drawing.png"));

    // A direct click marks the leg from the last point; a normal one clears it again.
    w.click(46.04, 7.0, {}, true);
    EXPECT_TRUE(isDirectToNext(*route->sortedPoints()[3]));
    w.click(46.05, 7.0);
    // The mark sits on the point where the leg starts. Point 3 keeps it for its leg to point 4,
    // and the next normal click leaves point 4 unmarked.
    EXPECT_TRUE(isDirectToNext(*route->sortedPoints()[3]));
    EXPECT_FALSE(isDirectToNext(*route->sortedPoints()[4]));

    // Six clicks have made six points by now. Three undos take back the two clicks around the
    // direct leg and the named one, leaving three points.
    w.editUndo();
    w.editUndo();
    w.editUndo();
    EXPECT_EQ(route->points().size(), 3);
    EXPECT_EQ(w.undoNames(), (QStringList{"Add Point", "Add Point", "New Route"}));
    w.editUndo();
    w.editUndo();
    w.editUndo();
    // The last undo removed the route itself, so from here the library is asked instead of the old
    // pointer.
    EXPECT_EQ(w.context.fetchCount<Route>(), 0);
    EXPECT_FALSE(w.state->draftRouteID().has_value());
    EXPECT_FALSE(w.state->isCreatingRoute());
    EXPECT_FALSE(w.undo().canRedo()) << "no redo of a route edit";
    QTest::qWait(100);
    shoot(*w.window, QStringLiteral("route-after-undo.png"));
}

TEST(RouteEditing, ExtendingPrependsAndAppends)
{
    EditingWindow w;
    Route *route = w.makeRoute(QStringLiteral("R"), 3);
    w.state->setSelectedItems({route->objectId()});
    CommandBus::shared().post(QStringLiteral("FernquarryExtendRoute"));
    EXPECT_TRUE(w.state->isExtendingRoute());
    EXPECT_EQ(w.state->tool(), MapTool::route);
    w.state->setExtendBeforeStart(true);
    w.click(45.99, 7.0);
    // The new point takes order 0 and the old orders 0, 1, 2 move up to 1, 2, 3.
    EXPECT_EQ(w.orders(*route), (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(route->sortedPoints().first()->latitude(), 45.99);
    // A point put before the start is a via point although the click had no name.
    EXPECT_EQ(route->sortedPoints().first()->pointType(), RoutePointType::via);

    // Appending after orders 0, 3, 4 gives 5.
    w.state->setExtendBeforeStart(false);
    // Orders 0, 1, 2, 3 turn into 0, 3, 4, 3. The next order must come from the highest one, which
    // gives 5; counting the four points would give 4 and collide.
    for (RoutePoint *p : route->points())
        if (p->order() == 1 || p->order() == 2)
            p->setOrder(p->order() + 2);
    w.click(46.1, 7.0);
    EXPECT_EQ(route->sortedPoints().last()->order(), 5);

    // Cancel while extending keeps the route and its new points.
    w.content->cancelRouteDrawing();
    EXPECT_EQ(w.context.fetchCount<Route>(), 1);
    // Three original points, one before the start and one after the end.
    EXPECT_EQ(route->points().size(), 5);
}

TEST(RouteEditing, RouteFromWaypointsInSelectionOrder)
{
    EditingWindow w;
    auto *list = w.context.create<GPXList>(QStringLiteral("Trip"), QDateTime::currentDateTimeUtc());
    auto *a = w.context.create<Waypoint>(QStringLiteral("A"), 46.0, 7.0);
    auto *b = w.context.create<Waypoint>(QStringLiteral("B"), 46.1, 7.0);
    auto *c = w.context.create<Waypoint>(QStringLiteral("C"), 46.2, 7.0);
    for (Waypoint *wp : {a, b, c})
        list->addWaypoint(wp);
    w.state->setLibraryItems({LibraryItem(list), LibraryItem(a), LibraryItem(b), LibraryItem(c)});

    // A single waypoint is refused with a message, and no route is created.
    w.state->setSelectedItems({a->objectId()});
    CommandBus::shared().post(QStringLiteral("FernquarryRouteFromWaypoints"));
    EXPECT_EQ(w.state->routingError(), QStringLiteral("Select two or more waypoints to make a route."));
    EXPECT_EQ(w.context.fetchCount<Route>(), 0);

    // The selection grows by one waypoint at a time because it is a set and carries no order
    // itself. The order C, A, B can only be learned from these successive changes.
    w.state->setSelectedItems({c->objectId()});
    w.state->setSelectedItems({c->objectId(), a->objectId()});
    w.state->setSelectedItems({c->objectId(), a->objectId(), b->objectId()});
    CommandBus::shared().post(QStringLiteral("FernquarryRouteFromWaypoints"));
    ASSERT_EQ(list->routes().size(), 1);
    // Named after the first and last waypoint picked, which differs from both the alphabetical
    // order and the order in the list.
    EXPECT_EQ(list->routes().first()->name(), QStringLiteral("C to B"));
    EXPECT_EQ(list->routes().first()->sortedPoints().first()->name(), QStringLiteral("C"));
}

TEST(RouteEditing, ARouteFromWaypointsOpensItsListInTheSidebar)
{
    EditingWindow w;
    auto *sidebar = w.window->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto *folder = w.context.create<Folder>(QStringLiteral("Alps"), now);
    auto *trip = w.context.create<GPXList>(QStringLiteral("Trip"), now);
    folder->addList(trip);
    auto *a = w.context.create<Waypoint>(QStringLiteral("Hut"), 46.0, 7.0);
    auto *b = w.context.create<Waypoint>(QStringLiteral("Pass"), 46.1, 7.1);
    trip->addWaypoint(a);
    trip->addWaypoint(b);
    w.context.save();
    w.state->setLibraryItems({LibraryItem(folder), LibraryItem(trip), LibraryItem(a), LibraryItem(b)});
    // The expansion state is shared by the whole process, so it is emptied to start with the
    // folder and list closed, and again at the end so that later tests do not inherit it.
    LibraryExpansion::shared().setState({});
    QCoreApplication::processEvents();
    const auto expanded = [](const LibraryModel *model) {
        return LibraryExpansion::shared().isExpanded(LibraryExpansion::key(model->persistentIdentifier()));
    };

    // Both waypoints picked on the map while their list is closed: the route goes into the first
    // waypoint's list, which opens with its folder, so the new row is on screen.
    w.state->setSelectedItems({a->objectId()});
    w.state->setSelectedItems({a->objectId(), b->objectId()});
    CommandBus::shared().post(QStringLiteral("FernquarryRouteFromWaypoints"));
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(trip->routes().size(), 1);
    const Route *route = trip->routes().first();
    EXPECT_TRUE(expanded(trip));
    EXPECT_TRUE(expanded(folder));
    const QList<QModelIndex> rows = sidebar->model().indexesFor(route->objectId());
    // One row, so the route is not listed a second time elsewhere in the tree.
    ASSERT_EQ(rows.size(), 1);
    // The stored expansion state was checked above; this asks the tree itself. The parent of the
    // route's row is the list and the parent of that is the folder.
    EXPECT_TRUE(sidebar->tree()->isExpanded(rows.first().parent()));
    EXPECT_TRUE(sidebar->tree()->isExpanded(rows.first().parent().parent()));
    // A row under a closed parent has an empty rectangle, and one scrolled away lies outside the
    // viewport; either would fail here.
    EXPECT_TRUE(sidebar->tree()->viewport()->rect().intersects(sidebar->tree()->visualRect(rows.first())));
    shoot(*w.window->sidebarColumn(), QStringLiteral("sidebar-route-from-waypoints.png"));
    LibraryExpansion::shared().setState({});
}

TEST(RouteEditing, WaypointsDroppedOnARouteAreAppendedOnceEach)
{
    EditingWindow w;
    Route *route = w.makeRoute(QStringLiteral("R"), 2);
    auto *a = w.context.create<Waypoint>(QStringLiteral("A"), 46.5, 7.5);
    auto *b = w.context.create<Waypoint>(QStringLiteral("B"), 46.6, 7.6);
    // The list exists because makeRoute() ran before this.
    w.list->addWaypoint(a);
    w.list->addWaypoint(b);
    w.context.save();
    w.state->setLibraryItems(w.state->libraryItems() + QList<LibraryItem>{LibraryItem(a), LibraryItem(b)});
    w.state->setSelectedItems({route->objectId()});
    QCoreApplication::processEvents();
    auto *inspector = w.window->inspectorColumn()->findChild<InspectorView *>();
    ASSERT_NE(inspector, nullptr);

    // One drop naming A twice among its items, as the inspector receives it from the sidebar.
    LibraryItemTransfer payload;
    payload.persistentIdentifiers = {a->persistentIdentifier(), b->persistentIdentifier(),
                                     a->persistentIdentifier()};
    // The events keep a bare pointer to the mime data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> mime(payload.toMimeData());
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    // The events are sent straight to the inspector in the order a real drag has: the enter must
    // be accepted before the drop means anything.
    QCoreApplication::sendEvent(inspector, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(inspector, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(w.settle());

    QStringList names;
    for (const RoutePoint *point : route->sortedPoints())
        names << point->name().value_or(QStringLiteral("-"));
    // The dashes are the route's two original points, which have no name. Of the three identifiers
    // dropped, the repeated A adds no second point.
    EXPECT_EQ(names, (QStringList{"-", "-", "A", "B"}));
    EXPECT_EQ(w.orders(*route), (QList<qint64>{0, 1, 2, 3}));
}

TEST(RouteEditing, WholeRouteRunsAreLoggedWithTheirServiceAndTheErrorValue)
{
    EditingWindow w;
    w.routing = true;
    Route *route = w.makeRoute(QStringLiteral("R"), 3);
    w.state->setSelectedItems({route->objectId()});
    QCoreApplication::processEvents();

    // Five positions without heights, with breaks that fit the route's three points: 0, 2 and 4.
    RoutedPath flat;
    for (int i = 0; i < 5; ++i)
        flat.coords.append({46.0 + i * 0.005, 7.0, std::nullopt});
    flat.segmentBreaks = {0, 2, 4};
    flat.ascentMeters = 120;
    const struct
    {
        const char *what;
        RoutingResult result;
        QtMsgType type;
        QString line;
    } cases[] = {
        {"the service's own line", RoutingResult(RoutedPath{}), QtInfoMsg,
         "Routed with EditingService: 5 points, elevation in coords: true, ascent: nil"},
        {"a line without heights", RoutingResult(flat), QtInfoMsg,
         "Routed with EditingService: 5 points, elevation in coords: false, ascent: 120"},
        {"a router failure", RoutingResult(RoutingError::osrm(QStringLiteral("Not found"))), QtCriticalMsg,
         "Routing failed: osrm(Not found)"},
        {"a server failure", RoutingResult(RoutingError::serverError(502, QStringLiteral("<html>"))),
         QtCriticalMsg, "Routing failed: serverError(502, 6 characters)"},
    };
    for (const auto &c : cases) {
        // An empty path stands for the fake's own straight line through the points, with heights.
        if (c.result.path() && c.result.path()->coords.isEmpty())
            w.service->script.clear();
        else
            w.service->script.push_back(c.result);
        // Created inside the loop, so each case sees the lines of its own run alone.
        RoutingLog log;
        w.content->routeEditor().routeAfterEdit(*route, std::nullopt);
        ASSERT_TRUE(w.settle()) << c.what;
        // Searched by the text before the first colon, such as "Routing failed". A line with wrong
        // details is then still found, and the comparison below prints both versions instead of
        // reporting a missing line.
        const auto found = std::find_if(log.lines.cbegin(), log.lines.cend(), [&](const RoutingLog::Line &l) {
            return l.text.startsWith(c.line.section(QLatin1Char(':'), 0, 0));
        });
        ASSERT_NE(found, log.lines.cend()) << c.what;
        EXPECT_EQ(found->text, c.line) << c.what;
        EXPECT_EQ(found->type, c.type) << c.what;
    }
}

TEST(RouteEditing, PointEditsAndTheirUndoSteps)
{
    EditingWindow w;
    Route *route = w.makeRoute(QStringLiteral("R"), 4);
    w.state->setSelectedItems({route->objectId()});
    QCoreApplication::processEvents();
    const auto insert = [&](int after, double lat) {
        w.post(QStringLiteral("FernquarryInsertRouteShapingPoint"), {{QStringLiteral("afterOrder"), after},
                                                                     {QStringLiteral("lat"), lat},
                                                                     {QStringLiteral("lon"), 7.1}});
    };
    // The new point takes order 3 and the former point 3 becomes 4.
    insert(2, 46.025);
    EXPECT_EQ(w.orders(*route), (QList<qint64>{0, 1, 2, 3, 4}));
    EXPECT_EQ(route->sortedPoints()[3]->latitude(), 46.025);
    EXPECT_EQ(w.undo().undoText(), QStringLiteral("Add Point"));

    // An inserted point moved by the same drag goes in the same single undo.
    w.post(QStringLiteral("FernquarryRoutePointMoved"), {{QStringLiteral("order"), 3},
                                                         {QStringLiteral("lat"), 46.5},
                                                         {QStringLiteral("lon"), 7.5},
                                                         {QStringLiteral("inserted"), true}});
    EXPECT_EQ(route->sortedPoints()[3]->latitude(), 46.5);
    // Insert and move together are one step, so the single undo that follows takes the point out
    // again and closes the orders to 0 to 3.
    EXPECT_EQ(w.undo().count(), 1);
    w.editUndo();
    EXPECT_EQ(w.orders(*route), (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(route->points().size(), 4);

    // Toggling twice gives back the type and two steps.
    for (int i = 0; i < 2; ++i)
        w.post(QStringLiteral("FernquarryToggleRoutePointType"), {{QStringLiteral("order"), 1}});
    EXPECT_EQ(route->sortedPoints()[1]->pointType(), RoutePointType::via);
    EXPECT_EQ(w.undoNames().mid(0, 2), (QStringList{"Change Point Type", "Change Point Type"}));

    // Deleting a middle point leaves a gap; the first and last points go too.
    route->sortedPoints()[0]->setRoadSnappedPoints(
        RptPointValue::encode({{46.0, 7.0, {}}, {46.005, 7.0, {}}}));
    w.post(QStringLiteral("FernquarryDeleteRoutePoint"), {{QStringLiteral("order"), 1}});
    EXPECT_EQ(w.orders(*route), (QList<qint64>{0, 2, 3}));
    EXPECT_FALSE(route->sortedPoints()[0]->roadSnappedPoints().has_value());
    // Points are addressed by their order and not by their place in the list: after the first
    // deletion, order 3 is the third and last point.
    w.post(QStringLiteral("FernquarryDeleteRoutePoint"), {{QStringLiteral("order"), 0}});
    w.post(QStringLiteral("FernquarryDeleteRoutePoint"), {{QStringLiteral("order"), 3}});
    EXPECT_EQ(w.orders(*route), (QList<qint64>{2}));
    EXPECT_EQ(w.undo().undoText(), QStringLiteral("Delete Point"));

    // A point sharing its order with another: both leave, and none stays behind as an orphan.
    for (int i = 0; i < 3; ++i)
        w.editUndo();
    // The three deletions are undone, so the orders are 0, 1, 2, 3 again; the last point now
    // shares order 2 with the one before it.
    route->sortedPoints()[3]->setOrder(2);
    const qsizetype before = w.context.fetchCount<RoutePoint>();
    w.post(QStringLiteral("FernquarryDeleteRoutePoint"), {{QStringLiteral("order"), 2}});
    EXPECT_EQ(w.orders(*route), (QList<qint64>{0, 1}));
    // Counted in the library and not on the route, since a point merely detached from the route
    // would still show up here.
    EXPECT_EQ(w.context.fetchCount<RoutePoint>(), before - 2);

    // Recalculating without a service says so and registers nothing.
    const int steps = w.undo().count();
    CommandBus::shared().post(QStringLiteral("FernquarryRecalculateRoute"));
    EXPECT_EQ(
        w.state->routingError(),
        QStringLiteral("Routing isn't available for this profile. Check Optional Features in Settings."));
    EXPECT_EQ(w.undo().count(), steps);
}

TEST(RouteEditing, DoneAndCancel)
{
    EditingWindow w;
    w.content->beginRouteDrawing();
    w.content->endRouteDrawing();
    // Done without a single click leaves no route behind.
    EXPECT_EQ(w.context.fetchCount<Route>(), 0);

    // A draft made by a click while not drawing is dropped by Done when empty, kept with points.
    w.content->beginRouteDrawing();
    w.click(46.0, 7.0);
    w.click(46.1, 7.0);
    w.content->endRouteDrawing();
    EXPECT_EQ(w.context.fetchCount<Route>(), 1);
    EXPECT_FALSE(w.state->isCreatingRoute());

    w.content->beginRouteDrawing();
    for (int i = 0; i < 3; ++i)
        w.click(47.0 + i * 0.01, 7.0);
    EXPECT_EQ(w.context.fetchCount<Route>(), 2);
    // Cancelling a new drawing deletes the draft with its three points, while the finished route
    // from before stays. Cancelling an extension, by contrast, keeps the route.
    w.content->cancelRouteDrawing();
    EXPECT_EQ(w.context.fetchCount<Route>(), 1);
    EXPECT_FALSE(w.state->draftRouteID().has_value());
}

TEST(RouteEditing, ADraftIsLetGoWhenTheSelectionLeavesIt)
{
    EditingWindow w;
    Route *other = w.makeRoute(QStringLiteral("Other"), 2);
    w.click(46.0, 7.0); // not drawing: a click still makes a draft
    ASSERT_TRUE(w.state->draftRouteID().has_value());
    w.state->setSelectedItems({other->objectId()});
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.state->draftRouteID().has_value());
    EXPECT_EQ(w.active(), other);
    // With the draft let go, an edit by order reaches the selected route, whose via point 1 turns
    // into a shaping point.
    w.post(QStringLiteral("FernquarryToggleRoutePointType"), {{QStringLiteral("order"), 1}});
    EXPECT_EQ(other->sortedPoints()[1]->pointType(), RoutePointType::shaping);
}

TEST(RouteEditing, WaypointsFromTheMap)
{
    EditingWindow w;
    Route *route = w.makeRoute(QStringLiteral("R"), 2);
    // With the hand tool a new waypoint becomes the selection; the second half shows the waypoint
    // tool leaving the selection as it was.
    w.state->setTool(MapTool::hand);
    w.content->addWaypointAtCoordinate(46.0, 7.0);
    ASSERT_EQ(w.context.fetchCount<Waypoint>(), 1);
    Waypoint *first = w.context.fetch<Waypoint>().first();
    EXPECT_EQ(first->name(), QStringLiteral("Waypoint"));
    EXPECT_EQ(w.state->selectedItems(), QSet<ObjectId>{first->objectId()});
    EXPECT_EQ(w.undo().undoText(), QStringLiteral("Add Waypoint"));

    w.state->setTool(MapTool::waypoint);
    w.post(
        QStringLiteral("FernquarryAddWaypointAtCoordinate"),
        {{QStringLiteral("lat"), 46.1}, {QStringLiteral("lon"), 7.1}, {QStringLiteral("name"), QString()}});
    EXPECT_EQ(w.context.fetchCount<Waypoint>(), 2);
    EXPECT_EQ(w.state->selectedItems(), QSet<ObjectId>{first->objectId()})
        << "the waypoint tool keeps the selection";

    // A move registers nothing; an id of a route changes nothing.
    const int steps = w.undo().count();
    w.post(QStringLiteral("FernquarryWaypointMoved"),
           {{QStringLiteral("id"), QVariant::fromValue(first->persistentIdentifier())},
            {QStringLiteral("lat"), 45.0},
            {QStringLiteral("lon"), 6.0}});
    EXPECT_EQ(first->latitude(), 45.0);
    EXPECT_EQ(w.undo().count(), steps);
    w.post(QStringLiteral("FernquarryWaypointMoved"),
           {{QStringLiteral("id"), QVariant::fromValue(route->persistentIdentifier())},
            {QStringLiteral("lat"), 10.0},
            {QStringLiteral("lon"), 10.0}});
    // The route's first point is still where makeRoute() put it.
    EXPECT_EQ(route->sortedPoints()[0]->latitude(), 46.0);

    // Two undos for the two added waypoints. The move in between left no step of its own, so it
    // needs no third, and the selection empties as its waypoint goes.
    w.editUndo();
    w.editUndo();
    EXPECT_EQ(w.context.fetchCount<Waypoint>(), 0);
    EXPECT_TRUE(w.state->selectedItems().isEmpty());
}

TEST(RouteEditing, ProfileFollowsTheSelectedRouteAndAHandPickedOneReroutes)
{
    EditingWindow w;
    w.routing = true;
    // The preference may be left over from an earlier run. It is removed so that finding it later
    // proves this window wrote it.
    Preferences::remove(QStringLiteral("LastRouteProfile"));
    Route *cycling = w.makeRoute(QStringLiteral("Bike"), 3);
    cycling->setRoutingProfile(QStringLiteral("cycling-road"));
    w.state->setSelectedItems({cycling->objectId()});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Following the selected route changes the window's profile without storing it as the last
    // used one and without asking the router.
    EXPECT_EQ(w.state->routeProfile(), RouteProfile::cyclingRoad);
    EXPECT_FALSE(Preferences::contains(QStringLiteral("LastRouteProfile")));
    EXPECT_TRUE(w.service->calls.isEmpty());

    RouteOptions options;
    options.avoidTolls = true;
    w.state->setRouteOptions(options);
    // Chosen by hand, the profile is stored as the last used one, written to the route and used to
    // route it again.
    w.state->setRouteProfile(RouteProfile::drivingCar);
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(Preferences::text(QStringLiteral("LastRouteProfile")), QStringLiteral("driving-car"));
    EXPECT_EQ(w.state->routeOptions().avoidAreas.size(), 0);
    EXPECT_FALSE(w.service->calls.isEmpty());
    EXPECT_EQ(cycling->routingProfile(), QStringLiteral("driving-car"));
    EXPECT_TRUE(cycling->sortedPoints()[0]->roadSnappedPoints().has_value());
}

TEST(RouteEditing, RoutedRunsWriteOnlyWhileCurrent)
{
    EditingWindow w;
    Route *route = w.selectRoutedRoute(4);
    QCoreApplication::processEvents();

    // Breaks [0, 5, 6, 19] over 20 positions, through a whole-route run.
    RoutedPath path;
    for (int i = 0; i < 20; ++i)
        path.coords.append({46.0 + i * 0.0015, 7.0, std::nullopt});
    // One break per route point, telling at which position of the path that point lies.
    path.segmentBreaks = {0, 5, 6, 19};
    w.service->script.push_back(RoutingResult(path));
    w.content->routeEditor().routeAfterEdit(*route, std::nullopt);
    ASSERT_TRUE(w.settle());
    const QList<RoutePoint *> points = route->sortedPoints();
    EXPECT_EQ(RptPointValue::decode(*points[0]->roadSnappedPoints()).size(), 5);
    EXPECT_EQ(RptPointValue::decode(*points[1]->roadSnappedPoints()).size(), 2);
    EXPECT_EQ(RptPointValue::decode(*points[2]->roadSnappedPoints()).size(), 14);
    // The last point starts no leg, so it carries no geometry.
    EXPECT_FALSE(points[3]->roadSnappedPoints().has_value());

    // Three moves queue three legs jobs; a profile change stops them all and only its own
    // whole-route result is written.
    w.service->hold = true;
    w.service->calls.clear();
    for (int i = 0; i < 3; ++i)
        w.post(QStringLiteral("FernquarryRoutePointMoved"), {{QStringLiteral("order"), 1},
                                                             {QStringLiteral("lat"), 46.02 + i * 0.001},
                                                             {QStringLiteral("lon"), 7.0}});
    QCoreApplication::processEvents();
    EXPECT_EQ(w.service->calls.size(), 1) << "legs jobs wait for the one before";
    w.state->setRouteProfile(RouteProfile::walking);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Cleared before the release, so that requests following from it are answered at once and
    // settle() can finish.
    w.service->hold = false;
    w.service->release();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(route->routingProfile(), QStringLiteral("foot-walking"));
    const QList<GeoCoordinate> last = w.service->calls.last();
    EXPECT_EQ(last.size(), 4) << "the whole-route run is the last one asked";

    // An undo during a run stays undone.
    w.service->hold = true;
    const double before = route->sortedPoints()[2]->latitude();
    w.post(QStringLiteral("FernquarryRoutePointMoved"),
           {{QStringLiteral("order"), 2}, {QStringLiteral("lat"), 46.3}, {QStringLiteral("lon"), 7.3}});
    QCoreApplication::processEvents();
    // Read after the move while its run is still held. Should the late answer be written despite
    // the undo, the geometry of this leg would differ from it.
    const std::optional<QByteArray> geometry = route->sortedPoints()[1]->roadSnappedPoints();
    w.editUndo();
    w.service->hold = false;
    w.service->release();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(route->sortedPoints()[2]->latitude(), before);
    EXPECT_EQ(route->sortedPoints()[1]->roadSnappedPoints(), geometry);
}

TEST(RouteEditing, APointDraggedOffALegStaysWhereItWasDropped)
{
    EditingWindow w;
    Route *route = w.selectRoutedRoute(3);
    // Routed once up front, so the leg has a straight line on longitude 7.0 for the drag to
    // replace.
    w.content->routeEditor().routeAfterEdit(*route, std::nullopt);
    ASSERT_TRUE(w.settle());

    // The drag starts on the first leg: the map inserts a point there, which routes the whole
    // route; the drop moves the new point away while that run is still out.
    w.service->hold = true;
    w.service->calls.clear();
    w.post(QStringLiteral("FernquarryInsertRouteShapingPoint"),
           {{QStringLiteral("afterOrder"), 0}, {QStringLiteral("lat"), 46.005}, {QStringLiteral("lon"), 7.0}});
    QCoreApplication::processEvents();
    ASSERT_EQ(w.service->calls.size(), 1);
    // The inserted point has order 1, as it went in after order 0.
    w.post(QStringLiteral("FernquarryRoutePointMoved"), {{QStringLiteral("order"), 1},
                                                         {QStringLiteral("inserted"), true},
                                                         {QStringLiteral("lat"), 46.004},
                                                         {QStringLiteral("lon"), 7.05}});
    QCoreApplication::processEvents();
    // The drop is asked at once although the insert's run is still waiting, whereas plain moves
    // queue behind the job before them.
    ASSERT_EQ(w.service->calls.size(), 2);
    // The router answers the drop first and the insert's run last, as a slow server may.
    w.service->releaseAt(1);
    QCoreApplication::processEvents();
    w.service->hold = false;
    w.service->release();
    ASSERT_TRUE(w.settle());
    const RoutePoint *dragged = route->sortedPoints()[1];
    EXPECT_DOUBLE_EQ(dragged->latitude(), 46.004);
    EXPECT_DOUBLE_EQ(dragged->longitude(), 7.05);
    // The line bends to where it was dropped, not along the old straight leg.
    const QList<RptPointValue> firstLeg =
        RptPointValue::decode(route->sortedPoints()[0]->roadSnappedPoints().value_or(QByteArray()));
    ASSERT_FALSE(firstLeg.isEmpty());
    // The old leg stays on longitude 7.0 along its whole length, while the new one ends near the
    // drop at 7.05; 7.02 lies clearly between them.
    EXPECT_GT(firstLeg.last().longitude, 7.02);
}

// A drag that began on a leg and was let go where the map has no ground: the point it put in
// leaves, and the route is as it was, its road geometry included, while the insert's run is still
// out. Its own step, still the newest, leaves the history; the step made before the drag stays.
// With another step recorded after it, the history is left alone. Once undone meanwhile, nothing
// more is taken back, not even when the step before it was undone too.
TEST(RouteEditing, APointPutInByADragLetGoWithoutGroundLeavesWithItsStep)
{
    const struct
    {
        const char *what;
        bool anotherStep;  // recorded meanwhile
        int undos;         // Edit > Undo chosen meanwhile
        QStringList steps; // newest first
    } cases[] = {
        {"nothing meanwhile", false, 0, {"Move Point"}},
        {"another step recorded meanwhile", true, 0, {"Rename", "Add Point", "Move Point"}},
        {"the insert undone meanwhile", false, 1, {"Move Point"}},
        {"the insert and the move before it undone meanwhile", false, 2, {}},
    };
    // Renders the route as text for comparing: identity, order, position and geometry of each
    // point. Seventeen significant digits tell two different doubles apart, and including the
    // object id reveals a point that was replaced by an equal one.
    const auto describe = [](const Route &route) {
        QStringList points;
        for (const RoutePoint *p : route.sortedPoints())
            points << QStringLiteral("%1 #%2 %3,%4 %5")
                          .arg(p->objectId())
                          .arg(p->order())
                          .arg(p->latitude(), 0, 'g', 17)
                          .arg(p->longitude(), 0, 'g', 17)
                          .arg(QString::fromLatin1(p->roadSnappedPoints().value_or("none").toBase64()));
        return points.join(u'\n').toStdString();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EditingWindow w;
        Route *route = w.selectRoutedRoute(3);
        // The state before the move, expected back in the case where the move is undone as well.
        const std::string original = describe(*route);
        w.post(QStringLiteral("FernquarryRoutePointMoved"),
               {{QStringLiteral("order"), 2}, {QStringLiteral("lat"), 46.03}, {QStringLiteral("lon"), 7.01}});
        ASSERT_TRUE(w.settle());
        ASSERT_EQ(w.undoNames(), QStringList{"Move Point"});
        ASSERT_TRUE(route->sortedPoints()[1]->roadSnappedPoints());
        // The state with the move and its routed geometry, to which the drag must return the route
        // in the other cases.
        const std::string moved = describe(*route);

        w.service->hold = true;
        w.post(QStringLiteral("FernquarryInsertRouteShapingPoint"), {{QStringLiteral("afterOrder"), 0},
                                                                     {QStringLiteral("lat"), 46.005},
                                                                     {QStringLiteral("lon"), 7.0}});
        QCoreApplication::processEvents();
        ASSERT_EQ(route->points().size(), 4);
        // A step another panel records through the window's history.
        if (c.anotherStep)
            UndoStackRegistrar(&w.undo()).registerUndo(QStringLiteral("Rename"), [] {});
        for (int i = 0; i < c.undos; ++i)
            w.editUndo();
        // The drop carries no coordinates, which tells that it ended without ground. If the insert
        // was undone before, order 1 is now one of the route's own points, and it must not be
        // removed in its place.
        w.post(QStringLiteral("FernquarryRoutePointMoved"),
               {{QStringLiteral("order"), 1}, {QStringLiteral("inserted"), true}});
        w.service->hold = false;
        w.service->release();
        ASSERT_TRUE(w.settle());

        // With another step on top, the inserted point still leaves the route, although its "Add
        // Point" step stays in the history.
        EXPECT_EQ(describe(*route), c.undos == 2 ? original : moved);
        EXPECT_FALSE(w.context.hasChanges());
        EXPECT_EQ(w.undoNames(), c.steps);
        // The insert's step is gone from the history and not merely undone, so it cannot come back
        // through redo.
        EXPECT_FALSE(w.undo().canRedo());
    }
}
