/*
 * Exercises opening a trip, editing and naming its hubs, searching for places near a hub, the trip
 * rows of the sidebar, trip commands and the detail texts. Most tests lay a trip over a line on
 * the equator, where metres along the line turn directly into longitude, run one operation, then
 * check the trip, the context and the AppState. Look-ups go through fakes that can answer late, so
 * a test has to run the event loop before it reads their results. The services and the measurement
 * system are shared by the whole process, and the fixture resets them after each test.
 */
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "inspector/inspectorview.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/trip.h"
#include "library/waypoint.h"
#include "preferences/appsettings.h"
#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"
#include "trips/tripdays.h"
#include "trips/tripdetailcontent.h"
#include "trips/triphubediting.h"
#include "trips/tripnearby.h"
#include "trips/tripopening.h"
#include "trips/tripssectionmodel.h"
#include "trips/ui/tripdetailview.h"
#include "trips/ui/tripssection.h"

#include "library/testsupport/librarytesting.h"
#include "testsupport/tripfixtures.h"

#include <qcoro/qcorotimer.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

// Metres in a kilometre: 20 * kmView is a position 20 km along the line.
constexpr double kmView = 1000;

// Answers place look-ups from lists, after a pause when asked, and notes the regions it was given.
class FakePlaceSearch : public TripPlaceSearch
{
public:
    // The region is taken by value so that it stays valid while the coroutine is suspended. The
    // results are copied before the pause, so a test may change the lists while an answer is still
    // out.
    QCoro::Task<QList<FindResult>> searchPointsOfInterest(TripPOICategory category, bool charging,
                                                          CoordinateRegion region) override
    {
        regions.append(region);
        // Once set it stays set, so one check at the end covers all searches made before it.
        chargingAsked = chargingAsked || charging;
        // Any category other than camping is answered with the hotels.
        QList<FindResult> results = category == TripPOICategory::camping ? campsites : hotels;
        co_await pause();
        co_return results;
    }
    QCoro::Task<QList<FindResult>> searchTowns(CoordinateRegion region) override
    {
        regions.append(region);
        QList<FindResult> results = towns;
        co_await pause();
        co_return results;
    }
    // With no delay this ends without returning to the event loop. The delay is read when the
    // pause begins, so changing delayMs later does not affect a pause already running.
    QCoro::Task<void> pause()
    {
        if (delayMs <= 0)
            co_return;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delayMs);
        co_await timer;
    }

    QList<FindResult> campsites, hotels, towns;
    QList<CoordinateRegion> regions;
    bool chargingAsked = false;
    int delayMs = 0;
};

// Sets no distance from the line; the search is expected to fill that in.
FindResult place(const QString &name, double latitude, double longitude, const QString &symbol = "tent")
{
    FindResult result;
    result.name = name;
    result.latitude = latitude;
    result.longitude = longitude;
    result.symbol = symbol;
    return result;
}

// Keeps the position along the line and the longitude in step, which fits a line on the equator
// starting at longitude 0. Each call makes a new id, so two hubs with equal names and places still
// differ.
TripHub hubAt(double along, const QString &name, bool pinned = true)
{
    TripHub hub;
    hub.id = QUuid::createUuid();
    hub.name = name;
    hub.alongMeters = along;
    hub.longitude = equatorDegrees(along);
    hub.isPinned = pinned;
    return hub;
}

class TripViewsTest : public ::testing::Test
{
protected:
    // Naming tasks were handed the fixture's context and state, which are destroyed after this
    // method, so they have to end first. The services are replaced after that, when no look-up is
    // using them any more.
    void TearDown() override
    {
        ASSERT_TRUE(QTest::qWaitFor([] { return TripHubEditing::runningNamingTasks() == 0; }, 5000));
        TripPlannerServices::shared() = TripPlannerServices::leastBehaviour();
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
    }

