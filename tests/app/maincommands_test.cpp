// The main window's own commands, driven through the menus of a real MainWindow off-screen on an
// in-memory library: deleting with its confirmation, visibility with one undo step, the GPX
// exports with their save panel and notice, the start-up duties, and View > Units in the sidebar.
#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "formats/gpxparser.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// The directory is used as it stands and must already exist, since saving an image doesn't create
// it and saveShot fails the test when the save fails.
QString shotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// folder F { list L1 { w1, r1 } }, list L2 { r2, r3, w2 }, empty list E.
struct Window
{
    // The order of these members matters. Each initialiser uses the ones above it (route() below
    // already needs context), and destruction runs in reverse, so the window goes before the
    // container that owns its library.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    QDateTime now = QDateTime::currentDateTimeUtc();
    Folder *f = context.create<Folder>(QStringLiteral("F"), now);
    GPXList *l1 = context.create<GPXList>(QStringLiteral("L1"), now);
    GPXList *l2 = context.create<GPXList>(QStringLiteral("L2"), now);
    GPXList *empty = context.create<GPXList>(QStringLiteral("E"), now);
    Waypoint *w1 = context.create<Waypoint>(QStringLiteral("w1"), 46.0, 8.0);
    Waypoint *w2 = context.create<Waypoint>(QStringLiteral("w2"), 46.1, 8.1);
    // The slash and the colon are there for the export tests, which check how a suggested file
    // name copes with characters that don't belong in one.
    Route *r1 = route(QStringLiteral("a/b:c"), false);
    Route *r2 = route(QStringLiteral("r2"), true);
    Route *r3 = route(QStringLiteral("r3"), false);
    std::unique_ptr<MainWindow> window;
    // Both pointers are borrowed from window and are good only while it lives.
    AppState *state = nullptr;
    ContentView *content = nullptr;

    // What the test's save panel answers: a path, or nothing for Cancel.
    QString answer;
    // Names are logged before the answer is looked at, so a cancelled panel counts too, and an
    // empty list proves that no panel was asked for.
    QStringList suggested;

    Window()
    {
        f->addList(l1);
        l1->addWaypoint(w1);
        l1->addRoute(r1);
        l2->addRoute(r2);
        l2->addRoute(r3);
        l2->addWaypoint(w2);
        context.save();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        state = window->appState();
        content = window->content();
        state->setLibraryItems(items());
        // accepted runs inside the call, so an export has finished, or failed, by the time
        // trigger() returns.
        content->setSavePanel([this](const QString &name, std::function<void(const QString &)> accepted) {
            suggested << name;
            if (!answer.isEmpty())
                accepted(answer);
        });
        // Commands act only on a shown window, so every test needs it on screen before it triggers
        // anything.
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Builds a route of two via points, (46.0, 8.0) and (46.1, 8.0), indexed 0 and 1. With routed
    // set, each point also carries two road-snapped positions, for instance 46.0 and 46.05 for the
    // first. Without it the route counts as never routed, which decides whether an export adds a
    // track.
    Route *route(const QString &name, bool routed)
    {
        auto *r = context.create<Route>(name);
        for (int i = 0; i < 2; ++i) {
            auto *point = context.create<RoutePoint>(46.0 + i * 0.1, 8.0, std::nullopt, std::nullopt, i,
                                                     RoutePointType::via);
            if (routed)
                point->setRoadSnappedPoints(
                    RptPointValue::encode({RptPointValue{46.0 + i * 0.1, 8.0, std::nullopt},
                                           RptPointValue{46.05 + i * 0.1, 8.01, std::nullopt}}));
            r->addPoint(point);
        }
        return r;
    }

    // Parents come right before their contents: F, then L1 with w1 and r1, then L2 with its three,
    // then E.
    QList<LibraryItem> items() const { return {f, l1, w1, r1, l2, r2, r3, w2, empty}; }

    // Replaces the whole selection; nothing selected earlier is kept.
    void select(std::initializer_list<const LibraryModel *> models)
    {
        QSet<ObjectId> ids;
        for (const LibraryModel *m : models)
            ids.insert(m->objectId());
        state->setSelectedItems(ids);
    }

    // Runs a menu command by its title. The refresh comes first because QAction::trigger does
    // nothing on a disabled action, and the tests change the selection just before. An unknown
    // title fails the test and returns false; otherwise the result is the enabled state after the
    // command ran, not whether it did anything.
    bool trigger(const QString &title)
    {
        QAction *action = window->commands()->action(title);
        EXPECT_NE(action, nullptr) << title.toStdString();
        if (!action)
            return false;
        window->commands()->refresh();
        action->trigger();
        return action->isEnabled();
    }
};

QSet<ObjectId> idsOf(std::initializer_list<const LibraryModel *> models)
{
    QSet<ObjectId> out;
    for (const LibraryModel *m : models)
        out.insert(m->objectId());
    return out;
}

// A file that can't be opened or parsed is recorded as a failure and yields an empty document, so
// the caller's comparisons can go on. The ASSERT macros can't be used here because the function
// returns a value.
GPXDocument readBack(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const std::optional<GPXDocument> document = GPXParser::parse(file.readAll());
    EXPECT_TRUE(document.has_value());
    return document.value_or(GPXDocument{});
}

// An item without a name gives an empty string, so the length of the result still matches the
// number of items. File order is kept and therefore checked.
QStringList names(const auto &list)
{
    QStringList out;
    for (const auto &item : list)
        out << item.name.value_or(QString());
    return out;
}

// The window with a window-modal dialog drawn over it where the window manager would put it.
void saveShot(QWidget &window, QWidget &dialog, const QString &name)
{
    // The dialog is a top-level window of its own, so grabbing the main window leaves it out and
    // it has to be painted in by hand.
    QImage image = window.grab().toImage();
    const QImage box = dialog.grab().toImage();
    QPainter painter(&image);
    painter.drawImage(QPoint((image.width() - box.width()) / 2, 60), box);
    painter.setPen(Qt::gray);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height;
    // the adjustment keeps the frame on the dialog's own edge.
    painter.drawRect(QRect(QPoint((image.width() - box.width()) / 2, 60), box.size()).adjusted(0, 0, -1, -1));
    painter.end();
    EXPECT_TRUE(image.save(shotPath(name)));
}

} // namespace

