// The Find sheet through the real main window, off-screen: the Find menu opens it in each mode,
// Locate pins typed coordinates, a search along the selected route lists its results with their
// distances, and Add to route inserts a via point that Edit > Undo takes back. Pictures of each
// mode go to $FQ_SCREENSHOT_DIR (else the temporary folder) to be looked at.
#include "places/ui/findsheet.h"

#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "settings/appearanceapply.h"
#include "widgets/appcolors.h"
#include "app/findmodifier.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "fakefindservice_test.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "routing/routeeditor.h"
#include "routing/testsupport/fakeclock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace fq {
namespace {

using test::FakeFindService;

// One degree of latitude in metres on a sphere 12,742,000 m across: 12,742,000 × π / 360 ≈
// 111,194.9. Dividing a distance by it gives the degrees to add northwards, so 10,000 m is about
// 0.08993°.
constexpr double windowMetresPerDegree = 12742000.0 * 3.14159265358979323846 / 360.0;

// The temporary folder applies only while the variable is unset. A variable that is set but empty
// yields an empty folder, and the path then starts at the root.
QString findShotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// googletest builds a fresh fixture for each test, so the library, window and fake service start
// anew. The command bus and the application's appearance are shared by the whole process and carry
// over from one test to the next.
class FindSheetInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory answers null for every profile, so the route editor gets no routing service
        // here and the tests can count route points without one.
        window.content()->routeEditor().setServiceFor([](RouteProfile) { return nullptr; });
        // Set before a test opens its sheet, so that the searches are answered from
        // service->answer and recorded in service->calls.
        modifier()->setService(service);
        window.resize(1280, 800);
        window.show();
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // with a window that was not exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Looked up in the content view's object tree on each call. Callers use the result unchecked,
    // so the modifier has to be there by the time SetUp runs.
    FindModifier *modifier() const { return window.content()->findChild<FindModifier *>(); }
    AppState &state() const { return *window.appState(); }

    // Goes through the menu action as a user would and returns the sheet that is up afterwards, or
    // null when the action is missing. The name is read as UTF-8 because the menu texts end in
    // "…".
    FindSheet *open(const char *menuItem)
    {
        QAction *action = window.commands()->action(QString::fromUtf8(menuItem));
        EXPECT_NE(action, nullptr) << menuItem;
        if (!action)
            return nullptr;
        // The sheet is read on the next line without running the event loop, so it has to be up
        // when trigger() returns.
        action->trigger();
        return modifier()->sheet();
    }

    // Finds a descendant at any depth by its object name. The result is null when the name is
    // unknown or belongs to a widget of another type, and most callers use it unchecked, so
    // renaming a widget in the sheet crashes the test instead of failing an expectation.
    template <class T> static T *child(const QWidget *sheet, const QString &name)
    {
        return sheet->findChild<T *>(name);
    }
    static QString label(const QWidget *sheet, const char *name)
    {
        const auto *found = child<QLabel>(sheet, QString::fromLatin1(name));
        return found ? found->text() : QStringLiteral("<none>");
    }
    static QList<QWidget *> rows(const QWidget *sheet)
    {
        return sheet->findChildren<QWidget *>(QStringLiteral("resultRow"));
    }
    // Events run for 20 ms before the sheet is read, which lets a close that finishes through the
    // event loop count.
    bool closed()
    {
        QTest::qWait(20);
        return modifier()->sheet() == nullptr;
    }

    // Builds a route due north from 47° N, 11° E with a via point at each distance in metres. Its
    // order is its index. On one meridian the distance along the route equals the given number, so
    // expected texts and positions can be worked out by hand.
    Route *makeRoute(const QString &name, const QList<double> &distances)
    {
        auto *route = context.create<Route>(name);
        for (qsizetype i = 0; i < distances.size(); ++i)
            route->addPoint(context.create<RoutePoint>(47.0 + distances[i] / windowMetresPerDegree, 11.0,
                                                       std::nullopt, std::nullopt, qint64(i),
                                                       RoutePointType::via));
        // Routes made in one test share a single list, which is created with the first of them.
        if (!list)
            list = context.create<GPXList>(QStringLiteral("Routes"), QDateTime::currentDateTimeUtc());
        list->addRoute(route);
        context.save();
        // The state takes the whole list at once, so the new route is appended to a copy of the
        // current items. Passing it alone would drop the routes made earlier.
        QList<LibraryItem> items = state().libraryItems();
        items.append(LibraryItem(route));
        state().setLibraryItems(items);
        return route;
    }

