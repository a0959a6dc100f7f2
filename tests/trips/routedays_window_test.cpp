// A route split into days and printed as a trip sheet from a real main window, off-screen: the
// day routes join the library, shown and the first selected; the trip sheet names its labelled
// stops through the geocoder, is offered under the route's safe name in Documents, saved as a
// one-page PDF and opened; a file that cannot be written says why in the window's alert. Tiles
// and the geocoder are served by the fake HTTP server.
#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "app/routeactions.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/tourcontroller.h"
#include "widgets/openpanelpicker.h"
#include "import/librarytogpx.h"
#include "inspector/splitdayssheet.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/waypoint.h"
#include "map/tilesource.h"
#include "map/testsupport/tiles.h"
#include "places/placereversegeocoder.h"
#include "places/placeservers.h"
#include "preferences/appsettings.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "sidebar/sidebaralerthost.h"
#include "sidebar/sidebarview.h"
#include "widgets/appcolors.h"

#include "testsupport/pdftools.h"
#include "testsupport/tripfixtures.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

// The folder is made on demand, because saving an image does not create missing folders. It sits
// beside the test program, so the pictures land in the same place whatever the working directory
// is.
QString shotPath(const QString &name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

// Tiles for the map picture, and a geocoder that finds Lyon north of the equator's first
// kilometres and only a mountain pass further east.
FakeHttpResponse serveTilesAndPlaces(const FakeHttpRequest &request)
{
    if (request.path() == "/reverse") {
        FakeHttpResponse answer;
        answer.contentType = "application/json";
        // The & in the first pattern keeps it from matching a longer number. The route's end, 200
        // km along, lies at about 1.7986 degrees, so it matches neither pattern and gets the
        // second answer, which has no city and leaves the pass's own name to be printed.
        answer.body = request.target.contains("lon=0&") || request.target.contains("lon=0.0")
                          ? R"({"name":"Place Bellecour","address":{"city":"Lyon","country":"France"}})"
                          : R"({"name":"Col du Galibier","address":{"country":"France"}})";
        return answer;
    }
    return serveTiles(request);
}

// Each test gets a fresh in-memory library and a main window over it, while the server, the
// preferences and the geocoder are shared by the whole suite. SetUp therefore puts the shared ones
// into a known state before it builds the window.
class RouteDaysWindow : public ::testing::Test
{
protected:
    // One server for every test of the suite: tile requests still under way from the last
    // window's map then find it at the same address.
    static void SetUpTestSuite() { serverInstance = std::make_unique<FakeHttpServer>(serveTilesAndPlaces); }
    static void TearDownTestSuite() { serverInstance.reset(); }

    void SetUp() override
    {
        // The server's log spans the suite, and the trip sheet test counts its entries.
        server.clearRequests();
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             server.baseUrl().toString() + QStringLiteral("/tiles/{z}/{x}/{y}.png"));
        Preferences::setText(QLatin1String(geocoderServerURLKey), server.baseUrl().toString());
        // With places still cached from an earlier test, printing the same route would send no
        // /reverse request and the count of two lookups would fail.
        NominatimReverseGeocoder::shared().clearCache();
        // Pinned because the tests compare sentences such as "5 km per day".
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
        // Whatever is resolved from the home folder lands in the temporary one, which goes away
        // with the fixture.
        qputenv("HOME", home.path().toUtf8());

        // 200 km along the equator between two unnamed via points: three 80 km days.
        route = context.create<Route>(QStringLiteral("A/B"));
        auto *start = context.create<RoutePoint>(0.0, 0.0, std::nullopt, std::nullopt, 0, RoutePointType::via);
        auto *end = context.create<RoutePoint>(0.0, equatorDegrees(200000), std::nullopt, std::nullopt, 1,
                                               RoutePointType::via);
        route->addPoint(start);
        route->addPoint(end);
        // The line hangs on the point that begins the leg: 201 points, one a kilometre from 0 to
        // 200, all at 300 m.
        start->setRoadSnappedPoints(RptPointValue::encode(equatorLine(200, 300)));
        list = context.create<GPXList>(QStringLiteral("Tours"), QDateTime::currentDateTimeUtc());
        list->addRoute(route);
        // Gives the tests something to select that is not a route, alone or together with the
        // route.
        other = context.create<Waypoint>(QStringLiteral("Camp"), 0.5, 0.5);
        list->addWaypoint(other);
        context.save();

        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        state = window->appState();
        actions = window->content()->routeActions();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use this
        // pointer without checking it again.
        ASSERT_NE(actions, nullptr);
        // Three items are the baseline for the counts in the tests: a split into three days must
        // give six.
        state->setLibraryItems({list, route, other});
        state->setVisibleItems({route->objectId()});
        state->setSelectedItems({route->objectId()});
        // Records the path handed over for opening, so a test can compare it and no viewer is
        // started.
        actions->setFileOpener([this](const QString &path) { opened.append(path); });
    }
    void TearDown() override
    {
        // The responder captures this fixture, which GoogleTest destroys right after TearDown, so
        // it must not stay installed.
        OpenPanelPicker::setResponder({});
        window.reset();
    }

    // Answers the next save panel with `path` (none: Cancel) and keeps what it proposed.
    void answerSavePanel(std::optional<QString> path)
    {
        // The path is captured by value because the lambda runs after this function has returned.
        // The options are recorded before the answer is chosen, so a cancelled panel is counted
        // too.
        OpenPanelPicker::setResponder([this, path](OpenPanelPicker &picker) -> std::optional<QStringList> {
            offered.append(picker.options());
            if (!path)
                return std::nullopt;
            return QStringList{*path};
        });
    }
    // Route > Split into Days… for the selected route: the sheet it opens, or none.
    SplitDaysSheet *splitFromMenu()
    {
        // The action is found by its visible text, so the string must match the menu's, ellipsis
        // character included.
        QAction *item = window->commands()->action(QStringLiteral("Split into Days…"));
        // A disabled action ignores trigger(), so the item's state is waited for first. A missing
        // item or a wait that runs out gives nullptr, which callers must check.
        if (!item || !QTest::qWaitFor([&] { return item->isEnabled(); }))
            return nullptr;
        item->trigger();
        if (!QTest::qWaitFor([this] { return actions->splitSheet() != nullptr; }))
            return nullptr;
        return qobject_cast<SplitDaysSheet *>(actions->splitSheet());
    }
    // Prints the route and waits until the task ends.
    void printAndWait()
    {
        // The spy is connected before printing starts. If the task ends before printTripSheet
        // returns, the signal is already in the spy and wait() would hang on for a second one
        // until it times out, so the spy's content is checked first.
        QSignalSpy finished(actions, &RouteActions::tripSheetFinished);
        actions->printTripSheet(*route);
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(15000));
    }

    static inline std::unique_ptr<FakeHttpServer> serverInstance;
    // Bound as each fixture is constructed, which is after SetUpTestSuite has made the server.
    FakeHttpServer &server = *serverInstance;
    QTemporaryDir home;
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    // Members are initialised in the order of their declaration, so the container must stay above
    // this reference into it.
    ModelContext &context = container->mainContext();
    Route *route = nullptr;
    GPXList *list = nullptr;
    Waypoint *other = nullptr;
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    RouteActions *actions = nullptr;
    QStringList opened;
    QList<OpenPanelPicker::Options> offered;
};

} // namespace

