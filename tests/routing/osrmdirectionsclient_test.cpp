// The keyless router's leg-by-leg routing with an injected leg function and a fake clock:
// retries, straight legs and their note, joining, progress and stopping.
#include "routing/osrmdirectionsclient.h"
#include "testsupport/fakeclock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;
using fq::test::FakeClock;
using Leg = OSRMDirectionsClient::Leg;
using LegOutcome = OSRMDirectionsClient::LegOutcome;

namespace {

// Drives the OSRM client leg by leg without a network. Fixture hands the client a leg function
// that answers from a Script: queued outcomes for a leg come first, then a routed line, and the
// script logs which legs were asked for and with which transport. Retry pauses and pacer waits go
// through one FakeClock, so a test reads the waits from its list of sleeps instead of spending
// real time. Outcomes have to be queued before route() is called, since the leg function looks
// them up as the route runs.
struct Script
{
    // Outcomes per leg index (from point i to i + 1), used in order; once used up, a routed leg.
    QMap<int, QList<LegOutcome>> outcomes;
    // Retries show up as repeated numbers, so {0, 1} means two legs tried once each.
    QList<int> calls; // leg index per call
    QList<OSRMTransport> transports;
    int lineLength = 3;
};

// Recovers the leg number from the start point alone. This works because Fixture::route() puts
// point i at latitude i, so a leg starting at (2, 12) is leg 2, counted from zero.
int legIndex(GeoCoordinate from)
{
    return int(std::lround(from.latitude));
}

// Stands in for the HTTP request. The coordinates are taken by value so that they live in the
// coroutine frame, while the script is a plain pointer and must outlive the call.
QCoro::Task<LegOutcome> scriptedLeg(Script *script, GeoCoordinate from, GeoCoordinate to,
                                    OSRMTransport transport)
{
    const int i = legIndex(from);
    script->calls << i;
    script->transports << transport;
    // Indexing the map creates an empty queue for a leg without scripted outcomes, which then
    // falls through to the routed line below.
    QList<LegOutcome> &queue = script->outcomes[i];
    if (!queue.isEmpty())
        co_return queue.takeFirst();
    Leg leg;
    for (int k = 0; k < script->lineLength; ++k) {
        // Spreads the points evenly with both ends included: three points from (0, 10) to (1, 11)
        // give f = 0, 0.5 and 1, so the middle one is (0.5, 10.5). The divisor requires lineLength
        // to be at least 2.
        const double f = double(k) / (script->lineLength - 1);
        leg.coords << RoutedPath::Coord{from.latitude + f * (to.latitude - from.latitude),
                                        from.longitude + f * (to.longitude - from.longitude), std::nullopt};
    }
    // Fixed round figures, unrelated to the coordinates, let a test separate a routed leg's share
    // of the totals from a straight leg's.
    leg.distanceMeters = 1000;
    leg.durationSeconds = 60;
    co_return leg;
}

struct Fixture
{
    // The clock, pacer and script are declared before the client because members are built in that
    // order, and the client's configuration takes a sleeper and pointers from them.
    FakeClock clock;
    OSRMDirectionsPacer pacer{45, 60, clock.clock(), clock.sleeper()};
    Script script;
    OSRMDirectionsClient client;

    Fixture()
        : client([this] {
              OSRMDirectionsClient::Config config;
              // The function captures this, so a Fixture must stay where it was built. It drops
              // the route options and the stop token, which leaves stopping to the client's own
              // pauses and the pacer.
              config.legFunction = [this](GeoCoordinate from, GeoCoordinate to, OSRMTransport transport,
                                          RouteOptions, std::stop_token) {
                  return scriptedLeg(&script, from, to, transport);
              };
              config.pacer = &pacer;
              config.sleep = clock.sleeper();
              return config;
          }())
    {
    }

    // Point i lies at (i, 10 + i), which legIndex() relies on. Driving with the clock lets pending
    // sleeps finish in fake time, and an empty optional means the route did not finish.
    std::optional<RoutingResult> route(int points, RouteProfile profile = RouteProfile::drivingCar,
                                       RoutingRun run = {})
    {
        QList<GeoCoordinate> via;
        for (int i = 0; i < points; ++i)
            via << GeoCoordinate{double(i), 10.0 + i};
        return fq::test::drive(client.route(via, profile, {}, std::move(run)), &clock);
    }
};

// A failure of the kind that is retried after 2 s, at most twice, unlike the throttle with its
// longer waits.
const RoutingError routerError = RoutingError::osrm(QStringLiteral("Busy (OSRM 503)"));

} // namespace

TEST(OSRMDirectionsClient, OneLegRetriesRouterErrorsTwiceThenFails)
{
    Fixture f;
    // Four errors are queued but three are used: the first try plus two retries. The spare one
    // ensures that a further try would fail too and show up in the call count.
    f.script.outcomes[0] = {routerError, routerError, routerError, routerError};
    const auto result = f.route(2);
    ASSERT_TRUE(result);
    // The fallback value differs from the expected error, so a result without an error fails the
    // comparison instead of dereferencing null.
    EXPECT_EQ(result->error() ? *result->error() : RoutingError::noAPIKey(), routerError);
    EXPECT_EQ(f.clock.sleeps, (QList<double>{2, 2}));
    EXPECT_EQ(f.script.calls.size(), 3);
}

