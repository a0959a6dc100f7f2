// Importing from the sidebar through the real main window, off-screen: the Import menu and its
// pickers (answered by a stand-in), the look-alike prompt, the reports, "Import failed", BaseCamp
// folders, drops of files, and the tree commands (moves and "Collapse all"). The pictures go to
// $FQ_SCREENSHOT_DIR (else the temporary folder).

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/tourcontroller.h"
#include "widgets/openpanelpicker.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/trackpointvalue.h"
#include "map/tilesource.h"
#include "preferences/preferences.h"
#include "sidebar/importreportviews.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/sidebaralerthost.h"
#include "sidebar/sidebarimport.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "sidebar/testsupport/libraryfixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointF>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

using namespace fq;
using namespace fq::test;

namespace {

// Holds one waypoint, one track of two points and one route. Tests count on this: one file adds 3
// items, and the prompt for a repeat says "Good (3 items)". Adding an element here changes the
// expected sums in the report, BaseCamp and selection tests.
const QByteArray goodGPX =
    "<gpx><wpt lat='47.1' lon='8.1'><name>Hut</name></wpt>"
    "<trk><name>Walk</name><trkseg><trkpt lat='47' lon='8'/><trkpt lat='47.01' lon='8.01'/>"
    "</trkseg></trk><rte><name>Way</name><rtept lat='47' lon='8'/></rte></gpx>";

// The fallback applies only when the variable is unset. The folder is not created here, and
// callers ignore the result of save(), so a missing folder loses the pictures without failing a
// test.
QString shotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// Unlike shotPath there is no fallback: FQ_TEST_DATA has to name the test data folder, or the path
// starts at "/library/drop/".
QString dropFixture(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("FQ_TEST_DATA")) + QStringLiteral("/library/drop/") + name;
}

// Drives a real MainWindow over the fixture's library. A test that needs existing items creates
// and saves them first, then calls openWindow(), then sets off an import and waits with settle()
// before looking at dialogs or lists. The constructor changes process-wide settings, so they have
// to be in place before the window is built.
class SidebarImportTest : public LibraryFixture
{
protected:
    SidebarImportTest()
    {
        // Points the map at a port on this machine, so showing the window does not ask a public
        // tile server for pictures.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        // The expansion state is shared by the whole process, so rows opened by an earlier test
        // would otherwise still be open here.
        LibraryExpansion::shared().setState({});
        // Answers each panel at once instead of showing it. It reads answer when the panel opens,
        // so a test can change the reply between two panels without installing a new responder.
        OpenPanelPicker::setResponder([this](OpenPanelPicker &picker) -> std::optional<QStringList> {
            ++panelsOpened;
            lastPanel = picker.options();
            return answer;
        });
    }
    ~SidebarImportTest() override
    {
        // The responder captures this fixture, so it has to go before the fixture does; a later
        // panel would otherwise call into a destroyed object.
        OpenPanelPicker::setResponder({});
        LibraryExpansion::shared().setState({});
    }

    // Returns void because ASSERT_TRUE can only be used in a function that returns nothing. The
    // sidebar and state pointers are valid only after this call and only as long as window lives.
    void openWindow()
    {
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context());
        window->resize(1100, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        sidebar = window->content()->findChild<SidebarView *>();
        state = window->content()->appState();
        QCoreApplication::processEvents();
    }