TEST(MainCommands, DeleteAsksFollowsTheSelectionAndUndoes)
{
    Window w;
    // Nothing selected: no dialog.
    w.trigger(QStringLiteral("Delete selection…"));
    EXPECT_EQ(w.content->deleteConfirmation(), nullptr);
    // The flag in the content view and the dialog itself must agree, so both are checked here and
    // again after Cancel.
    EXPECT_FALSE(w.content->showDeleteSelectionConfirm());

    w.select({w.f, w.l2, w.empty});
    w.trigger(QStringLiteral("Delete selection…"));
    QMessageBox *box = w.content->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Delete 3 items?");
    // The heading counts the selected rows, 3, while this text counts what lies inside them: w1
    // and r1 through F and L1, then r2, r3 and w2 in L2, and nothing in E, so 2 + 3 + 0 = 5. L1
    // itself isn't in that number.
    EXPECT_EQ(
        box->informativeText(),
        "This removes the selected items from your library, including the 5 waypoints, tracks and routes "
        "inside. You can undo this.");
    saveShot(*w.window, *box, QStringLiteral("delete-confirmation.png"));
    QList<QAbstractButton *> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    // Escape must lead to the button that rejects, never to Delete; the key press below depends on
    // it.
    EXPECT_EQ(box->buttonRole(box->escapeButton()), QMessageBox::RejectRole);
    EXPECT_EQ(box->escapeButton()->text(), "Cancel");

    // The dialog speaks of the selection as it is now.
    w.select({w.w1});
    EXPECT_EQ(box->text(), "Delete 1 item?");
    // Puts the three rows back, since the check after Cancel expects exactly this selection.
    w.select({w.f, w.l2, w.empty});

    // Cancel (Escape) leaves everything as it was.
    QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.content->deleteConfirmation(), nullptr);
    EXPECT_FALSE(w.content->showDeleteSelectionConfirm());
    EXPECT_EQ(w.context.fetchCount<Waypoint>(), 2);
    EXPECT_EQ(w.context.fetchCount<Route>(), 3);
    EXPECT_EQ(w.state->selectedItems(), idsOf({w.f, w.l2, w.empty}));
    // A cancelled delete must leave no empty step on the undo stack.
    EXPECT_EQ(w.window->undoStack()->count(), 0);

    // Delete deletes everything inside; Undo brings it back.
    w.trigger(QStringLiteral("Delete selection…"));
    // Fetched again because the first dialog has closed and its pointer may no longer be good.
    box = w.content->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton *>(QStringLiteral("delete"))->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.context.fetchCount<Waypoint>(), 0);
    EXPECT_EQ(w.context.fetchCount<Route>(), 0);
    // L1 was not selected itself; it goes because it sits in F.
    EXPECT_EQ(w.context.fetchCount<GPXList>(), 0);
    EXPECT_TRUE(w.state->selectedItems().isEmpty());
    EXPECT_EQ(w.window->undoStack()->undoText(), "Delete");
    w.window->undoStack()->undo();
    // Counting what the library holds works whether or not Undo brings back the same objects, so
    // the old pointers aren't touched from here on.
    EXPECT_EQ(w.context.fetchCount<Waypoint>(), 2);
    EXPECT_EQ(w.context.fetchCount<Route>(), 3);
    EXPECT_EQ(w.context.fetchCount<Folder>(), 1);
}

