// Drawing a route on the map (routed by the fake router), renaming it, and taking every step back
// through the Edit menu; the route and track tools starting, ending and filing their drawings as
// the toolbar does.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/sharedmodelcontainer.h"
#include "app/fernquarrycommands.h"
#include "state/libraryitem.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "library/track.h"
#include "map/mapcanvas.h"
#include "inspector/routedetail.h"
#include "preferences/apikeyfile.h"
#include "routing/routeeditor.h"
#include "state/routeprofile.h"
#include "sidebar/sidebarview.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace fq;
using namespace fq::journey;

namespace {

// A figure of this process's memory from /proc/self/status ("VmRSS", "VmHWM"), in megabytes.
double memoryMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

// Ends the process, saying why, should it ever hold more than `megabytes`: a drawing that runs
// away fails the journey in seconds instead of taking the machine's memory.
class MemoryWatch
{
public:
    explicit MemoryWatch(double megabytes)
        : m_thread([this, megabytes] {
              while (!m_stop) {
                  if (memoryMegabytes("VmRSS:") > megabytes) {
                      std::fprintf(stderr, "the launch grew beyond %.0f MB\n", megabytes);
                      std::_Exit(3);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~MemoryWatch()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class RouteJourney : public Journey
{
protected:
    Route *onlyRoute() const
    {
        Route *found = nullptr;
        for (const LibraryItem &item : state()->libraryItems()) {
            if (item.kind() == LibraryItem::Kind::route)
                found = item.route();
        }
        return found;
    }
    int routeCount() const
    {
        int n = 0;
        for (const LibraryItem &item : state()->libraryItems())
            n += item.kind() == LibraryItem::Kind::route;
        return n;
    }
    QString editTitle(const QString &prefix) const
    {
        window()->commands()->refresh();
        for (QAction *a : window()->commands()->allActions()) {
            if (a->text().startsWith(prefix))
                return a->isEnabled() ? a->text() : QString();
        }
        return {};
    }
    // Edit > Undo …/Redo …, as the menu names it now.
    bool editMenu(const QString &prefix)
    {
        window()->commands()->refresh();
        for (QAction *a : window()->commands()->allActions()) {
            if (a->text().startsWith(prefix) && a->isEnabled()) {
                a->trigger();
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }
    // The Edit menu's Undo and Redo items as the menu shows them, "Undo Rename | Redo (off)": the
    // bare word, marked off, when there is nothing to take back or do again.
    std::string editMenuTexts() const
    {
        window()->commands()->refresh();
        QStringList texts;
        for (const QString &title : {QStringLiteral("Undo"), QStringLiteral("Redo")}) {
            QAction *action = window()->commands()->action(title);
            if (!action)
                texts << QStringLiteral("missing");
            else
                texts << action->text() + QLatin1String(action->isEnabled() ? "" : " (off)");
        }
        return texts.join(QStringLiteral(" | ")).toStdString();
    }
    QList<Route *> routes() const
    {
        QList<Route *> found;
        for (const LibraryItem &item : state()->libraryItems()) {
            if (item.kind() == LibraryItem::Kind::route)
                found << item.route();
        }
        return found;
    }
    // The window's map over the valley the journeys draw in.
    MapCanvas *showValley() const
    {
        MapCanvas *map = content()->defaultMapCanvas();
        if (map) {
            map->setRegion(CoordinateRegion{{46.55, 7.98}, 0.05, 0.05});
            QTest::qWait(50);
        }
        return map;
    }
    // Clicks the map at the coordinate, as the user would, and lets the routing end.
    void clickMap(const GeoCoordinate &aim)
    {
        MapCanvas *map = content()->defaultMapCanvas();
        ASSERT_TRUE(waitFor([&] { return !map->isAnimating(); }));
        QPoint at = map->viewPointForCoordinate(aim).toPoint();
        if (!map->rect().contains(at)) { // the map went to a selected item: back to the valley
            showValley();
            ASSERT_TRUE(waitFor([&] { return !map->isAnimating(); }));
            at = map->viewPointForCoordinate(aim).toPoint();
        }
        ASSERT_TRUE(map->rect().contains(at)) << "the place to click is off the map";
        QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(QApplication::doubleClickInterval() + 30);
        ASSERT_TRUE(settleRouting());
    }
    // Selects the route as the user does on the map: a click on an empty place with the hand, then
    // one on the route's first point.
    void selectOnMap(Route &route)
    {
        ASSERT_EQ(state()->tool(), MapTool::hand);
        ASSERT_NO_FATAL_FAILURE(clickMap({46.572, 7.958}));
        ASSERT_TRUE(waitFor([&] { return state()->selectedItems().isEmpty(); })) << "the empty place was not empty";
        const RoutePoint *start = route.sortedPoints().first();
        ASSERT_NO_FATAL_FAILURE(clickMap({start->latitude(), start->longitude()}));
        ASSERT_TRUE(waitFor([&] { return state()->selectedItems() == QSet<ObjectId>{route.objectId()}; }))
            << "the click did not select the route";
    }
    bool toolbarShows(QAction *action) const
    {
        QCoreApplication::processEvents(); // the toolbar lays its buttons out again
        QWidget *button = window()->toolPicker()->widgetForAction(action);
        return button && button->isVisible();
    }
    static int pointCount(const Route &route) { return int(route.points().size()); }
    bool settleRouting()
    {
        return waitFor([&] { return content()->routeEditor().runningJobs() == 0; });
    }
};

} // namespace

TEST_F(RouteJourney, DrawARouteOnTheMapRenameItAndUndoAndRedoEachStep)
{
    MapCanvas *map = showValley();
    ASSERT_NE(map, nullptr);

    step("New Route in the toolbar starts drawing");
    QTest::mouseClick(window()->toolPicker()->widgetForAction(window()->newRouteAction()), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return state()->isCreatingRoute(); })) << "drawing did not start";

    step("three clicks on the map, each leg routed by the router");
    const QList<GeoCoordinate> aims{{46.540, 7.960}, {46.556, 7.985}, {46.545, 8.000}};
    for (const GeoCoordinate aim : aims)
        ASSERT_NO_FATAL_FAILURE(clickMap(aim));
    EXPECT_GE(servers.requestsTo("/osrm-car/route/v1/").size(), 2) << "the router was not asked";
    Route *route = onlyRoute();
    ASSERT_NE(route, nullptr) << "no route in the library";
    QList<RoutePoint *> points = route->sortedPoints();
    ASSERT_EQ(points.size(), 3);
    // The legs follow the router's road: its bend lies on each of them.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(points[i]->hasRoadSnappedPoints()) << "leg " << i << " is not routed";

    step("Done in the toolbar ends drawing");
    QTest::mouseClick(window()->toolPicker()->widgetForAction(window()->doneAction()), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !state()->isCreatingRoute(); }));
    const QString firstName = route->name();

    step("the route is renamed from its sidebar row");
    auto *sidebar = window()->sidebarColumn()->findChild<SidebarView *>();
    const QModelIndex row = sidebarRow(firstName);
    ASSERT_TRUE(row.isValid()) << "no sidebar row " << firstName.toStdString();
    std::unique_ptr<QMenu> menu(sidebar->contextMenuFor(row));
    ASSERT_TRUE(menu);
    QAction *rename = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == "Rename")
            rename = a;
    ASSERT_NE(rename, nullptr);
    rename->trigger();
    QLineEdit *editor = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QLineEdit *e : sidebar->tree()->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                editor = e;
        return editor != nullptr;
    })) << "no rename field";
    editor->selectAll();
    QTest::keyClicks(editor, "Over the pass");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return route->name() == "Over the pass"; })) << route->name().toStdString();
    EXPECT_TRUE(waitFor([&] { return sidebarRow("Over the pass").isValid(); }));
    screenshot("2-route");

    step("Edit > Undo and Redo the rename");
    EXPECT_EQ(editMenuTexts(), "Undo Rename | Redo (off)");
    ASSERT_TRUE(editMenu("Undo"));
    EXPECT_EQ(route->name(), firstName);
    EXPECT_TRUE(waitFor([&] { return sidebarRow(firstName).isValid(); }));
    EXPECT_EQ(editMenuTexts(), "Undo Add Point | Redo Rename");
    ASSERT_TRUE(editMenu("Redo"));
    EXPECT_EQ(route->name(), "Over the pass");
    EXPECT_TRUE(waitFor([&] { return sidebarRow("Over the pass").isValid(); }));
    EXPECT_EQ(editMenuTexts(), "Undo Rename | Redo (off)");
    ASSERT_TRUE(editMenu("Undo"));

    step("Edit > Undo each drawing step, newest first: none of them can be redone");
    EXPECT_EQ(editMenuTexts(), "Undo Add Point | Redo Rename");
    const struct
    {
        const char *choose;
        const char *menuAfter; // Undo and Redo as the Edit menu names them afterwards
        int points;            // of the route afterwards; -1: no route is left
    } undos[] = {
        // The rename undone above would now be redone on a route whose point was never added.
        {"Undo Add Point", "Undo Add Point | Redo (off)", 2},
        {"Undo Add Point", "Undo New Route | Redo (off)", 1},
        {"Undo New Route", "Undo (off) | Redo (off)", -1},
    };
    for (const auto &undo : undos) {
        SCOPED_TRACE(undo.choose);
        ASSERT_EQ(editTitle("Undo"), undo.choose);
        ASSERT_TRUE(editMenu("Undo"));
        settleRouting();
        EXPECT_EQ(editMenuTexts(), undo.menuAfter);
        if (undo.points < 0) {
            EXPECT_EQ(routeCount(), 0) << "undoing everything leaves no route";
        } else {
            ASSERT_EQ(onlyRoute(), route);
            EXPECT_EQ(pointCount(*route), undo.points);
        }
    }
    EXPECT_FALSE(sidebarRow(firstName).isValid());

    step("the Edit menu after undoing everything offers neither Undo nor Redo");
    QMenu *edit = nullptr;
    for (QAction *top : window()->menuBar()->actions()) {
        if (top->text().remove('&') == "Edit")
            edit = top->menu();
    }
    ASSERT_NE(edit, nullptr);
    const QRect editTitleRect = window()->menuBar()->actionGeometry(edit->menuAction());
    QTest::mouseClick(window()->menuBar(), Qt::LeftButton, Qt::NoModifier, editTitleRect.center());
    ASSERT_TRUE(waitFor([&] { return edit->isVisible(); })) << "the Edit menu did not open";
    for (QAction *a : edit->actions()) {
        if (a->text().startsWith("Undo") || a->text().startsWith("Redo")) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
    screenshot("3-edit-menu-after-undoing-everything", edit);
    edit->close();
}

