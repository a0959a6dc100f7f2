/*
 * Builds routes between two places, cuts trips into day documents and itinerary sheets, plans a
 * trip with hubs, and turns router results into trip answers. A fake routing service and waitFor,
 * which runs each coroutine to its end, keep the tests off the network. The fixture's library is
 * new for each test, but the builder's notice state is static and has to be reset.
 */
#include "trips/tripbuilder.h"

#include "formats/gpxwriter.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"
#include "library/trip.h"
#include "routing/routingservice.h"
#include "trips/onlinetripservices.h"
#include "trips/tripplanning.h"

#include "testsupport/tripfixtures.h"

#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace fq;
using namespace fq::test;

namespace {

constexpr double km = 1000;

const TripPlace innsbruck{"Innsbruck", 47.2692, 11.4041};
const TripPlace verona{"Verona", 45.4384, 10.9916};

class TripBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both calls return references to static state. A notice shown in an earlier test would
        // otherwise keep a later one from seeing its own.
        TripBuilder::avoidAreasNoticeShown() = false;
        TripBuilder::lastNotice().reset();
    }
    ModelContext &context() { return container->mainContext(); }

    TripBuilder::BuiltRoute build(std::shared_ptr<TripRoutingService> service, QList<AvoidArea> areas = {})
    {
        // The first option set here is the one that RoutesTheTwoPlaces reads back as
        // avoidMotorways.
        return QCoro::waitFor(TripBuilder::buildRoute(innsbruck, verona, RouteProfile::motorcycle, service,
                                                      areas, RouteOptions{true, false, {}, {}}, context()));
    }
    // A trip named name over a straight route along the equator, with hubs.
    Trip *tripOver(const QString &name, int lengthKm, const QList<double> &hubsAt)
    {
        auto *route = context().create<Route>(name);
        auto *a = context().create<RoutePoint>(0.0, 0.0, std::nullopt, QString("A"), 0, RoutePointType::via);
        auto *b = context().create<RoutePoint>(0.0, equatorDegrees(lengthKm * km), std::nullopt, QString("B"),
                                               1, RoutePointType::via);
        route->addPoint(a);
        route->addPoint(b);
        // All line points lie at 400 m while the two stops have no elevation, so a test can tell
        // which of them a value came from.
        a->setRoadSnappedPoints(RptPointValue::encode(equatorLine(lengthKm, 400.0)));
        auto *trip = context().create<Trip>(name);
        trip->setRoute(route);
        trip->setStartName("Start");
        trip->setEndName("End");
        trip->setStartDate(QDateTime(QDate(2025, 6, 2), QTime(9, 0)));
        // 510 minutes is 08:30, half an hour before the time in the start date. The sheet for day
        // 2 shows which of the two applies there.
        trip->setDailyStartMinutes(510);
        QList<TripHub> hubs;
        int n = 0;
        for (double at : hubsAt) {
            TripHub hub;
            hub.id = QUuid::createUuid();
            hub.name = QStringLiteral("Hub %1").arg(++n);
            hub.alongMeters = at;
            // Places the hub on the line at its own distance, so its position and alongMeters
            // agree.
            hub.longitude = equatorDegrees(at);
            hub.isPinned = true;
            hubs.append(hub);
        }
        trip->setHubs(hubs);
        return trip;
    }

    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
};

// With an elevation given, the middle point lies 700 m above both ends, so the line has a climb of
// its own that differs from the service's 1234 m. Without one, no point has an elevation.
TripRoutedLine threePoints(std::optional<double> elevation)
{
    return {
        {{47.2692, 11.4041, OptionalDouble(elevation)},
         {46.5, 11.35, OptionalDouble(elevation ? std::optional<double>(*elevation + 700) : std::nullopt)},
         {45.4384, 10.9916, OptionalDouble(elevation)}},
        1234.0,
        1200.0};
}

} // namespace