// At the sheet's initial 80 km a day, 200 km needs 200 / 80 = 2.5 days, rounded up to three.
TEST_F(RouteDaysWindow, SplitMakesThreeVisibleDaysWithTheFirstSelected)
{
    // The controller is shared, but a spy counts only what is emitted after it is made, so other
    // tests' events do not show here.
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    SplitDaysSheet *sheet = splitFromMenu();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->titleLabel()->text(), "Split \"A/B\" into days");
    EXPECT_EQ(sheet->previewLabel()->text(),
              "Makes 3 routes in the same list. A new stop is added where each day ends.");
    ASSERT_EQ(tour.size(), 1);
    EXPECT_EQ(tour.first().first().value<TourEvent>(), TourEvent::splitDialogOpened);
    EXPECT_TRUE(sheet->grab().save(shotPath("split-sheet-window.png")));

    sheet->splitButton()->click();
    // Polled, because the sheet may go only once events run. The sheet pointer must not be used
    // after this.
    QTRY_VERIFY(!actions->splitSheet());
    const QList<LibraryItem> items = state->libraryItems();
    EXPECT_EQ(items.size(), 6);
    QList<Route *> days;
    for (const LibraryItem &item : items) {
        // The source is a route item as well, so it is told apart from the days by its address.
        if (item.route() && item.route() != route)
            days.append(item.route());
    }
    ASSERT_EQ(days.size(), 3);
    // The library's order is checked along with the names: the first new route found must be day
    // 1.
    for (int d = 0; d < 3; ++d) {
        EXPECT_EQ(days[d]->name(), QStringLiteral("A/B – Day %1").arg(d + 1));
        EXPECT_TRUE(state->visibleItems().contains(days[d]->objectId()));
    }
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{days[0]->objectId()});
    // The source stays, as visible as before.
    EXPECT_TRUE(state->visibleItems().contains(route->objectId()));
    // The full length, within 500 m, shows that the split did not cut the source.
    EXPECT_NEAR(pathLength(*route), 200000, 500);
    ASSERT_EQ(tour.size(), 2);
    EXPECT_EQ(tour.last().first().value<TourEvent>(), TourEvent::routeSplit);
}