TEST(MainCommands, VisibilityCommandsUndoInOneStep)
{
    Window w;
    QUndoStack &undo = *w.window->undoStack();
    // A visible and a hidden item swap; one undo brings both back.
    w.state->setVisibleItems(idsOf({w.w1, w.r2}));
    // w1 is visible and gets hidden, w2 is hidden and gets shown, and r2 isn't selected and stays:
    // {w1, r2} becomes {w2, r2}.
    w.select({w.w1, w.w2});
    w.trigger(QStringLiteral("Toggle visibility"));
    EXPECT_EQ(w.state->visibleItems(), idsOf({w.w2, w.r2}));
    // Two items changed, yet only one step may be pushed.
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), "Toggle Visibility");
    undo.undo();
    EXPECT_EQ(w.state->visibleItems(), idsOf({w.w1, w.r2}));

    // Hide All turns show-only-selected off; undo turns it back on with the old set.
    w.state->setShowOnlySelected(true);
    // Read after the switch is on, so it holds the set that each undo below has to restore.
    const QSet<ObjectId> before = w.state->visibleItems();
    w.trigger(QStringLiteral("Hide All on Map"));
    EXPECT_FALSE(w.state->showOnlySelected());
    EXPECT_TRUE(w.state->visibleItems().isEmpty());
    EXPECT_EQ(undo.undoText(), "Hide All on Map");
    undo.undo();
    EXPECT_TRUE(w.state->showOnlySelected());
    EXPECT_EQ(w.state->visibleItems(), before);

    w.trigger(QStringLiteral("Show All on Map"));
    EXPECT_FALSE(w.state->showOnlySelected());
    // r3 was neither visible nor selected before, so only the command can have put it in the set.
    EXPECT_TRUE(w.state->visibleItems().contains(w.r3->objectId()));
    EXPECT_EQ(undo.undoText(), "Show All on Map");
    undo.undo();
    EXPECT_TRUE(w.state->showOnlySelected());
    EXPECT_EQ(w.state->visibleItems(), before);
    w.state->setShowOnlySelected(false);
}

TEST(MainCommands, InspectorFindAndMigrationFromTheMenus)
{
    Window w;
    // The starting state isn't assumed; the first trigger must flip it and the second must bring
    // it back.
    const bool shown = w.content->showInspector();
    w.trigger(QStringLiteral("Show Inspector"));
    EXPECT_NE(w.content->showInspector(), shown);
    w.trigger(QStringLiteral("Show Inspector"));
    EXPECT_EQ(w.content->showInspector(), shown);

    // Each Find asks again for the focus, also when the field already has it.
    w.trigger(QStringLiteral("Find…"));
    // The request is an id rather than a flag: a flag already set would not change on the second
    // Find, while a new id does. The null check further down shows that the first Find made a
    // request too.
    const QUuid first = w.state->focusPlaceSearch();
    w.trigger(QStringLiteral("Find…"));
    EXPECT_NE(w.state->focusPlaceSearch(), first);
    EXPECT_NE(first, QUuid());

    // Without BaseCamp's database the sheet still opens, with no location.
    w.trigger(QStringLiteral("Migrate from BaseCamp…"));
    EXPECT_TRUE(w.content->showMigrateSheet());
    EXPECT_FALSE(w.content->gfiURL().has_value());
    for (QDialog *sheet : w.window->findChildren<QDialog *>())
        sheet->reject();
}

