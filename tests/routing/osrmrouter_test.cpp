// The keyless router's HTTP leg request against the fake server: the query per profile and
// avoid option, the answers it understands, the retry without exclude, and the spacing.
#include "common/fakehttpserver.h"
#include "routing/osrmdirectionsclient.h"
#include "testsupport/fakeclock.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace fq;
using fq::test::FakeHttpRequest;
using fq::test::FakeHttpResponse;
using fq::test::FakeHttpServer;

namespace {

// Sends real HTTP requests from the OSRM client to a local fake server and checks both the
// requests and how the answers are read. Router wires the client to that server under two base
// paths, one for driving and one for walking, with pacing and retries on a fake clock. Each test
// installs a handler first, then routes, then looks at the result and the recorded requests. The
// list of servers that refuse exclude is shared by all clients in the process, so Router clears it
// when it is built and when it is destroyed.
QByteArray osrmFixture(const char *name)
{
    // The data directory comes from the environment, so FQ_TEST_DATA has to be set for the
    // fixtures to be found.
    QFile file(qEnvironmentVariable("FQ_TEST_DATA") + QLatin1String("/routing/") + QLatin1String(name));
    // A fatal assertion cannot be used in a function that returns a value. After a failure here
    // the test is marked as failed and carries on with an empty body.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

struct Router
{
    fq::test::FakeClock clock;
    OSRMDirectionsPacer pacer{45, 60, clock.clock(), clock.sleeper()};
    HostPacer hostPacer{clock.clock(), clock.sleeper(), 1.0};
    QNetworkAccessManager manager;
    // The server has to exist before the client, because the client's configuration reads its
    // address during construction.
    FakeHttpServer server;
    OSRMDirectionsClient client;

    Router()
        : client([this] {
              OSRMDirectionsClient::Config config;
              config.pacer = &pacer;
              config.sleep = clock.sleeper();
              config.manager = &manager;
              config.hostPacer = &hostPacer;
              config.drivingBaseURL = QUrl(server.baseUrl().toString() + QLatin1String("/routed-car"));
              // One base address ends in a slash and the other does not. The expected targets have
              // a single slash after either, so both spellings are accepted.
              config.walkingBaseURL = QUrl(server.baseUrl().toString() + QLatin1String("/routed-foot/"));
              config.timeout = std::chrono::milliseconds(3000);
              return config;
          }())
    {
        // Without this, a refusal remembered from an earlier test would drop exclude from the
        // first request of the next one.
        OSRMDirectionsClient::forgetServersWithoutExclude();
    }
    ~Router() { OSRMDirectionsClient::forgetServersWithoutExclude(); }

    RoutingResult route(int points, RouteProfile profile = RouteProfile::drivingCar,
                        RouteOptions options = {})
    {
        QList<GeoCoordinate> via;
        // Steps of 0.25 and 0.5 are exact in binary, so the six decimals in the expected targets
        // hold no rounding noise.
        for (int i = 0; i < points; ++i)
            via << GeoCoordinate{52.5 + i * 0.25, 13.375 + i * 0.5};
        auto result = fq::test::drive(client.route(via, profile, options, {}), &clock);
        EXPECT_TRUE(result);
        // An unfinished route is reported as a failure above, then replaced by a cancelled result
        // so that the caller still gets a value.
        return result.value_or(RoutingResult::cancelled());
    }
};

} // namespace

TEST(OSRMRouter, QueryPerProfileAndAvoidOption)
{
    Router r;
    r.server.setHandler([](const FakeHttpRequest &) {
        return FakeHttpResponse{200, "application/json", osrmFixture("osrm-ok.json")};
    });
    RouteOptions motorways, tolls, both;
    motorways.avoidMotorways = true;
    tolls.avoidTolls = true;
    both.avoidMotorways = both.avoidTolls = true;
    // The vehicle dimensions are set along with both avoid options to show that they add nothing
    // to the query.
    both.vehicle = VehicleDimensions{4, 18, 12, 2.55};
    r.route(2, RouteProfile::drivingCar);
    r.route(2, RouteProfile::motorcycle, motorways);
    r.route(2, RouteProfile::footHiking, tolls);
    r.route(2, RouteProfile::mountaineering, both);
    const QList<FakeHttpRequest> requests = r.server.requests();
    ASSERT_EQ(requests.size(), 4);
    const QByteArray fixed = "?overview=full&geometries=geojson&alternatives=false&steps=false";
    // Coordinates go out with longitude first, the reverse of GeoCoordinate: the point (52.5,
    // 13.375) becomes 13.375000,52.500000.
    EXPECT_EQ(requests[0].target,
              "/routed-car/route/v1/driving/13.375000,52.500000;13.875000,52.750000" + fixed);
    EXPECT_EQ(requests[1].target, "/routed-car/route/v1/driving/13.375000,52.500000;13.875000,52.750000" +
                                      fixed + "&exclude=motorway");
    EXPECT_EQ(requests[2].target,
              "/routed-foot/route/v1/foot/13.375000,52.500000;13.875000,52.750000" + fixed + "&exclude=toll");
    // Two avoid options share one exclude parameter, separated by a comma, with motorway first.
    EXPECT_EQ(requests[3].target, "/routed-foot/route/v1/foot/13.375000,52.500000;13.875000,52.750000" +
                                      fixed + "&exclude=motorway,toll");
    EXPECT_EQ(requests[0].method, QByteArray("GET"));
    EXPECT_TRUE(requests[0].headers.value("user-agent").startsWith("Fernquarry/"));
}

TEST(OSRMRouter, AnswerTable)
{
    Router r;
    QList<FakeHttpResponse> script;
    // Answers are used up in order, and a request beyond the script gets a 500. An unexpected
    // retry therefore meets a different error instead of repeating the scripted one.
    r.server.setHandler([&](const FakeHttpRequest &) {
        return script.isEmpty() ? FakeHttpResponse{500} : script.takeFirst();
    });

    script = {FakeHttpResponse{200, "application/json", osrmFixture("osrm-ok.json")}};
    RoutingResult ok = r.route(2);
    ASSERT_TRUE(ok.path());
    EXPECT_EQ(ok.path()->coords.size(), 3);
    // The line comes from the answer, not from the points asked for, and its longitude-first pairs
    // have been swapped to latitude first.
    EXPECT_EQ(ok.path()->coords[1], (RoutedPath::Coord{52.529432, 13.39763, std::nullopt}));
    EXPECT_EQ(ok.path()->distanceMeters, 1886.8);
    EXPECT_EQ(ok.path()->durationSeconds, 260.3);
    // A single leg has just its two ends as breaks, here the indexes 0 and 2 of three coordinates.
    EXPECT_EQ(ok.path()->segmentBreaks, (QList<int>{0, 2}));

    // No route between the points fails at once, also on a route of several legs.
    script = {FakeHttpResponse{200, "application/json", osrmFixture("osrm-ok.json")},
              FakeHttpResponse{400, "application/json", osrmFixture("osrm-noroute.json")}};
    EXPECT_EQ(*r.route(3).error(), RoutingError::noRoutablePoint());
    script = {FakeHttpResponse{
        400, "application/json",
        R"({"code":"NoSegment","message":"Could not find a matching segment for coordinate 0"})"}};
    EXPECT_EQ(*r.route(2).error(), RoutingError::noRoutablePoint());
    // An answer without a usable line is no route either.
    script = {FakeHttpResponse{200, "application/json", R"({"code":"Ok","routes":[]})"}};
    EXPECT_EQ(*r.route(2).error(), RoutingError::noRoutablePoint());
    // A single coordinate does not make a line, so an answer marked Ok is still treated as no
    // route.
    script = {FakeHttpResponse{
        200, "application/json",
        R"({"code":"Ok","routes":[{"geometry":{"coordinates":[[13.3,52.5]]},"distance":0,"duration":0}]})"}};
    EXPECT_EQ(*r.route(2).error(), RoutingError::noRoutablePoint());

    // Throttling is retried after 5, 15, 30 and 60 s, then fails a one-leg route.
    r.clock.sleeps.clear();
    script = QList<FakeHttpResponse>(5, FakeHttpResponse{429, "text/html", osrmFixture("osrm-429.html")});
    EXPECT_EQ(*r.route(2).error(), RoutingError::rateLimited());
    QList<double> throttleWaits;
    // Keeps the throttle waits and leaves out any shorter sleep, such as spacing between requests.
    for (double s : r.clock.sleeps)
        if (s >= 5)
            throttleWaits << s;
    EXPECT_EQ(throttleWaits, (QList<double>{5, 15, 30, 60}));

    // Other router failures carry the router's message.
    script = QList<FakeHttpResponse>(
        3, FakeHttpResponse{400, "application/json",
                            R"({"code":"TooBig","message":"Too many table coordinates"})"});
    EXPECT_EQ(*r.route(2).error(),
              RoutingError::osrm(QStringLiteral("Too many table coordinates (OSRM 400)")));
    script = QList<FakeHttpResponse>(3, FakeHttpResponse{503, "text/html", "<html>down</html>"});
    const RoutingResult down = r.route(2);
    ASSERT_TRUE(down.error());
    EXPECT_EQ(down.error()->kind(), RoutingError::Kind::osrm);
    // An HTML body has no router code or message, so the error names HTTP as its source, where the
    // JSON answer before it gave OSRM. The opening words are left unchecked.
    EXPECT_TRUE(down.error()->text().endsWith(QLatin1String("(HTTP 503)")))
        << down.error()->text().toStdString();
}

TEST(OSRMRouter, ServerWithoutExcludeClassIsAskedAgainWithoutIt)
{
    Router r;
    // Refuses exclude on both base paths, so whether a request still carries it depends on what
    // the client remembers.
    r.server.setHandler([](const FakeHttpRequest &request) {
        if (request.target.contains("exclude="))
            return FakeHttpResponse{400, "application/json", osrmFixture("osrm-invalidvalue.json")};
        return FakeHttpResponse{200, "application/json", osrmFixture("osrm-ok.json")};
    });
    RouteOptions avoid;
    avoid.avoidMotorways = true;
    const RoutingResult first = r.route(3, RouteProfile::drivingCar, avoid);
    ASSERT_TRUE(first.path());
    EXPECT_EQ(first.path()->note, OSRMDirectionsClient::avoidOptionsIgnoredNote());
    QList<QByteArray> targets;
    for (const FakeHttpRequest &request : r.server.requests())
        targets << request.target;
    // Leg 1 is asked with exclude and again without it, then leg 2 straight away without it: 2 + 1
    // = 3 requests.
    ASSERT_EQ(targets.size(), 3) << "one retry, then the server is remembered";
    EXPECT_TRUE(targets[0].contains("exclude=motorway"));
    EXPECT_FALSE(targets[1].contains("exclude"));
    EXPECT_FALSE(targets[2].contains("exclude"));

    // Remembered for this address until quit; the walking server is still asked with exclude.
    r.server.clearRequests();
    // The note appears although no refusal happened in this route, because the remembered server
    // is enough to know that the option was ignored.
    EXPECT_EQ(r.route(2, RouteProfile::drivingCar, avoid).path()->note,
              OSRMDirectionsClient::avoidOptionsIgnoredNote());
    EXPECT_EQ(r.server.requestCount(), 1);
    EXPECT_FALSE(r.route(2, RouteProfile::drivingCar).path()->note)
        << "no avoid option asked, nothing to say";
    // Clearing the list makes the first recorded request the walking one.
    r.server.clearRequests();
    r.route(2, RouteProfile::walking, avoid);
    // Both servers share a host and port and differ in their path, so the memory has to be kept
    // per base address and not per host.
    EXPECT_TRUE(r.server.requests().first().target.contains("exclude=motorway"));
}

TEST(OSRMRouter, RequestsToOneServerAreASecondApart)
{
    Router r;
    // The fake server runs on this machine, so spacing for loopback addresses is switched on for
    // the gaps to appear.
    r.hostPacer.setPaceLoopback(true);
    r.server.setHandler([](const FakeHttpRequest &) {
        return FakeHttpResponse{200, "application/json", osrmFixture("osrm-ok.json")};
    });
    ASSERT_TRUE(r.route(4).path());
    EXPECT_EQ(r.server.requestCount(), 3);
    // Three requests have two gaps between them, and the first goes out without waiting.
    EXPECT_EQ(r.clock.sleeps, (QList<double>{1.0, 1.0}));
    // Time spent on the network does not move the fake clock, so the two gaps account for the
    // whole 2 s.
    EXPECT_EQ(r.clock.now, 2.0);
}