// This route has no road-snapped line, just two points 6000 km apart. That makes 6000 / 80 = 75
// routes at first, 6000 / 5 = 1200 in the shortest days, which is over the limit of 1000, and 6000
// / 10 = 600 when the day is lengthened again.
TEST_F(RouteDaysWindow, AVeryLongRouteInShortDaysIsTooManyDays)
{
    // 6000 km along the equator, split from Route > Split into Days… in 5 km days.
    auto *crossing = context.create<Route>(QStringLiteral("Crossing"));
    crossing->addPoint(
        context.create<RoutePoint>(0.0, 0.0, std::nullopt, std::nullopt, 0, RoutePointType::via));
    crossing->addPoint(context.create<RoutePoint>(0.0, equatorDegrees(6000000), std::nullopt, std::nullopt, 1,
                                                  RoutePointType::via));
    list->addRoute(crossing);
    context.save();
    state->setLibraryItems({list, route, crossing, other});
    state->setSelectedItems({crossing->objectId()});

    SplitDaysSheet *sheet = splitFromMenu();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->previewLabel()->text(),
              "Makes 75 routes in the same list. A new stop is added where each day ends.");
    sheet->distanceStepper()->setValue(5);
    EXPECT_EQ(sheet->distanceLabel()->text(), "5 km per day");
    EXPECT_EQ(sheet->previewLabel()->text(),
              "That makes too many days (more than 1000). Choose a longer day.");
    EXPECT_FALSE(sheet->splitButton()->isEnabled());
    // Light comes last, so the tests that follow do not run in dark colours.
    for (const AppAppearance appearance : {AppAppearance::dark, AppAppearance::light}) {
        applyAppAppearance(appearance);
        // The sheet's palette may change only once events run; a picture taken at once could show
        // the former colours.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return AppColors::isDark(sheet->palette()) == (appearance == AppAppearance::dark); },
            2000));
        EXPECT_TRUE(
            sheet->grab().save(shotPath(appearance == AppAppearance::dark ? "split-sheet-too-many-dark.png"
                                                                          : "split-sheet-too-many.png")));
    }

    // Return does nothing; a longer day can be split again.
    QTest::keyClick(sheet, Qt::Key_Return);
    // Return in a dialog presses its default button, and a disabled button ignores it, so the
    // sheet must still be open.
    EXPECT_EQ(actions->splitSheet(), sheet);
    // The two are A/B from SetUp and Crossing; any day made by the key press would raise the
    // count.
    EXPECT_EQ(context.fetch<Route>().size(), 2);
    sheet->distanceStepper()->setValue(10);
    EXPECT_EQ(sheet->previewLabel()->text(),
              "Makes 600 routes in the same list. A new stop is added where each day ends.");
    EXPECT_TRUE(sheet->splitButton()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!actions->splitSheet());
    EXPECT_EQ(context.fetch<Route>().size(), 2);
    // Escape drops the possible 600 routes: the list, both routes and the waypoint are what
    // remains.
    EXPECT_EQ(state->libraryItems().size(), 4);
}