    // The name may include a subfolder, but that subfolder must already exist. The file is closed
    // when the local QFile goes out of scope, so the bytes are on disk by the time the caller uses
    // the path. Writing the same name again replaces the content.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Picks these files through File > Import… and waits until the run has ended.
    void importFiles(const QStringList &paths)
    {
        // The answer stays set after the run, so any later panel in the same test gets the same
        // paths until the test assigns something else.
        answer = paths;
        CommandBus::shared().post(QStringLiteral("FernquarryImportGPX"));
        settle();
    }
    // Waits for an import to end, up to 5 seconds. A timeout is recorded as a failure but the test
    // goes on, because EXPECT_TRUE does not leave the function.
    void settle()
    {
        // Lets the event loop turn once before the first look at isBusy(). A run that had not
        // started yet would read as not busy, and the wait would end too early.
        QTest::qWait(1);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !sidebar->importer().isBusy(); }, 5000));
        // Runs the loop twice so that events raised during the first pass are also delivered
        // before the caller looks at the dialogs.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Null when no alert or report is open, which is how tests check that nothing followed.
    QDialog *current() { return sidebar->alerts().current(); }
    // Empty both when nothing is open and when the open dialog is not a message box, since
    // qobject_cast gives null in either case. Tests therefore check current() itself as well.
    QString currentText()
    {
        auto *box = qobject_cast<QMessageBox *>(current());
        return box ? box->text() : QString();
    }
    // Does nothing but run the event loop when no dialog is open, so it can be called without a
    // check. The passes after reject() give a waiting dialog the chance to appear before current()
    // is read again.
    void closeCurrent()
    {
        if (QDialog *dialog = current())
            dialog->reject();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Finds the number by object name, made from the label without its spaces: "Files imported"
    // looks for "countFilesimported". A missing label gives an empty string, which differs from a
    // shown "0".
    QString countText(const QString &label)
    {
        auto *value =
            current() ? current()->findChild<QLabel *>("count" + QString(label).remove(' ')) : nullptr;
        return value ? value->text() : QString();
    }
    // Reads the library again on each call and keeps duplicates, so two copies of one import show
    // as "Good", "Good".
    QStringList listNames() { return namesOf(context().fetch<GPXList>()); }
    void shoot(QWidget *widget, const QString &name)
    {
        QCoreApplication::processEvents();
        widget->grab().save(shotPath(name));
    }

    // Members are destroyed in reverse order, so the window goes before this folder and the files
    // in it are removed last.
    QTemporaryDir dir;
    // Three cases: no value means the user cancelled, an empty list means the panel was confirmed
    // with nothing chosen, and otherwise these are the chosen paths.
    std::optional<QStringList> answer;
    // Counts cancelled panels too, and is not reset within a test, so expected values add up from
    // step to step.
    int panelsOpened = 0;
    OpenPanelPicker::Options lastPanel;
    // Owned here rather than in the base class, so the window is destroyed before LibraryFixture
    // is torn down.
    std::unique_ptr<MainWindow> window;
    // Borrowed from the window, like state below; neither is deleted here.
    SidebarView *sidebar = nullptr;
    AppState *state = nullptr;
};

// Both panels are cancelled throughout, which keeps the library empty. The second half relies on
// that, because it needs the view that is shown for an empty library.
TEST_F(SidebarImportTest, ImportMenuOpensEitherPickerAndTheFolderChooserTellsTheTour)
{
    openWindow();
    QToolButton *button = sidebar->importButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Import");
    EXPECT_EQ(button->toolTip(), "Import GPS data");
    QStringList entries;
    for (QAction *action : button->menu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Import…", "Import BaseCamp folder…"}));

    // The spy is in place before either panel opens. One report after both have opened therefore
    // shows that the file panel sends none and the folder panel sends one.
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    answer = std::nullopt; // the user cancels both panels
    button->menu()->actions()[0]->trigger();
    settle();
    EXPECT_EQ(panelsOpened, 1);
    EXPECT_FALSE(lastPanel.folders);
    EXPECT_TRUE(lastPanel.multiple);
    EXPECT_EQ(lastPanel.extensions, (QStringList{"gpx", "kml", "kmz", "fit"}));
    // Each letter is written as a pair of both cases, so "gpx" becomes [gG][pP][xX] and a file
    // named RIDE.GPX is still offered where file names are case-sensitive.
    EXPECT_EQ(OpenPanelPicker::nameFilter(lastPanel),
              "GPS files (*.[gG][pP][xX] *.[kK][mM][lL] *.[kK][mM][zZ] *.[fF][iI][tT])");
    button->menu()->actions()[1]->trigger();
    settle();
    EXPECT_EQ(panelsOpened, 2);
    EXPECT_TRUE(lastPanel.folders);
    ASSERT_EQ(tour.size(), 1);
    EXPECT_EQ(tour[0][0].value<TourEvent>(), TourEvent::baseCampFolderChooserOpened);
    EXPECT_TRUE(context().fetch<GPXList>().isEmpty());

    // The empty library offers the import; its button opens the file panel too.
    QWidget *empty = sidebar->emptyLibraryView();
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(sidebar->collapseAllButton()->isVisible());
    shoot(sidebar, "sidebar-empty-library.png");
    empty->findChild<QPushButton *>("emptyLibraryImport")->click();
    settle();
    EXPECT_EQ(panelsOpened, 3);

    // The menu as it drops down (popped up without its own event loop).
    button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
    QTest::qWait(20);
    // Grabbing the window leaves out the menu, which is a separate top-level window. The menu is
    // grabbed on its own and painted at its screen position, converted to the window's
    // coordinates.
    QPixmap shot = window->grab();
    {
        QPainter painter(&shot);
        painter.drawPixmap(window->mapFromGlobal(button->menu()->pos()), button->menu()->grab());
    }
    shot.save(shotPath("sidebar-import-menu.png"));
    button->menu()->hide();
}

// A panel confirmed with nothing chosen starts no import. The real panel is modeless: while it is
// open the window still takes the keyboard.
TEST_F(SidebarImportTest, AnEmptyChoiceImportsNothingAndThePanelLeavesTheWindowUsable)
{
    openWindow();
    // Watches for any change of the busy state, which would catch a run that started and ended
    // before settle() returned.
    QSignalSpy busy(&sidebar->importer(), &SidebarImportRunner::busyChanged);
    answer = QStringList{};
    CommandBus::shared().post(QStringLiteral("FernquarryImportGPX"));
    settle();
    EXPECT_EQ(panelsOpened, 1);
    EXPECT_TRUE(busy.isEmpty());
    EXPECT_EQ(current(), nullptr);
    EXPECT_FALSE(state->showImportError());

    // Without a responder the picker builds its real QFileDialog, which the test then finds as a
    // child of the window.
    OpenPanelPicker::setResponder({});
    CommandBus::shared().post(QStringLiteral("FernquarryImportGPX"));
    QCoreApplication::processEvents();
    auto *panel = window->findChild<QFileDialog *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The user clicks back into the window and uses it.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 1000));
    // The grid setting is compared with its value before the key press, so the test does not
    // depend on whether the grid starts on or off.
    const bool grid = state->showGrid();
    // The key goes to the native window instead of a widget, so it passes through the shortcut
    // handling that a real key press would meet.
    QTest::keyClick(window->windowHandle(), Qt::Key_G, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_NE(state->showGrid(), grid) << "View > Show Grid did not reach the window";
    panel->reject();
    QCoreApplication::processEvents();
    // The spy has been running since the start, so this covers the empty choice and the rejected
    // real panel together.
    EXPECT_TRUE(busy.isEmpty());
}

