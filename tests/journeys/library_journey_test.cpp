// Journeys through the library: importing a GPX file, looking at a track, quitting and starting
// again; a route's figures across selections and a restart; exporting the selection and reading
// the file back.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "widgets/cardframe.h"
#include "formats/gpxparser.h"
#include "inspector/elevationchart.h"
#include "inspector/inspectorview.h"
#include "inspector/routedetail.h"
#include "inspector/trackdetail.h"
#include "map/mapcanvas.h"
#include "sidebar/sidebarview.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QToolBar>
#include <QPushButton>
#include <QTest>

using namespace fq;
using namespace fq::journey;

namespace {

// Works the main window through menus, sidebar, keyboard and file dialogs, and checks what the
// inspector, the map, the undo state and the exported file show afterwards. The journeys that need
// data start with importOuting, which leaves the rows listed here in the sidebar; later steps find
// items by these names. What has to survive a restart is checked in two halves: a first test
// imports and quits, and a DISABLED_ test named by it looks at the same home. Because the window
// reacts through the event loop, results are mostly polled with waitFor instead of read at once.
const QStringList outingRows{"outing", "Hut", "Lake", "Ridge walk", "Valley road"};

// Whether the map shows the whole box of these coordinates, and not a continent around it.
bool mapFits(const MapCanvas &map, double south, double west, double north, double east)
{
    const QRect view = map.rect();
    // Two opposite corners stand for the whole box. They are compared in the widget's own pixels,
    // rounded to whole ones by toPoint.
    for (const GeoCoordinate c : {GeoCoordinate{south, west}, GeoCoordinate{north, east}}) {
        if (!view.contains(map.viewPointForCoordinate(c).toPoint()))
            return false;
    }
    const QPointF a = map.viewPointForCoordinate({south, west});
    const QPointF b = map.viewPointForCoordinate({north, east});
    // Containment alone would also hold for a map zoomed far out, so the longer side of the box
    // must exceed an eighth of the view's width: in a view 800 pixels wide, more than 100 pixels.
    return std::max(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())) > view.width() / 8.0;
}

// Adds two helpers to the Journey fixture. A failed ASSERT inside a helper leaves only that
// helper, which is why the tests call expectValleyRoadFigures within ASSERT_NO_FATAL_FAILURE: the
// test then stops as well.
class LibraryJourney : public Journey
{
protected:
    // Selects the imported route "Valley road" (about 1.9 km, no activity of its own, so Hiking)
    // and checks the figures of its panel.
    void expectValleyRoadFigures()
    {
        ASSERT_TRUE(clickSidebarRow("Valley road"));
        RouteDetail *panel = nullptr;
        ASSERT_TRUE(waitFor([&] {
            // Looked up anew on each poll, because the panel may not exist yet, or may exist but
            // still be hidden, right after the click.
            panel = window()->inspectorColumn()->findChild<RouteDetail *>();
            return panel && panel->isVisible();
        })) << "no route panel in the inspector";
        // What the window does after a selection has run.
        waitFor([] { return false; }, 100);
        // The wait above has a condition that is never true, so it always takes its full 100 ms.
        // Reading the figures only now catches a late update that would change them.
        EXPECT_EQ(state()->routeProfile(), RouteProfile::footHiking);
        EXPECT_EQ(panel->speedLabel()->text(), "Speed: 4 km/h");
        // 1.9 km at 4 km/h takes 0.475 hours, or 28.5 minutes, so another speed would show here
        // too: at 5 km/h it would be about 23 minutes.
        EXPECT_EQ(panel->durationCard()->value(), "28m");
    }