    // An empty line gives a route without points, which the tests use for trips where nothing can
    // be placed. Otherwise the two ends become via points and the whole line is stored as the
    // snapped leg of the first.
    Route *routeOver(const QList<RptPointValue> &line, const QString &name = "Route")
    {
        auto *route = context.create<Route>(name);
        if (line.isEmpty())
            return route;
        auto *a = context.create<RoutePoint>(line.first().latitude, line.first().longitude, std::nullopt,
                                             QString("A"), 0, RoutePointType::via);
        auto *b = context.create<RoutePoint>(line.last().latitude, line.last().longitude, std::nullopt,
                                             QString("B"), 1, RoutePointType::via);
        route->addPoint(a);
        route->addPoint(b);
        a->setRoadSnappedPoints(RptPointValue::encode(line));
        return route;
    }
    // A cycling trip over `line`, 100 km a day.
    Trip *tripOver(const QList<RptPointValue> &line, const QString &name = "Alps", QList<TripHub> hubs = {})
    {
        auto *trip = context.create<Trip>(name);
        trip->setRoute(routeOver(line, name));
        trip->setActivity("cycling-regular");
        trip->setStartName("Start");
        trip->setEndName("End");
        trip->setStartDate(QDateTime(QDate(2025, 6, 2), QTime(0, 0)));
        // The day starts 510 minutes after midnight, which is 08:30, the time the detail test
        // looks for.
        trip->setDailyStartMinutes(510);
        trip->setLimit(DayLimit::meters(100 * kmView));
        trip->setHubs(hubs);
        return trip;
    }

    // Members are initialized in the order they are declared, so the container has to stand before
    // the context reference taken from it.
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    AppState state;
};

} // namespace

TEST_F(TripViewsTest, OpenTripSelectsDrawsAndFramesIt)
{
    // The selected waypoint, the random hub id and the blank display are leftovers that openTrip
    // has to clear or replace.
    auto *waypoint = context.create<Waypoint>(QStringLiteral("Camp"), 46.5, 8.0);
    Trip *trip = tripOver({{47.0, 11.0}, {47.1, 11.4}, {47.2, 11.6}}, "Tirol", {hubAt(20 * kmView, "Hall")});
    state.setSelectedItems({waypoint->objectId()});
    state.setSelectedHubID(QUuid::createUuid());
    state.setTripDisplay(AppState::TripDisplay{});
    const QUuid oldToken = state.tripDisplay()->token;

    openTrip(*trip, state);
    EXPECT_TRUE(state.selectedItems().isEmpty());
    EXPECT_EQ(state.selectedTripID(), std::optional(trip->persistentIdentifier()));
    EXPECT_FALSE(state.selectedHubID().has_value());
    ASSERT_TRUE(state.tripDisplay().has_value());
    EXPECT_NE(state.tripDisplay()->token, oldToken);
    EXPECT_EQ(state.tripDisplay()->line.size(), tripPath(*trip).size());
    EXPECT_EQ(state.tripDisplay()->hubs, trip->hubs());
    ASSERT_TRUE(state.zoomToPlace().has_value());
    // The line spans latitudes 47.0 to 47.2 and longitudes 11.0 to 11.6, so its centre is 47.1,
    // 11.3. The span of 0.78 is 1.3 times the 0.6 degrees of longitude, which leaves a margin
    // around the line.
    EXPECT_NEAR(state.zoomToPlace()->latitude, 47.1, 1e-9);
    EXPECT_NEAR(state.zoomToPlace()->longitude, 11.3, 1e-9);
    EXPECT_NEAR(state.zoomToPlace()->span, 0.78, 1e-9);
    EXPECT_LE(std::abs(trip->openedAt().secsTo(QDateTime::currentDateTime())), 2);

    // Without a route the trip still opens, and the map stays where it is.
    auto *bare = context.create<Trip>(QStringLiteral("Someday"));
    // Cleared first, since the place set by the trip opened above would otherwise still be there.
    state.setZoomToPlace(std::nullopt);
    openTrip(*bare, state);
    EXPECT_EQ(state.selectedTripID(), std::optional(bare->persistentIdentifier()));
    EXPECT_TRUE(state.tripDisplay()->line.isEmpty());
    EXPECT_FALSE(state.zoomToPlace().has_value());
}