// Calls the split directly, without the sheet, with a 500 km day that the 200 km route never
// fills. Ids, visibility and selection are compared with copies taken before the call, and no
// event may be reported.
TEST_F(RouteDaysWindow, ASplitThatMakesNoDaysChangesNothing)
{
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    const QList<ObjectId> before = libraryItemIds(state->libraryItems());
    const QSet<ObjectId> visible = state->visibleItems();
    actions->splitRoute(*route, RouteTransforms::DayTarget::kilometers(500));
    EXPECT_EQ(libraryItemIds(state->libraryItems()), before);
    EXPECT_EQ(state->visibleItems(), visible);
    EXPECT_EQ(state->selectedItems(), QSet<ObjectId>{route->objectId()});
    EXPECT_TRUE(tour.isEmpty());
}

TEST_F(RouteDaysWindow, ARouteDeletedWhileTheSheetIsOpenIsNotSplit)
{
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    actions->openSplitSheet(*route);
    auto *sheet = qobject_cast<SplitDaysSheet *>(actions->splitSheet());
    ASSERT_NE(sheet, nullptr);
    // The route leaves the selection and the library list before it is deleted, so the window's
    // state no longer refers to it when the object goes.
    state->setSelectedItems({});
    state->setLibraryItems({list, other});
    context.deleteModel(route);
    context.save();
    // The object is gone after the save, so the fixture must not keep its address.
    route = nullptr;
    sheet->splitButton()->click();
    QTRY_VERIFY(!actions->splitSheet());
    // Zero routes means that the source did not come back and that no day was made from it.
    EXPECT_EQ(context.fetch<Route>().size(), 0);
    EXPECT_TRUE(state->selectedItems().isEmpty());
    ASSERT_EQ(tour.size(), 1); // only the sheet's opening
    EXPECT_EQ(tour.first().first().value<TourEvent>(), TourEvent::splitDialogOpened);
}

// The commands are posted on the bus instead of being triggered from the menu, so a disabled menu
// item cannot hide a handler that fails to check the selection itself.
TEST_F(RouteDaysWindow, TheCommandsNeedOneSelectedRoute)
{
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    // In turn: a route with a waypoint, a waypoint alone, and nothing at all.
    for (const QSet<ObjectId> &selection :
         {QSet<ObjectId>{route->objectId(), other->objectId()}, QSet<ObjectId>{other->objectId()}, QSet<ObjectId>{}}) {
        state->setSelectedItems(selection);
        CommandBus::shared().post(QStringLiteral("FernquarrySplitRouteIntoDays"));
        CommandBus::shared().post(QStringLiteral("FernquarryPrintTripSheet"));
        // Lets queued work run first; otherwise the checks that nothing happened could pass too
        // early.
        QCoreApplication::processEvents();
        EXPECT_EQ(actions->splitSheet(), nullptr);
        EXPECT_EQ(state->libraryItems().size(), 3);
    }
    EXPECT_TRUE(tour.isEmpty());

    // One selected route: the command opens the sheet for it.
    state->setSelectedItems({route->objectId()});
    ASSERT_EQ(actions->selectedSingleRoute(), route);
    CommandBus::shared().post(QStringLiteral("FernquarrySplitRouteIntoDays"));
    QTRY_VERIFY(actions->splitSheet() != nullptr);
    QTest::keyClick(actions->splitSheet(), Qt::Key_Escape);
    QTRY_VERIFY(!actions->splitSheet());
    EXPECT_EQ(state->libraryItems().size(), 3);

    // File > Print Trip Sheet… for the selected route, answered in the save panel.
    const QString target = home.filePath(QStringLiteral("from the menu.pdf"));
    // The answer must be in place before the command is posted, because the panel is asked for
    // while the task runs.
    answerSavePanel(target);
    QSignalSpy finished(actions, &RouteActions::tripSheetFinished);
    CommandBus::shared().post(QStringLiteral("FernquarryPrintTripSheet"));
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(15000));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(4) == "%PDF");
    // A single entry also shows that the print commands posted earlier without a suitable
    // selection opened nothing.
    EXPECT_EQ(opened, QStringList{target});
}