    // File > Import…, the file in Qt's own dialog, and the report closed with its button.
    void importOuting()
    {
        step("File > Import… opens the file dialog");
        ASSERT_TRUE(choose("File", "Import…"));
        QFileDialog *dialog = waitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no file dialog opened";
        step("the GPX file is picked in the dialog");
        ASSERT_TRUE(fillFileDialog(dialog, testData("journeys/outing.gpx")));
        step("the import report comes and is closed");
        QDialog *report = nullptr;
        ASSERT_TRUE(waitFor([&] {
            // The report is recognised by its class name as a string, so its header is not needed
            // here. The result stays null until such a window is shown and is a QDialog.
            report = shownWindow([](QWidget *w) { return w->inherits("fq::ImportReportView"); })
                         ? qobject_cast<QDialog *>(shownWindow([](QWidget *w) { return w->inherits("fq::ImportReportView"); }))
                         : nullptr;
            return report != nullptr;
        })) << "no import report";
        const QString text = [&] {
            QStringList texts;
            for (QLabel *label : report->findChildren<QLabel *>())
                texts << label->text();
            return texts.join(' ');
        }();
        // The file has two waypoints, as the export journey checks. All label texts are joined
        // first, so the check does not depend on which label holds the number or on the words
        // around it.
        EXPECT_TRUE(text.contains("2")) << text.toStdString();
        QPushButton *ok = nullptr;
        for (QPushButton *button : report->findChildren<QPushButton *>()) {
            // The ampersand marks a keyboard mnemonic, so "&OK" counts as "OK". A default button
            // is accepted under any text, and if several visible buttons qualify the last one is
            // used.
            if (button->isVisible() && (button->text().remove('&') == "OK" || button->isDefault()))
                ok = button;
        }
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        // Callers go on to click in the main window, so the helper returns only after the report
        // is off the screen.
        ASSERT_TRUE(waitFor([&] { return !report->isVisible(); }));
    }
};

} // namespace

TEST_F(LibraryJourney, ImportAGPXFileLookAtItsTrackAndFindItAllAfterARestart)
{
    importOuting();

    step("the sidebar shows the new list and its items");
    // EXPECT inside the loop lets the remaining rows be checked after a miss, so one run names all
    // the missing ones.
    for (const QString &row : outingRows)
        EXPECT_TRUE(sidebarRow(row).isValid()) << "no sidebar row " << row.toStdString();

    step("selecting the track in the sidebar shows its statistics and chart in the inspector");
    ASSERT_TRUE(clickSidebarRow("Ridge walk"));
    auto *inspector = window()->inspectorColumn()->findChild<InspectorView *>();
    ASSERT_NE(inspector, nullptr);
    TrackDetail *panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        panel = inspector->findChild<TrackDetail *>();
        return panel && panel->isVisible();
    })) << "no track panel in the inspector";
    EXPECT_EQ(panel->distanceCard()->unit(), "km");
    EXPECT_NE(panel->distanceCard()->value(), "\u2014");
    EXPECT_NE(panel->ascentCard()->value(), "\u2014");
    EXPECT_EQ(panel->durationCard()->value(), "50m");
    EXPECT_TRUE(panel->chart()->isVisible());

    step("the map fits the track");
    MapCanvas *map = content()->defaultMapCanvas();
    ASSERT_NE(map, nullptr);
    // The animation has to be over as well: a map still moving could fit the box for a moment and
    // then end up somewhere else.
    EXPECT_TRUE(waitFor([&] { return !map->isAnimating() && mapFits(*map, 46.55, 7.98, 46.56, 7.995); }))
        << "the map does not show the track";
    screenshot("1-import");

    // GoogleTest skips tests with the DISABLED_ prefix in a normal run. The second half depends on
    // the home this test leaves behind, so it is run by its full name from here.
    ASSERT_NO_FATAL_FAILURE(quitAndStartAgain("LibraryJourney.DISABLED_SecondLaunchFindsTheImport",
                                              "the list and its items are still there"));
}