TEST_F(TripBuilderTest, RoutesTheTwoPlaces)
{
    auto service = std::make_shared<FakeRoutingService>();
    service->answer.path = threePoints(std::nullopt);
    const auto built = build(service);
    ASSERT_NE(built.route, nullptr);
    EXPECT_EQ(built.route->name(), "Innsbruck to Verona");
    EXPECT_EQ(built.route->routingProfile(), std::optional<QString>("motorcycle"));
    const QList<RoutePoint *> points = built.route->sortedPoints();
    ASSERT_EQ(points.size(), 2);
    EXPECT_EQ(points[0]->order(), 0);
    EXPECT_EQ(points[1]->order(), 1);
    EXPECT_EQ(points[0]->pointType(), RoutePointType::via);
    EXPECT_EQ(points[1]->pointType(), RoutePointType::via);
    EXPECT_EQ(points[0]->name(), std::optional<QString>("Innsbruck"));
    // Three points of 24 bytes behind the packed format's header byte.
    EXPECT_EQ(points[0]->roadSnappedPoints()->size(), 1 + 72);
    EXPECT_EQ(points[0]->roadSnappedValues().size(), 3);
    // The line is stored on the point where the leg begins, so the last point has none.
    EXPECT_FALSE(points[1]->hasRoadSnappedPoints());
    // Without elevations on the line, the service's climb and descent are kept.
    EXPECT_EQ(built.route->orsAscentMeters(), std::optional<double>(1234));
    EXPECT_EQ(built.route->orsDescentMeters(), std::optional<double>(1200));
    ASSERT_EQ(service->calls.size(), 1);
    EXPECT_EQ(service->calls[0], (QList<GeoCoordinate>{{47.2692, 11.4041}, {45.4384, 10.9916}}));
    EXPECT_TRUE(service->options[0].avoidMotorways);
    EXPECT_FALSE(TripBuilder::lastNotice().has_value());

    // With elevations on the line, its own figures win.
    TripRoutedLine high = threePoints(500.0);
    // Applied to the same route a second time, so the figures from the service must be
    // overwritten. The line climbs from 500 to 1200 m and comes back down.
    TripBuilder::applyRoutedPath(high, *built.route);
    EXPECT_NE(built.route->orsAscentMeters(), std::optional<double>(1234));
    EXPECT_TRUE(built.route->orsAscentMeters().has_value());
}

TEST_F(TripBuilderTest, NoServiceGivesAStraightLine)
{
    // An area is passed to show that the notice needs a service that ignores it; with no service
    // at all there is nothing to report.
    const auto built = build(nullptr, {AvoidArea{QUuid::createUuid(), "Centre", 46, 47, 11, 12, true}});
    ASSERT_NE(built.route, nullptr);
    for (RoutePoint *point : built.route->points())
        EXPECT_FALSE(point->hasRoadSnappedPoints());
    EXPECT_FALSE(TripBuilder::lastNotice().has_value());
}

// A place answer whose position is no place on earth (a search server's fault) makes no route and
// asks no service: nothing waits in the context for a save that the store could not take.
TEST_F(TripBuilderTest, APlaceThatIsNoPlaceMakesNoRoute)
{
    // Each ordered comparison with NaN is false, so a check that only asks whether a value is
    // below -90 or above 90 would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *what;
        TripPlace start;
        TripPlace end;
    } cases[] = {
        {"a start at NaN", {"Nowhere", nan, 11.4}, verona},
        {"an end at 91", innsbruck, {"Past the pole", 91, 11}},
        {"an end at -Inf", innsbruck, {"Off the map", 45.4, -inf}},
        {"a start at 3.3e41", {"Far away", 47.3, 3.3e41}, verona},
    };
    for (const auto &c : cases) {
        // The service is ready to give a good path, so only the check of the positions can be what
        // stops the route.
        auto service = std::make_shared<FakeRoutingService>();
        service->answer.path = threePoints(std::nullopt);
        const auto built = QCoro::waitFor(
            TripBuilder::buildRoute(c.start, c.end, RouteProfile::motorcycle, service, {}, {}, context()));
        EXPECT_EQ(built.route, nullptr) << c.what;
        EXPECT_EQ(built.errorText, "Could not plan the route.") << c.what;
        EXPECT_TRUE(service->calls.isEmpty()) << c.what;
        // The counts are added, so neither a route nor a single point may be left in the context.
        EXPECT_EQ(context().fetchCount<Route>() + context().fetchCount<RoutePoint>(), 0) << c.what;
    }
    // The edge of the world is a place.
    const auto edge = QCoro::waitFor(TripBuilder::buildRoute(
        {"Pole", 90, -180}, {"South", -90, 180}, RouteProfile::motorcycle, nullptr, {}, {}, context()));
    // Both limits belong to the valid range: 90 and -90 for latitude, 180 and -180 for longitude.
    // With no service, the two points alone make the route.
    ASSERT_NE(edge.route, nullptr);
    EXPECT_EQ(edge.route->points().size(), 2);
}

