/*
 * Drives a real main window over an in-memory library with two trips, and checks that the sidebar,
 * the inspector, the Trip Planner menu and the stored trips agree. The fixture saves the trips
 * first and opens the window on them; the tests then act through clicks, keys and menu actions,
 * and read the result back from AppState, the widgets and the model. Edits made on the model are
 * pushed to the widgets with flushChanges() before they are checked. Units, planner services and
 * appearance belong to the whole process, so they are set back afterwards. Pictures are saved on
 * the way, but no check depends on them.
 */
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/tripplannermodifier.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "inspector/inspectorview.h"
#include "widgets/elidinglineedit.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/trip.h"
#include "map/mapchrome.h"
#include "map/terrainrgb.h"
#include "map/tilesource.h"
#include "preferences/appsettings.h"
#include "settings/appearanceapply.h"
#include "widgets/appcolors.h"
#include "preferences/preferences.h"
#include "sidebar/sidebarview.h"
#include "trips/tripdays.h"
#include "trips/triphubediting.h"
#include "trips/tripnearby.h"
#include "trips/ui/tripdetailview.h"
#include "trips/ui/tripssection.h"

#include "library/testsupport/librarytesting.h"
#include "testsupport/tripfixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

constexpr double kmWindow = 1000;

// Renders the widget with its children into a PNG, so a single column or a menu can be pictured as
// well as the window.
void shootWindow(QWidget *widget, const QString &name)
{
    // The environment variable picks another folder; mkpath also creates missing parents and is
    // content if the folder exists.
    const QString folder = qEnvironmentVariable("FQ_TRIPS_SAMPLES", QStringLiteral("/tmp/fq-trip-views"));
    QDir().mkpath(folder);
    widget->grab().save(folder + "/" + name + ".png");
}

// Campsites, hotels and towns near Lienz, at once.
class WindowPlaceSearch : public TripPlaceSearch
{
public:
    // There is no co_await inside, so the result is ready without a trip through the event loop.
    // Any category other than camping gets the hotel.
    QCoro::Task<QList<FindResult>> searchPointsOfInterest(TripPOICategory category, bool,
                                                          CoordinateRegion region) override
    {
        QList<FindResult> results;
        // Longitudes follow the centre of the region asked for, while latitudes are fixed close to
        // the Drau line (46.83 to 46.75). A search around longitude 12.5 finds Camping Falken at
        // 12.49 and Seecamping at 12.53.
        const double lon = region.center.longitude;
        if (category == TripPOICategory::camping) {
            results.append({"Camping Falken", "Lienz", 46.826, lon - 0.01, "tent", {}, {}});
            results.append({"Seecamping", "Tristach", 46.81, lon + 0.03, "tent", {}, {}});
        } else {
            results.append({"Hotel Traube", "Lienz", 46.829, lon, "bed.double", {}, {}});
        }
        co_return results;
    }
    QCoro::Task<QList<FindResult>> searchTowns(CoordinateRegion region) override
    {
        QList<FindResult> results{{"Dölsach", "", 46.83, region.center.longitude + 0.06, "signpost.right", {}, {}}};
        co_return results;
    }
};

