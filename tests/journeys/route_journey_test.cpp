// Drawing a route with the route tool on the map (routed by the fake router), renaming it, and
// taking every step back and forward again through the Edit menu.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "state/libraryitem.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "map/mapcanvas.h"
#include "routing/routeeditor.h"
#include "sidebar/sidebarview.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QUndoStack>

using namespace fq;
using namespace fq::journey;

namespace {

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
    static int pointCount(const Route &route) { return int(route.points().size()); }
    bool settleRouting()
    {
        return waitFor([&] { return content()->routeEditor().runningJobs() == 0; });
    }
};

} // namespace

TEST_F(RouteJourney, DrawARouteOnTheMapRenameItAndUndoAndRedoEachStep)
{
    MapCanvas *map = content()->defaultMapCanvas();
    ASSERT_NE(map, nullptr);
    map->setRegion(CoordinateRegion{{46.55, 7.98}, 0.05, 0.05});
    QTest::qWait(50);

    step("New Route in the toolbar starts drawing");
    QTest::mouseClick(window()->toolPicker()->widgetForAction(window()->newRouteAction()), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return state()->isCreatingRoute(); })) << "drawing did not start";

    step("three clicks on the map, each leg routed by the router");
    const QList<GeoCoordinate> aims{{46.540, 7.960}, {46.556, 7.985}, {46.545, 8.000}};
    for (const GeoCoordinate aim : aims) {
        ASSERT_TRUE(waitFor([&] { return !map->isAnimating(); }));
        const QPoint at = map->viewPointForCoordinate(aim).toPoint();
        ASSERT_TRUE(map->rect().contains(at)) << "the place to click is off the map";
        QTest::mouseClick(map, Qt::LeftButton, Qt::NoModifier, at);
        QTest::qWait(QApplication::doubleClickInterval() + 30);
        ASSERT_TRUE(settleRouting());
    }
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
    EXPECT_EQ(editTitle("Undo"), "Undo Rename");
    ASSERT_TRUE(editMenu("Undo"));
    EXPECT_EQ(route->name(), firstName);
    EXPECT_TRUE(waitFor([&] { return sidebarRow(firstName).isValid(); }));
    EXPECT_EQ(editTitle("Redo"), "Redo Rename");
    ASSERT_TRUE(editMenu("Redo"));
    EXPECT_EQ(route->name(), "Over the pass");
    EXPECT_TRUE(waitFor([&] { return sidebarRow("Over the pass").isValid(); }));
    ASSERT_TRUE(editMenu("Undo"));

    step("Edit > Undo and Redo each drawing step, newest first");
    QStringList undone;
    int count = 3;
    while (!editTitle("Undo").isEmpty() && undone.size() < 10) {
        const QString title = editTitle("Undo");
        undone << title;
        ASSERT_TRUE(editMenu("Undo")) << title.toStdString();
        settleRouting();
        if (title == "Undo Add Point") {
            --count;
            ASSERT_EQ(onlyRoute(), route);
            EXPECT_EQ(pointCount(*route), count) << title.toStdString();
            // Redo puts the point back where it was.
            if (editTitle("Redo") == "Redo Add Point") {
                ASSERT_TRUE(editMenu("Redo"));
                settleRouting();
                EXPECT_EQ(pointCount(*route), count + 1);
                ASSERT_TRUE(editMenu("Undo"));
                settleRouting();
            }
        }
    }
    std::printf("  undone: %s\n", qPrintable(undone.join(" | ")));
    EXPECT_EQ(undone, (QStringList{"Undo Add Point", "Undo Add Point", "Undo New Route"}));
    EXPECT_EQ(routeCount(), 0) << "undoing everything leaves no route";
    EXPECT_FALSE(sidebarRow(firstName).isValid());
    std::printf("  redo offered at the end: '%s'\n", qPrintable(editTitle("Redo")));
}