// The good file is kept although its neighbour fails, and the failure takes the place of the
// report: the alert is the only dialog.
TEST_F(SidebarImportTest, OneBrokenFileFailsAloneWithoutAReport)
{
    openWindow();
    importFiles({write("Good.gpx", goodGPX), write("Broken.gpx", "<gpx><wpt lat='1'")});
    EXPECT_EQ(listNames(), QStringList{"Good"});
    ASSERT_TRUE(state->showImportError());
    // The error text holds one line for each failed file, so a single line means that Good.gpx
    // added none.
    const QStringList lines = state->importError()->split('\n');
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Could not parse Broken.gpx: ")) << lines[0].toStdString();
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->windowTitle(), "Import failed");
    EXPECT_EQ(currentText(), *state->importError());
    closeCurrent();
    // Closing the alert also clears the error in the state, so the same text is not still pending
    // for the next import.
    EXPECT_FALSE(state->showImportError());
    EXPECT_EQ(current(), nullptr); // no report followed
    EXPECT_FALSE(context().hasChanges());
}

// A runner whose library was released (at quit) refuses every pick and reads nothing; before,
// a pick reached the gone library and crashed.
TEST_F(SidebarImportTest, PicksAfterTheLibraryIsReleasedAreRefused)
{
    openWindow();
    std::unique_ptr<ModelContainer> released = makeInMemoryLibraryContainer();
    ASSERT_NE(released, nullptr);
    // The runner has to be built while the container still exists, because it is given that
    // container's main context; the reset that follows is what the test is about.
    SidebarImportRunner runner(*state, released->mainContext(), {});
    released.reset();
    // A readable, valid file, so the refusals below cannot be put down to the input.
    const QString good = write("Good.gpx", goodGPX);
    EXPECT_FALSE(runner.handlePickedFiles({good}));
    EXPECT_FALSE(runner.handlePickedFolder(dir.path()));
    EXPECT_FALSE(runner.importFiles({good}));
    EXPECT_FALSE(runner.isBusy());
    // This looks at the fixture's own library, which is still alive, and shows that nothing was
    // written there instead.
    EXPECT_TRUE(listNames().isEmpty());
}