TEST_F(TripViewsTest, HubOperationsKeepThePlan)
{
    const QList<RptPointValue> line = equatorLine(100);
    const TripHub twenty = hubAt(20 * kmView, "Twenty", false), sixty = hubAt(60 * kmView, "Sixty");

    // Adding: the middle of the widest gap, pinned and named "New hub".
    struct AddCase
    {
        QList<TripHub> hubs;
        QList<RptPointValue> path;
        std::optional<double> expectedAlong; // none: unchanged
    };
    // Without hubs the gap is the whole line, 0 to 100 km, with its middle at 50. Hubs at 20 and
    // 60 leave gaps of 20, 40 and 40 km; the first of the two equal ones is taken, so the new hub
    // lands at 40 and not at 80. Without a path there is no place for a hub.
    const AddCase adds[] = {{{}, line, 50 * kmView}, {{twenty, sixty}, line, 40 * kmView}, {{twenty}, {}, std::nullopt}};
    for (const AddCase &add : adds) {
        Trip *trip = tripOver(add.path, "Add", add.hubs);
        // Saving before the call means that a context without changes afterwards shows that addHub
        // saved by itself. Clearing the display does the same for the redraw.
        context.save();
        state.setTripDisplay(std::nullopt);
        TripHubEditing::addHub(*trip, context, state);
        EXPECT_FALSE(context.hasChanges()); // saved
        ASSERT_TRUE(state.tripDisplay().has_value()); // redrawn
        if (!add.expectedAlong) {
            EXPECT_EQ(trip->hubs(), add.hubs);
            continue;
        }
        ASSERT_EQ(trip->hubs().size(), add.hubs.size() + 1);
        // Held in a local so that begin and end come from the same list.
        const QList<TripHub> hubs = trip->hubs();
        const auto added =
            std::find_if(hubs.begin(), hubs.end(), [](const TripHub &hub) { return hub.name == "New hub"; });
        ASSERT_NE(added, hubs.end());
        EXPECT_TRUE(added->isPinned);
        EXPECT_NEAR(added->alongMeters, *add.expectedAlong, 1e-6);
    }

    // Moving: pinned at the new place; an empty name keeps the old one, a name is the user's.
    Trip *trip = tripOver(line, "Move", {twenty, sixty});
    // The target lies 0.001 degrees, about 111 m, north of the line; the hub's position is that of
    // the nearest place on the line, 30 km along.
    TripHubEditing::moveHub(*trip, twenty, QString(), 0.001, equatorDegrees(30 * kmView), context, state);
    // Finds the current state of a hub by its id, as the local values go stale with each move. An
    // unknown id gives a blank hub, whose empty name fails the checks below.
    auto find = [&](const QUuid &id) {
        for (const TripHub &hub : trip->hubs())
            if (hub.id == id)
                return hub;
        return TripHub{};
    };
    EXPECT_EQ(find(twenty.id).name, "Twenty");
    EXPECT_TRUE(find(twenty.id).isPinned);
    EXPECT_FALSE(find(twenty.id).userNamed.has_value());
    EXPECT_NEAR(find(twenty.id).alongMeters, 30 * kmView, 5);
    // Passes the hub as it is now, pinned at 30 km, rather than the value from before the first
    // move.
    TripHubEditing::moveHub(*trip, find(twenty.id), QString("Lienz"), 0, equatorDegrees(35 * kmView), context, state);
    EXPECT_EQ(find(twenty.id).name, "Lienz");
    EXPECT_EQ(find(twenty.id).userNamed, std::optional(true));

    // Deleting: the selection goes only with its own hub.
    state.setSelectedHubID(sixty.id);
    // Sixty is selected while Twenty is deleted, so the selection has to survive the first
    // deletion and go with the second.
    TripHubEditing::deleteHub(*trip, twenty.id, context, state);
    EXPECT_EQ(state.selectedHubID(), std::optional(sixty.id));
    TripHubEditing::deleteHub(*trip, sixty.id, context, state);
    EXPECT_FALSE(state.selectedHubID().has_value());
    const QList<TripHub> left = trip->hubs();
    // Looks for the two ids instead of an empty list, as hubs placed anew by the deletion would be
    // no error.
    EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                             [&](const TripHub &hub) { return hub.id == sixty.id || hub.id == twenty.id; }));

    // Recalculating where nothing can be placed keeps every hub, pinned and user-named ones too;
    // and so does a move there.
    TripHub named = hubAt(70 * kmView, "Lienz");
    named.userNamed = true;
    const QList<TripHub> plan{twenty, named};
    Trip *noDay = tripOver(line, "No day length", plan);
    // A limit of 0 m gives no day length, and the trip after it has a route without points: two
    // separate reasons why nothing can be placed.
    noDay->setLimit(DayLimit::meters(0));
    Trip *noLine = tripOver({}, "No line", plan);
    for (Trip *kept : {noDay, noLine}) {
        TripHubEditing::recalculateHubs(*kept, context, state);
        EXPECT_EQ(kept->hubs(), plan) << kept->name().toStdString();
        TripHubEditing::moveHub(*kept, twenty, QString("Mauthen"), 0, equatorDegrees(50 * kmView), context, state);
        ASSERT_EQ(kept->hubs().size(), 2) << kept->name().toStdString();
        // The order of the hubs after the move is left open, so the moved one is searched for by
        // its name and pin.
        const QList<TripHub> after = kept->hubs();
        EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                                [](const TripHub &hub) { return hub.name == "Mauthen" && hub.isPinned; }));
        EXPECT_TRUE(kept->hubs().contains(named));
    }
    // With a line and a day length, the unpinned hubs are placed again around the pinned one.
    Trip *placed = tripOver(line, "Placed", plan);
    TripHubEditing::recalculateHubs(*placed, context, state);
    // contains compares whole hubs: the pinned one has to come through unchanged, while the
    // unpinned one is dropped even if a new hub lands near its place.
    EXPECT_TRUE(placed->hubs().contains(named));
    EXPECT_FALSE(placed->hubs().contains(twenty));
}

