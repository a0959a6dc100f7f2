/*
 * Runs the place search against a local fake HTTP server, once with a recorded answer and once
 * with an error status. One handler serves both searches: it captures the body and the status by
 * reference, so changing the variable between calls changes what the server says next.
 */
#include "trips/onlinetripplacesearch.h"

#include "common/fakehttpserver.h"
#include "routing/testsupport/fakeclock.h"
#include "preferences/preferences.h"

#include <QFile>

#include <gtest/gtest.h>

namespace fq {
namespace {

using test::FakeHttpRequest;
using test::FakeHttpResponse;
using test::FakeHttpServer;

FakeHttpResponse overpassAnswer(const QByteArray &body, int status)
{
    FakeHttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = body;
    return response;
}

// A hub's nearby places come from the point-of-interest server in the preferences; a server that
// errs finds nothing instead of failing the hub's search.
TEST(OnlineTripPlaceSearch, AsksThePOIServerAndFindsNothingWhenItErrs)
{
    FakeHttpServer server;
    // Set before the search is made, because the server's address is known only at run time.
    Preferences::setText(QStringLiteral("poiServerURL"), server.baseUrl().toString() + QStringLiteral("/overpass"));
    QFile towns(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/places/overpass-towns.json"));
    ASSERT_TRUE(towns.open(QIODevice::ReadOnly));
    const QByteArray townsBody = towns.readAll();
    int status = 200;
    server.setHandler([&](const FakeHttpRequest &) { return overpassAnswer(townsBody, status); });

    OnlineTripPlaceSearch search;
    const CoordinateRegion innsbruck{{47.1, 11.1}, {0.2, 0.2}};
    std::optional<QList<FindResult>> found = test::drive(search.searchTowns(innsbruck));
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 3);
    EXPECT_EQ(found->first().name, QStringLiteral("Innsbruck"));
    // Only the start of the path is compared, which leaves the search free to add to the
    // configured address.
    EXPECT_TRUE(server.requests().first().path().startsWith("/overpass"));

    status = 400; // a malformed query is not retried
    found = test::drive(search.searchPointsOfInterest(TripPOICategory::camping, false, innsbruck));
    ASSERT_TRUE(found.has_value());
    // An error ends the search normally: the optional holds a value, and that value is an empty
    // list.
    EXPECT_TRUE(found->isEmpty());
    Preferences::remove(QStringLiteral("poiServerURL"));
}

} // namespace
} // namespace fq