TEST_F(TripBuilderTest, AvoidAreasNoticeOncePerRunAndNeverWithOpenRouteService)
{
    const QList<AvoidArea> areas{AvoidArea{QUuid::createUuid(), "Centre", 46, 47, 11, 12, true}};
    auto ors = std::make_shared<FakeRoutingService>();
    ors->openRouteService = true;
    ors->answer.path = threePoints(std::nullopt);
    build(ors, areas);
    EXPECT_FALSE(TripBuilder::lastNotice().has_value());
    // This service takes the areas with the request, so they must arrive unchanged and there is
    // nothing to warn about.
    EXPECT_EQ(ors->options[0].avoidAreas, areas);

    auto keyless = std::make_shared<FakeRoutingService>();
    keyless->answer.path = threePoints(std::nullopt);
    // The order of the builds matters: the one before must not have used up the single notice of
    // the run.
    build(keyless, areas);
    EXPECT_EQ(TripBuilder::lastNotice(), std::optional<QString>(TripBuilder::avoidAreasNotice()));
    EXPECT_TRUE(TripBuilder::lastNotice()->startsWith("OSRM can't avoid areas"));
    build(keyless, areas);
    // The second build clears the notice left by the first and does not set it again, because it
    // has been shown once in this run.
    EXPECT_FALSE(TripBuilder::lastNotice().has_value());
}

TEST_F(TripBuilderTest, AFailureLeavesNoRouteBehind)
{
    auto service = std::make_shared<FakeRoutingService>();
    service->answer.errorText = "No route was found between these points.";
    // Tried twice, so that anything left behind by the first failure would meet the second
    // attempt. The service's own sentence must come through unchanged both times.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto built = build(service);
        EXPECT_EQ(built.route, nullptr);
        EXPECT_EQ(built.errorText, "No route was found between these points.");
    }
    EXPECT_TRUE(context().fetch<Route>().isEmpty());
    EXPECT_TRUE(context().fetch<RoutePoint>().isEmpty());
}

TEST_F(TripBuilderTest, DayDocumentsAndNames)
{
    // Two hubs cut the 90 km into three days. They lie halfway between two line points, so each
    // cut has to make a point of its own instead of reusing one.
    Trip *alps = tripOver("Alps", 90, {30.5 * km, 60.5 * km});
    const QList<TripBuilder::DayDocument> days = TripBuilder::dayDocuments(*alps, 15);
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0].fileName, "Alps – Day 1.gpx");
    EXPECT_EQ(days[2].fileName, "Alps – Day 3.gpx");
    for (const auto &day : days) {
        const QByteArray xml = GPXWriter::write(day.document, "Fernquarry");
        // Each file holds one route with two stops, the day's start and its end; the rest of the
        // line must not be written as further stops.
        EXPECT_EQ(xml.count("<rte>"), 1);
        EXPECT_EQ(xml.count("<rtept "), 2);
    }
    const GPXRoute &second = days[1].document.routes.first();
    EXPECT_EQ(second.points[0].name, std::optional<QString>("Hub 1"));
    EXPECT_EQ(second.points[1].name, std::optional<QString>("Hub 2"));
    // The first point of the day is made at 30.5 km, between neighbours at 400 m, and takes that
    // height. The stop itself has none, and none may be invented for it.
    EXPECT_EQ(second.points[0].roadSnappedPoints.first().elevation, std::optional<double>(400));
    EXPECT_FALSE(second.points[0].elevation.has_value());
    EXPECT_EQ(second.points[0].roadSnappedPoints.size(), 32); // both ends and 31 … 60 km

    Trip *slash = tripOver("A/B: tour", 40, {});
    const auto slashed = TripBuilder::dayDocuments(*slash, 15);
    // A trip without hubs is a single day from start to end.
    ASSERT_EQ(slashed.size(), 1);
    // The slash and the colon become underscores in the file name only; the route inside the
    // document keeps the name as typed.
    EXPECT_EQ(slashed[0].fileName, "A_B_ tour – Day 1.gpx");
    EXPECT_EQ(slashed[0].document.routes.first().name, std::optional<QString>("A/B: tour – Day 1"));

    // Without a route there is no line to cut, and both calls give an empty list.
    alps->setRoute(nullptr);
    EXPECT_TRUE(TripBuilder::dayDocuments(*alps, 15).isEmpty());
    EXPECT_TRUE(TripBuilder::itinerarySheets(*alps, 15).isEmpty());
}