namespace {

// Answers after a pause: "Innsbruck" everywhere, or what `answer` says.
struct LateGeocoder
{
    int delayMs = 30;
    // Read when the pause is over, so a test that swaps it changes the answer of a look-up already
    // under way.
    std::function<Placemark(double, double)> answer = [](double, double) {
        return Placemark{std::nullopt, QString("Innsbruck"), std::nullopt};
    };
    int calls = 0;
};

// The shared pointer is held by the stored function, not by the coroutine's own frame. Replacing
// the service while a look-up is suspended could destroy it, which is one more reason why TearDown
// waits for the tasks first.
void useGeocoder(const std::shared_ptr<LateGeocoder> &geocoder)
{
    TripPlannerServices::shared().reverseGeocode = [geocoder](double lat, double lon) -> QCoro::Task<Placemark> {
        ++geocoder->calls;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(geocoder->delayMs);
        co_await timer;
        co_return geocoder->answer(lat, lon);
    };
}

} // namespace

TEST_F(TripViewsTest, NamingKeepsWhatTheUserChangedMeanwhile)
{
    auto geocoder = std::make_shared<LateGeocoder>();
    useGeocoder(geocoder);
    const TripHub a = hubAt(30 * kmView, "Night 1", false), b = hubAt(60 * kmView, "Night 2", false);
    Trip *trip = tripOver(equatorLine(100), "Naming", {a, b});
    trip->setLimit(DayLimit::meters(0)); // a move leaves the other hub where it is
    openTrip(*trip, state);

    // The look-up waits on a 30 ms timer that cannot fire until the event loop runs, so the move
    // below surely happens before the first answer.
    TripHubEditing::startNaming(*trip, context, state);
    // While the first look-up is out, the user moves B to a named place.
    TripHubEditing::moveHub(*trip, b, QString("Lienz"), 0, equatorDegrees(65 * kmView), context, state);
    ASSERT_TRUE(QTest::qWaitFor([] { return TripHubEditing::runningNamingTasks() == 0; }, 5000));
    ASSERT_EQ(trip->hubs().size(), 2);
    EXPECT_EQ(trip->hubs()[0].name, "Innsbruck");
    // Naming has to work on the hubs as they are when the answer comes. Writing back the list it
    // started with would return B to 60 km and lose "Lienz".
    EXPECT_EQ(trip->hubs()[1].name, "Lienz");
    EXPECT_NEAR(trip->hubs()[1].alongMeters, 65 * kmView, 5);
    EXPECT_EQ(state.tripDisplay()->hubs, trip->hubs()); // redrawn with the names
    EXPECT_FALSE(context.hasChanges());

    // An empty locality leaves the name; a place name counts only without a locality.
    geocoder->answer = [](double, double) { return Placemark{QString("Hof"), QString(""), std::nullopt}; };
    // The locality is present but empty, so neither it nor the name "Hof" is used.
    Trip *empty = tripOver(equatorLine(100), "Empty locality", {hubAt(30 * kmView, "Night 1", false)});
    TripHubEditing::startNaming(*empty, context, state);
    ASSERT_TRUE(QTest::qWaitFor([] { return TripHubEditing::runningNamingTasks() == 0; }, 5000));
    EXPECT_EQ(empty->hubs()[0].name, "Night 1");

    // A trip deleted while its names are looked up is left alone, and the map keeps the open trip.
    geocoder->answer = [](double, double) { return Placemark{std::nullopt, QString("Ghost"), std::nullopt}; };
    Trip *doomed = tripOver(equatorLine(100), "Doomed", {hubAt(30 * kmView, "Night 1", false)});
    // The identifier is taken before the deletion, to ask the context for the trip afterwards.
    const PersistentIdentifier doomedID = doomed->persistentIdentifier();
    // A copy of the display of the trip opened first; a late answer for a trip that is not open
    // must not redraw the map.
    const AppState::TripDisplay shown = *state.tripDisplay();
    TripHubEditing::startNaming(*doomed, context, state);
    context.deleteModel(doomed);
    ASSERT_TRUE(QTest::qWaitFor([] { return TripHubEditing::runningNamingTasks() == 0; }, 5000));
    EXPECT_EQ(context.model(doomedID), nullptr);
    EXPECT_EQ(doomed->hubs()[0].name, "Night 1");
    EXPECT_EQ(state.tripDisplay(), std::optional(shown));
}