TEST(OSRMDirectionsClient, ThrottledLegWaitsThenIsDrawnStraight)
{
    Fixture f;
    // Five refusals match the first try and the four retries. With one more try the queue would be
    // empty and the leg would come back routed, without a note.
    f.script.outcomes[1] = QList<LegOutcome>(5, RoutingError::rateLimited());
    const auto result = f.route(3);
    ASSERT_TRUE(result && result->path());
    EXPECT_EQ(f.clock.sleeps, (QList<double>{5, 15, 30, 60}));
    const RoutedPath &path = *result->path();
    EXPECT_EQ(path.note,
              QStringLiteral("Leg 2 of 2 couldn't be routed by OSRM, so it is drawn as straight lines. ") +
                  RoutingError::rateLimited().errorDescription() +
                  QStringLiteral(" Drag a point or choose Recalculate Route to try again."));
    // Routed leg (3 points) + straight leg (2 points, first shared) = 4 coordinates.
    EXPECT_EQ(path.coords.size(), 4);
    // Break indexes mark where legs meet, plus both ends: the routed leg covers coordinates 0 to 2
    // and the straight one 2 to 3.
    EXPECT_EQ(path.segmentBreaks, (QList<int>{0, 2, 3}));
    // From (1, 11) to (2, 12) is about 111 km north and 111 km east, roughly 157 km along the
    // diagonal.
    EXPECT_NEAR(path.distanceMeters - 1000, 156000, 2000) << "the straight leg adds its great-circle length";
    EXPECT_EQ(path.durationSeconds, 60) << "and no time";
}

TEST(OSRMDirectionsClient, OneRetryThenSuccessHasNoNote)
{
    Fixture f;
    f.script.outcomes[0] = {routerError};
    const auto result = f.route(2);
    ASSERT_TRUE(result && result->path());
    EXPECT_FALSE(result->path()->note);
    EXPECT_EQ(f.clock.sleeps, (QList<double>{2}));
}

TEST(OSRMDirectionsClient, FailuresThatEndTheWholeRoute)
{
    // Repeating these requests or drawing a straight line is not attempted: the first such error
    // becomes the result of the route, even though leg 0 had already succeeded.
    for (const RoutingError &error : {RoutingError::noRoutablePoint(), RoutingError::noInternet(),
                                      RoutingError::decodingError(QStringLiteral("x"))}) {
        Fixture f;
        f.script.outcomes[1] = {error};
        const auto result = f.route(4);
        ASSERT_TRUE(result && result->error());
        EXPECT_EQ(*result->error(), error);
        EXPECT_EQ(f.script.calls, (QList<int>{0, 1})) << "nothing after the failing leg";
        EXPECT_TRUE(f.clock.sleeps.isEmpty());
    }
}

TEST(OSRMDirectionsClient, ProfilesAndPointCounts)
{
    Fixture f;
    // Both refusals come before a leg is requested, which the empty call list below confirms.
    EXPECT_EQ(*f.route(1)->error(), RoutingError::tooFewPoints());
    EXPECT_EQ(*f.route(3, RouteProfile::bicycling)->error(), RoutingError::noAPIKey());
    EXPECT_TRUE(f.script.calls.isEmpty());
    f.route(2, RouteProfile::motorcycle);
    f.route(2, RouteProfile::mountaineering);
    EXPECT_EQ(f.script.transports, (QList<OSRMTransport>{OSRMTransport::driving, OSRMTransport::foot}));
}

TEST(OSRMDirectionsClient, FallbackNoteOpenings)
{
    const QString tail = QStringLiteral(" T Drag a point or choose Recalculate Route to try again.");
    // Leg numbers in the note count from one. Up to five are listed in full, and from the sixth on
    // an ellipsis replaces the rest, so the five-leg and seven-leg cases sit on either side of
    // that limit.
    const std::tuple<QList<int>, int, QString> cases[] = {
        {{4}, 7, QStringLiteral("Leg 4 of 7 couldn't be routed by OSRM, so it is drawn as straight lines.")},
        {{3, 5},
         9,
         QStringLiteral(
             "2 of 9 legs (3, 5) couldn't be routed by OSRM, so they are drawn as straight lines.")},
        {{1, 2, 3, 4, 5},
         8,
         QStringLiteral(
             "5 of 8 legs (1, 2, 3, 4, 5) couldn't be routed by OSRM, so they are drawn as straight lines.")},
        {{1, 2, 3, 4, 5, 6, 7},
         12,
         QStringLiteral("7 of 12 legs (1, 2, 3, 4, 5\u2026) couldn't be routed by OSRM, so they are drawn as "
                        "straight lines.")},
    };
    for (const auto &[failed, legs, opening] : cases)
        EXPECT_EQ(OSRMDirectionsClient::fallbackNote(failed, legs, QStringLiteral("T")), opening + tail);
}

