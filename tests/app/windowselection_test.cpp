// Deleting a big selection in the running application's main window and taking it back: the
// application launched as main() launches it, its library filled with a list of 10,000
// waypoints, half of them selected in the sidebar, the Delete key, the confirmation, and the
// Edit menu's Undo and Redo.
#include "app/fernquarryapp.h"
#include "app/mainwindow.h"
#include "app/sharedmodelcontainer.h"
#include "app/testsupport/launchend.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "state/appstate.h"

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace fq;

namespace {

struct BigLaunch
{
    FernquarryApp app;

    BigLaunch()
    {
        app.delegate()->presentAlert = [](const AppDelegate::LaunchAlert &) {};
        app.delegate()->applicationDidFinishLaunching();
        QTest::qWait(50);
    }
    ~BigLaunch() { fq::testing::closeLaunchWindows(*app.delegate()); }
    MainWindow *window() const { return app.delegate()->mainWindow(); }
    AppState &state() const { return *window()->appState(); }
    SidebarView *sidebar() const { return window()->findChild<SidebarView *>(); }

    // The menu bar's item of that title (as shown, without "&"), as the user finds it.
    QAction *menuItem(const QString &menu, const QString &title) const
    {
        window()->commands()->refresh();
        for (QAction *top : window()->menuBar()->actions()) {
            if (top->text().remove('&') != menu || !top->menu())
                continue;
            for (QAction *item : top->menu()->actions()) {
                if (item->text().remove('&') == title)
                    return item;
            }
        }
        return nullptr;
    }
    bool choose(const QString &menu, const QString &title)
    {
        QAction *item = menuItem(menu, title);
        if (!item || !item->isEnabled())
            return false;
        item->trigger();
        QCoreApplication::processEvents();
        return true;
    }
};

QStringList memberNames(const GPXList *list)
{
    QStringList names;
    for (const Waypoint *w : list->waypoints())
        names << w->name();
    return names;
}

// What the store holds, read through a connection of its own: every list with its waypoints
// (name, position, sort index), sorted, since the store keeps no member order of its own.
QStringList storedContent()
{
    LibraryStoreError error;
    auto container = ModelContainer::open(LibraryStore().storePath(), &error);
    if (!container)
        return {QStringLiteral("unreadable: ") + error.message};
    QStringList lines;
    ModelContext &context = container->mainContext();
    for (const GPXList *list : context.fetch<GPXList>()) {
        for (const Waypoint *w : list->waypoints())
            lines << QStringLiteral("%1: %2 %3 %4 si=%5")
                         .arg(list->name(), w->name(), QString::number(w->latitude(), 'g', 17),
                              QString::number(w->longitude(), 'g', 17))
                         .arg(w->sortIndex());
    }
    lines << QStringLiteral("waypoints %1").arg(context.count(ModelKind::waypoint));
    lines.sort();
    return lines;
}

void saveScreenshot(QWidget *window, const QString &name)
{
    const QString path = QDir::tempPath() + "/" + name;
    window->grab().save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
}

} // namespace

TEST(BigSelectionWindow, DeletingHalfOfTenThousandWaypointsAndUndoingPutsEachBackInPlace)
{
    BigLaunch launch;
    ASSERT_NE(launch.window(), nullptr);
    ModelContext &context = sharedModelContainer().mainContext();

    // "Big": 10,000 waypoints. "Picks": every seventh of them, last first, so a shared waypoint
    // sits at another place there.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto *big = context.create<GPXList>(QStringLiteral("Big"), now);
    auto *picks = context.create<GPXList>(QStringLiteral("Picks"), now);
    big->setSortIndex(0);
    picks->setSortIndex(1);
    for (int i = 0; i < 10000; ++i) {
        auto *w =
            context.create<Waypoint>(QStringLiteral("W%1").arg(i, 5, 10, QLatin1Char('0')), 46 + i * 1e-4, 8);
        w->setSortIndex(i);
        big->addWaypoint(w);
    }
    for (int i = 9996; i >= 0; i -= 7)
        picks->addWaypoint(big->waypoints().at(i));
    ASSERT_TRUE(context.save());
    const QStringList bigBefore = memberNames(big);
    const QStringList picksBefore = memberNames(picks);
    const QStringList storedBefore = storedContent();

    SidebarView *sidebar = launch.sidebar();
    ASSERT_NE(sidebar, nullptr);
    SidebarTreeModel &rows = sidebar->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rows.indexesFor(big->objectId()).isEmpty(); }, 5000))
        << "the sidebar does not list the new list";

    // The list opened in the sidebar, and every other of its rows picked there (one range each).
    const QModelIndex bigRow = rows.indexesFor(big->objectId()).first();
    sidebar->tree()->expand(bigRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount(bigRow) == 10000; }, 5000));
    QItemSelection picked;
    for (int row = 0; row < 10000; row += 2)
        picked.select(rows.index(row, 0, bigRow), rows.index(row, 0, bigRow));
    sidebar->tree()->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(launch.state().selectedItems().size(), 5000);

    // The Delete key on the tree asks first; "Delete" in the confirmation deletes.
    launch.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(launch.window()));
    sidebar->tree()->setFocus();
    QTest::keyClick(sidebar->tree(), Qt::Key_Delete);
    QMessageBox *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            confirm = launch.window()->findChild<QMessageBox *>(QStringLiteral("deleteSelectionConfirm"));
            return confirm && confirm->isVisible();
        },
        2000))
        << "the Delete key asked nothing";
    EXPECT_EQ(confirm->text(), "Delete 5000 items?");
    auto *remove = confirm->findChild<QPushButton *>(QStringLiteral("delete"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount(bigRow) == 5000; }, 5000))
        << "the rows did not go";
    EXPECT_EQ(big->waypoints().size(), 5000);
    EXPECT_TRUE(launch.state().selectedItems().isEmpty());

    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // Edit > Undo Delete: every waypoint back in both lists at its place, the store as before,
        // the 5,000 selected again, in the sidebar too.
        ASSERT_TRUE(launch.choose("Edit", "Undo Delete"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount(bigRow) == 10000; }, 5000))
            << "the rows did not come back";
        EXPECT_EQ(memberNames(big), bigBefore);
        EXPECT_EQ(memberNames(picks), picksBefore);
        EXPECT_EQ(storedContent(), storedBefore);
        ASSERT_TRUE(QTest::qWaitFor([&] { return launch.state().selectedItems().size() == 5000; }, 5000));
        for (int row : {0, 2, 5000, 9998}) {
            EXPECT_TRUE(sidebar->tree()->selectionModel()->isSelected(rows.index(row, 0, bigRow))) << row;
            EXPECT_FALSE(sidebar->tree()->selectionModel()->isSelected(rows.index(row + 1, 0, bigRow)))
                << row;
        }
        if (cycle == 0)
            saveScreenshot(launch.window(), QStringLiteral("fernquarry-big-undo.png"));

        // Edit > Redo Delete takes them out again.
        ASSERT_TRUE(launch.choose("Edit", "Redo Delete"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount(bigRow) == 5000; }, 5000));
        EXPECT_EQ(big->waypoints().size(), 5000);
        EXPECT_EQ(picks->waypoints().size(), picksBefore.size() - (picksBefore.size() + 1) / 2);
    }
}