TEST_F(TripViewsTest, NearbyPipeline)
{
    // A 100 km line along the equator, the hub at 40 km.
    QList<GeoCoordinate> line;
    for (const RptPointValue &point : equatorLine(100))
        line.append({point.latitude, point.longitude});
    const double hubAlong = 40 * kmView;
    const double at40 = equatorDegrees(40 * kmView);
    const double north30m = equatorDegrees(30); // 30 m north of the line in degrees of latitude

    auto places = std::make_shared<FakePlaceSearch>();
    // Two entries for one place: the names differ only in case and the points lie 30 m apart, so
    // they count as one and the campsite is kept.
    places->campsites = {place("Alpenhof", 0.001, at40)};
    places->hotels = {place("ALPENHOF", 0.001 + north30m, at40, "bed.double"),
                      place("Seehotel", 0.02, equatorDegrees(45 * kmView), "bed.double")};
    // Faraway lies 12 km off the line and is dropped. Lienz is 2 km from the hub along the line
    // and Seehotel 5 km, which gives the order expected below.
    places->towns = {place("Faraway", equatorDegrees(12 * kmView), at40, "signpost.right"),
                     place("Lienz", -0.01, equatorDegrees(38 * kmView), "signpost.right")};
    const QList<FindResult> found = [&] {
        QList<FindResult> results;
        auto task = TripNearby::search(places, TripNearby::regionAround(0, at40), line, hubAlong);
        bool done = false;
        // The lambda is a temporary that is gone after this statement, while its coroutine may
        // still be suspended. It therefore captures nothing and gets all it needs as parameters,
        // which live in the coroutine's frame; the two references point to locals that outlast the
        // wait.
        [](auto task, QList<FindResult> &into, bool &finished) -> QCoro::Task<void> {
            into = co_await std::move(task);
            finished = true;
        }(std::move(task), results, done);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
        return results;
    }();
    // The symbol is checked along with the name, because a town comes back with "building.2"
    // instead of the symbol it was given.
    QStringList names;
    for (const FindResult &result : found)
        names.append(result.name + "/" + result.symbol);
    // One Alpenhof (the campsite), no Faraway, nearest to the hub along the line first.
    EXPECT_EQ(names, QStringList({"Alpenhof/tent", "Lienz/building.2", "Seehotel/bed.double"}));
    ASSERT_TRUE(found[1].offMeters.has_value());
    // 0.01 degrees of latitude are about 1112 m.
    EXPECT_NEAR(*found[1].offMeters, 1112, 5);
    EXPECT_FALSE(places->chargingAsked);
    ASSERT_FALSE(places->regions.isEmpty());
    // The region is 20 km high, turned into degrees at 111320 m each.
    EXPECT_NEAR(places->regions[0].span.latitudeDelta, 20000 / 111320.0, 1e-12);

    // Of ten results, the eight nearest the hub along the line are shown, nearest first.
    QList<FindResult> ten;
    // The camps stand at 31, 33 and so on up to 49 km. Camps 4 and 5 are each 1 km from the hub at
    // 40, camps 3 and 6 each 3 km; camps 0 and 9, at 9 km, fall outside the eight. Of two equally
    // near, the one with the lower number comes first.
    for (int i = 0; i < 10; ++i)
        ten.append(place(QString("Camp %1").arg(i), 0, equatorDegrees((31 + 2 * i) * kmView)));
    const QList<FindResult> ordered = TripNearby::nearbyOrder(TripNearby::alongLine(ten, line, 10000), hubAlong);
    QStringList shown;
    for (const FindResult &result : ordered.mid(0, TripNearby::shownCount))
        shown.append(result.name);
    EXPECT_EQ(shown, QStringList({"Camp 4", "Camp 5", "Camp 3", "Camp 6", "Camp 2", "Camp 7", "Camp 1", "Camp 8"}));
    EXPECT_TRUE(TripNearby::alongLine(ten, {}, 10000).isEmpty());

    // The list object: nothing found ends the search; a stale search never writes.
    TripNearbySearch search([&] { return std::shared_ptr<TripPlaceSearch>(places); });
    TripHub hubA = hubAt(40 * kmView, "A"), hubB = hubAt(80 * kmView, "B");
    auto none = std::make_shared<FakePlaceSearch>();
    // The pause keeps the search open long enough for isSearching to be seen as true.
    none->delayMs = 10;
    TripNearbySearch empty([&] { return std::shared_ptr<TripPlaceSearch>(none); });
    empty.findNearby(hubA, line);
    EXPECT_TRUE(empty.isSearching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !empty.isSearching(); }, 2000));
    EXPECT_TRUE(empty.nearby().isEmpty());
    EXPECT_EQ(empty.nearbyHub(), std::optional(hubA.id));

    // The search for A starts with a pause of 60 ms; then the delay and the lists change before B
    // is searched, so B can finish while A is still waiting.
    places->delayMs = 60;
    search.findNearby(hubA, line);
    places->delayMs = 0;
    places->campsites = {place("Oberdrauburg", 0, equatorDegrees(80 * kmView))};
    places->hotels.clear();
    places->towns.clear();
    search.findNearby(hubB, line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search.isSearching(); }, 2000));
    QTest::qWait(250); // A's late answer arrives now
    // Had A's answer been written, the hub would be A and the list would hold places around 40 km.
    EXPECT_EQ(search.nearbyHub(), std::optional(hubB.id));
    ASSERT_EQ(search.nearby().size(), 1);
    EXPECT_EQ(search.nearby()[0].name, "Oberdrauburg");
}