// GoogleTest makes a new fixture object for each test, so both tests start from their own library
// and window. A fatal failure in SetUp skips the test body, but TearDown still runs.
class TripViewsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both tile settings point at the local machine, so the map asks no outside server. They
        // are written before the window, and with it the map, is built.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        Preferences::setText(QLatin1String(mapTilerBaseURLKey), QStringLiteral("http://127.0.0.1:9"));
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
        // A factory, not a single object: each call hands out a new search that answers with fixed
        // places, so the nearby list does not hang on a network service.
        TripPlannerServices::shared().placeSearch = [] {
            return std::shared_ptr<TripPlaceSearch>(std::make_shared<WindowPlaceSearch>());
        };
        drau = trip("Drau cycle path", 46.83, 12.2, 46.75, 13.5, 3, 1);
        trip("Lakes & Hills", 46.6, 13.8, 46.62, 14.3, 1, 2);
        context.save();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        window->resize(1400, 900);
        // The window has to be exposed before the tests send clicks and check visibility, since
        // isVisible() is false for children of a hidden window.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        state = window->content()->appState();
        // These pointers are found in the window's object tree and owned by it, so they are valid
        // until TearDown resets the window.
        sidebar = window->content()->findChild<SidebarView *>();
        ASSERT_NE(sidebar, nullptr);
        section = sidebar->findChild<TripsSection *>();
        ASSERT_NE(section, nullptr);
        inspector = window->content()->findChild<InspectorView *>();
        ASSERT_NE(inspector, nullptr);
    }
    void TearDown() override
    {
        // qWaitFor runs the event loop, so naming tasks still under way can end while the window
        // and the library exist. This has to come before the reset.
        ASSERT_TRUE(QTest::qWaitFor([] { return TripHubEditing::runningNamingTasks() == 0; }, 5000));
        window.reset();
        // The services are a shared object that outlives the fixture; without this, the place
        // search set in SetUp would carry over into later tests.
        TripPlannerServices::shared() = TripPlannerServices::leastBehaviour();
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
    }

    // A trip over a straight line with a day about a third of its length, opened `daysAgo`.
    Trip *trip(const QString &name, double lat1, double lon1, double lat2, double lon2, int hubs, int daysAgo)
    {
        // 201 points with both ends included. The height swings between 300 and 900, so days have
        // some climb: halfway, f is 0.5 and the height is 600 + 300 * sin(4.5), about 307.
        QList<RptPointValue> line;
        for (int i = 0; i <= 200; ++i) {
            const double f = i / 200.0;
            line.append({lat1 + f * (lat2 - lat1), lon1 + f * (lon2 - lon1), OptionalDouble(600 + 300 * std::sin(f * 9))});
        }
        auto *route = context.create<Route>(name);
        // The route has just two via points; the full line is encoded on the first of them, as the
        // stretch leading to the second.
        auto *a = context.create<RoutePoint>(lat1, lon1, std::nullopt, QString("A"), 0, RoutePointType::via);
        auto *b = context.create<RoutePoint>(lat2, lon2, std::nullopt, QString("B"), 1, RoutePointType::via);
        route->addPoint(a);
        route->addPoint(b);
        a->setRoadSnappedPoints(RptPointValue::encode(line));
        auto *made = context.create<Trip>(name);
        made->setRoute(route);
        made->setActivity("cycling-regular");
        made->setStartName("Lienz");
        made->setEndName("Villach");
        made->setStartDate(QDateTime(QDate(2025, 6, 2), QTime(0, 0)));
        made->setDailyStartMinutes(510);
        // The sidebar and the recent menu are expected to list the latest opened trip first, so 1
        // day ago puts Drau above Lakes & Hills with 2.
        made->setOpenedAt(QDateTime::currentDateTime().addDays(-daysAgo));
        const double length = alongDistances(line).last();
        // The limit is an equal share of the length: 3 hubs give a quarter per day, hence the 4
        // days and 4 cards the first test expects. The same share goes to placeHubs, so the stored
        // hubs match the stored limit.
        made->setLimit(DayLimit::meters(length / (hubs + 1)));
        made->setHubs(placeHubs(line, {}, length / (hubs + 1)));
        return made;
    }
    void clickTreeRow(const QModelIndex &index)
    {
        SidebarTreeView *tree = sidebar->tree();
        // Scroll first: visualRect is in viewport coordinates, and the rectangle of a row out of
        // sight would put the click outside the viewport.
        tree->scrollTo(index);
        const QPoint at = tree->visualRect(index).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    }
    TripDetailView *detail()
    {
        // Rebuilds at once instead of waiting for the inspector's own update. The cast gives null
        // when the current detail is not a trip's, which is how the tests see that no trip is
        // open.
        inspector->rebuildNow();
        return qobject_cast<TripDetailView *>(inspector->currentDetail());
    }

    // Order matters here: context refers into the container, so the container is initialised
    // first, and as members are destroyed in reverse, it also outlives the window.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    SidebarView *sidebar = nullptr;
    TripsSection *section = nullptr;
    InspectorView *inspector = nullptr;
    Trip *drau = nullptr;
};

} // namespace