TEST_F(TripBuilderTest, ItinerarySheetsLeaveAndArrive)
{
    Trip *alps = tripOver("Alps", 90, {30.5 * km, 60.5 * km});
    const QList<TripSheet> sheets = TripBuilder::itinerarySheets(*alps, 15);
    ASSERT_EQ(sheets.size(), 3);
    const TripSheet &day2 = sheets[1];
    EXPECT_EQ(day2.title, "Alps – Day 2");
    ASSERT_EQ(day2.stops.size(), 2);
    // Day 2 leaves on the day after the start date, at the daily start of 510 minutes.
    const QDateTime leave(QDate(2025, 6, 3), QTime(8, 30));
    EXPECT_EQ(day2.stops[0].name, "Hub 1 · leave " + formatStopTime(leave));
    // Distances are counted from the start of the day, not of the trip, so Hub 1 is at zero
    // although it lies 30.5 km along.
    EXPECT_EQ(day2.stops[0].distanceMeters, 0);
    EXPECT_FALSE(day2.stops[0].isGeneric);
    // From 30.5 to 60.5 km is 30 km, and at 15 km/h that takes 2 hours, or 7200 seconds.
    EXPECT_EQ(day2.stops[1].name, "Hub 2 · arrive " + formatStopTime(leave.addSecs(7200)));
    EXPECT_NEAR(day2.stops[1].distanceMeters, 30 * km, 1e-6);
    EXPECT_NEAR(day2.distanceMeters, 30 * km, 1e-3);
    EXPECT_NEAR(day2.durationSeconds, 7200, 1e-6);
    // The 30 whole kilometres from 31 to 60 and the two cut ends make 32 points.
    EXPECT_EQ(day2.profile.size(), 32);
}