TEST(MainCommands, ScopedRowsActOnlyForTheirOwnShownWindow)
{
    Window w;
    int calls = 0;
    const QString name = QStringLiteral("FernquarryAddWaypointAtCoordinate");
    ASSERT_TRUE(ContentView::handledCommands().contains(name));
    // Pins the size of the whole set, so adding or removing a handled command means changing this
    // number as well.
    EXPECT_EQ(ContentView::handledCommands().size(), 24);
    // Takes the place of the window's own handler, so the test counts deliveries without a
    // waypoint being made.
    w.content->setCommandHandler(name, [&](const Command &) { ++calls; });
    AppState other;
    CommandBus::shared().post(name); // refused: no window state
    CommandBus::shared().postScoped(name, &other);
    // The count is read without running the event loop, here and below, so the bus has to deliver
    // within the post itself.
    EXPECT_EQ(calls, 0);
    CommandBus::shared().postScoped(name, w.state);
    EXPECT_EQ(calls, 1);
    // A window off screen acts on nothing.
    w.window->hide();
    CommandBus::shared().postScoped(name, w.state);
    EXPECT_EQ(calls, 1);
}

TEST(MainCommands, ExportsWriteWhatTheCommandMeans)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *what;
        std::function<void(Window &)> act;
        // Trailing fields that a case leaves out are empty lists, which means that nothing of that
        // kind may appear in the file.
        QStringList suggested; // empty: no panel
        QStringList routes, tracks, waypoints;
    };
    // Stands in for a command sent from a sidebar row, which names its route under routeOID. These
    // export commands reach the window unscoped, unlike the waypoint command in the test above.
    const auto post = [](const char *name, std::optional<ObjectId> id) {
        QVariantMap info;
        if (id)
            info.insert(QStringLiteral("routeOID"), QVariant::fromValue<quint64>(*id));
        CommandBus::shared().post(QString::fromLatin1(name), info);
    };
    const Case cases[] = {
        {"only empty lists selected",
         [](Window &w) {
             // E has nothing inside, so the command ends before it asks for a file name.
             w.select({w.empty});
             w.trigger(QStringLiteral("Export selection…"));
         },
         {}},
        {"the selection, lists expanded",
         [](Window &w) {
             // L1 opens into w1 and r1 while w2 comes by itself, so its neighbours r2 and r3 in L2
             // must stay out.
             w.select({w.l1, w.w2});
             w.trigger(QStringLiteral("Export selection…"));
         },
         {"Export.gpx"},
         {"a/b:c"},
         {},
         {"w1", "w2"}},
        {"Export GPX with two routes selected",
         [](Window &w) {
             // This command writes a single route; with two selected it doesn't pick one but does
             // nothing.
             w.select({w.r2, w.r3});
             w.trigger(QStringLiteral("Export GPX…"));
         },
         {}},
        {"a row's unselected route",
         [post](Window &w) {
             // The route named in the command wins over the selected r3. r2 has road-snapped
             // points, so the file holds it twice, as a route and as a track.
             w.select({w.r3});
             post("FernquarryExportRouteGPX", w.r2->objectId());
         },
         {"r2.gpx"},
         {"r2"},
         {"r2"}},
        {"a never-routed route: the route and no track",
         [](Window &w) {
             // r3 has no road-snapped points, so there is nothing to make a track from.
             w.select({w.r3});
             w.trigger(QStringLiteral("Export GPX…"));
         },
         {"r3.gpx"},
         {"r3"}},
        {"a row's route inside a three-route selection",
         [post](Window &w) {
             // r2 belongs to the selection, so the command covers all three, in library order. r1
             // and r3 become tracks although they were never routed.
             w.select({w.r1, w.r2, w.r3});
             post("FernquarryExportRoutesAsTrack", w.r2->objectId());
         },
         {"Tracks (3 routes).gpx"},
         {},
         {"a/b:c", "r2", "r3"}},
        {"a row's route outside the selection, as a track",
         [post](Window &w) {
             // r1 is not in the selection, so it is exported alone. Only the file name has its
             // slash and colon replaced by underscores; the track inside keeps the name a/b:c.
             w.select({w.r2, w.r3});
             post("FernquarryExportRoutesAsTrack", w.r1->objectId());
         },
         {"a_b_c (track).gpx"},
         {},
         {"a/b:c"}},
        {"a key naming no route",
         [post](Window &w) {
             // The key holds a waypoint's id. The command must not fall back on the selected r2.
             w.select({w.r2});
             post("FernquarryExportRoutesAsTrack", w.w1->objectId());
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        // Each case has its own file, so one left by an earlier case can't satisfy or spoil the
        // existence check.
        const QString path = dir.filePath(QString::fromLatin1(c.what) + ".gpx");
        // Set even where no panel is expected: a panel that did open would then write a file, and
        // the check below would catch it.
        w.answer = path;
        c.act(w);
        EXPECT_EQ(w.suggested, c.suggested);
        if (c.suggested.isEmpty()) {
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        const GPXDocument document = readBack(path);
        EXPECT_EQ(names(document.routes), c.routes);
        EXPECT_EQ(names(document.tracks), c.tracks);
        EXPECT_EQ(names(document.waypoints), c.waypoints);
        EXPECT_FALSE(w.state->exportNotice().has_value());
    }
}

// The library holds no position that is no place (none is ever made), so an export has nothing to
// leave out and says nothing; the notice that an export leaving points out would give is an alert
// that OK clears.
TEST(MainCommands, AnExportNoticeIsAnAlertThatOKClears)
{
    QTemporaryDir dir;
    Window w;
    // Latitude ends at 90 degrees, so 95 is refused and nothing is created.
    EXPECT_EQ(w.context.create<Waypoint>(QStringLiteral("north of north"), 95.0, 8.0), nullptr);
    w.select({w.w1});
    w.answer = dir.filePath(QStringLiteral("w1.gpx"));
    w.trigger(QStringLiteral("Export selection…"));
    EXPECT_FALSE(w.state->exportNotice().has_value());
    EXPECT_EQ(names(readBack(w.answer).waypoints), QStringList{"w1"});

    w.state->setExportNotice(QStringLiteral("Waypoint 'north of north' was left out because its position was "
                                            "impossible\nWaypoint 'off the globe' was left out because its "
                                            "position was impossible."));
    QMessageBox *alert = w.content->exportNoticeAlert();
    // The alert must be up as soon as the notice is set, before any events are processed.
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), "Exported");
    EXPECT_EQ(alert->informativeText(), *w.state->exportNotice());
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), "OK");
    saveShot(*w.window, *alert, QStringLiteral("export-notice.png"));
    alert->buttons().first()->click();
    QCoreApplication::processEvents();
    // OK has to clear the notice in the state, not just close the box.
    EXPECT_FALSE(w.state->exportNotice().has_value());
    EXPECT_EQ(w.content->exportNoticeAlert(), nullptr);

    // Clearing the notice closes the alert.
    w.state->setExportNotice(QStringLiteral("Something."));
    // A guarded pointer, because closing may delete the box; the last check accepts it either gone
    // or hidden.
    QPointer<QMessageBox> again = w.content->exportNoticeAlert();
    ASSERT_TRUE(again);
    w.state->setExportNotice(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!again || !again->isVisible());
}