// The steps build on one another and share one view pointer, so each edit has to update that
// detail in place; a replaced view would break all that follows.
TEST_F(TripViewsWindowTest, ARowOpensTheTripAndTheDetailEditsIt)
{
    TripsSectionModel &rows = section->model();
    ASSERT_EQ(rows.texts(), QStringList({"Drau cycle path", "Lakes & Hills"}));
    EXPECT_EQ(detail(), nullptr);

    clickTreeRow(section->treeIndex(0));
    EXPECT_EQ(state->selectedTripID(), std::optional(drau->persistentIdentifier()));
    EXPECT_TRUE(rows.data(rows.index(0), TripsSectionModel::OpenRole).toBool());
    ASSERT_TRUE(state->tripDisplay().has_value());
    EXPECT_EQ(state->tripDisplay()->line.size(), tripPath(*drau).size());
    TripDetailView *view = detail();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->nameField()->text(), "Drau cycle path");
    EXPECT_EQ(view->nameField()->cursorPosition(), 0); // a long name shows its beginning
    EXPECT_EQ(view->summaryLabel()->text(), "Bicycling · 4 days");
    ASSERT_EQ(view->dayCardCount(), 4);
    EXPECT_FALSE(window->content()->mapChrome()->emptyCard()->isVisible()); // the trip is on the map
    QTest::qWait(600); // the map's move to the trip, and the layout
    shootWindow(window.get(), "window-trip-open");

    // A name wider than the column ends in an ellipsis while it is not being edited.
    const QString longName = QStringLiteral("Drau cycle path from Innichen by Lienz and Spittal to Villach");
    drau->setName(longName);
    context.flushChanges();
    // text() keeps the full name while shownText() is what is painted, so shortening the display
    // does not touch the value that editing writes back.
    auto *eliding = qobject_cast<ElidingLineEdit *>(view->nameField());
    ASSERT_NE(eliding, nullptr);
    EXPECT_EQ(eliding->text(), longName);
    const QString shownName = eliding->shownText();
    EXPECT_TRUE(shownName.startsWith("Drau cycle") && shownName.endsWith(QChar(0x2026)))
        << shownName.toStdString();
    shootWindow(window->content()->inspectorColumn(), "inspector-trip-long-name");
    drau->setName(QStringLiteral("Drau cycle path"));
    context.flushChanges();

    // View > Units changes every length at once.
    const QString metric = view->dayCard(0)->findChild<QLabel *>("dayLength")->text();
    EXPECT_TRUE(metric.endsWith(" km")) << metric.toStdString();
    // Triggers the menu's own action, then returns to metric, where the label must read exactly as
    // it did before.
    window->commands()->action("Imperial")->trigger();
    EXPECT_TRUE(view->dayCard(0)->findChild<QLabel *>("dayLength")->text().endsWith(" mi"));
    EXPECT_TRUE(view->dayCard(0)->findChild<QLabel *>("dayClimb")->text().endsWith(" ft"));
    window->commands()->action("Metric")->trigger();
    EXPECT_EQ(view->dayCard(0)->findChild<QLabel *>("dayLength")->text(), metric);

    // Typing a name writes the trip and keeps the field, its focus and the scroll position.
    view->verticalScrollBar()->setValue(40);
    // Read back rather than assumed to be 40, because a scroll bar clamps the value to its range.
    const int scrolled = view->verticalScrollBar()->value();
    QLineEdit *name = view->nameField();
    name->setFocus();
    // With everything selected, the first key replaces the old name; otherwise the letters would
    // be inserted into it.
    name->selectAll();
    QTest::keyClicks(name, "Drava");
    context.flushChanges();
    EXPECT_EQ(drau->name(), "Drava");
    EXPECT_EQ(view->nameField(), name);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(rows.texts().first(), "Drava");

    // A click on a hub selects it; "Add Hub" adds a card.
    TripDayCard *first = view->dayCard(0);
    ASSERT_TRUE(first->hub().has_value());
    // Its row's fill is a shade of the text's colour, so it shows on dark paper too.
    const QString lightRow = first->hubRow()->styleSheet();
    EXPECT_TRUE(lightRow.contains("rgba(0, 0, 0, ")) << lightRow.toStdString();
    // The style sheet may follow the new appearance a little later, hence the wait of up to two
    // seconds. Light is restored below, as the appearance applies to the whole application.
    applyAppAppearance(AppAppearance::dark);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->hubRow()->styleSheet().contains("rgba(255, 255, 255, "); }, 2000))
        << first->hubRow()->styleSheet().toStdString();
    EXPECT_TRUE(AppColors::isDark(view->nameField()->palette())) << "the trip's name stays dark on dark paper";
    view->ensureWidgetVisible(first->hubRow());
    shootWindow(window->content()->inspectorColumn(), "inspector-dark");
    applyAppAppearance(AppAppearance::light);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->hubRow()->styleSheet() == lightRow; }, 2000));
    QTest::mouseClick(first->hubRow(), Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_EQ(state->selectedHubID(), std::optional(first->hub()->id));
    view->addHubButton()->click();
    EXPECT_EQ(view->dayCardCount(), 5);
    EXPECT_EQ(view, detail()); // updated in place

    // "Nearby Towns and Campsites…" lists the places under the hub; a choice moves the hub there.
    TripDayCard *card = view->dayCard(0);
    // A copy, so the hub's id and old state stay at hand after the choice below has changed the
    // trip.
    const TripHub hub = *card->hub();
    QAction *nearby = card->changeMenu()->findChild<QAction *>("findNearby");
    ASSERT_NE(nearby, nullptr);
    EXPECT_FALSE(card->changeMenu()->findChild<QAction *>("moveToPin")->isEnabled());
    // "moveToPin" depends on a place pin: disabled without one, enabled as soon as it is set. The
    // pin is then removed so that it plays no part in the nearby search.
    state->setPlacePin(PlacePin{QUuid::createUuid(), "Pin", "", 46.8, 12.8});
    EXPECT_TRUE(card->changeMenu()->findChild<QAction *>("moveToPin")->isEnabled());
    state->setPlacePin(std::nullopt);
    nearby->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->nearby().isSearching(); }, 2000));
    ASSERT_TRUE(card->nearbyList()->isVisible());
    int shown = 0;
    for (QPushButton *button : card->nearbyButtons())
        shown += button->isVisible() ? 1 : 0;
    // WindowPlaceSearch knows four different places, two campsites, a hotel and a town; at least
    // three must show. Hidden buttons are left out of the count.
    EXPECT_GE(shown, 3);
    const QString off = card->nearbyButtons().first()->findChild<QLabel *>("nearbyOff")->text();
    EXPECT_TRUE(off.endsWith(" km")) << off.toStdString();
    view->ensureWidgetVisible(card->nearbyList());
    QTest::qWait(50); // let the list lay itself out
    shootWindow(window->content()->inspectorColumn(), "inspector-nearby");
    shootWindow(window->content()->sidebarColumn(), "sidebar-trips");
    // Taken before the click, because choosing a place ends the nearby search for the hub.
    const QString chosen = view->nearby().nearby().first().name;
    card->nearbyButtons().first()->click();
    EXPECT_FALSE(view->nearby().nearbyHub().has_value());
    // The list is held in a local so that begin and end come from the same container. The hub is
    // looked up by id, since its name and place have just changed.
    const QList<TripHub> after = drau->hubs();
    const auto moved = std::find_if(after.begin(), after.end(), [&](const TripHub &h) { return h.id == hub.id; });
    ASSERT_NE(moved, after.end());
    EXPECT_EQ(moved->name, chosen);
    EXPECT_EQ(moved->userNamed, std::optional(true));
    EXPECT_EQ(view->cardOfHub(hub.id)->hub()->name, chosen);
}