TEST_F(RouteJourney, TheRouteAndTrackToolsStartEndAndFileTheirDrawingsAsTheToolbarDoes)
{
    MapCanvas *map = showValley();
    ASSERT_NE(map, nullptr);

    step("Tools > Edit Route begins a route as New Route does");
    ASSERT_TRUE(choose("Tools", "Edit Route"));
    EXPECT_TRUE(state()->isCreatingRoute());
    EXPECT_TRUE(toolbarShows(window()->doneAction()));
    EXPECT_TRUE(toolbarShows(window()->cancelAction()));
    EXPECT_FALSE(toolbarShows(window()->newRouteAction()));

    step("two clicks draw the first route");
    ASSERT_NO_FATAL_FAILURE(clickMap({46.540, 7.960}));
    ASSERT_NO_FATAL_FAILURE(clickMap({46.556, 7.985}));
    ASSERT_EQ(routes().size(), 1);
    Route *first = routes().first();
    EXPECT_EQ(pointCount(*first), 2);

    step("Tools > Hand ends it as Done does");
    ASSERT_TRUE(choose("Tools", "Hand"));
    EXPECT_FALSE(state()->isCreatingRoute());
    EXPECT_FALSE(state()->draftRouteID().has_value());
    EXPECT_TRUE(toolbarShows(window()->newRouteAction()));
    EXPECT_EQ(pointCount(*first), 2);

    step("selected, the first route (a walk, say) lends the window its profile");
    first->setName(QStringLiteral("Lake walk"));
    first->setRoutingProfile(routeProfileRawValue(RouteProfile::walking));
    ASSERT_NO_FATAL_FAILURE(selectOnMap(*first));
    ASSERT_TRUE(waitFor([&] { return state()->routeProfile() == RouteProfile::walking; }));

    step("the tool's shortcut begins a new route: nothing selected, the remembered profile");
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keyClick(window(), Qt::Key_R, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return state()->isCreatingRoute(); }))
        << "Alt+Shift+R did not choose the route tool";
    EXPECT_EQ(state()->tool(), MapTool::route);
    EXPECT_TRUE(state()->selectedItems().isEmpty());
    EXPECT_FALSE(state()->draftRouteID().has_value());
    EXPECT_TRUE(waitFor([&] { return state()->routeProfile() == RouteProfile::drivingCar; }));

    step("one click is the first point of a second route");
    ASSERT_NO_FATAL_FAILURE(clickMap({46.545, 8.000}));
    ASSERT_EQ(routes().size(), 2) << "the click went to the first route";
    EXPECT_EQ(pointCount(*first), 2);
    Route *second = routes().last();
    EXPECT_EQ(pointCount(*second), 1);
    QTest::mouseClick(window()->toolPicker()->widgetForAction(window()->doneAction()), Qt::LeftButton);
    ASSERT_FALSE(state()->isCreatingRoute());

    step("Route > Add Points to Route extends the first route: Done, and no Cancel");
    ASSERT_NO_FATAL_FAILURE(selectOnMap(*first));
    ASSERT_TRUE(choose("Route", "Add Points to Route"));
    EXPECT_TRUE(state()->isExtendingRoute());
    EXPECT_EQ(state()->tool(), MapTool::route);
    EXPECT_TRUE(toolbarShows(window()->doneAction()));
    EXPECT_FALSE(toolbarShows(window()->cancelAction()));
    ASSERT_NO_FATAL_FAILURE(clickMap({46.560, 7.995}));
    EXPECT_EQ(pointCount(*first), 3);
    screenshot("4-toolbar-while-extending-a-route");

    step("the Hand in the tool picker ends the extension");
    QAction *hand = nullptr;
    for (QAction *a : window()->toolPicker()->actions())
        if (a->text() == "Hand")
            hand = a;
    ASSERT_NE(hand, nullptr);
    QTest::mouseClick(window()->toolPicker()->widgetForAction(hand), Qt::LeftButton);
    EXPECT_FALSE(state()->isCreatingRoute());
    EXPECT_FALSE(state()->isExtendingRoute());
    EXPECT_FALSE(state()->draftRouteID().has_value());
    EXPECT_EQ(pointCount(*first), 3);

    step("New Route afterwards draws a new route, which Cancel discards");
    QTest::mouseClick(window()->toolPicker()->widgetForAction(window()->newRouteAction()), Qt::LeftButton);
    ASSERT_TRUE(state()->isCreatingRoute());
    EXPECT_FALSE(state()->isExtendingRoute());
    EXPECT_TRUE(toolbarShows(window()->cancelAction()));
    ASSERT_NO_FATAL_FAILURE(clickMap({46.550, 7.970}));
    ASSERT_EQ(routes().size(), 3);
    Route *discarded = routes().last();
    EXPECT_NE(discarded, first);
    QTest::mouseClick(window()->toolPicker()->widgetForAction(window()->cancelAction()), Qt::LeftButton);
    EXPECT_FALSE(state()->isCreatingRoute());
    EXPECT_EQ(routes(), (QList<Route *>{first, second}));
    EXPECT_EQ(pointCount(*first), 3) << "Cancel kept or touched the extended route";

    step("a track drawn with a list selected lands in that list");
    ASSERT_NO_FATAL_FAILURE(importFile("journeys/outing.gpx", "outing"));
    ASSERT_TRUE(clickSidebarRow("outing"));
    ASSERT_TRUE(choose("Tools", "Track"));
    showValley();
    for (const GeoCoordinate aim : {GeoCoordinate{46.535, 7.990}, GeoCoordinate{46.538, 7.999}})
        ASSERT_NO_FATAL_FAILURE(clickMap(aim));
    ASSERT_TRUE(choose("Tools", "Hand"));
    Track *drawn = nullptr;
    for (const LibraryItem &item : state()->libraryItems())
        if (item.kind() == LibraryItem::Kind::track && item.track()->name() == "New Track")
            drawn = item.track();
    ASSERT_NE(drawn, nullptr) << "no track was drawn";
    QStringList lists;
    for (const GPXList *list : drawn->lists())
        lists << list->name();
    EXPECT_EQ(lists, QStringList{"outing"});

    step("Recalculate Route on an unchanged route without heights, and no MapTiler key: up to date");
    const QString upToDate = QString::fromLatin1(RouteEditor::upToDateNotice);
    ASSERT_NO_FATAL_FAILURE(selectOnMap(*first));
    // Once to route it as one whole, then again: nothing changes the second time.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(choose("Route", "Recalculate Route"));
        ASSERT_TRUE(settleRouting());
        QTest::qWait(30);
    }
    auto *panel = window()->inspectorColumn()->findChild<RouteDetail *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(waitFor([&] { return state()->routingNotice() == upToDate; }))
        << state()->routingNotice().value_or("no notice").toStdString();
    EXPECT_EQ(panel->messageLabel()->text(), upToDate);

    step("with a MapTiler key, the heights still to come keep it from being up to date");
    state()->setRoutingNotice(std::nullopt);
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QStringLiteral("journey-key")));
    ASSERT_TRUE(choose("Route", "Recalculate Route"));
    ASSERT_TRUE(settleRouting());
    QTest::qWait(100);
    EXPECT_NE(state()->routingNotice().value_or("no notice").toStdString(), upToDate.toStdString());
    APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
}