TEST_F(SidebarImportTest, GoodFilesGiveOneReportWithTheSums)
{
    openWindow();
    // One waypoint and one track point among them have an impossible position.
    importFiles({write("A.gpx", goodGPX), write("B.gpx", goodGPX),
                 write("C.gpx", "<gpx><wpt lat='95' lon='8'/><wpt lat='46' lon='7'/>"
                                "<trk><trkseg><trkpt lat='46' lon='200'/><trkpt lat='46' lon='7'/></trkseg></trk></gpx>")});
    EXPECT_EQ(listNames(), (QStringList{"A", "B", "C"}));
    ASSERT_NE(qobject_cast<ImportReportView *>(current()), nullptr);
    // Points with an impossible position are not counted. A and B give one waypoint each and C
    // gives one of its two, because latitude 95 is beyond 90: 1 + 1 + 1 = 3.
    EXPECT_EQ(countText("Waypoints"), "3");
    EXPECT_EQ(countText("Tracks"), "3");
    // C has no route, so only A and B count.
    EXPECT_EQ(countText("Routes"), "2");
    auto *broken = current()->findChild<QLabel *>("brokenPoints");
    ASSERT_NE(broken, nullptr);
    // The two are the waypoint at latitude 95 and the track point at longitude 200, which is
    // beyond 180. Waypoints and track points share one sum.
    EXPECT_EQ(broken->text(), brokenPointsSentence(2));
    // The track points reached the library, saved, with the impossible one left out.
    QList<QPointF> points;
    for (const GPXList *list : context().fetch<GPXList>()) {
        for (const Track *track : list->tracks()) {
            EXPECT_FALSE(track->hasChanges()) << list->name().toStdString();
            for (const TrackPointValue &point : track->points())
                points.append({point.latitude, point.longitude});
        }
    }
    // Two points each from A and B and one from C, in file order and in order along the track.
    EXPECT_EQ(points, (QList<QPointF>{{47, 8}, {47.01, 8.01}, {47, 8}, {47.01, 8.01}, {46, 7}}));
    shoot(current(), "sidebar-import-report.png");
    // Return is the default button's key.
    QTest::keyClick(current(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(current(), nullptr);
    // One report stands for all three files; no further dialog is queued behind it.
    EXPECT_EQ(sidebar->alerts().waiting(), 0);
}

TEST_F(SidebarImportTest, SameFileAgainAsksFirst)
{
    openWindow();
    const QString good = write("Good.gpx", goodGPX);
    importFiles({good});
    // The report has to be closed first, or current() would still show it when the prompt is
    // expected.
    closeCurrent(); // the report
    importFiles({good});
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->windowTitle(), "Import again?");
    EXPECT_EQ(currentText(), "Your library already has a list that looks the same (same name and number of "
                             "items):\n\nGood (3 items)\n\nImporting again adds a second copy. Nothing is "
                             "deleted or replaced either way.");
    shoot(current(), "sidebar-import-again.png");
    // Cancel writes nothing.
    auto *prompt = qobject_cast<QMessageBox *>(current());
    ASSERT_NE(prompt, nullptr);
    QStringList buttons;
    for (QAbstractButton *button : prompt->buttons())
        buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Import Anyway", "Cancel"}));
    // Clicks the button that Escape would press, so this covers cancelling by key as well as by
    // mouse.
    prompt->escapeButton()->click();
    settle();
    EXPECT_EQ(listNames(), QStringList{"Good"});
    EXPECT_EQ(current(), nullptr);

    // The cancelled run left one list in the library, so the same file brings up the prompt again.
    importFiles({good});
    current()->findChild<QPushButton *>("importAnyway")->click();
    settle();
    EXPECT_EQ(listNames(), (QStringList{"Good", "Good"}));
    EXPECT_NE(qobject_cast<ImportReportView *>(current()), nullptr);
}

// Runs one file at a time against a growing library. The order of the cases matters: the repeated
// entries need their first import to be there already, and the last check relies on the ride being
// second.
TEST_F(SidebarImportTest, ReadersByExtensionAndFilesThatNeverAsk)
{
    openWindow();
    const QString fifo = dir.filePath("x.gpx");
    // Opening a pipe for reading blocks until something writes to it, and nothing does here. An
    // import that simply opened the file would hang, and settle() would record a timeout.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The copy keeps the upper-case extension, so the case shows that the reader is chosen without
    // regard to case.
    QFile::copy(dropFixture("Ride.FIT"), dir.filePath("Ride.FIT"));
    const QString empty = write("Empty.gpx", "<gpx></gpx>");
    const QString kml =
        write("Pins.kml", "<kml><Placemark><name>Pin</name><Point><coordinates>8,47</coordinates>"
                          "</Point></Placemark></kml>");
    // Exactly one of list and error is filled in each case; an empty error means that a report and
    // one new list are expected.
    struct Case
    {
        QString path;
        QString list;  // the new list, or empty
        QString error; // the alert, or empty
    };
    const Case cases[] = {
        {write("Alps 2024.GPX", goodGPX), "Alps 2024", {}},
        {dir.filePath("Ride.FIT"), "Ride", {}},
        {write("notes.txt", goodGPX), "notes", {}}, // not one of the four: the GPX reader
        {write("bad.txt", "not a gpx"), {}, "Could not parse bad.txt: "},
        {fifo, {}, "Could not read x.gpx."}, // at once, never blocking
        {empty, "Empty", {}},
        {empty, "Empty", {}}, // nothing in it: no prompt
        {kml, "Pins", {}},
        {kml, "Pins", {}}, // KML never asks
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QStringList before = listNames();
        importFiles({c.path});
        ASSERT_NE(current(), nullptr);
        if (c.error.isEmpty()) {
            EXPECT_NE(qobject_cast<ImportReportView *>(current()), nullptr)
                << current()->windowTitle().toStdString();
            // The new list is expected at the end, after those from earlier cases. A repeated file
            // adds a second entry of the same name.
            QStringList expected = before;
            expected << c.list;
            EXPECT_EQ(listNames(), expected);
        } else {
            EXPECT_TRUE(state->importError()->startsWith(c.error)) << state->importError()->toStdString();
            // A file that fails must not leave an empty list behind.
            EXPECT_EQ(listNames(), before);
        }
        closeCurrent();
    }
    ASSERT_NE(context().fetch<GPXList>().size(), 0);
    // "Alps 2024" is at index 0 and "Ride" at index 1, because they are the first two cases and
    // both succeed.
    EXPECT_TRUE(context().fetch<GPXList>()[1]->tracks().size() == 1); // the ride's track
}

TEST_F(SidebarImportTest, ImportShowsEverythingAndSelectsNothing)
{
    GPXList *old = list("Old");
    Waypoint *hidden = waypoint("Hidden", old);
    // Saved before the window opens, so the sidebar starts with these items.
    context().save();
    openWindow();
    QSet<ObjectId> visible = state->visibleItems();
    visible.remove(hidden->objectId());
    // Hides one existing waypoint, so the check after the import can tell "shows everything" from
    // "shows the new items".
    state->setVisibleItems(visible);
    state->setSelectedItems({});
    const std::optional<QUuid> zoomBefore = state->zoomToFitTrigger();
    importFiles({write("Good.gpx", goodGPX)});
    EXPECT_TRUE(state->visibleItems().contains(hidden->objectId()));
    EXPECT_TRUE(state->selectedItems().isEmpty());
    // The trigger holds an identifier whose change asks the map to zoom. Only the change matters,
    // so it is compared with the earlier value and not with a fixed one.
    EXPECT_NE(state->zoomToFitTrigger(), zoomBefore);
    EXPECT_EQ(state->libraryItems().size(), 2 + 1 + 3); // Old, Hidden, Good and its three items
}

TEST_F(SidebarImportTest, LongRunsShowProgressAndCancelStopsBeforeTheNextFile)
{
    openWindow();
    // A big file keeps the worker busy while the dialog shows (at once here, not after half a second).
    QByteArray big = "<gpx><trk><trkseg>";
    // Latitudes stay between 47.0 and 47.999, so all 300000 points are possible positions and the
    // time is spent on reading them.
    for (int i = 0; i < 300000; ++i)
        big += "<trkpt lat='47." + QByteArray::number(i % 1000) + "' lon='8'/>";
    big += "</trkseg></trk></gpx>";
    // Not a .gpx name: the look-alike check passes it over, the run reads it with the GPX reader.
    const QString first = write("Big.txt", big);
    sidebar->setImportProgressDelay(0);
    answer = QStringList{first, write("Second.gpx", goodGPX)};
    CommandBus::shared().post(QStringLiteral("FernquarryImportGPX"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return sidebar->importer().isBusy(); }, 5000));
    // Ends when the dialog names the first file or when the run is over. A fast machine therefore
    // reaches the skip below instead of waiting for the full time.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return (sidebar->importProgress() &&
                    sidebar->importProgress()->labelText().contains("Big.txt")) ||
                   !sidebar->importer().isBusy();
        },
        5000));
    if (QProgressDialog *progress = sidebar->importProgress()) {
        shoot(window.get(), "sidebar-import-progress.png");
        EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
        QPushButton *cancel = progress->findChild<QPushButton *>();
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), "Cancel");
        cancel->click();
        settle();
        // The file being read when Cancel is pressed is still finished and kept; the second file
        // is not started. The report then covers what was imported.
        EXPECT_EQ(listNames(), QStringList{"Big"});
        EXPECT_NE(qobject_cast<ImportReportView *>(current()), nullptr);
    } else {
        GTEST_SKIP() << "the machine read the big file before the dialog could show";
    }
    EXPECT_EQ(sidebar->importProgress(), nullptr);
}

