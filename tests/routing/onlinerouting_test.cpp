// Opt-in checks against the real public servers; skipped unless FQ_ONLINE_ROUTING_TESTS=1 is set
// (no test run may reach the internet otherwise). OpenRouteService also needs FQ_ORS_API_KEY.
#include "routing/openrouteserviceclient.h"
#include "routing/osrmdirectionsclient.h"
#include "testsupport/fakeclock.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Only the exact value "1" switches the tests on; an unset variable or a value such as "true"
// leaves them skipped.
bool onlineTestsWanted()
{
    return qEnvironmentVariable("FQ_ONLINE_ROUTING_TESTS") == QLatin1String("1");
}

// Latitude first, about 790 m apart in a straight line.
const QList<GeoCoordinate> heidelberg = {{49.41461, 8.681495}, {49.420318, 8.687872}};

} // namespace

TEST(OnlineRouting, KeylessRouterDefaultServers)
{
    if (!onlineTestsWanted())
        GTEST_SKIP() << "set FQ_ONLINE_ROUTING_TESTS=1 to route through the public servers";
    QNetworkAccessManager manager;
    OSRMDirectionsClient::Config config;
    config.manager = &manager;
    config.drivingBaseURL = QUrl(QString::fromLatin1(defaultOSRMDrivingBaseURL));
    config.walkingBaseURL = QUrl(QString::fromLatin1(defaultOSRMWalkingBaseURL));
    OSRMDirectionsClient client(config);
    // One driving and one walking profile, so both configured base addresses are used.
    for (RouteProfile profile : {RouteProfile::drivingCar, RouteProfile::footHiking}) {
        const auto result = fq::test::drive(client.route(heidelberg, profile, {}, {}), nullptr, 90000);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->path()) << result->failureText().toStdString();
        // More than two positions means the line follows real ways rather than joining the two
        // points directly. The 500 m bound is below the straight distance, which leaves room for
        // the server moving the ends onto a road.
        EXPECT_GT(result->path()->coords.size(), 2);
        EXPECT_GT(result->path()->distanceMeters, 500);
    }
}

TEST(OnlineRouting, OpenRouteServiceWithKeyFromEnvironment)
{
    const QString key = qEnvironmentVariable("FQ_ORS_API_KEY");
    // The key alone is not enough: the general switch must be on as well, so a key left in the
    // environment does not send a test run to the internet.
    if (!onlineTestsWanted() || key.isEmpty())
        GTEST_SKIP() << "set FQ_ONLINE_ROUTING_TESTS=1 and FQ_ORS_API_KEY to ask OpenRouteService";
    QNetworkAccessManager manager;
    OpenRouteServiceClient::Config config;
    config.manager = &manager;
    config.baseURL = QString::fromLatin1(defaultOpenRouteServiceBaseURL);
    OpenRouteServiceClient client(key, config);
    const auto result =
        fq::test::drive(client.route(heidelberg, RouteProfile::footHiking, {}, {}), nullptr, 90000);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->path()) << result->failureText().toStdString();
    // Elevation must come back with the positions, and two vias must give two breaks, the start
    // and the end.
    EXPECT_TRUE(result->path()->coords.first().ele.has_value());
    EXPECT_EQ(result->path()->segmentBreaks.size(), 2);
}