    // The window with the sheet drawn over it where it sits.
    void screenshot(FindSheet *sheet, const char *name)
    {
        // The sheet is a window of its own, so grabbing the main window leaves it out. It is
        // painted on afterwards, centred and 40 pixels from the top, over a darkened background.
        // With a null sheet the picture shows the window alone.
        QImage shot = window.grab().toImage();
        if (sheet) {
            QPainter painter(&shot);
            painter.fillRect(shot.rect(), QColor(0, 0, 0, 60));
            const QPixmap pane = sheet->grab();
            painter.drawPixmap((shot.width() - pane.width()) / 2, 40, pane);
        }
        const QString path = findShotPath(QString::fromLatin1(name));
        // A failed ASSERT returns from this helper only. The calling test is marked as failed but
        // carries on with its next step.
        ASSERT_TRUE(shot.save(path));
        std::printf("screenshot: %s\n", qPrintable(path));
    }

    // The order of these members matters. context refers into library and window is built on
    // context, so both come before window, and destruction in reverse takes the window down while
    // the library still exists.
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    ModelContext &context = library->mainContext();
    MainWindow window{{}, context};
    std::shared_ptr<FakeFindService> service = std::make_shared<FakeFindService>();
    GPXList *list = nullptr;
};

TEST_F(FindSheetInWindow, MenuItemsOpenTheirModes)
{
    FindSheet *sheet = open("Find Points of Interest…");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->model().mode(), FindMode::poi);
    // A fresh sheet: fuel chosen, EV unticked, nothing found yet, no Clear Pins.
    EXPECT_EQ(sheet->model().category(), POICategory::fuel);
    EXPECT_TRUE(child<QCheckBox>(sheet, "includeEV")->isVisible());
    EXPECT_FALSE(child<QCheckBox>(sheet, "includeEV")->isChecked());
    EXPECT_TRUE(child<QLabel>(sheet, "emptyLabel")->isVisible());
    EXPECT_EQ(label(sheet, "emptyLabel"), "No results yet.");
    EXPECT_FALSE(child<QPushButton>(sheet, "clearPins")->isVisible());
    // The EV box goes with the fuel category: choosing food hides it and returning to fuel brings
    // it back.
    child<QPushButton>(sheet, "chip_food")->click();
    EXPECT_FALSE(child<QCheckBox>(sheet, "includeEV")->isVisible());
    child<QPushButton>(sheet, "chip_fuel")->click();
    EXPECT_TRUE(child<QCheckBox>(sheet, "includeEV")->isVisible());
    // The chips' text follows the appearance.
    for (const AppAppearance appearance : {AppAppearance::dark, AppAppearance::light}) {
        applyAppAppearance(appearance);
        // The new palette may reach the sheet some time after the call, so the test waits up to
        // two seconds for it. Reading the ink colour earlier could compare the chips with the old
        // appearance.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return AppColors::isDark(sheet->palette()) == (appearance == AppAppearance::dark); }, 2000));
        const QColor ink = sheet->palette().color(QPalette::WindowText);
        // The pattern stops after the blue value and its comma, which leaves the opacity open.
        // Black ink, for example, looks for "color: rgba(0,0,0,".
        const QString colour = QStringLiteral("color: rgba(%1,%2,%3,").arg(ink.red()).arg(ink.green()).arg(ink.blue());
        EXPECT_TRUE(child<QPushButton>(sheet, "chip_food")->styleSheet().contains(colour))
            << child<QPushButton>(sheet, "chip_food")->styleSheet().toStdString() << " lacks " << colour.toStdString();
    }

    // The same mode again changes nothing; another mode gives a fresh sheet.
    child<QPushButton>(sheet, "segment_address")->click();
    // The segment has moved the sheet to address mode, but it was opened for points of interest.
    // Asking for that again returns the same sheet and leaves it in address mode.
    EXPECT_EQ(open("Find Points of Interest…"), sheet);
    EXPECT_EQ(sheet->model().mode(), FindMode::address);
    FindSheet *coordinates = open("Locate Coordinates…");
    ASSERT_NE(coordinates, nullptr);
    EXPECT_NE(coordinates, sheet);
    EXPECT_EQ(coordinates->model().mode(), FindMode::coordinates);

    // A request without a mode, or with no mode's name, opens points of interest.
    CommandBus::shared().post(QStringLiteral("FernquarryFind"),
                              {{QStringLiteral("mode"), QStringLiteral("route")}});
    ASSERT_NE(modifier()->sheet(), nullptr);
    EXPECT_EQ(modifier()->sheet()->model().mode(), FindMode::poi);
    EXPECT_EQ(FindModifier::requestedMode({}), FindMode::poi);
    child<QPushButton>(modifier()->sheet(), "close")->click();
    EXPECT_TRUE(closed());
}