// Goes through the folder picker, where a broken file is listed inside the report instead of
// raising the "Import failed" alert.
TEST_F(SidebarImportTest, BaseCampFolders)
{
    openWindow();
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    QDir root(dir.path());
    root.mkpath("Exports");
    write("Exports/Alps.gpx", goodGPX);
    write("Exports/Broken.gpx", "<gpx><wpt");
    // The same folder path is given first to the file import, which must not take a folder as a
    // BaseCamp import and adds no list.
    answer = QStringList{dir.filePath("Exports")};
    CommandBus::shared().post(QStringLiteral("FernquarryImportGPX")); // the file panel, not this one
    settle();
    closeCurrent();
    EXPECT_EQ(listNames(), QStringList{});
    sidebar->importButton()->menu()->actions()[1]->trigger();
    settle();
    auto *report = qobject_cast<BaseCampReportView *>(current());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->findChild<QLabel *>("headline")->text(), "BaseCamp import — Exports");
    EXPECT_EQ(countText("Files imported"), "2");
    EXPECT_EQ(countText("Waypoints"), "1");
    EXPECT_EQ(countText("Tracks"), "1");
    EXPECT_EQ(countText("Routes"), "1");
    // All skipped lines share one object name, so findChildren counts them; here only the broken
    // file has one.
    const QList<QLabel *> skipped = report->findChildren<QLabel *>("skippedLine");
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_TRUE(skipped[0]->text().startsWith("Could not parse Broken.gpx"))
        << skipped[0]->text().toStdString();
    EXPECT_EQ(skipped[0]->palette().color(QPalette::WindowText).red(), 0xD7);
    shoot(report, "sidebar-basecamp-report.png");
    QTest::keyClick(report, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(listNames(), QStringList{"Alps"});
    EXPECT_FALSE(context().hasChanges());

    // A folder of subfolders only: nothing made, the note, still saved, zoomed and told.
    root.mkpath("Above/2024");
    answer = QStringList{dir.filePath("Above")};
    const std::optional<QUuid> zoomBefore = state->zoomToFitTrigger();
    // Drops what the first folder import reported, so the count below belongs to this run alone.
    tour.clear();
    sidebar->importButton()->menu()->actions()[1]->trigger();
    settle();
    report = qobject_cast<BaseCampReportView *>(current());
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(countText("Files imported"), "0");
    ASSERT_EQ(report->findChildren<QLabel *>("skippedLine").size(), 1);
    EXPECT_TRUE(report->findChildren<QLabel *>("skippedLine")[0]->text().contains("\"2024\""));
    EXPECT_NE(state->zoomToFitTrigger(), zoomBefore);
    // Opening the chooser is reported before the import, and the import is reported even though it
    // added no files.
    ASSERT_EQ(tour.size(), 2);
    EXPECT_EQ(tour[0][0].value<TourEvent>(), TourEvent::baseCampFolderChooserOpened);
    EXPECT_EQ(tour[1][0].value<TourEvent>(), TourEvent::baseCampImported);
    closeCurrent();
    // No "Above" folder is created for a source without importable files; only the one from the
    // first run exists.
    EXPECT_EQ(namesOf(context().fetch<Folder>()), QStringList{"Exports"});
}