TEST(MainCommands, FailedWritesSayWhyAndKeepTheOldFile)
{
    QTemporaryDir dir;
    // A name so long that no file can be made beside it: the replacement cannot even start.
    const QString longName = dir.filePath(QString(248, QLatin1Char('x')) + ".gpx");
    {
        // The name has 248 + 4 = 252 characters. That fits the 255 bytes common file systems
        // allow, but leaves no room for a temporary name with a longer suffix. The block closes
        // the file, so its contents are on disk before the cases start.
        QFile old(longName);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    struct Case
    {
        const char *what;
        QString path;
        std::function<void(Window &)> act;
        QString prefix;
    };
    const Case cases[] = {
        {"selection into a missing folder", dir.filePath("missing/a.gpx"),
         [](Window &w) {
             w.select({w.w1});
             w.trigger(QStringLiteral("Export selection…"));
         },
         "Couldn't save the GPX file: "},
        {"route over an old file", longName,
         [](Window &w) {
             w.select({w.r2});
             w.trigger(QStringLiteral("Export GPX…"));
         },
         "Couldn't save the GPX file: "},
        {"track over an old file", longName,
         [](Window &w) {
             // Track exports word their failure differently, hence a prefix for each case.
             w.select({w.r2, w.r3});
             w.trigger(QStringLiteral("Export as Track (for Gaia, onX)…"));
         },
         "Couldn't save the track: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        w.answer = c.path;
        c.act(w);
        ASSERT_EQ(w.suggested.size(), 1);
        ASSERT_TRUE(w.state->importError().has_value());
        EXPECT_TRUE(w.state->importError()->startsWith(c.prefix)) << w.state->importError()->toStdString();
        // Some reason must follow the prefix. Its wording isn't compared.
        EXPECT_GT(w.state->importError()->size(), c.prefix.size());
        // A failed export is reported through the same state fields as a failed import.
        EXPECT_TRUE(w.state->showImportError());
        EXPECT_FALSE(w.state->exportNotice().has_value());
        QFile old(longName);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "old contents");
    }
}

TEST(MainCommands, TheRealSavePanelSavesOnlyOnAcceptance)
{
    QTemporaryDir dir;
    Window w;
    // Swaps the fixture's instant answer for the window's real panel, which stays open until it is
    // accepted or rejected.
    w.content->setSavePanel([&w](const QString &name, std::function<void(const QString &)> accepted) {
        w.content->showSavePanel(name, std::move(accepted));
    });
    w.select({w.r2});
    // Rejection goes first: after an accepted round chosen.gpx would exist and the check for its
    // absence would mean nothing.
    for (bool accept : {false, true}) {
        w.trigger(QStringLiteral("Export GPX…"));
        auto *panel = w.window->findChild<QFileDialog *>(QStringLiteral("gpxSavePanel"));
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(panel->defaultSuffix(), "gpx");
        EXPECT_TRUE(panel->nameFilters().join(' ').contains("*.gpx"));
        // This is the object name of the field inside Qt's own file dialog; a native panel would
        // have no such child.
        auto *field = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), "r2.gpx");
        panel->setDirectory(dir.path());
        // Typed without an extension, so chosen.gpx can only come about through the default
        // suffix.
        field->setText(QStringLiteral("chosen"));
        // QFileDialog::accept is protected, so it is called by name through the meta-object;
        // reject is public.
        if (accept)
            QMetaObject::invokeMethod(panel, "accept");
        else
            panel->reject();
        QCoreApplication::processEvents();
        EXPECT_EQ(QFile::exists(dir.filePath("chosen.gpx")), accept);
    }
    EXPECT_EQ(names(readBack(dir.filePath("chosen.gpx")).routes), QStringList{"r2"});
}