TEST_F(TripViewsTest, SectionRowsAndRecentTrips)
{
    TripsSectionModel model(context, state);
    EXPECT_EQ(model.texts(), QStringList({"Plan a trip…"}));
    // A spy records only what is emitted after it was made, so it has to exist before the row is
    // activated.
    QSignalSpy newTrip(&CommandBus::shared(), &CommandBus::posted);
    model.activate(0);
    ASSERT_EQ(newTrip.size(), 1);
    EXPECT_EQ(newTrip[0][0].toString(), "FernquarryNewTrip");
    EXPECT_TRUE(newTrip[0][1].toMap().isEmpty());

    QList<Trip *> trips;
    for (int i = 0; i < 12; ++i) {
        Trip *trip = tripOver(equatorLine(250), QString("Trip %1").arg(i), {hubAt(90 * kmView, "a"), hubAt(180 * kmView, "b")});
        // Opening times a day apart make the order definite: Trip 11 is the newest and Trip 0 the
        // oldest.
        trip->setOpenedAt(QDateTime(QDate(2025, 1, 1 + i), QTime(12, 0)));
        trips.append(trip);
    }
    trips[3]->setName(QString());
    context.flushChanges();
    // With trips present the "Plan a trip…" row is gone, so there are exactly as many rows as
    // trips.
    ASSERT_EQ(model.rowCount(), 12);
    EXPECT_EQ(model.texts().first(), "Trip 11");
    // Two hubs cut the line into three days.
    EXPECT_EQ(model.data(model.index(0), TripsSectionModel::SubtitleRole).toString(), "3 days · Bicycling");

    // Opening an older trip moves it to the top and tints its row.
    model.activate(11);
    // The last row was Trip 0; opening it sets its time to now, later than the January dates of
    // the others.
    context.flushChanges();
    EXPECT_EQ(model.texts().first(), "Trip 0");
    EXPECT_TRUE(model.data(model.index(0), TripsSectionModel::OpenRole).toBool());
    EXPECT_FALSE(model.data(model.index(1), TripsSectionModel::OpenRole).toBool());

    const QList<QPair<QString, QVariant>> recent = recentTripEntries(context);
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent[0].first, "Trip 0");
    EXPECT_EQ(recent[1].first, "Trip 11");
    // After Trip 0 come Trips 11 down to 3, which makes ten. The last is the trip whose name was
    // emptied; Trips 1 and 2 no longer fit.
    EXPECT_EQ(recent[9].first, QString()); // an empty name is listed as it is
    EXPECT_EQ(recent[0].second.value<PersistentIdentifier>(), trips[0]->persistentIdentifier());
}