TEST(OSRMDirectionsClient, JoiningLegs)
{
    // Builds n points one degree apart, with a distance of n and a duration of 2n, so that sums
    // are easy to check by hand.
    auto line = [](int n, double start) {
        Leg leg;
        for (int i = 0; i < n; ++i)
            leg.coords << RoutedPath::Coord{start + i, 0, std::nullopt};
        leg.distanceMeters = n;
        leg.durationSeconds = 2 * n;
        return leg;
    };
    // The first leg ends at latitude 9, where the second starts. That shared point is kept once,
    // giving 10 + 8 - 1 = 17 coordinates, while distances add up to 10 + 8 and durations to 20 +
    // 16.
    const RoutedPath path = OSRMDirectionsClient::join({line(10, 0), line(8, 9)});
    EXPECT_EQ(path.coords.size(), 17);
    EXPECT_EQ(path.segmentBreaks, (QList<int>{0, 9, 16}));
    EXPECT_EQ(path.distanceMeters, 18);
    EXPECT_EQ(path.durationSeconds, 36);
    // A first leg without coordinates leaves the second whole.
    const RoutedPath second = OSRMDirectionsClient::join({Leg{}, line(8, 0)});
    EXPECT_EQ(second.coords.size(), 8);
    // The empty leg still gets its break, so both legs begin at 0 and the break list keeps one
    // entry per leg plus the end.
    EXPECT_EQ(second.segmentBreaks, (QList<int>{0, 0, 7}));
}

TEST(OSRMDirectionsClient, ProgressCountsRoutedAndStraightLegs)
{
    Fixture f;
    // Three errors use up the first try and both retries, so these six legs become straight lines.
    // In total 5 + 6 * 3 = 23 tries are made, below the pacer's 45, so no waiting text mixes with
    // the leg texts.
    for (int leg : {2, 5, 6, 7, 8, 9})
        f.script.outcomes[leg] = QList<LegOutcome>(3, routerError);
    QStringList texts;
    auto progress = std::make_shared<RoutingProgress>(11, [&](const QString &t) { texts << t; });
    const auto result = f.route(12, RouteProfile::walking, {{}, progress});
    ASSERT_TRUE(result && result->path());
    EXPECT_EQ(progress->done(), 11);
    // One text follows each finished leg and names the next one. Eleven texts starting at leg 2
    // would reach 12, so the number is held at the last leg.
    EXPECT_EQ(texts.size(), 11);
    EXPECT_EQ(texts.first(), QStringLiteral("Routing leg 2 of 11\u2026"));
    EXPECT_EQ(texts.last(), QStringLiteral("Routing leg 11 of 11\u2026"));
    // Indexes 2, 5, 6, 7, 8 and 9 are legs 3, 6, 7, 8, 9 and 10 in the note, and the sixth is cut
    // off by the ellipsis.
    EXPECT_TRUE(result->path()->note->startsWith(QStringLiteral("6 of 11 legs (3, 6, 7, 8, 9\u2026)")));
    // Without a progress the same route runs the same.
    Fixture g;
    for (int leg : {2, 5, 6, 7, 8, 9})
        g.script.outcomes[leg] = QList<LegOutcome>(3, routerError);
    EXPECT_EQ(g.route(12, RouteProfile::walking), result);
}

TEST(OSRMDirectionsClient, StopDuringAPauseOrAPacerWaitGivesNoPath)
{
    // The route can be asleep in two places: in the client's pause before a retry, or in the pacer
    // before a request. A stop has to wake both.
    for (bool inPacer : {false, true}) {
        SCOPED_TRACE(inPacer);
        Fixture f;
        if (inPacer) {
            // Fills the whole window at time 0, so the route's first leg has to wait for a slot.
            for (int i = 0; i < 45; ++i)
                fq::test::drive(f.pacer.acquire({}));
        } else {
            f.script.outcomes[0] = {RoutingError::rateLimited()};
        }
        std::stop_source stop;
        std::optional<RoutingResult> result;
        auto task =
            fq::test::storeResult(f.client.route({{0, 10}, {1, 11}, {2, 12}}, RouteProfile::drivingCar, {},
                                                 RoutingRun{stop.get_token(), nullptr}),
                                  &result);
        // Lets the route run up to its sleep. The two checks below make sure the stop really meets
        // a waiting route and not a finished one.
        QCoreApplication::processEvents();
        ASSERT_FALSE(result);
        ASSERT_TRUE(f.clock.hasPending());
        stop.request_stop();
        // No clock is passed, so the pending sleep cannot run out and the stop is what ends the
        // route. The time still being 0 confirms it.
        ASSERT_TRUE(fq::test::driveUntil([&] { return result.has_value(); }, nullptr, 2000));
        EXPECT_TRUE(result->isCancelled());
        EXPECT_EQ(f.clock.now, 0);
    }
}