// Zero gives no sentence at all. One and more differ in three places: "point was", "its position"
// and the plural forms, so a change of wording has to be made in both.
TEST(ImportReportText, BrokenPointsSentence)
{
    EXPECT_EQ(brokenPointsSentence(0), QString());
    EXPECT_EQ(brokenPointsSentence(1),
              "1 point was left out because its position is impossible (a device lost its position).");
    EXPECT_EQ(brokenPointsSentence(3),
              "3 points were left out because their position is impossible (a device lost its position).");
}

// --- tree commands --------------------------------------------------------------------------------

TEST_F(SidebarImportTest, MoveCommandsAmongSiblings)
{
    Folder *alps = folder("Alps", nullptr, 0);
    Folder *jura = folder("Jura", nullptr, 1);
    Folder *inner1 = folder("Inner A", alps, 0);
    Folder *inner2 = folder("Inner B", alps, 1);
    GPXList *a = list("A", alps), *b = list("B", alps), *c = list("C", alps);
    GPXList *top1 = list("Top 1", nullptr, 0), *top2 = list("Top 2", nullptr, 1);
    // Saved up front, so that the later hasChanges() checks speak only about the moves.
    context().save();
    openWindow();

    // The delta is a QVariant and not a number, so the same helper can also send the text value
    // that has to be ignored.
    const auto post = [](ObjectId id, const QVariant &delta) {
        CommandBus::shared().post(QStringLiteral("FernquarryMoveLibraryItem"),
                                  {{"id", QVariant::fromValue(id)}, {"delta", delta}});
        QCoreApplication::processEvents();
    };
    const auto indexes = [](const auto &models) {
        QList<qint64> result;
        for (const auto *model : models)
            result << model->sortIndex();
        return result;
    };

    // The first list up: no index changes, still saved.
    post(top1->objectId(), -1);
    EXPECT_EQ(indexes(QList<GPXList *>{top1, top2}), (QList<qint64>{0, 1}));
    EXPECT_FALSE(context().hasChanges());
    // Lists of a folder all at 0: A down swaps with B, all renumbered.
    post(a->objectId(), 1);
    // All three start at 0 and stand in the order A, B, C. Moving A down gives B, A, C, numbered
    // 0, 1, 2, so A has 1, B has 0 and C has 2. Swapping two equal indexes would have changed
    // nothing.
    EXPECT_EQ(indexes(QList<GPXList *>{a, b, c}), (QList<qint64>{1, 0, 2}));
    EXPECT_FALSE(context().hasChanges());
    // A top-level folder up; the lists inside keep their indexes.
    post(jura->objectId(), -1);
    // Jura goes from 1 to 0 and Alps takes its place.
    EXPECT_EQ(indexes(QList<Folder *>{alps, jura}), (QList<qint64>{1, 0}));
    EXPECT_EQ(indexes(QList<GPXList *>{a, b, c}), (QList<qint64>{1, 0, 2}));
    // A nested folder moves among its parent's subfolders.
    post(inner2->objectId(), -1);
    EXPECT_EQ(indexes(QList<Folder *>{inner1, inner2}), (QList<qint64>{1, 0}));
    // A delta given as text, or a missing id, does nothing.
    post(top2->objectId(), QStringLiteral("-1"));
    CommandBus::shared().post(QStringLiteral("FernquarryMoveLibraryItem"), {{"delta", -1}});
    EXPECT_EQ(indexes(QList<GPXList *>{top1, top2}), (QList<qint64>{0, 1}));
    // The rows follow.
    QStringList rows;
    const QModelIndex library = sidebar->model().librarySectionIndex();
    for (int row = 0; row < sidebar->model().rowCount(library); ++row)
        rows << sidebar->model().index(row, 0, library).data().toString();
    // Folders come before lists at the top level, although both are numbered from 0. Moves
    // therefore stay within one kind.
    EXPECT_EQ(rows, (QStringList{"Jura", "Alps", "Top 1", "Top 2"}));
}