// A route whose stored road geometry holds a point no number can place (a longitude of 3.3e41, as
// a damaged store may hold): the next launch shows the route, draws it with its arrows and gives
// its figures, in little memory.
TEST_F(RouteJourney, ARouteWithAnImpossibleStoredPointShowsInLittleMemory)
{
    MemoryWatch watch(1024);
    step("a route whose road geometry holds a longitude of 3.3e41 is saved in the library");
    ModelContext &c = sharedModelContainer().mainContext();
    auto *list = c.create<GPXList>(QStringLiteral("Glitches"), QDateTime::currentDateTimeUtc());
    auto *route = c.create<Route>(QStringLiteral("Glitched road"));
    list->addRoute(route);
    for (int i = 0; i < 3; ++i)
        route->addPoint(c.create<RoutePoint>(46.55 + i * 0.01, 7.98 + i * 0.01, 1000.0 + i * 100,
                                             std::nullopt, i, RoutePointType::via));
    QList<RptPointValue> road;
    for (int i = 0; i <= 40; ++i)
        road.append({46.55 + i * 0.0005, 7.98 + i * 0.0005, OptionalDouble(1000.0 + i * 2.5)});
    road.insert(20, {46.56, 3.3e41, OptionalDouble(1050.0)});
    route->sortedPoints().first()->setRoadSnappedPoints(RptPointValue::encode(road));
    ASSERT_TRUE(c.save());

    ASSERT_NO_FATAL_FAILURE(quitAndStartAgain("RouteJourney.DISABLED_SecondLaunchShowsTheGlitchedRoute",
                                              "the route shows and draws in under 200 MB"));
}

// The second launch of the journey above, run as a new process on the same home.
TEST_F(RouteJourney, DISABLED_SecondLaunchShowsTheGlitchedRoute)
{
    MemoryWatch watch(1024);
    step("selecting the route shows its figures and puts it on the map");
    ASSERT_TRUE(clickSidebarRow(QStringLiteral("Glitched road")));
    RouteDetail *panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        panel = window()->inspectorColumn()->findChild<RouteDetail *>();
        return panel && panel->isVisible();
    })) << "no route panel in the inspector";
    EXPECT_NE(panel->distanceCard()->value(), QStringLiteral("\u2014"));
    MapCanvas *map = content()->defaultMapCanvas();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(waitFor([&] { return !map->isAnimating(); }));
    EXPECT_TRUE(map->rect().contains(map->viewPointForCoordinate({46.56, 7.99}).toPoint()))
        << "the map does not show the route";

    step("the window paints, the route with its arrows");
    window()->repaint();
    const QImage shot = window()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    screenshot(QStringLiteral("glitched-route"));
    const double peak = memoryMegabytes("VmHWM:");
    std::printf("  peak memory: %.0f MB\n", peak);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // their shadow memory counts too
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 200);
#endif
}
