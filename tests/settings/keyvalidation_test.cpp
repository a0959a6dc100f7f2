// Checking a service key against a fake service on 127.0.0.1: the exact requests, the replies and
// failures in the user's words, and log lines that never hold the key.

#include "common/fakehttpserver.h"
#include "map/terrainrgb.h"
#include "routing/openrouteserviceclient.h"
#include "preferences/preferences.h"
#include "settings/keyvalidation.h"

#include <QCoroTask>
#include <QStringList>
#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

// A Qt message handler is a plain function without a context argument, so the captured lines need
// static storage that both the handler and the test can reach.
QStringList &keyCheckLog()
{
    static QStringList lines;
    return lines;
}

void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    keyCheckLog().append(message);
}

struct KeyCase
{
    APIKeyKind kind;
    FakeHttpResponse reply;
    KeyValidation expected;
};

// Blocks in a local event loop until the check finishes, so the tests stay ordinary functions and
// consecutive checks cannot overlap.
KeyValidation runCheck(APIKeyKind kind, const QString &key, KeyValidation::Fetch fetch)
{
    return QCoro::waitFor(KeyValidation::check(kind, key, std::move(fetch)));
}

TEST(KeyValidation, RepliesAndFailuresInTheUsersWords)
{
    FakeHttpServer server;
    Preferences::setText(QLatin1String(mapTilerBaseURLKey), server.baseUrl().toString());
    Preferences::setText(QLatin1String(openRouteServiceBaseURLKey), server.baseUrl().toString());
    // The 300 ms limit is what makes the slow case time out: its reply comes after 1500 ms, while
    // the others are sent without a delay.
    const KeyValidation::Fetch fetch = KeyValidation::defaultFetch(std::chrono::milliseconds(300));

    const QString rejected = "This key wasn't accepted. Check that you copied all of it.";
    FakeHttpResponse slow;
    slow.delayMs = 1500;
    FakeHttpResponse dropped;
    dropped.dropConnection = true;
    // A 429 counts as a working key just like 200 and 204, while 401 and 403 share one rejection
    // text. A dropped connection and a timeout are network results, not invalid keys.
    const KeyCase cases[] = {
        {APIKeyKind::mapTiler, {204}, KeyValidation::valid()},
        {APIKeyKind::mapTiler, {429}, KeyValidation::valid()},
        {APIKeyKind::openRouteService, {200}, KeyValidation::valid()},
        {APIKeyKind::mapTiler, {401}, KeyValidation::invalid(rejected)},
        {APIKeyKind::openRouteService, {403}, KeyValidation::invalid(rejected)},
        {APIKeyKind::mapTiler, {410}, KeyValidation::outcome(410)},
        {APIKeyKind::mapTiler,
         {500},
         KeyValidation::invalid("The service replied with an error (HTTP 500). Try again later.")},
        {APIKeyKind::openRouteService, dropped,
         KeyValidation::network("No internet connection. The key is saved and will be checked later.")},
        {APIKeyKind::mapTiler, slow, KeyValidation::network("The service didn't answer in time. Try again.")},
    };
    // The table compares the 410 result with outcome(410) itself, so the wording has to be pinned
    // down separately.
    EXPECT_TRUE(KeyValidation::outcome(410).message.startsWith("OpenRouteService has moved"));
    keyCheckLog().clear();
    // Installed only around the checks and put back before the assertions, so failure output does
    // not end up in the captured lines.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.reply.status);
        // The handler keeps its own copy of the reply and does not refer to the loop variable.
        server.setHandler([reply = c.reply](const FakeHttpRequest &) { return reply; });
        EXPECT_EQ(runCheck(c.kind, " secret-key-123 \n", fetch), c.expected);
    }
    qInstallMessageHandler(previous);
    // Without captured lines the loop below would pass without testing anything.
    ASSERT_FALSE(keyCheckLog().isEmpty());
    for (const QString &line : keyCheckLog())
        EXPECT_FALSE(line.contains("secret-key-123")) << line.toStdString();

    // A blank key sends nothing.
    server.clearRequests();
    // The earlier requests were cleared just before, so a count of 0 speaks for this call alone.
    EXPECT_EQ(runCheck(APIKeyKind::mapTiler, "  \n", fetch), KeyValidation::empty());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(KeyValidation::valid().text(), "Key works");
    EXPECT_EQ(KeyValidation::checking().text(), "Checking…");
}

TEST(KeyValidation, RequestsByteForByte)
{
    FakeHttpServer server([](const FakeHttpRequest &) { return FakeHttpResponse{204}; });
    Preferences::setText(QLatin1String(mapTilerBaseURLKey), server.baseUrl().toString());
    Preferences::setText(QLatin1String(openRouteServiceBaseURLKey), server.baseUrl().toString());
    const KeyValidation::Fetch fetch = KeyValidation::defaultFetch();

    // The key is trimmed, then percent-encoded: "a+b/c" becomes "a%2Bb%2Fc". A bare plus sign in a
    // query can be read as a space, which would change the key.
    runCheck(APIKeyKind::mapTiler, " a+b/c ", fetch);
    // This key travels in the authorization header, trimmed of its tab and space, and stays out of
    // the URL.
    runCheck(APIKeyKind::openRouteService, "\tabc ", fetch);
    const QList<FakeHttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/tiles/terrain-rgb-v2/0/0/0.webp?key=a%2Bb%2Fc");
    EXPECT_TRUE(requests[0].headers.value("user-agent").startsWith("Fernquarry"))
        << requests[0].headers.value("user-agent").toStdString();
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/openrouteservice/v2/directions/driving-car/geojson");
    EXPECT_EQ(requests[1].headers.value("authorization"), "abc");
    EXPECT_EQ(requests[1].headers.value("content-type"), "application/json");
    // Compared as text, because the trailing zeros matter: written as plain JSON numbers, 8.5480
    // and 47.3800 would shrink to 8.548 and 47.38 and the body to 48 bytes instead of 51.
    // Longitude comes first in each pair.
    EXPECT_EQ(requests[1].body, R"({"coordinates":[[8.5417,47.3769],[8.5480,47.3800]]})");
    EXPECT_EQ(requests[1].body.size(), 51);
}

} // namespace