TEST_F(LibraryJourney, DeleteWithTheKeyUndoThenDragTheTrackElsewhereLeavesNothingToRedo)
{
    importOuting();
    auto *tree = qobject_cast<SidebarTreeView *>(sidebarTree());
    ASSERT_NE(tree, nullptr);

    step("File > New List: a second list, its name kept with Escape");
    ASSERT_TRUE(choose("File", "New List"));
    ASSERT_TRUE(waitFor([&] { return tree->isEditing(); })) << "no rename field for the new list";
    QLineEdit *nameField = nullptr;
    // The tree may hold other line edits, so the rename field is taken to be a visible one. The
    // previous find is kept when a field is hidden.
    for (QLineEdit *field : tree->findChildren<QLineEdit *>())
        nameField = field->isVisible() ? field : nameField;
    ASSERT_NE(nameField, nullptr);
    QTest::keyClick(nameField, Qt::Key_Escape);
    // Waiting for the end of editing matters for the Delete key below, which would otherwise go to
    // a text field and not to the tree.
    ASSERT_TRUE(waitFor([&] { return sidebarRow("New List").isValid() && !tree->isEditing(); }));

    step("the Delete key on the selected track asks first, then deletes it");
    ASSERT_TRUE(clickSidebarRow("Ridge walk"));
    ASSERT_EQ(state()->selectedItems().size(), 1);
    // A widget has keyboard focus only while its window is active, so the window is activated
    // before the tree is given focus and the key is sent.
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    tree->setFocus();
    ASSERT_TRUE(waitFor([&] { return tree->hasFocus(); }, 1000));
    QTest::keyClick(tree, Qt::Key_Delete);
    QMessageBox *confirm = waitForAlert("deleteSelectionConfirm", 2000);
    ASSERT_NE(confirm, nullptr) << "the Delete key asked nothing; shown: " << shownWindows();
    EXPECT_TRUE(sidebarRow("Ridge walk").isValid()) << "deleted before the answer";
    screenshot("delete-key-confirmation", confirm);
    ASSERT_TRUE(pressButton(confirm, "Delete"));
    ASSERT_TRUE(waitFor([&] { return !sidebarRow("Ridge walk").isValid(); })) << "the track is still listed";

    step("Edit > Undo brings it back; Redo would delete it again");
    ASSERT_TRUE(choose("Edit", "Undo Delete"));
    ASSERT_TRUE(waitFor([&] { return sidebarRow("Ridge walk").isValid(); })) << "Undo brought nothing back";
    window()->commands()->refresh();
    // The Edit menu names the action it would redo: "Redo Delete" while the undone delete can be
    // repeated, and plain "Redo" when there is nothing to repeat, as the end of this journey
    // checks.
    EXPECT_TRUE(menuAction("Edit", "Redo Delete") && menuAction("Edit", "Redo Delete")->isEnabled());

    step("the track dragged onto the other list moves there");
    const std::optional<QPoint> from = [&]() -> std::optional<QPoint> {
        const QModelIndex row = sidebarRow("Ridge walk");
        return row.isValid() ? std::optional(tree->visualRect(row).center()) : std::nullopt;
    }();
    ASSERT_TRUE(from);
    // The tree builds the payload itself, so the drop gets the same data as a real drag. The test
    // owns it, and the three events below only point to it, so it has to outlive them.
    std::unique_ptr<QMimeData> payload(tree->dragPayload(tree->indexAt(*from)));
    ASSERT_NE(payload, nullptr);
    const QModelIndex target = sidebarRow("New List");
    // visualRect is relative to the viewport's current scroll position, so scrolling comes before
    // the drop point is worked out.
    tree->scrollTo(target);
    const QPoint at = tree->visualRect(target).center();
    // Enter, move and drop are sent in the order of a real drag, and to the viewport, which is
    // where an item view receives them. This avoids QDrag's own event loop, which would block the
    // test.
    QDragEnterEvent enter(at, Qt::MoveAction, payload.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, payload.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &move);
    // In a real drag no drop follows a refused move, so acceptance is required before the drop
    // event is sent.
    ASSERT_TRUE(move.isAccepted()) << "the list refused the track";
    QDropEvent drop(at, Qt::MoveAction, payload.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    ASSERT_TRUE(waitFor([&] {
        const QModelIndex row = sidebarRow("Ridge walk");
        return row.isValid() && row.parent().data(Qt::DisplayRole).toString() == "New List";
    })) << "the track did not move to the other list";

    step("Edit offers no Redo: it would delete the track from its new list");
    window()->commands()->refresh();
    // The same fact is checked from three sides: no entry named after the delete, a plain Redo
    // that is disabled, and an undo stack with nothing to redo. A redo left over from before the
    // drop would delete the track the user has just moved.
    EXPECT_EQ(menuAction("Edit", "Redo Delete"), nullptr);
    QAction *redo = menuAction("Edit", "Redo");
    ASSERT_NE(redo, nullptr);
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_FALSE(window()->undoStack()->canRedo());
    EXPECT_TRUE(sidebarRow("Ridge walk").isValid());
}

// The second launch of the journey above, run as a new process on the same home.
TEST_F(LibraryJourney, DISABLED_SecondLaunchFindsTheImport)
{
    step("the sidebar lists the imported list and items");
    // Nothing is imported in this launch, so these rows can only come from what the first launch
    // stored in the home.
    for (const QString &row : outingRows)
        EXPECT_TRUE(sidebarRow(row).isValid()) << "no sidebar row " << row.toStdString();
    step("the track still has its points and statistics");
    ASSERT_TRUE(clickSidebarRow("Ridge walk"));
    TrackDetail *panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        panel = window()->inspectorColumn()->findChild<TrackDetail *>();
        return panel && panel->isVisible();
    }));
    EXPECT_EQ(panel->durationCard()->value(), "50m");
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
}