TEST_F(RouteDaysWindow, TripSheetIsSavedAsOnePagePDFAndOpened)
{
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    const QString target = home.filePath(QStringLiteral("A_B trip sheet.pdf"));
    answerSavePanel(target);
    // File > Print Trip Sheet…
    QAction *item = window->commands()->action(QStringLiteral("Print Trip Sheet…"));
    ASSERT_NE(item, nullptr);
    QTRY_VERIFY(item->isEnabled());
    QSignalSpy finished(actions, &RouteActions::tripSheetFinished);
    item->trigger();
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(15000));

    ASSERT_EQ(offered.size(), 1);
    EXPECT_TRUE(offered.first().save);
    // The slash in the route's name would separate folders in a path, so the file name has an
    // underscore in its place.
    EXPECT_EQ(offered.first().suggestedName, "A_B trip sheet.pdf");
    EXPECT_EQ(offered.first().directory, documentsDirectoryURL());
    EXPECT_EQ(OpenPanelPicker::nameFilter(offered.first()), "PDF (*.pdf)");

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_EQ(opened, QStringList{target});
    QList<TourEvent> events;
    for (const QList<QVariant> &signal : tour)
        events.append(signal.first().value<TourEvent>());
    // The whole list is compared, so a repeated, additional or swapped event fails as well.
    EXPECT_EQ(events, (QList<TourEvent>{TourEvent::tripSheetStarted, TourEvent::tripSheetSaved}));
    EXPECT_FALSE(state->showImportError());
    // The labelled stops asked for their places, one request each.
    int lookups = 0;
    // The comparison adds 1 for a geocoder request and 0 for a tile request, which shares the same
    // log.
    for (const FakeHttpRequest &request : server.requests())
        lookups += request.path() == "/reverse";
    EXPECT_EQ(lookups, 2);

    // Without the command-line tools the content checks are left out, and the checks above still
    // count.
    if (havePdfTools()) {
        EXPECT_TRUE(pdfInfo(pdf).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        const QString text = pdfText(pdf);
        // The start is printed by its city; the end has no city in its answer and is printed by
        // the name of the pass.
        EXPECT_TRUE(text.contains("Lyon")) << text.toStdString();
        EXPECT_TRUE(text.contains("Col du Galibier")) << text.toStdString();
        const QString png = pdfPagePng(pdf, 1, shotPath("trip-sheet-page"));
        // QImage is null when the file is missing or cannot be read as a picture.
        EXPECT_FALSE(QImage(png).isNull());
    }
}

TEST_F(RouteDaysWindow, CancellingTheSavePanelWritesNothing)
{
    answerSavePanel(std::nullopt);
    printAndWait();
    // One recorded panel shows that the task got as far as asking, so the empty results below come
    // from the cancel.
    EXPECT_EQ(offered.size(), 1);
    EXPECT_TRUE(opened.isEmpty());
    // The temporary folder is also the home folder here, and just its top level is listed.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(state->showImportError());
}

TEST_F(RouteDaysWindow, AnUnwritableTargetSaysWhyInTheAlert)
{
    // A folder that is a regular file: no one can write below it, root included.
    const QString blocker = home.filePath(QStringLiteral("not-a-folder"));
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.write("x");
    block.close();
    QSignalSpy tour(&TourController::shared(), &TourController::reported);
    answerSavePanel(blocker + QStringLiteral("/A_B trip sheet.pdf"));
    // The finished signal is expected after a failed save too; without it this would wait the full
    // 15 seconds and fail.
    printAndWait();

    EXPECT_TRUE(opened.isEmpty());
    // Must be fatal, because the lines below read the optional's content.
    ASSERT_TRUE(state->importError());
    EXPECT_TRUE(state->importError()->startsWith("Could not save the trip sheet: ")) << state->importError()->toStdString();
    // Longer than the bare prefix, so some reason follows it, whatever its wording on this system.
    EXPECT_GT(state->importError()->size(), QStringLiteral("Could not save the trip sheet: ").size());
    EXPECT_TRUE(state->showImportError());
    auto *sidebar = window->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    // The alert is put up by the sidebar in response to the state, possibly after more events,
    // hence the polling.
    QTRY_VERIFY(sidebar->alerts().current() != nullptr);
    auto *alert = qobject_cast<QMessageBox *>(sidebar->alerts().current());
    ASSERT_NE(alert, nullptr);
    // Either text of the message box may carry the sentence; the test does not fix which.
    EXPECT_TRUE(alert->text().startsWith("Could not save the trip sheet: ") ||
                alert->informativeText().startsWith("Could not save the trip sheet: "));
    EXPECT_TRUE(alert->grab().save(shotPath("trip-sheet-save-failed.png")));
    // Other events, such as the start of the sheet, are allowed; only the report of a save is
    // ruled out.
    for (const QList<QVariant> &signal : tour)
        EXPECT_NE(signal.first().value<TourEvent>(), TourEvent::tripSheetSaved);
}
