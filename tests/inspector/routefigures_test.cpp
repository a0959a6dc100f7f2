// The route panel's figures: durations, the stepper in miles, the via points' climb and which
// routing message shows.
#include "formats/coordinateformat.h"
#include "inspector/routefigures.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;

// Checks plain calculations that need no window: turning a distance and speed into text,
// converting a speed to and from the displayed unit, adding up climb and choosing one routing
// message out of several. Each test calls RouteFigures with small literal inputs and compares the
// value handed back, so the tests share no state. Only the climb test needs a library, because
// route points are model objects made in a context.
TEST(RouteFigures, DurationsAtTheAverageSpeed)
{
    // Minutes are cut off, not rounded: 12500 m at 60 km/h takes 12.5 minutes and reads "12m". A
    // distance of zero, or a speed that is zero, negative or not finite, gives no text at all, so
    // a caller has to cope with an empty result.
    const struct
    {
        double metres, kmh;
        std::optional<QString> text;
    } cases[] = {
        {150000, 60, QStringLiteral("2h 30m")},
        {12500, 60, QStringLiteral("12m")},
        {125 * 1000, 60, QStringLiteral("2h 5m")},
        {0, 60, std::nullopt},
        {12500, 0, std::nullopt},
        {12500, -5, std::nullopt},
        {12500, qQNaN(), std::nullopt},
        {12500, qInf(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RouteFigures::durationText(c.metres, c.kmh), c.text) << c.metres << " at " << c.kmh;
}

TEST(RouteFigures, TheStepperInMiles)
{
    // The displayed speed keeps its fraction: 60 km/h is about 37.28 mph although the label says
    // 37. Five more is 42.28 mph, or 68.05 km/h. Had the label's 37 been the starting value, 42
    // mph would give 67.59 and miss the tolerance, and each press would drift.
    const double shown = RouteFigures::displayedSpeed(60, MeasurementSystem::imperial);
    EXPECT_EQ(formatSpeedKmh(MeasurementSystem::imperial, 60).first, "37");
    const double stepped = RouteFigures::speedFromDisplayed(shown + 5, MeasurementSystem::imperial);
    EXPECT_NEAR(stepped, 68.05, 0.01);
    EXPECT_EQ(formatSpeedKmh(MeasurementSystem::imperial, stepped).first, "42");
    EXPECT_EQ(RouteFigures::speedFromDisplayed(55, MeasurementSystem::metric), 55);
}

TEST(RouteFigures, ViaPointsClimbAndShapingPointsDoNot)
{
    // The container stays in scope for the whole test, as the context that makes the route and its
    // points belongs to it.
    auto container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    auto *route = context.create<Route>(QStringLiteral("Pass"));
    const struct
    {
        double elevation;
        RoutePointType type;
    } points[] = {{500, RoutePointType::via},     {2000, RoutePointType::shaping}, {560, RoutePointType::via},
                  {640, RoutePointType::via},     {640, RoutePointType::via}};
    for (int i = 0; i < 5; ++i)
        route->addPoint(context.create<RoutePoint>(46.0 + i * 0.01, 8.0, points[i].elevation, std::nullopt, i,
                                                   points[i].type));
    // The via points go 500, 560, 640, 640, a net rise of 140 m with no fall. Counting the 2000 m
    // shaping point would add a climb of 1500 m and a descent of 1440 m, which both the upper
    // bound and the zero descent rule out.
    const AscentDescent climb = RouteFigures::viaPointClimb(route->points());
    EXPECT_GT(climb.ascent, 100);
    EXPECT_LT(climb.ascent, 1000); // the shaping point's 2000 m is not climbed
    EXPECT_EQ(climb.descent, 0);
    EXPECT_EQ(RouteFigures::viaPointClimb({}), AscentDescent{});
}

TEST(RouteFigures, TheRoutingMessageThatShows)
{
    using Kind = RouteFigures::RoutingMessage::Kind;
    // All three candidates are present here: an error, a notice and a profile that is unavailable
    // by itself, as the bicycling call further down shows. The error wins; with it gone, the
    // notice comes next.
    const auto error = RouteFigures::routingMessage(QStringLiteral("No route"), QStringLiteral("Routing…"),
                                                    RouteProfile::bicycling, std::nullopt);
    EXPECT_EQ(error.kind, Kind::error);
    EXPECT_EQ(error.text, "No route");
    EXPECT_EQ(RouteFigures::routingMessage(std::nullopt, QStringLiteral("Routing…"), RouteProfile::drivingCar,
                                           std::nullopt)
                  .kind,
              Kind::notice);
    EXPECT_EQ(RouteFigures::routingMessage(std::nullopt, std::nullopt, RouteProfile::direct, std::nullopt).kind,
              Kind::none);
    EXPECT_EQ(RouteFigures::routingMessage(std::nullopt, std::nullopt, RouteProfile::drivingCar, std::nullopt).kind,
              Kind::none);
    const auto bicycle =
        RouteFigures::routingMessage(std::nullopt, std::nullopt, RouteProfile::bicycling, std::nullopt);
    EXPECT_EQ(bicycle.kind, Kind::unavailable);
    EXPECT_TRUE(bicycle.offersKey);
    // Unavailable does not by itself mean that a key is offered: bicycling offers one and atv does
    // not.
    const auto atv = RouteFigures::routingMessage(std::nullopt, std::nullopt, RouteProfile::atv, std::nullopt);
    EXPECT_EQ(atv.kind, Kind::unavailable);
    EXPECT_FALSE(atv.offersKey);
    EXPECT_EQ(RouteFigures::garminColorNames().size(), 16);
}