TEST_F(FindSheetInWindow, LocateCoordinates)
{
    FindSheet *sheet = open("Locate Coordinates…");
    ASSERT_NE(sheet, nullptr);
    auto *field = child<QLineEdit>(sheet, "coordText");
    auto *locate = child<QPushButton>(sheet, "locate");
    QTest::keyClicks(field, "abc");
    EXPECT_FALSE(locate->isEnabled());
    // Return still submits the text while the button is disabled. A failed reading keeps the sheet
    // open and the typed text in place, so the user can correct it.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(label(sheet, "messageLabel"), "Could not read those coordinates.");
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(field->text(), "abc");
    screenshot(sheet, "fernquarry-find-coordinates.png");

    // keyClicks adds to what the field holds, so without clearing it the text would be "abc47.26,
    // 11.39".
    field->clear();
    QTest::keyClicks(field, "47.26, 11.39");
    EXPECT_TRUE(locate->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(closed());
    ASSERT_TRUE(state().placePin().has_value());
    EXPECT_EQ(state().placePin()->name, "Located position");
    EXPECT_FALSE(state().placePin()->subtitle.isEmpty());
    EXPECT_DOUBLE_EQ(state().placePin()->latitude, 47.26);
    ASSERT_TRUE(state().zoomToPlace().has_value());
    // Wider than the 0.02 that Show uses for a found place.
    EXPECT_EQ(state().zoomToPlace()->span, 0.05);
    EXPECT_DOUBLE_EQ(state().zoomToPlace()->longitude, 11.39);
}

TEST_F(FindSheetInWindow, SearchVisibleMapPinsAndShows)
{
    FindResult shell{QStringLiteral("<b>Shell</b>"),
                     QStringLiteral("Amraser Straße, Innsbruck, AT"),
                     47.2651,
                     11.3921,
                     QStringLiteral("fuelpump"),
                     {},
                     {}};
    FindResult bp{QStringLiteral("BP"), {}, 47.2702, 11.4011, QStringLiteral("fuelpump"), {}, {}};
    service->answer = {shell, bp};
    FindSheet *sheet = open("Find Points of Interest…");
    ASSERT_NE(sheet, nullptr);
    child<QPushButton>(sheet, "searchVisibleMap")->click();
    // Checked before events run: the search is still under way, and the button stays disabled
    // until it ends.
    EXPECT_FALSE(child<QPushButton>(sheet, "searchVisibleMap")->isEnabled());
    ASSERT_TRUE(test::driveUntil([&] { return !sheet->model().busy(); }));
    EXPECT_EQ(label(sheet, "messageLabel"), "2 found, pinned on the map.");
    EXPECT_EQ(state().findResults().size(), 2);
    // Fatal on purpose, because the lines below index the first row and would read past the end of
    // an empty list.
    ASSERT_EQ(rows(sheet).size(), 2);
    // Names from servers are text, never markup.
    auto *name = rows(sheet)[0]->findChild<QLabel *>(QStringLiteral("resultName"));
    EXPECT_EQ(name->text(), "<b>Shell</b>");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows(sheet)[0]->findChild<QLabel *>(QStringLiteral("resultDetail"))->text(),
              "Amraser Straße, Innsbruck, AT");
    EXPECT_EQ(rows(sheet)[0]->findChild<QPushButton *>(QStringLiteral("addToRouteButton")), nullptr);
    EXPECT_TRUE(child<QPushButton>(sheet, "clearPins")->isVisible());
    screenshot(sheet, "fernquarry-find-poi.png");

    // A new mode empties the list; the map keeps the pins.
    child<QPushButton>(sheet, "segment_intersection")->click();
    EXPECT_TRUE(rows(sheet).isEmpty());
    EXPECT_FALSE(child<QPushButton>(sheet, "clearPins")->isVisible());
    EXPECT_EQ(state().findResults().size(), 2);
    // Both street fields are still empty here. The city is typed as well so that its place in the
    // query text can be checked below.
    EXPECT_FALSE(child<QPushButton>(sheet, "findIntersection")->isEnabled());
    QTest::keyClicks(child<QLineEdit>(sheet, "streetA"), "Museumstraße");
    QTest::keyClicks(child<QLineEdit>(sheet, "streetB"), "Sillgasse");
    QTest::keyClicks(child<QLineEdit>(sheet, "interCity"), "Innsbruck");
    EXPECT_TRUE(child<QPushButton>(sheet, "findIntersection")->isEnabled());
    screenshot(sheet, "fernquarry-find-intersection.png");
    // The two fuel pins are still on the map at this point. Unlike a change of mode, a search that
    // finds nothing has to remove them.
    service->answer = {};
    child<QPushButton>(sheet, "findIntersection")->click();
    ASSERT_TRUE(test::driveUntil([&] { return !sheet->model().busy(); }));
    EXPECT_EQ(service->calls.last().kind, "places");
    EXPECT_EQ(service->calls.last().text, "Museumstraße & Sillgasse, Innsbruck");
    EXPECT_EQ(label(sheet, "messageLabel"),
              "Nothing found. Try another category, a wider area, or check your internet connection.");
    EXPECT_TRUE(state().findResults().isEmpty());

    child<QPushButton>(sheet, "segment_address")->click();
    EXPECT_FALSE(child<QPushButton>(sheet, "findAddress")->isEnabled());
    QTest::keyClicks(child<QLineEdit>(sheet, "street"), "Maria-Theresien-Straße 18");
    QTest::keyClicks(child<QLineEdit>(sheet, "city"), "Innsbruck");
    EXPECT_TRUE(child<QPushButton>(sheet, "findAddress")->isEnabled());
    service->answer = {shell};
    child<QPushButton>(sheet, "findAddress")->click();
    ASSERT_TRUE(test::driveUntil([&] { return !sheet->model().busy(); }));
    // Fields left empty keep their separators, so the untyped postcode and country show as the two
    // bars at the end.
    EXPECT_EQ(service->calls.last().text, "Maria-Theresien-Straße 18|Innsbruck||");
    screenshot(sheet, "fernquarry-find-address.png");

    // Show pins the place, zooms close and closes; the find pins stay.
    rows(sheet)[0]->findChild<QPushButton *>(QStringLiteral("showButton"))->click();
    EXPECT_TRUE(closed());
    ASSERT_TRUE(state().placePin().has_value());
    EXPECT_EQ(state().placePin()->name, "<b>Shell</b>");
    EXPECT_EQ(state().zoomToPlace()->span, 0.02);
    EXPECT_EQ(state().findResults().size(), 1);
    QTest::qWait(400);
    screenshot(nullptr, "fernquarry-find-shown.png");
}

