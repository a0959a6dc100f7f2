// The OpenRouteService client against the fake server: the request it sends, the statuses it
// understands, the replies it reads, and the key staying out of sight.
#include "common/fakehttpserver.h"
#include "platform/networkreachability.h"
#include "routing/openrouteserviceclient.h"
#include "testsupport/fakeclock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace fq;
using fq::test::FakeHttpRequest;
using fq::test::FakeHttpResponse;
using fq::test::FakeHttpServer;

namespace {

// The last test searches log lines and error texts for exactly this string, so it has to be too
// distinctive to turn up by chance.
const QString secretKey = QStringLiteral("5b3ce3597851110001cf6248-secret");

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. If the file cannot be opened, the test is marked as failed and goes on with empty bytes.
QByteArray orsFixture(const char *name)
{
    QFile file(qEnvironmentVariable("FQ_TEST_DATA") + QLatin1String("/routing/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Gives n points, each 0.01° further north and east than the last, starting at latitude 49.4 and
// longitude 8.68. The request test computes its expected coordinates with the same formula.
QList<GeoCoordinate> vias(int n)
{
    QList<GeoCoordinate> points;
    for (int i = 0; i < n; ++i)
        points << GeoCoordinate{49.4 + i * 0.01, 8.68 + i * 0.01};
    return points;
}

// Lets a test decide whether the computer counts as offline, independently of the real network.
struct OfflineSwitch : NetworkReachability
{
    bool offline = false;
    bool isOffline() const override { return offline; }
};

// Holds what an OpenRouteServiceClient only points to, the network manager and the reachability
// switch, so both outlive the client built for each request. route() creates that client, runs one
// request to its end and returns the result, which makes the calls independent of each other.
struct Client
{
    QNetworkAccessManager manager;
    OfflineSwitch reachability;
    OpenRouteServiceClient::Config config(const QUrl &base, int timeoutMs = 5000)
    {
        OpenRouteServiceClient::Config c;
        c.manager = &manager;
        c.baseURL = base.toString();
        c.timeout = std::chrono::milliseconds(timeoutMs);
        c.reachability = &reachability;
        return c;
    }
    RoutingResult route(const QString &key, const QUrl &base, QList<GeoCoordinate> via,
                        RouteProfile profile = RouteProfile::drivingCar, RouteOptions options = {},
                        int timeoutMs = 5000)
    {
        OpenRouteServiceClient client(key, config(base, timeoutMs));
        auto result = fq::test::drive(client.route(std::move(via), profile, std::move(options), {}));
        EXPECT_TRUE(result);
        // When no result arrives the check above has already failed the test; returning a
        // cancelled result lets the caller carry on instead of dereferencing an empty optional.
        return result.value_or(RoutingResult::cancelled());
    }
};

QJsonObject bodyOf(const FakeHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

TEST(OpenRouteServiceClient, RefusesBeforeAnyRequest)
{
    FakeHttpServer server;
    Client c;
    // A blank key and a single via are both wrong here, and the answer names the key, so the key
    // is checked before the number of points.
    EXPECT_EQ(*c.route(QStringLiteral("   "), server.baseUrl(), vias(1)).error(), RoutingError::noAPIKey());
    // Trimming takes blanks off the ends only. A line break or control character inside the key
    // remains, and would not be valid in a header, so the key is refused.
    EXPECT_EQ(*c.route(QStringLiteral(" ab\ncd "), server.baseUrl(), vias(3)).error(),
              RoutingError::noAPIKey());
    // The literal is split because a hex escape takes in all hex digits that follow it: "\x01cd"
    // would be read as one character.
    EXPECT_EQ(*c.route(QStringLiteral("ab\x01") + QStringLiteral("cd"), server.baseUrl(), vias(3)).error(),
              RoutingError::noAPIKey());
    EXPECT_EQ(*c.route(secretKey, server.baseUrl(), vias(1)).error(), RoutingError::tooFewPoints());
    // The key goes over HTTPS only; plain HTTP is for this computer.
    EXPECT_EQ(*c.route(secretKey, QUrl(QStringLiteral("http://ors.example.org")), vias(2)).error(),
              RoutingError::decodingError(QStringLiteral("Bad routing address")));
    // The refusals above must come from the client itself, without anything being sent.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(orsDirectionsURL(QStringLiteral("http://ors.example.org"), QStringLiteral("driving-car")));
    // The path of the base address is kept and its trailing slash is not doubled.
    EXPECT_EQ(
        orsDirectionsURL(QStringLiteral("https://ors.example.org/base/"), QStringLiteral("foot-hiking")),
        QUrl(QStringLiteral(
            "https://ors.example.org/base/openrouteservice/v2/directions/foot-hiking/geojson")));
    EXPECT_EQ(
        orsDirectionsURL(QString::fromLatin1(defaultOpenRouteServiceBaseURL), QStringLiteral("driving-hgv")),
        QUrl(QStringLiteral(
            "https://api.openrouteservice.org/openrouteservice/v2/directions/driving-hgv/geojson")));
}

TEST(OpenRouteServiceClient, RequestPerProfileAndOptions)
{
    // Each request gets the same three-via reply, even the one with ten vias. The test ignores the
    // results and looks only at what was sent.
    FakeHttpServer server([](const FakeHttpRequest &) {
        return FakeHttpResponse{200, "application/json", orsFixture("ors-three-vias.json")};
    });
    Client c;

    RouteOptions avoidBoth;
    avoidBoth.avoidMotorways = avoidBoth.avoidTolls = true;
    RouteOptions avoidMotorways;
    avoidMotorways.avoidMotorways = true;
    RouteOptions truck;
    truck.vehicle = VehicleDimensions{4.0, 18.0, 12.0, 2.55};
    truck.avoidAreas = {AvoidArea{QUuid::createUuid(), QStringLiteral("a"), 10, 11, 20, 21, true}};

    // The five calls are made in the order in which the requests are examined below. The first
    // wraps the key in blanks and a line break to show the trimming.
    c.route(QStringLiteral("  ") + secretKey + QStringLiteral("\n"), server.baseUrl(), vias(3),
            RouteProfile::motorcycle, avoidMotorways);
    c.route(secretKey, server.baseUrl(), vias(3), RouteProfile::walking, avoidBoth);
    c.route(secretKey, server.baseUrl(), vias(3), RouteProfile::rv);
    c.route(secretKey, server.baseUrl(), vias(3), RouteProfile::trucking, truck);
    c.route(secretKey, server.baseUrl(), vias(10), RouteProfile::mountaineering);
    const QList<FakeHttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 5);

    const FakeHttpRequest &moto = requests[0];
    EXPECT_EQ(moto.method, QByteArray("POST"));
    EXPECT_EQ(moto.target, QByteArray("/openrouteservice/v2/directions/driving-car/geojson"));
    EXPECT_EQ(moto.headers.value("authorization"), secretKey.toUtf8()) << "the trimmed key, no scheme word";
    EXPECT_EQ(moto.headers.value("content-type"), QByteArray("application/json"));
    // Comparing the whole object also proves that nothing else is sent: avoiding motorways alone
    // must not add toll roads.
    EXPECT_EQ(bodyOf(moto).value(QLatin1String("options")).toObject(),
              (QJsonObject{{QStringLiteral("avoid_features"), QJsonArray{QStringLiteral("highways")}}}));
    EXPECT_EQ(bodyOf(moto).value(QLatin1String("elevation")), QJsonValue(true));

    EXPECT_EQ(requests[1].target, QByteArray("/openrouteservice/v2/directions/foot-walking/geojson"));
    EXPECT_FALSE(bodyOf(requests[1]).contains(QLatin1String("options")))
        << "walking ignores the road options";

    const QJsonObject rv = bodyOf(requests[2]).value(QLatin1String("options")).toObject();
    EXPECT_EQ(requests[2].target, QByteArray("/openrouteservice/v2/directions/driving-hgv/geojson"));
    // Without a vehicle in the options, rv sends just the vehicle type and no restrictions. The
    // built-in sizes of an activity are not filled in at this level.
    EXPECT_EQ(rv, (QJsonObject{{QStringLiteral("vehicle_type"), QStringLiteral("hgv")}}));

    const QJsonObject lorry = bodyOf(requests[3]).value(QLatin1String("options")).toObject();
    // The four sizes are passed in the order height, weight, length, width; a swapped pair would
    // show up here because all four numbers differ.
    EXPECT_EQ(lorry.value(QLatin1String("profile_params"))
                  .toObject()
                  .value(QLatin1String("restrictions"))
                  .toObject(),
              (QJsonObject{{QStringLiteral("height"), 4.0},
                           {QStringLiteral("weight"), 18.0},
                           {QStringLiteral("length"), 12.0},
                           {QStringLiteral("width"), 2.55}}));
    // Areas to avoid travel in the same options object as the vehicle, so setting one must not
    // displace the other.
    EXPECT_EQ(lorry.value(QLatin1String("avoid_polygons")).toObject().value(QLatin1String("type")).toString(),
              QStringLiteral("MultiPolygon"));

    const QJsonObject ten = bodyOf(requests[4]);
    EXPECT_EQ(requests[4].target, QByteArray("/openrouteservice/v2/directions/foot-hiking/geojson"));
    // One search radius for each via: ten points, ten entries.
    EXPECT_EQ(ten.value(QLatin1String("radiuses")).toArray(),
              QJsonArray({2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}));
    const QJsonArray coordinates = ten.value(QLatin1String("coordinates")).toArray();
    ASSERT_EQ(coordinates.size(), 10);
    // The tenth via is at 49.49 north, 8.77 east. The sum is written as in vias() so that both
    // sides round alike.
    EXPECT_EQ(coordinates[9].toArray(), (QJsonArray{8.68 + 9 * 0.01, 49.4 + 9 * 0.01})) << "longitude first";
    // Numbers go out with a decimal point whatever the locale.
    EXPECT_TRUE(requests[4].body.contains("[8.68,49.4]")) << requests[4].body.constData();
}

TEST(OpenRouteServiceClient, StatusTable)
{
    struct Case
    {
        int status;
        QByteArray body;
        RoutingError expected;
    };
    // Statuses 401, 403, 410 and 429 decide the error by themselves, whatever the body says. For
    // 404 and 400 the message counts: "NOT ROUTABLE" matches despite its capitals, and "Could not
    // find point" matches without an error code. Other failures keep the status and the body as
    // text, but a body that is not valid UTF-8 gives no text, and its word "routable" is not taken
    // as a match. A 200 without features is still an error.
    const Case cases[] = {
        {401, "{}", RoutingError::badAPIKey()},
        {403, "Forbidden", RoutingError::badAPIKey()},
        {410, "", RoutingError::serviceGone()},
        {429, "slow down", RoutingError::rateLimited()},
        {404, R"({"error":{"code":2010,"message":"Point 1 is NOT ROUTABLE"}})",
         RoutingError::noRoutablePoint()},
        {400,
         R"({"error":{"message":"Could not find point 0: 49.4 8.68 within a radius of 2000.0 meters."}})",
         RoutingError::noRoutablePoint()},
        {500, "<html><body>Internal error</body></html>",
         RoutingError::serverError(500, QStringLiteral("<html><body>Internal error</body></html>"))},
        {502, "\xff\xfe not text routable", RoutingError::serverError(502, QString())},
        {200, R"({"type":"FeatureCollection","features":[]})",
         RoutingError::decodingError(QStringLiteral("Empty feature collection"))},
    };
    FakeHttpServer server;
    Client c;
    for (const Case &k : cases) {
        // Captures the current case by reference, which holds because route() has finished before
        // the loop moves on.
        server.setHandler([&](const FakeHttpRequest &) {
            return FakeHttpResponse{k.status, "application/json", k.body};
        });
        const RoutingResult result = c.route(secretKey, server.baseUrl(), vias(2));
        ASSERT_TRUE(result.error()) << k.status;
        EXPECT_EQ(*result.error(), k.expected) << k.status << " " << result.failureText().toStdString();
    }
}

TEST(OpenRouteServiceClient, ReadsTheReply)
{
    FakeHttpServer server;
    Client c;
    QByteArray reply = orsFixture("ors-three-vias.json");
    // The handler reads reply by reference, so assigning a new text is enough to change the next
    // answer.
    server.setHandler([&](const FakeHttpRequest &) {
        return FakeHttpResponse{200, "application/json", reply};
    });
    RoutingResult result = c.route(secretKey, server.baseUrl(), vias(3), RouteProfile::footHiking);
    ASSERT_TRUE(result.path()) << result.failureText().toStdString();
    const RoutedPath path = *result.path();
    ASSERT_EQ(path.coords.size(), 7);
    // The reply has longitude first; the path stores latitude, longitude, elevation.
    EXPECT_EQ(path.coords[0], (RoutedPath::Coord{49.41461, 8.681495, 111.2}));
    // Seven positions and three vias: the first leg runs from 0 to 3, the second from 3 to 6.
    EXPECT_EQ(path.segmentBreaks, (QList<int>{0, 3, 6}));
    EXPECT_EQ(path.distanceMeters, 1357.2);
    EXPECT_EQ(path.durationSeconds, 189.8);
    EXPECT_EQ(path.ascentMeters, 31.4);
    EXPECT_EQ(path.descentMeters, 12.9);
    EXPECT_FALSE(path.note);

    // Way points that do not fit the vias are dropped rather than trusted.
    for (const char *wayPoints : {"[0,3]", "[1,3,6]", "[0,5,3]", "[0,3,7]", "[0,3,-1]"}) {
        QByteArray changed = orsFixture("ors-three-vias.json");
        changed.replace("[0,3,6]", wayPoints);
        reply = changed;
        result = c.route(secretKey, server.baseUrl(), vias(3));
        ASSERT_TRUE(result.path()) << wayPoints;
        EXPECT_TRUE(result.path()->segmentBreaks.isEmpty()) << wayPoints;
    }
    reply = orsFixture("ors-three-vias.json").replace("\"way_points\":[0,3,6],", "");
    EXPECT_TRUE(c.route(secretKey, server.baseUrl(), vias(3)).path()->segmentBreaks.isEmpty());

    // A two-number position has no elevation; one number is no position.
    reply = orsFixture("ors-three-vias.json").replace("[8.68149,49.414714,112.0]", "[8.68149,49.414714]");
    EXPECT_EQ(c.route(secretKey, server.baseUrl(), vias(3)).path()->coords[1],
              (RoutedPath::Coord{49.414714, 8.68149, std::nullopt}));
    // A position without a latitude fails the whole reply. Leaving it out instead would shift the
    // indices that the way points refer to.
    reply = orsFixture("ors-three-vias.json").replace("[8.68149,49.414714,112.0]", "[8.68149]");
    result = c.route(secretKey, server.baseUrl(), vias(3));
    ASSERT_TRUE(result.error());
    EXPECT_EQ(result.error()->kind(), RoutingError::Kind::decodingError);
    // The feature exists but its geometry is empty, which must end as a decoding error like any
    // other unreadable reply.
    reply = "{\"features\":[{\"geometry\":{},\"properties\":{}}]}";
    EXPECT_EQ(c.route(secretKey, server.baseUrl(), vias(3)).error()->kind(),
              RoutingError::Kind::decodingError);
}

TEST(OpenRouteServiceClient, TimeOutAndOfflineAreToldApart)
{
    // The server waits 1000 ms while the client below is given 300, so the client always gives up
    // first.
    FakeHttpServer server([](const FakeHttpRequest &) {
        FakeHttpResponse r{200, "application/json", orsFixture("ors-three-vias.json")};
        r.delayMs = 1000;
        return r;
    });
    Client c;
    const RoutingResult slow =
        c.route(secretKey, server.baseUrl(), vias(3), RouteProfile::drivingCar, {}, 300);
    ASSERT_TRUE(slow.transportError());
    EXPECT_EQ(slow.transportError()->code, QNetworkReply::TimeoutError);

    // Listening briefly obtains a free port from the system. Once it is closed nobody answers
    // there, so connecting is refused at once rather than timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    const RoutingResult online = c.route(secretKey, refused, vias(2));
    ASSERT_TRUE(online.transportError());
    EXPECT_EQ(online.transportError()->code, QNetworkReply::ConnectionRefusedError);
    // The same refused address now gives a different result: a failed connection is reported as no
    // internet only when the computer is known to be offline.
    c.reachability.offline = true;
    EXPECT_EQ(*c.route(secretKey, refused, vias(2)).error(), RoutingError::noInternet());

    server.setHandler([](const FakeHttpRequest &) {
        FakeHttpResponse r;
        r.dropConnection = true;
        return r;
    });
    // Back online, so noInternet below comes from the dropped connection itself and not from the
    // reachability switch.
    c.reachability.offline = false;
    EXPECT_EQ(*c.route(secretKey, server.baseUrl(), vias(2)).error(), RoutingError::noInternet());
}

namespace {
// A Qt message handler is a plain function and cannot capture variables, so the list it fills is
// reached through this pointer. While it is null, messages are discarded.
QStringList *capturedLog = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedLog)
        *capturedLog << message;
}
} // namespace

TEST(OpenRouteServiceClient, KeyIsInNoLogLineOrErrorText)
{
    QStringList log;
    capturedLog = &log;
    // Set after the pointer, so no message is lost. The previous handler is kept for putting back;
    // leaving the test before that would let later messages write to a list that is gone.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // Debug output is where a request is most likely to be printed, so it is switched on for all
    // categories while the requests run.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    FakeHttpServer server;
    Client c;
    QStringList texts;
    // Covers a success, a rejected key and a server error, since each takes a different way
    // through the client and its messages.
    for (int status : {200, 401, 500}) {
        server.setHandler([&](const FakeHttpRequest &) {
            return FakeHttpResponse{status, "application/json",
                                    status == 200 ? orsFixture("ors-three-vias.json") : "oops"};
        });
        texts << c.route(secretKey, server.baseUrl(), vias(3)).failureText();
    }
    QLoggingCategory::setFilterRules(QString());
    // The handler is restored before the pointer is cleared, and both happen while the list still
    // exists.
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    // One text for each status, the successful one included, which shows that the search below has
    // all three outcomes to look through.
    EXPECT_EQ(texts.size(), 3);
    for (const QString &line : log + texts)
        EXPECT_FALSE(line.contains(secretKey)) << line.toStdString();
}