TEST_F(TripBuilderTest, PlanningNamesHubsAndKeepsEditsMadeMeanwhile)
{
    auto service = std::make_shared<FakeRoutingService>();
    TripRoutedLine line;
    line.coords = equatorLine(100);
    service->answer.path = line;
    TripPlannerServices services = TripPlannerServices::leastBehaviour();
    services.routingService = [service](RouteProfile, const std::optional<QString> &) { return service; };
    // With the limit of 4 hours this gives days of 4 × 10 = 40 km.
    services.speedKmh = [](RouteProfile) { return 10.0; };
    int lookups = 0;
    services.reverseGeocode = [&lookups](double, double lon) -> QCoro::Task<Placemark> {
        ++lookups;
        co_return Placemark{QString("Name %1").arg(qRound(lon * 1000)),
                            lon > equatorDegrees(50 * km) ? std::optional<QString>("Far Town") : std::nullopt,
                            std::nullopt};
    };
    TripPlanRequest request{{"Home", 0, 0},
                            {"Lake", 0, equatorDegrees(100 * km)},
                            RouteProfile::bicycling,
                            QDateTime(QDate(2025, 6, 2), QTime(10, 0)),
                            510,
                            DayLimit::hours(4),
                            std::nullopt};
    const TripPlanOutcome outcome = QCoro::waitFor(planTrip(request, context(), services));
    ASSERT_TRUE(outcome.tripID.has_value()) << outcome.errorText.toStdString();
    // The cast relies on the id, which planTrip has just given for a trip.
    auto *trip = static_cast<Trip *>(context().model(*outcome.tripID));
    ASSERT_NE(trip, nullptr);
    EXPECT_EQ(trip->name(), "Home to Lake");
    EXPECT_EQ(trip->activity(), "cycling-regular");
    EXPECT_EQ(trip->limit(), DayLimit::hours(4));
    EXPECT_EQ(trip->dailyStartMinutes(), 510);
    // 100 km at 40 km a day: hubs at 40 and 80 km, named after the places they fall on.
    const QList<TripHub> hubs = trip->hubs();
    ASSERT_EQ(hubs.size(), 2);
    EXPECT_EQ(lookups, 2);
    // Only the start is compared. At 40 km the longitude is about 0.3597 degrees, so the full name
    // would be "Name 360", but the digits depend on exactly where the hub falls.
    EXPECT_TRUE(hubs[0].name.startsWith("Name "));
    EXPECT_EQ(hubs[1].name, "Far Town");
    // The plan and the names looked up for it are already saved when planTrip returns.
    EXPECT_FALSE(context().hasChanges());

    // A hub renamed while the names are looked up keeps the user's name.
    QList<TripHub> reset = hubs;
    // Names of this form count as unnamed, so the next call looks both hubs up again.
    reset[0].name = "Night 1";
    reset[1].name = "Night 2";
    trip->setHubs(reset);
    // The id outlives the object. Once the trip is deleted below, the pointer must not be used,
    // while the id can still be asked for.
    const PersistentIdentifier id = trip->persistentIdentifier();
    services.reverseGeocode = [&](double, double) -> QCoro::Task<Placemark> {
        // The edit is made inside the lookup, as if the user renamed the hub during the wait.
        // Writing back a list of hubs read before the lookup would undo it. The lookup offers a
        // name for this hub as well, and userNamed must keep it out.
        QList<TripHub> edited = trip->hubs();
        edited[1].name = "My camp";
        edited[1].userNamed = true;
        trip->setHubs(edited);
        co_return Placemark{std::nullopt, QString("Looked up"), std::nullopt};
    };
    EXPECT_TRUE(QCoro::waitFor(nameUnnamedHubs(context(), id, services)));
    EXPECT_EQ(trip->hubs()[0].name, "Looked up");
    EXPECT_EQ(trip->hubs()[1].name, "My camp");

    // A trip deleted while a name is looked up is left alone.
    services.reverseGeocode = [&](double, double) -> QCoro::Task<Placemark> {
        // The check lets the lookup run more than once: after the first call there is no trip left
        // to delete.
        if (Trip *gone = static_cast<Trip *>(context().model(id)))
            context().deleteModel(gone);
        co_return Placemark{std::nullopt, QString("Late"), std::nullopt};
    };
    // False tells the caller that the names were not stored; the late answer has no trip to go to.
    EXPECT_FALSE(QCoro::waitFor(nameUnnamedHubs(context(), id, services)));
}

TEST(RouterForTrips, AnAnswerBecomesTheTripsLineOrTheRoutersSentence)
{
    RoutedPath path;
    path.coords = {{47.2692, 11.4041, 574.0}, {46.5, 11.35, std::nullopt}};
    path.ascentMeters = 1840;
    path.descentMeters = 1950;
    const TripRoutingOutcome routed = tripRoutingOutcome(RoutingResult(path));
    ASSERT_TRUE(routed.path);
    // A point without an elevation stays without one; it must not turn into 0 m.
    EXPECT_EQ(routed.path->coords, (QList<RptPointValue>{{47.2692, 11.4041, OptionalDouble(574.0)},
                                                         {46.5, 11.35, OptionalDouble()}}));
    EXPECT_EQ(routed.path->ascentMeters, 1840);
    EXPECT_EQ(routed.path->descentMeters, 1950);

    // Each failure must give no path and the exact text to show. A cancelled request gives an
    // empty text, which leaves the wording to the builder.
    const struct
    {
        RoutingResult result;
        QString text;
    } failures[] = {
        {RoutingError::badAPIKey(), "API key rejected \u2014 check your OpenRouteService account."},
        {RoutingTransportError{QNetworkReply::TimeoutError, "Operation timed out"}, "Operation timed out"},
        {RoutingResult::cancelled(), ""}, // the builder says "Could not plan the route."
    };
    for (const auto &f : failures) {
        const TripRoutingOutcome failed = tripRoutingOutcome(f.result);
        EXPECT_FALSE(failed.path);
        EXPECT_EQ(failed.errorText, f.text);
    }
}