TEST_F(SidebarImportTest, CollapseAllClosesEveryRowAndKeepsFoldersAndListsSelected)
{
    Folder *alps = folder("Alps");
    Folder *summer = folder("Summer", alps);
    GPXList *day = list("Day", alps);
    GPXList *ridge = list("Ridge", summer);
    Waypoint *camp = waypoint("Camp", day);
    context().save();
    openWindow();
    // Opens every folder and list through the shared expansion state, so each row has something to
    // close.
    for (LibraryModel *model : QList<LibraryModel *>{alps, summer, day, ridge})
        LibraryExpansion::shared().setExpanded(LibraryExpansion::key(model->persistentIdentifier()), true);
    QCoreApplication::processEvents();
    state->setSelectedItems({camp->objectId(), day->objectId()});
    QToolButton *collapse = sidebar->collapseAllButton();
    ASSERT_NE(collapse, nullptr);
    EXPECT_TRUE(collapse->isVisible());
    EXPECT_EQ(collapse->text(), "Collapse all");
    EXPECT_EQ(collapse->toolTip(), "Close every folder and list");
    shoot(sidebar, "sidebar-collapse-all.png");

    // One write of the stored map: the settings file changes once.
    QSignalSpy changed(&LibraryExpansion::shared(), &LibraryExpansion::stateChanged);
    collapse->click();
    QCoreApplication::processEvents();
    // The waypoint loses its selection because its row is inside a closed list. The list stays
    // selected although its own folder is closed too.
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{day->objectId()});
    for (LibraryModel *model : QList<LibraryModel *>{alps, summer, day, ridge})
        EXPECT_FALSE(
            LibraryExpansion::shared().isExpanded(LibraryExpansion::key(model->persistentIdentifier())));
    // Checks the tree itself as well as the stored state, since a stored change that never reached
    // the view would pass the loop above.
    EXPECT_FALSE(sidebar->tree()->isExpanded(sidebar->model().indexesFor(alps->objectId()).value(0)));
}