namespace {

struct CountingDeviceWatcher : DeviceWatcher
{
    int starts = 0;
    void start() override { ++starts; }
};

struct CountingMTPWatcher : MTPDeviceWatcher
{
    // How many openings still fail. With 1, the first call compares 1 <= 0 and fails, and the next
    // compares 0 <= 0 and succeeds; with 0 the first one succeeds.
    int failuresLeft = 0;
    QStringList notices;
    QList<double> scans;
    // Only notes the delay, so no scan ever runs in the test.
    void scheduleScan(double seconds) override { scans << seconds; }

protected:
    bool openPort() override { return failuresLeft-- <= 0; }
    void addMatchingNotification(const QString &type) override { notices << type; }
};

} // namespace

TEST(MainCommands, StartUpDutiesRunOncePerWatcher)
{
    // The first round opens the port at once; in the second the first attempt fails and a later
    // show has to try again.
    for (int failures : {0, 1}) {
        SCOPED_TRACE(failures);
        std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
        ModelContext &context = container->mainContext();
        // An ordered library: the repair has nothing to do.
        GPXList *list = context.create<GPXList>(QStringLiteral("L"), QDateTime::currentDateTimeUtc());
        auto *a = context.create<Waypoint>(QStringLiteral("a"), 46.0, 8.0);
        auto *b = context.create<Waypoint>(QStringLiteral("b"), 46.0, 8.0);
        list->addWaypoint(a);
        list->addWaypoint(b);
        a->setSortIndex(0);
        b->setSortIndex(1);
        context.save();
        // Created after the save above, so it sees only saves made by the window.
        QSignalSpy saves(&context, &ModelContext::didSave);

        // Built by hand because the Window fixture shows its window in the constructor, while the
        // watchers must be in place before the first show.
        MainWindow window(FernquarryCommands::Hooks{}, context);
        auto *devices = new CountingDeviceWatcher;
        auto *mtp = new CountingMTPWatcher;
        mtp->failuresLeft = failures;
        window.appState()->setWatchers(devices, mtp);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(mtp->hasPort(), failures == 0);
        // After a failed first attempt, the first of these shows retries the port and the second
        // must add nothing. After a success both must add nothing.
        for (int i = 0; i < 2; ++i) {
            window.hide();
            window.show();
        }
        EXPECT_EQ(devices->starts, 1);
        EXPECT_TRUE(mtp->hasPort());
        // One pair even when the port was tried twice: a failed attempt registers nothing.
        EXPECT_EQ(mtp->notices, (QStringList{"IOServiceFirstMatch", "IOServiceTerminate"}));
        EXPECT_EQ(mtp->scans, QList<double>{0});
        // An ordered library must not be written to merely because the window opened.
        EXPECT_EQ(saves.size(), 0);
    }
}