TEST_F(FindSheetInWindow, NearARouteAndAddToRoute)
{
    Route *day2 = makeRoute(QStringLiteral("Day 2"), {0, 10000, 30000});
    // The hut lies 12,300 m north of the start and 350 m east of the line. A degree of longitude
    // shrinks with the cosine of the latitude, about 0.6806 here, so 350 m is roughly 0.00462° and
    // not the 0.00315° it would be northwards.
    FindResult hut{QStringLiteral("Hut Café"),
                   QStringLiteral("Absam"),
                   47.0 + 12300 / windowMetresPerDegree,
                   11.0 + 350 / (windowMetresPerDegree *
                                 std::cos((47.0 + 12300 / windowMetresPerDegree) * std::numbers::pi / 180)),
                   QStringLiteral("fork.knife"),
                   {},
                   {}};
    service->answer = {hut};

    FindSheet *sheet = open("Find Near Selected…");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->model().mode(), FindMode::near);
    EXPECT_FALSE(child<QPushButton>(sheet, "searchAlongSelection")->isEnabled());
    EXPECT_TRUE(child<QLabel>(sheet, "selectFirstCaption")->isVisible());
    EXPECT_EQ(label(sheet, "radiusLabel"), "Within 2.0 km of the line");
    // The sheet is already open, so this also checks that it follows a selection made later.
    state().setSelectedItems({day2->objectId()});
    EXPECT_TRUE(child<QPushButton>(sheet, "searchAlongSelection")->isEnabled());
    EXPECT_FALSE(child<QLabel>(sheet, "selectFirstCaption")->isVisible());

    child<QPushButton>(sheet, "chip_food")->click();
    child<QPushButton>(sheet, "searchAlongSelection")->click();
    ASSERT_TRUE(test::driveUntil([&] { return !sheet->model().busy(); }));
    // The selected line is searched in fifteen boxes. The fake gives the same hut for each of
    // them, and the list must still hold it once.
    EXPECT_EQ(service->calls.size(), 15);
    EXPECT_EQ(label(sheet, "messageLabel"), "1 found, pinned on the map.");
    ASSERT_EQ(rows(sheet).size(), 1);
    EXPECT_EQ(rows(sheet)[0]->findChild<QLabel *>(QStringLiteral("resultDetail"))->text(),
              "12.3 km along · 350 m off route · Absam");
    screenshot(sheet, "fernquarry-find-near.png");

    // Add to route: one via point after the point at 10 km, undone as "Add Point".
    auto *add = rows(sheet)[0]->findChild<QPushButton *>(QStringLiteral("addToRouteButton"));
    ASSERT_NE(add, nullptr);
    add->click();
    QTest::qWait(20);
    EXPECT_EQ(label(sheet, "messageLabel"), "Hut Café added to Day 2.");
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(day2->points().size(), 4);
    const QList<RoutePoint *> points = day2->sortedPoints();
    // The orders were 0, 1 and 2 at 0, 10 and 30 km. The hut at 12.3 km goes in after order 1, so
    // it takes order 2 and the old end of the route moves to 3.
    EXPECT_EQ(points[2]->pointType(), RoutePointType::via);
    EXPECT_NEAR(points[2]->latitude(), hut.latitude, 1e-9);
    EXPECT_EQ(points[3]->order(), 3);
    EXPECT_EQ(window.undoStack()->undoText(), "Add Point");
    EXPECT_EQ(window.commands()->action(QStringLiteral("Undo"))->text(), "Undo Add Point");
    screenshot(sheet, "fernquarry-find-added.png");

    // Selecting a track or nothing takes Add to route from the rows.
    state().setSelectedItems({});
    // The result itself stays listed after the selection is cleared; the row merely loses its
    // button.
    EXPECT_EQ(rows(sheet)[0]->findChild<QPushButton *>(QStringLiteral("addToRouteButton")), nullptr);

    // Show: the map goes to the café, pinned beside the route's new point.
    state().setSelectedItems({day2->objectId()});
    rows(sheet)[0]->findChild<QPushButton *>(QStringLiteral("showButton"))->click();
    EXPECT_TRUE(closed());
    EXPECT_EQ(state().placePin()->name, "Hut Café");
    EXPECT_EQ(state().findResults().size(), 1);
    QTest::qWait(600);
    screenshot(nullptr, "fernquarry-find-near-shown.png");
    // Selecting and Show in between leave the undo stack alone, so this single Undo reaches "Add
    // Point" and brings the route from four points back to three.
    window.commands()->action(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(day2->points().size(), 3);
}

