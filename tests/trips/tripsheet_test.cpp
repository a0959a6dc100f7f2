/*
 * Checks the numbers and texts of a trip sheet: distances and durations as text, a sheet built
 * from a stored route and one built from a bare path. The route tests fill a Route through an
 * in-memory model context and pass it to TripSheet::init with a speed; the path test gives
 * initWithPath a ready duration. Their expected lengths are summed leg by leg with
 * greatCircleDistance over the same coordinates.
 */
#include "trips/tripsheet.h"

#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace fq;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

class TripSheetTest : public ::testing::Test
{
protected:
    ModelContext &context() { return container->mainContext(); }
    Route *route(const QString &name) { return context().create<Route>(name); }
    // A missing name and an empty one are different inputs, hence the optional. The elevation
    // comes last so that it can be left out, although create takes it before the name.
    RoutePoint *point(Route *route, double lat, double lon, std::optional<QString> name, qint64 order,
                      RoutePointType type, std::optional<double> elevation = std::nullopt)
    {
        auto *p = context().create<RoutePoint>(lat, lon, elevation, name, order, type);
        route->addPoint(p);
        return p;
    }
    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
};

} // namespace

TEST(TripSheetTexts, StopDistances)
{
    struct Case
    {
        MeasurementSystem system;
        double meters;
        const char *text;
    };
    // Below a cut-off the text is a bare 0, above it there is one decimal. In metric the cut lies
    // between 49 m and 50 m; in imperial between 79 m (0.0491 mi) and 80 m (0.0497 mi), which
    // already reads "0.0 mi". Values that are not finite give a dash.
    const Case cases[] = {
        {MeasurementSystem::metric, 0, "0 km"},          {MeasurementSystem::metric, 49, "0 km"},
        {MeasurementSystem::metric, 50, "0.1 km"},       {MeasurementSystem::metric, 1234, "1.2 km"},
        {MeasurementSystem::metric, 100000, "100.0 km"}, {MeasurementSystem::imperial, 79, "0 mi"},
        {MeasurementSystem::imperial, 80, "0.0 mi"},     {MeasurementSystem::imperial, 1609.344, "1.0 mi"},
        {MeasurementSystem::metric, notANumber, "—"},    {MeasurementSystem::imperial, inf, "—"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatStopDistance(c.system, c.meters), QString::fromUtf8(c.text)) << c.meters;
}

TEST(TripSheetTexts, Durations)
{
    // Seconds are rounded first, then cut down to whole minutes: 59.5 becomes 60 and reads "1
    // min", while 119 stays below two minutes. Hours run on past a day, so 90000 s is 25 h.
    const std::pair<double, const char *> cases[] = {
        {0, "0 min"},        {59.5, "1 min"},      {119, "1 min"},        {3599, "59 min"},
        {3600, "1 h 0 min"}, {5400, "1 h 30 min"}, {90000, "25 h 0 min"}, {3599.5, "1 h 0 min"},
        {notANumber, "—"},   {inf, "—"},           {-inf, "—"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(formatTripDuration(seconds), QString::fromUtf8(text)) << seconds;
}

TEST_F(TripSheetTest, StopsOfTheWorkedExample)
{
    Route *r = route("Loop");
    // Via points and both ends of the route become stops. Point 1 only adds length, but point 3 is
    // listed although it is a shaping point, because it is the last.
    point(r, 47.0, 11.0, QString("Home"), 0, RoutePointType::via, 600);
    point(r, 47.1, 11.0, std::nullopt, 1, RoutePointType::shaping, 700);
    point(r, 47.2, 11.1, std::nullopt, 2, RoutePointType::via, 800);
    point(r, 47.3, 11.1, std::nullopt, 3, RoutePointType::shaping, 650);

    const TripSheet sheet = TripSheet::init(*r, 20);
    EXPECT_EQ(sheet.title, "Loop");
    const double d01 = greatCircleDistance(47.0, 11.0, 47.1, 11.0);
    const double d12 = greatCircleDistance(47.1, 11.0, 47.2, 11.1);
    const double d23 = greatCircleDistance(47.2, 11.1, 47.3, 11.1);
    // Numbers count stops, not points, so the third point is "Stop 2". Its distance still includes
    // the leg through the skipped shaping point.
    const QList<TripSheet::Stop> expected = {
        {1, "Home", 0, false},
        {2, "Stop 2", d01 + d12, true},
        {3, "Finish", d01 + d12 + d23, true},
    };
    ASSERT_EQ(sheet.stops.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.stops[i].number, expected[i].number);
        EXPECT_EQ(sheet.stops[i].name, expected[i].name);
        EXPECT_EQ(sheet.stops[i].isGeneric, expected[i].isGeneric);
        EXPECT_NEAR(sheet.stops[i].distanceMeters, expected[i].distanceMeters, 1e-6);
    }
    // The stop coordinates pair up with the stops by index, while coords keeps the shaping points
    // too.
    EXPECT_EQ(sheet.stopCoordinates, (QList<LatLon>{{47.0, 11.0}, {47.2, 11.1}, {47.3, 11.1}}));
    EXPECT_EQ(sheet.coords.size(), 4);
    EXPECT_NEAR(sheet.distanceMeters, d01 + d12 + d23, 1e-6);
    // The speed of 20 is in km/h, so the time is metres / 20000 hours, times 3600.
    EXPECT_NEAR(sheet.durationSeconds, sheet.distanceMeters / 20000 * 3600, 1e-6);
    ASSERT_EQ(sheet.profile.size(), 4);
    EXPECT_EQ(sheet.profile.first(), (ProfileSample{0, 600}));
    EXPECT_NEAR(sheet.profile[2].x, d01 + d12, 1e-6);
}

TEST_F(TripSheetTest, EndpointsNamesAndSpeeds)
{
    // Neither point is a via point, yet both are listed as the ends of the route.
    Route *two = route("");
    point(two, 47.0, 11.0, std::nullopt, 0, RoutePointType::shaping);
    point(two, 47.0, 11.1, QString(""), 1, RoutePointType::shaping);
    const TripSheet twoSheet = TripSheet::init(*two, 15);
    EXPECT_EQ(twoSheet.title, "Trip");
    ASSERT_EQ(twoSheet.stops.size(), 2);
    EXPECT_EQ(twoSheet.stops[0].name, "Start");
    // A point named with the empty text is listed under its label, as generic.
    EXPECT_EQ(twoSheet.stops[1].name, "Finish");
    EXPECT_TRUE(twoSheet.stops[1].isGeneric);
    EXPECT_TRUE(twoSheet.profile.isEmpty());
    EXPECT_FALSE(twoSheet.ascentMeters.has_value());

    // A lone point is both first and last; the label for the start wins.
    Route *one = route("One");
    point(one, 47.0, 11.0, std::nullopt, 0, RoutePointType::shaping);
    const TripSheet oneSheet = TripSheet::init(*one, 15);
    ASSERT_EQ(oneSheet.stops.size(), 1);
    EXPECT_EQ(oneSheet.stops[0].name, "Start");
    EXPECT_EQ(oneSheet.distanceMeters, 0);

    // Speeds that cannot be divided by give a duration of 0 rather than infinity, a negative time
    // or NaN.
    for (double speed : {0.0, -1.0, notANumber})
        EXPECT_EQ(TripSheet::init(*two, speed).durationSeconds, 0) << speed;
}

TEST_F(TripSheetTest, StopDistancesFollowRoadSnappedLegs)
{
    Route *r = route("Snapped");
    // A leg's snapped line is stored on the point where the leg starts, so A is kept to set it
    // below.
    RoutePoint *a = point(r, 47.0, 11.0, QString("A"), 0, RoutePointType::via);
    point(r, 47.0, 11.2, QString("B"), 1, RoutePointType::via);
    // The leg from A bends north before it reaches B.
    a->setRoadSnappedPoints(RptPointValue::encode({{47.0, 11.0, {}}, {47.1, 11.1, {}}, {47.0, 11.2, {}}}));
    const TripSheet sheet = TripSheet::init(*r, 10);
    const double leg =
        greatCircleDistance(47.0, 11.0, 47.1, 11.1) + greatCircleDistance(47.1, 11.1, 47.0, 11.2);
    ASSERT_EQ(sheet.stops.size(), 2);
    EXPECT_NEAR(sheet.stops[1].distanceMeters, leg, 1e-6);
    EXPECT_NEAR(sheet.distanceMeters, leg, 1e-6);
}

TEST(TripSheetPath, ProfileStartsAtTheFirstPointWithAnElevation)
{
    const QList<RptPointValue> path = {
        {47.0, 11.0, {}}, {47.01, 11.0, 500.0}, {47.02, 11.0, 520.0}, {47.03, 11.0, {}}};
    const TripSheet sheet = TripSheet::initWithPath("Day 1", path, 7200);
    EXPECT_EQ(sheet.title, "Day 1");
    EXPECT_EQ(sheet.durationSeconds, 7200);
    const double d1 = greatCircleDistance(47.0, 11.0, 47.01, 11.0);
    const double d2 = greatCircleDistance(47.01, 11.0, 47.02, 11.0);
    // Points without an elevation give no sample, but their legs still count: the first sample
    // sits at d1, not at 0.
    ASSERT_EQ(sheet.profile.size(), 2);
    EXPECT_NEAR(sheet.profile[0].x, d1, 1e-6);
    EXPECT_EQ(sheet.profile[0].ele, 500);
    EXPECT_NEAR(sheet.profile[1].x, d1 + d2, 1e-6);
    // Two of four points with an elevation are too few for climb and descent.
    EXPECT_FALSE(sheet.ascentMeters.has_value());
    EXPECT_FALSE(sheet.descentMeters.has_value());
    // A bare path carries no stops, yet all four of its points remain in coords.
    EXPECT_TRUE(sheet.stops.isEmpty());
    EXPECT_TRUE(sheet.stopCoordinates.isEmpty());
    EXPECT_EQ(sheet.coords.size(), 4);

    const TripSheet empty = TripSheet::initWithPath("Empty", {}, 0);
    EXPECT_EQ(empty.distanceMeters, 0);
    EXPECT_TRUE(empty.coords.isEmpty());
    EXPECT_TRUE(empty.profile.isEmpty());
}