TEST_F(TripViewsTest, DayCountsReadAsWords)
{
    // A trip without a route, one of a single day, and one of three: the row and the summary agree.
    const struct
    {
        QList<RptPointValue> line;
        QList<TripHub> hubs;
        const char *row;
        const char *summary;
    } cases[] = {
        {{}, {}, "0 days · Bicycling", "Bicycling · 0 days"},
        {equatorLine(50), {}, "1 day · Bicycling", "Bicycling · 1 day"},
        {equatorLine(250),
         {hubAt(90 * kmView, "a"), hubAt(180 * kmView, "b")},
         "3 days · Bicycling",
         "Bicycling · 3 days"},
    };
    for (const auto &c : cases) {
        Trip *trip = tripOver(c.line, "Trip", c.hubs);
        EXPECT_EQ(tripSubtitle(*trip), c.row);
        EXPECT_EQ(tripDetailContent(*trip, 15, MeasurementSystem::metric).summary, c.summary);
    }
}

TEST_F(TripViewsTest, PostTripCommandShapesTheUserInfo)
{
    QSignalSpy posted(&CommandBus::shared(), &CommandBus::posted);
    postTripCommand("addHub");
    // The extra values also contain a "command" key. The name given as the first argument wins, so
    // "open" is posted and "print" is lost, while the id is passed on.
    postTripCommand("open", {{"id", 7}, {"command", "print"}});
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0][0].toString(), "FernquarryTripCommand");
    EXPECT_EQ(posted[0][1].toMap(), QVariantMap({{"command", "addHub"}}));
    EXPECT_EQ(posted[1][1].toMap(), QVariantMap({{"command", "open"}, {"id", 7}}));
}

TEST_F(TripViewsTest, DetailContentDaysHubsAndNotes)
{
    // 250 km at 100 km a day; a pinned hub at 220 km makes day 3 short.
    TripHub pinned = hubAt(220 * kmView, "Spittal");
    // The days run from 0 to 100, 100 to 220 and 220 to 250 km. The last is just 30 km long and
    // gets a note; the second, at 120 km, gets none.
    Trip *trip = tripOver(equatorLine(250, 500.0), "Drau", {hubAt(100 * kmView, "Night 1", false), pinned});
    // The time zone is passed in, so the texts do not depend on the zone of the machine.
    const TripDetailContent content =
        tripDetailContent(*trip, 15, MeasurementSystem::metric, QTimeZone(QByteArray("UTC")));
    EXPECT_EQ(content.summary, "Bicycling · 3 days");
    ASSERT_EQ(content.days.size(), 3);
    EXPECT_EQ(content.days[0].title, "Day 1");
    EXPECT_EQ(content.days[0].places, "Start → Night 1");
    // A day's hub is the one where it ends. The last day ends at the trip's end and has none.
    EXPECT_EQ(content.days[0].hub->name, "Night 1");
    EXPECT_EQ(content.days[1].hub->id, pinned.id);
    EXPECT_FALSE(content.days[2].hub.has_value());
    EXPECT_EQ(content.days[2].note.value_or("none"), "Day 3 is short because you fixed the hub on Day 2.")
        << content.days[2].length.toStdString() << " " << content.dayLengthMeters << " " << content.days[2].places.toStdString();
    EXPECT_FALSE(content.days[1].note.has_value());
    EXPECT_TRUE(content.days[0].times.startsWith("Leave "));
    EXPECT_TRUE(content.days[0].times.contains(", 08:30 · arrive ")) << content.days[0].times.toStdString();
    // The same trip in miles: the unit changes the text of the lengths, while the trip itself
    // stays as it is.
    const TripDetailContent imperial =
        tripDetailContent(*trip, 15, MeasurementSystem::imperial, QTimeZone(QByteArray("UTC")));
    EXPECT_NE(imperial.days[0].length, content.days[0].length);
    EXPECT_TRUE(imperial.days[0].length.endsWith("mi")) << imperial.days[0].length.toStdString();
}