// View > Units redraws the lengths under the sidebar's track and route rows at once, in the new
// units, without the rows being touched otherwise.
TEST(MainCommands, SidebarLengthsFollowTheUnitsAtOnce)
{
    Window w;
    auto *sidebar = w.window->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    // Sets a known starting unit, whatever the preferences held before.
    w.trigger(QStringLiteral("Metric"));
    // r3 lies in L2, and its row has a place on screen only while that list is open.
    LibraryExpansion::shared().setExpanded(LibraryExpansion::key(w.l2->persistentIdentifier()), true);
    QCoreApplication::processEvents();
    const QList<QModelIndex> rows = sidebar->model().indexesFor(w.r3->objectId());
    ASSERT_EQ(rows.size(), 1);
    // This index is used again after the units change, so the model has to update the row in
    // place; a reset would leave the index stale.
    const QModelIndex row = rows.first();
    // A row scrolled out of view is never painted, and the paint check below would fail for the
    // wrong reason.
    sidebar->tree()->scrollTo(row);
    QCoreApplication::processEvents();
    // r3 spans 0.1 degree of latitude, about 11.1 km, and 11.1 / 1.609 gives the 6.9 mi expected
    // later.
    ASSERT_EQ(row.data(SidebarTreeModel::SubtitleRole).toString(), QStringLiteral("11.1 km"));

    // What the tree's rows have drawn since the units changed.
    struct PaintLog : QObject
    {
        // Adds up the areas of all paint events, as the redraw may be split over several.
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } log;
    // The viewport is what receives a scroll area's paint events, not the tree itself. The earlier
    // drawing has been processed by now and isn't logged.
    sidebar->tree()->viewport()->installEventFilter(&log);
    w.trigger(QStringLiteral("Imperial"));
    // A repaint may be posted only while another event is being handled, so one pass might not
    // reach it.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    sidebar->tree()->viewport()->removeEventFilter(&log);
    EXPECT_EQ(row.data(SidebarTreeModel::SubtitleRole).toString(), QStringLiteral("6.9 mi"));
    // The text above comes straight from the model and would be right even with the old length
    // still on screen; this shows that the row was drawn again.
    EXPECT_TRUE(log.painted.intersects(sidebar->tree()->visualRect(row))) << "the row was not drawn again";
    w.window->sidebarColumn()->grab().save(shotPath("sidebar-lengths-imperial.png"));

    w.trigger(QStringLiteral("Metric"));
    // The expansion state is shared and outlives this window, so it is cleared, like the units
    // just before, for the tests that follow.
    LibraryExpansion::shared().setState({});
}