TEST_F(TripViewsWindowTest, OpenRecentTripListsTheLibrary)
{
    QMenu *planner = nullptr;
    for (QAction *action : window->menuBar()->actions()) {
        // Titles in the menu bar may carry an "&" that marks the shortcut letter, so it is removed
        // before comparing.
        if (action->menu() && action->text().remove('&') == "Trip Planner")
            planner = action->menu();
    }
    ASSERT_NE(planner, nullptr);
    QMenu *recent = nullptr;
    for (QAction *action : planner->actions()) {
        if (action->menu() && action->text() == "Open Recent Trip")
            recent = action->menu();
    }
    ASSERT_NE(recent, nullptr);
    // The menu is filled when it is about to show, so sending the signal by hand lists the trips
    // without opening it.
    Q_EMIT recent->aboutToShow();
    // Titled with the names as stored: the "&" is no mnemonic.
    QStringList titles;
    for (QAction *action : recent->actions())
        titles.append(action->iconText());
    EXPECT_EQ(titles, QStringList({"Drau cycle path", "Lakes & Hills"}));
    recent->popup(window->mapToGlobal(QPoint(200, 40)));
    QTest::qWait(20);
    shootWindow(recent, "menu-open-recent-trip");
    recent->hide();

    // Created after the menu was shown, so the first recorded signal comes from the trigger. Its
    // arguments are the command's name and a map with "command" and "id".
    QSignalSpy posted(&CommandBus::shared(), &CommandBus::posted);
    recent->actions().at(1)->trigger();
    ASSERT_GE(posted.size(), 1);
    EXPECT_EQ(posted[0][0].toString(), "FernquarryTripCommand");
    const QVariantMap info = posted[0][1].toMap();
    EXPECT_EQ(info.size(), 2);
    EXPECT_EQ(info.value("command").toString(), "open");
    EXPECT_EQ(state->selectedTripID(), std::optional(info.value("id").value<PersistentIdentifier>()));
    EXPECT_EQ(static_cast<Trip *>(context.model(*state->selectedTripID()))->name(), "Lakes & Hills");

    // With no trips, the one line that says so; the sidebar offers to plan one.
    for (Trip *trip : context.fetch<Trip>())
        context.deleteModel(trip);
    context.flushChanges();
    // The deletions reach the menu when it is filled again, so the signal is sent a second time.
    Q_EMIT recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions().first()->text(), "No trips yet");
    EXPECT_EQ(section->model().texts(), QStringList({"Plan a trip…"}));
    // A fresh spy counts from zero, whereas the earlier one still holds the "open" command. Row 0
    // is now the line that offers to plan a trip.
    QSignalSpy newTrip(&CommandBus::shared(), &CommandBus::posted);
    clickTreeRow(section->treeIndex(0));
    ASSERT_GE(newTrip.size(), 1);
    EXPECT_EQ(newTrip[0][0].toString(), "FernquarryNewTrip");
    shootWindow(window->content()->sidebarColumn(), "sidebar-no-trips");
    // The click may have opened the new trip sheet; it is closed before TearDown takes the window
    // apart.
    if (QWidget *sheet = window->content()->tripPlanner()->newTripSheet())
        sheet->close();
}