// --- drops ------------------------------------------------------------------------------------------

TEST_F(SidebarImportTest, FilesDroppedOnFoldersEmptySpaceAndLists)
{
    Folder *summer = folder("Summer");
    GPXList *day = list("Day");
    context().save();
    openWindow();
    // Sends the events of a drag in their usual order: enter, move, then drop only if the move was
    // accepted. It returns that acceptance, so a refused target is tested without forcing a drop
    // on it.
    const auto dropAt = [this](const QModelIndex &index, const QStringList &paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // An invalid index stands for empty space: a point 5 pixels above the bottom of the
        // viewport, which is below the rows as long as the tree is short.
        const QPoint at = index.isValid() ? sidebar->tree()->visualRect(index).center()
                                          : QPoint(20, sidebar->tree()->viewport()->height() - 5);
        // The events only point to data, which is enough because sendEvent() delivers them before
        // it returns and data lives until the end of the lambda.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(sidebar->tree()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(sidebar->tree()->viewport(), &move);
        const bool accepted = move.isAccepted();
        if (accepted) {
            QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(sidebar->tree()->viewport(), &drop);
        }
        QTest::qWait(1);
        QCoreApplication::processEvents();
        return accepted;
    };
    const QString lake = dropFixture("Lake.gpx");
    EXPECT_TRUE(dropAt(sidebar->model().indexesFor(summer->objectId()).value(0), {lake}));
    ASSERT_EQ(summer->lists().size(), 1);
    EXPECT_EQ(summer->lists()[0]->name(), "Lake");
    EXPECT_TRUE(dropAt({}, {lake}));
    // Day and the new Lake are at the top level; the first Lake went into Summer and does not
    // count here. The second drop of the same file adds its list without waiting for an answer.
    EXPECT_EQ(context().topLevelLists().size(), 2);
    // A list is not a target for files, so the move is refused and the total stays at three: Day
    // and two copies of Lake.
    EXPECT_FALSE(dropAt(sidebar->model().indexesFor(day->objectId()).value(0), {lake}));
    EXPECT_EQ(context().fetch<GPXList>().size(), 3);
    EXPECT_FALSE(state->showImportError());

    // Two broken files at once: the alert opened for the first shows the second's line too.
    EXPECT_TRUE(dropAt({}, {write("One.gpx", "<gpx"), write("Two.gpx", "<gpx")}));
    ASSERT_TRUE(state->showImportError());
    const QStringList lines = state->importError()->split('\n');
    ASSERT_EQ(lines.size(), 2);
    // Lines from a drop begin with the file name itself, while those from the file panel begin
    // with "Could not parse".
    EXPECT_TRUE(lines[0].startsWith("One.gpx: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Two.gpx: ")) << lines[1].toStdString();
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->windowTitle(), "Import failed");
    EXPECT_EQ(currentText(), *state->importError());
    shoot(current(), "sidebar-drop-two-failures.png");
}

} // namespace