TEST_F(LibraryJourney, ExportTheSelectionAsGPXAndReadItBack)
{
    importOuting();

    step("the list's four items are selected in the sidebar");
    ASSERT_TRUE(clickSidebarRow("Hut"));
    // The shift-click extends the selection from "Hut" down to "Valley road", which takes in
    // "Lake" and "Ridge walk" between them: four items, without the list's own row.
    ASSERT_TRUE(clickSidebarRow("Valley road", Qt::ShiftModifier));
    ASSERT_TRUE(waitFor([&] { return state()->selectedItems().size() == 4; }))
        << state()->selectedItems().size() << " items selected";

    step("the toolbar's Export GPX asks where to save");
    QWidget *exportButton = window()->toolPicker()->widgetForAction(window()->exportGPXAction());
    ASSERT_NE(exportButton, nullptr);
    ASSERT_TRUE(exportButton->isEnabled());
    // The click goes to the toolbar's real button instead of triggering the action, so the link
    // between the two is tested as well.
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QFileDialog *dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    const QString path = homeRoot() + "/exported.gpx";
    ASSERT_TRUE(fillFileDialog(dialog, path));

    step("the file is written and reads back with the same waypoints, tracks and points");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path); })) << "nothing written at " << path.toStdString();
    // A notice may come up shortly after the file appears. It is given 50 ms and closed if
    // present; its absence is no failure.
    QTest::qWait(50);
    if (QMessageBox *notice = content()->exportNoticeAlert())
        notice->close();
    QFile written(path), original(testData("journeys/outing.gpx"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Both files go through the same parser and the results are compared, so differences in layout
    // or attribute order between the two texts do not matter.
    const auto back = GPXParser::parse(written.readAll());
    const auto source = GPXParser::parse(original.readAll());
    ASSERT_TRUE(back && source);
    // The expected sizes are written out and asserted before any indexing, so a short result stops
    // the test instead of being read past its end.
    ASSERT_EQ(back->waypoints.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back->waypoints[i].name, source->waypoints[i].name);
        EXPECT_DOUBLE_EQ(back->waypoints[i].latitude, source->waypoints[i].latitude);
        EXPECT_DOUBLE_EQ(back->waypoints[i].longitude, source->waypoints[i].longitude);
        EXPECT_EQ(back->waypoints[i].elevation, source->waypoints[i].elevation);
    }
    ASSERT_EQ(back->tracks.size(), 1);
    EXPECT_EQ(back->tracks[0].name, source->tracks[0].name);
    ASSERT_EQ(back->tracks[0].segments.size(), 1);
    // The points are compared as a whole list, so number, order and whatever the point's equality
    // covers must match. For the route below, only the positions are compared one by one.
    EXPECT_EQ(back->tracks[0].segments[0].points, source->tracks[0].segments[0].points);
    ASSERT_EQ(back->routes.size(), 1);
    EXPECT_EQ(back->routes[0].name, source->routes[0].name);
    ASSERT_EQ(back->routes[0].points.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(back->routes[0].points[i].latitude, source->routes[0].points[i].latitude);
        EXPECT_DOUBLE_EQ(back->routes[0].points[i].longitude, source->routes[0].points[i].longitude);
    }
}