TEST_F(FindSheetInWindow, InsertionNamingARouteSkipsAnotherCurrentRoute)
{
    Route *day2 = makeRoute(QStringLiteral("Day 2"), {0, 10000, 30000});
    state().setSelectedItems({day2->objectId()});
    // Another route is being drawn: the window's current route is the draft.
    window.content()->beginRouteDrawing();
    // Gives the draft its first point, far away from Day 2. The window's state is passed along as
    // the scope, since the bus itself is shared by the process.
    CommandBus::shared().postScoped(QStringLiteral("FernquarryAddRouteViaPoint"), &state(),
                                    {{QStringLiteral("lat"), 46.0}, {QStringLiteral("lon"), 7.0}});
    Route *draft = window.content()->routeEditor().activeRoute();
    ASSERT_NE(draft, nullptr);
    ASSERT_NE(draft, day2);
    // The count is read and not assumed, so the checks below hold however many points the draft
    // has by now.
    const qsizetype draftPoints = draft->points().size();
    CommandBus::shared().postScoped(
        QStringLiteral("FernquarryInsertRouteViaPoint"), &state(),
        {{QStringLiteral("afterOrder"), 0},
         {QStringLiteral("lat"), 47.05},
         {QStringLiteral("lon"), 11.0},
         {QStringLiteral("routeOID"), QVariant::fromValue<quint64>(day2->objectId())}});
    // The request names Day 2 while the draft is current, so it is dropped altogether. Applying it
    // to the draft would put a point into the wrong route.
    EXPECT_EQ(draft->points().size(), draftPoints);
    EXPECT_EQ(day2->points().size(), 3);
    // Without a route named, as from the map, the current route takes it as before.
    CommandBus::shared().postScoped(
        QStringLiteral("FernquarryInsertRouteViaPoint"), &state(),
        {{QStringLiteral("afterOrder"), 0}, {QStringLiteral("lat"), 46.01}, {QStringLiteral("lon"), 7.0}});
    EXPECT_EQ(draft->points().size(), draftPoints + 1);
    window.content()->cancelRouteDrawing();
}

} // namespace
} // namespace fq