// A launch that quit leaves nothing behind in the process: in the next launch, Import… opens one
// file dialog, the new window's. (A quit launch's window that stayed opened its own dialog too,
// and its sidebar imported into the released library and crashed.)
TEST_F(LibraryJourney, AfterQuitTheNextLaunchInTheProcessIsTheOnlyOneThatAnswers)
{
    // Lists the visible top-level widgets of a class or of one derived from it. With "QWidget" it
    // therefore lists everything on screen, which is how the step after quit proves that nothing
    // stayed.
    const auto shownOf = [](const char *className) {
        QList<QWidget *> shown;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->inherits(className))
                shown << w;
        }
        return shown;
    };
    step("quit");
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_TRUE(shownOf("QWidget").isEmpty()) << "left on screen after quit: " << shownWindows();

    step("launch again in this process");
    ASSERT_NO_FATAL_FAILURE(launch());
    // Comparing with a list of one checks two things at once: there is a single main window, and
    // it is the one this launch made. The file dialog is checked in the same way below.
    EXPECT_EQ(shownOf("fq::MainWindow"), QList<QWidget *>{window()}) << shownWindows();

    step("File > Import… opens one file dialog, over the new window");
    ASSERT_TRUE(choose("File", "Import…"));
    QFileDialog *dialog = waitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no file dialog opened";
    EXPECT_EQ(shownOf("QFileDialog"), QList<QWidget *>{dialog}) << shownWindows();
    ASSERT_NE(dialog->parentWidget(), nullptr);
    // The dialog's parent may be a widget deep inside the window, so the top-level windows are
    // compared and not the parent itself.
    EXPECT_EQ(dialog->parentWidget()->window(), window());
    dialog->reject();
    EXPECT_TRUE(waitFor([&] { return shownOf("QFileDialog").isEmpty(); })) << shownWindows();
}

// An imported route's figures do not depend on what the window showed before: looked at again
// after another item, and after a restart, it has the speed and duration it had at first.
TEST_F(LibraryJourney, AnImportedRouteKeepsItsFiguresAcrossSelectionsAndARestart)
{
    importOuting();

    step("the route's panel shows the speed of its activity and the duration at it");
    // These are the first figures, taken before any other item has been selected in this launch;
    // the later calls expect the same values.
    ASSERT_NO_FATAL_FAILURE(expectValleyRoadFigures());

    step("the same after looking at the track in between");
    ASSERT_TRUE(clickSidebarRow("Ridge walk"));
    ASSERT_NO_FATAL_FAILURE(expectValleyRoadFigures());

    ASSERT_NO_FATAL_FAILURE(quitAndStartAgain("LibraryJourney.DISABLED_SecondLaunchShowsTheSameRouteFigures",
                                              "the route shows the same speed and duration"));
}

TEST_F(LibraryJourney, DISABLED_SecondLaunchShowsTheSameRouteFigures)
{
    step("the route's panel, first thing after the restart");
    // No other item is clicked first, so the figures cannot depend on an earlier selection in this
    // launch.
    ASSERT_NO_FATAL_FAILURE(expectValleyRoadFigures());
}
