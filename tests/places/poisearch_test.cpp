// The online Find services against a fake server on 127.0.0.1 with answers shaped like the real
// Overpass and Nominatim ones: the queries sent, reading the answers, busy servers, failures, the
// address fallback, crossings, towns, the User-Agent and the pacing of requests.
#include "places/poisearch.h"

#include "common/fakehttpserver.h"
#include "routing/testsupport/fakeclock.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace fq {
namespace {

using test::FakeClock;
using test::FakeHttpRequest;
using test::FakeHttpResponse;
using test::FakeHttpServer;

// Runs the online Find service against a scripted loopback server and checks both sides: the
// requests it sent and the results it made of the answers. A test builds a Services, installs a
// handler that picks the answer for a request, drives one search to its end with Services::run,
// then reads the recorded requests and the returned list. The handler must be set before the
// search runs, and clearRequests separates one search from the next, since counts and indexes run
// over what was recorded so far. Pacing and retry waits go to a fake clock, so their lengths can
// be compared exactly.
QByteArray placesFixture(const char *name)
{
    QFile file(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/places/") + QString::fromLatin1(name));
    // ASSERT cannot be used in a function that returns a value, so a missing file is recorded as a
    // failure with its name and the caller goes on with an empty body.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

FakeHttpResponse json(const QByteArray &body, int status = 200)
{
    // The fields are filled by position, so a field added or moved in FakeHttpResponse would shift
    // these values. The closing false keeps the connection up; FailuresGiveNothing passes true
    // there to drop it.
    return FakeHttpResponse{status, "application/json", body, {}, 0, false};
}

// The Overpass query of a request, as the server reads it.
QString overpassQueryOf(const FakeHttpRequest &request)
{
    // A body that is not this form field reads as an empty query, which makes the comparison in
    // the test fail.
    if (!request.body.startsWith("data="))
        return {};
    // Skips the five characters of "data=". fromPercentEncoding leaves a plus sign as it is, so a
    // query whose spaces were sent as plus signs would not compare equal.
    return QUrl::fromPercentEncoding(request.body.mid(5));
}

QUrlQuery nominatimQueryOf(const FakeHttpRequest &request)
{
    const qsizetype q = request.target.indexOf('?');
    // A target without a question mark gives an empty query, in which hasQueryItem is false for
    // every key.
    return QUrlQuery(QString::fromLatin1(q < 0 ? QByteArray() : request.target.mid(q + 1)));
}

QString decoded(const QUrlQuery &query, const char *key)
{
    // A missing key reads as an empty string here, the same as an empty value, so tests that a
    // parameter was left out ask hasQueryItem instead.
    return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// Centre, then the full span: 47.1 and 11.1 with half of 0.2 to each side gives latitude 47.0 to
// 47.2 and longitude 11.0 to 11.2, the numbers in every box expected below.
const CoordinateRegion innsbruck{{47.1, 11.1}, {0.2, 0.2}};

// The order of the members matters: the service is built last because its configuration takes the
// addresses of manager and pacer and asks the server for its URL, and it is destroyed first, while
// all of them still exist.
struct Services
{
    FakeHttpServer server;
    FakeClock clock;
    HostPacer pacer{clock.clock(), clock.sleeper(), 1.0};
    QNetworkAccessManager manager;
    // The lambda is called on the spot, so the service gets a finished configuration. Both server
    // addresses lead to the one fake server; the path and the method tell the two kinds of request
    // apart.
    OnlineFindService service{[this] {
        OnlineFindService::Config config;
        config.manager = &manager;
        config.pacer = &pacer;
        // The same sleeper as the pacer's, so the waits after a busy answer show up in
        // clock.sleeps.
        config.sleep = clock.sleeper();
        config.poiServer = QUrl(server.baseUrl().toString() + QStringLiteral("/api/interpreter"));
        config.geocoderServer = server.baseUrl();
        config.timeout = std::chrono::milliseconds(3000);
        return config;
    }()};

    template <class T> T run(QCoro::Task<T> task)
    {
        std::optional<T> result = test::drive(std::move(task), &clock);
        // A task without a result fails here. Without this check the default value returned below
        // would look like an empty list and satisfy the tests that expect nothing to be found.
        EXPECT_TRUE(result.has_value());
        return result.value_or(T());
    }
    // Keeps the order of the results, so comparing the names checks the ranking as well as the
    // selection.
    QStringList names(const QList<FindResult> &results)
    {
        QStringList out;
        for (const FindResult &r : results)
            out << r.name;
        return out;
    }
};

TEST(POISearch, SendsOneOverpassQueryPerCategory)
{
    Services s;
    // A valid answer without elements: nothing to retry, so the count of one request per category
    // holds.
    s.server.setHandler([](const FakeHttpRequest &) { return json(R"({"elements":[]})"); });
    const QString box = QStringLiteral("(47.000000,11.000000,47.200000,11.200000)");
    // For "amenity" and "fuel" this gives
    // nwr["amenity"="fuel"](47.000000,11.000000,47.200000,11.200000); where nwr stands for nodes,
    // ways and relations. The query is compared as text, so the order of the clauses in the table
    // counts too.
    auto clause = [&](const char *key, const char *value) -> QString {
        return QStringLiteral("nwr[\"%1\"=\"%2\"]")
                   .arg(QString::fromLatin1(key), QString::fromLatin1(value)) +
               box + QLatin1Char(';');
    };
    struct Case
    {
        POICategory category;
        bool ev;
        QString clauses;
    };
    // The flag for electric cars adds charging stations to fuel only; water is asked with the flag
    // set to show that its query stays the same.
    const Case cases[] = {
        {POICategory::fuel, false, clause("amenity", "fuel")},
        {POICategory::fuel, true, clause("amenity", "fuel") + clause("amenity", "charging_station")},
        {POICategory::food, false,
         clause("amenity", "restaurant") + clause("amenity", "fast_food") + clause("amenity", "cafe") +
             clause("shop", "bakery") + clause("shop", "supermarket")},
        {POICategory::lodging, false,
         clause("tourism", "hotel") + clause("tourism", "motel") + clause("tourism", "guest_house") +
             clause("tourism", "hostel") + clause("tourism", "alpine_hut")},
        {POICategory::camping, false, clause("tourism", "camp_site") + clause("tourism", "caravan_site")},
        {POICategory::parking, false, clause("amenity", "parking")},
        {POICategory::water, true, clause("amenity", "drinking_water") + clause("amenity", "water_point")},
        {POICategory::hospital, false, clause("amenity", "hospital")},
        {POICategory::viewpoint, false, clause("tourism", "viewpoint")},
    };
    for (const Case &c : cases) {
        // Without this the count would grow with each category, and first() would keep returning
        // the request of the first one.
        s.server.clearRequests();
        s.run(s.service.searchPointsOfInterest(c.category, c.ev, innsbruck, {}));
        // Stops the test when nothing was sent, because first() below needs a list that is not
        // empty.
        ASSERT_EQ(s.server.requestCount(), 1) << c.category.rawValue().toStdString();
        const FakeHttpRequest request = s.server.requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), "/api/interpreter");
        EXPECT_EQ(overpassQueryOf(request),
                  QStringLiteral("[out:json][timeout:25];(") + c.clauses + QStringLiteral(");out center 50;"))
            << c.category.rawValue().toStdString();
        EXPECT_TRUE(request.headers.value("user-agent").startsWith("Fernquarry/"));
    }

    // A visible map wider than half a degree is narrowed around its centre.
    EXPECT_EQ(OnlineFindService::overpassBox({{47.0, 11.0}, {3.0, 1.0}}),
              QStringLiteral("46.750000,10.750000,47.250000,11.250000"));
}

TEST(POISearch, ReadsAnOverpassAnswer)
{
    Services s;
    // The same body is served whatever the query asks for, so leaving out the charger has to
    // happen while the answer is read.
    s.server.setHandler([](const FakeHttpRequest &) { return json(placesFixture("overpass-fuel.json")); });

    // Without EV charging the charger the server sent anyway is dropped; SHELL a few metres from
    // Shell is the same station; the element without a position on the earth is dropped.
    const QList<FindResult> fuel =
        s.run(s.service.searchPointsOfInterest(POICategory::fuel, false, innsbruck, {}));
    EXPECT_EQ(s.names(fuel), (QStringList{"Shell", "<b>BP Mitte</b>", "Place"}));
    // The comparison above lets the test go on after a mismatch; this one stops it before the
    // indexes below run past the end.
    ASSERT_EQ(fuel.size(), 3);
    EXPECT_EQ(fuel[0].subtitle, QStringLiteral("Amraser Straße, Innsbruck, AT"));
    EXPECT_EQ(fuel[0].symbol, QStringLiteral("fuelpump"));
    EXPECT_DOUBLE_EQ(fuel[0].latitude, 47.2651);
    EXPECT_DOUBLE_EQ(fuel[1].latitude, 47.2702); // a way's centre
    EXPECT_EQ(fuel[1].subtitle, QString());
    EXPECT_FALSE(fuel[0].alongMeters.has_value());

    // Only the flag differs from the search above. The charger comes third, before "Place", and is
    // not simply appended.
    const QList<FindResult> withEV =
        s.run(s.service.searchPointsOfInterest(POICategory::fuel, true, innsbruck, {}));
    EXPECT_EQ(s.names(withEV), (QStringList{"Shell", "<b>BP Mitte</b>", "Ionity Innsbruck", "Place"}));
}

TEST(POISearch, BusyServerIsAskedThreeTimesAtMost)
{
    Services s;
    int answered = 0;
    s.server.setHandler([&](const FakeHttpRequest &) {
        ++answered;
        return json("{\"remark\":\"rate limited\"}", 429);
    });
    EXPECT_TRUE(s.run(s.service.searchPointsOfInterest(POICategory::water, false, innsbruck, {})).isEmpty());
    // Three requests go with three waits, each 1.5 seconds longer than the one before, so the last
    // refusal is followed by a wait as well.
    EXPECT_EQ(s.server.requestCount(), 3);
    EXPECT_EQ(s.clock.sleeps, (QList<double>{1.5, 3.0, 4.5}));

    // Busy once (a gateway time-out counts too), then an answer: its results.
    s.server.clearRequests();
    // The clock keeps its list of waits across searches, so the three from above would otherwise
    // stand in front of the new one.
    s.clock.sleeps.clear();
    // The handler below is busy only while this count becomes 1. Left at 3 from the first half, it
    // would go to 4 and the busy answer would never be given.
    answered = 0;
    s.server.setHandler([&](const FakeHttpRequest &) {
        return ++answered == 1 ? json("", 504) : json(placesFixture("overpass-fuel.json"));
    });
    EXPECT_EQ(s.run(s.service.searchPointsOfInterest(POICategory::fuel, false, innsbruck, {})).size(), 3);
    EXPECT_EQ(s.server.requestCount(), 2);
    // The waits start again at 1.5 for a new search.
    EXPECT_EQ(s.clock.sleeps, (QList<double>{1.5}));
}

TEST(POISearch, FailuresGiveNothing)
{
    Services s;
    const QByteArray runtimeError = placesFixture("overpass-runtime-error.json");
    // A server error, a well-formed answer that reports a runtime error, a body that is no JSON,
    // and a dropped connection. Unlike 429 and 504 above, none of these makes the service ask
    // again.
    const FakeHttpResponse answers[] = {json("oops", 500), json(runtimeError), json("not json"),
                                        FakeHttpResponse{200, "application/json", {}, {}, 0, true}};
    for (const FakeHttpResponse &answer : answers) {
        s.server.clearRequests();
        s.server.setHandler([answer](const FakeHttpRequest &) { return answer; });
        EXPECT_TRUE(
            s.run(s.service.searchPointsOfInterest(POICategory::fuel, false, innsbruck, {})).isEmpty())
            << answer.status;
        // Qt itself sends a request again once when the connection drops.
        EXPECT_EQ(s.server.requestCount(), answer.dropConnection ? 2 : 1);
    }

    // A public server over plain http is never contacted.
    OnlineFindService::Config config;
    config.manager = &s.manager;
    config.pacer = &s.pacer;
    config.poiServer = QUrl(QStringLiteral("http://overpass.example.org/api/interpreter"));
    config.geocoderServer = QUrl(QStringLiteral("http://nominatim.example.org"));
    OnlineFindService plain(config);
    // A refused address gives the same empty list as a search without matches, for both kinds of
    // server.
    EXPECT_TRUE(s.run(plain.searchPointsOfInterest(POICategory::fuel, false, innsbruck, {})).isEmpty());
    EXPECT_TRUE(s.run(plain.searchPlaces(QStringLiteral("Innsbruck"), std::nullopt, {})).isEmpty());
}

TEST(POISearch, RequestsToOneHostGoASecondApart)
{
    Services s;
    // The fake server is on the loopback address, so pacing has to be switched on for it here.
    s.pacer.setPaceLoopback(true);
    QList<double> times;
    s.server.setHandler([](const FakeHttpRequest &) { return json(R"({"elements":[]})"); });
    // Notes the fake clock's time as each reply finishes, so the gaps below are in the clock's
    // seconds and not in real ones.
    QObject::connect(&s.manager, &QNetworkAccessManager::finished, [&] { times << s.clock.now; });
    s.run(s.service.searchPointsOfInterest(POICategory::fuel, false, innsbruck, {}));
    s.run(s.service.searchPointsOfInterest(POICategory::food, false, innsbruck, {}));
    // This request goes to the geocoder, which has the same host as the Overpass address here, so
    // it has to wait its turn behind the other two.
    s.run(s.service.searchPlaces(QStringLiteral("Innsbruck"), std::nullopt, {}));
    ASSERT_EQ(times.size(), 3);
    EXPECT_GE(times[1] - times[0], 1.0);
    EXPECT_GE(times[2] - times[1], 1.0);
}

TEST(AddressGeocoding, StructuredSearchThenFreeText)
{
    Services s;
    // Only a query with a street field gets the fixture; a free-text query would get an empty
    // array. A result therefore proves that the structured form was sent.
    s.server.setHandler([](const FakeHttpRequest &request) {
        const QUrlQuery query = nominatimQueryOf(request);
        return json(query.hasQueryItem(QStringLiteral("street")) ? placesFixture("nominatim-address.json")
                                                                 : "[]");
    });
    const QList<FindResult> found = s.run(
        s.service.geocodeAddress(QStringLiteral(" Maria-Theresien-Straße 18"), QStringLiteral("Innsbruck"),
                                 QString(), QStringLiteral("Austria"), {}));
    ASSERT_EQ(s.server.requestCount(), 1);
    const FakeHttpRequest request = s.server.requests().first();
    EXPECT_EQ(request.path(), "/search");
    const QUrlQuery query = nominatimQueryOf(request);
    // The leading space is part of the input and is expected back unchanged, both in the request
    // and in the name of the result.
    EXPECT_EQ(decoded(query, "street"), QStringLiteral(" Maria-Theresien-Straße 18"));
    EXPECT_EQ(decoded(query, "city"), QStringLiteral("Innsbruck"));
    EXPECT_EQ(decoded(query, "country"), QStringLiteral("Austria"));
    // The postcode was passed as an empty string, and an empty field is left out instead of being
    // sent without a value.
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("postalcode")));
    EXPECT_EQ(decoded(query, "addressdetails"), QStringLiteral("1"));
    EXPECT_EQ(decoded(query, "format"), QStringLiteral("jsonv2"));
    // The nameless house is named with the street as typed; the one without a position is dropped.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].name, QStringLiteral(" Maria-Theresien-Straße 18"));
    EXPECT_EQ(found[0].subtitle, QStringLiteral("Innsbruck, Österreich"));
    EXPECT_EQ(found[0].symbol, QStringLiteral("house"));
    EXPECT_DOUBLE_EQ(found[0].latitude, 47.2644612);

    // Nothing for the fields: the address as one line of free text, without a region.
    s.server.clearRequests();
    // The reverse of the first handler: the structured query now finds nothing, which is what sets
    // off the second request.
    s.server.setHandler([](const FakeHttpRequest &request) {
        const QUrlQuery query = nominatimQueryOf(request);
        return json(query.hasQueryItem(QStringLiteral("q")) ? placesFixture("nominatim-search.json") : "[]");
    });
    const QList<FindResult> fallback = s.run(
        s.service.geocodeAddress(QStringLiteral("Maria-Theresien-Straße 18"), QStringLiteral("Innsbruck"),
                                 QStringLiteral("6020"), QStringLiteral("Austria"), {}));
    ASSERT_EQ(s.server.requestCount(), 2);
    const QUrlQuery second = nominatimQueryOf(s.server.requests()[1]);
    // Postcode and city form one part joined by a space, and the parts are joined by commas: the
    // street, then "6020 Innsbruck", then "Austria".
    EXPECT_EQ(decoded(second, "q"), QStringLiteral("Maria-Theresien-Straße 18, 6020 Innsbruck, Austria"));
    EXPECT_EQ(decoded(second, "layer"), QStringLiteral("address"));
    EXPECT_FALSE(second.hasQueryItem(QStringLiteral("viewbox")));
    EXPECT_EQ(s.names(fallback), (QStringList{"Museumstraße", "Maria-Theresien-Straße 18"}));
    EXPECT_EQ(fallback[0].symbol, QStringLiteral("signpost.right"));
    EXPECT_EQ(fallback[0].subtitle, QStringLiteral("Museumstraße, Innsbruck, Österreich"));

    // A failing geocoder still gets the free-text search, whose failure gives nothing.
    s.server.clearRequests();
    s.server.setHandler([](const FakeHttpRequest &) { return json("", 500); });
    EXPECT_TRUE(s.run(s.service.geocodeAddress(QStringLiteral("Main St"), {}, {}, {}, {})).isEmpty());
    // One structured and one free-text request: the status 500 is not retried for either.
    EXPECT_EQ(s.server.requestCount(), 2);
}

TEST(AddressGeocoding, PlaceSearchIsBiasedToTheRegion)
{
    Services s;
    s.server.setHandler([](const FakeHttpRequest &) { return json(placesFixture("nominatim-search.json")); });
    // Without a region the ampersand does not start a crossing search, which needs a box: the
    // first request is already the geocoder's. The ampersand must travel percent-encoded, or the
    // value of q would end before it.
    const QList<FindResult> found =
        s.run(s.service.searchPlaces(QStringLiteral("Museumstraße + 5 & more"), std::nullopt, {}));
    const QUrlQuery query = nominatimQueryOf(s.server.requests().first());
    EXPECT_EQ(decoded(query, "q"), QStringLiteral("Museumstraße + 5 & more"));
    EXPECT_EQ(s.names(found), (QStringList{"Museumstraße", "Maria-Theresien-Straße 18"}));

    s.server.clearRequests();
    s.run(s.service.searchPlaces(QStringLiteral("Museumstraße"), innsbruck, {}));
    // West, north, east, south: longitude comes first and the northern edge before the southern
    // one, unlike the Overpass box, which runs south, west, north, east.
    EXPECT_EQ(decoded(nominatimQueryOf(s.server.requests().first()), "viewbox"),
              QStringLiteral("11.000000,47.200000,11.200000,47.000000"));
}

TEST(AddressGeocoding, CrossingsAreTheNodesTwoStreetsShare)
{
    Services s;
    bool crossingFound = true;
    // Overpass is asked with POST and the geocoder is not, so the method picks the answer. The
    // flag is captured by reference so that the second half can change the answer without a new
    // handler.
    s.server.setHandler([&](const FakeHttpRequest &request) {
        if (request.method == "POST")
            return json(crossingFound ? placesFixture("overpass-crossing.json")
                                      : QByteArray(R"({"elements":[]})"));
        return json(placesFixture("nominatim-search.json"));
    });
    // A quote and a backslash stay inside their strings.
    const QString query = QStringLiteral("Muse\"um](1,1,1,1);out; & Sill\\gasse, Innsbruck");
    const QList<FindResult> found = s.run(s.service.searchPlaces(query, innsbruck, {}));
    // A crossing that was found ends the search, so the geocoder is not asked.
    ASSERT_EQ(s.server.requestCount(), 1);
    const QString box = QStringLiteral("(47.000000,11.000000,47.200000,11.200000)");
    // The ways of each street go into the sets a and b, and node(w.a)(w.b) keeps the nodes that
    // belong to ways of both. In the names a quote becomes backslash quote and a backslash is
    // doubled; unescaped, the quote would end the string and the rest would run as query text.
    EXPECT_EQ(
        overpassQueryOf(s.server.requests().first()),
        QStringLiteral("[out:json][timeout:25];way[\"highway\"][\"name\"=\"Muse\\\"um](1,1,1,1);out;\"]") +
            box + QStringLiteral("->.a;way[\"highway\"][\"name\"=\"Sill\\\\gasse\"]") + box +
            QStringLiteral("->.b;node(w.a)(w.b);out 50;"));
    // Two nodes of one crossing, metres apart: one result.
    ASSERT_EQ(found.size(), 1);
    // The name has the streets as typed, without the escapes of the query. The commas before the
    // ampersand stay in the first street, while the one after the second street splits off
    // "Innsbruck" as the subtitle.
    EXPECT_EQ(found[0].name, QStringLiteral("Muse\"um](1,1,1,1);out; & Sill\\gasse"));
    EXPECT_EQ(found[0].subtitle, QStringLiteral("Innsbruck"));
    EXPECT_EQ(found[0].symbol, QStringLiteral("signpost.right"));

    // No shared node: the geocoder's answer.
    crossingFound = false;
    s.server.clearRequests();
    const QList<FindResult> fallback =
        s.run(s.service.searchPlaces(QStringLiteral("Museumstraße & Sillgasse"), innsbruck, {}));
    // First the Overpass query that finds no node, then the geocoder.
    EXPECT_EQ(s.server.requestCount(), 2);
    EXPECT_EQ(s.names(fallback), (QStringList{"Museumstraße", "Maria-Theresien-Straße 18"}));
}

TEST(POISearch, TownsInARegion)
{
    Services s;
    s.server.setHandler([](const FakeHttpRequest &) { return json(placesFixture("overpass-towns.json")); });
    const QList<FindResult> towns = s.run(s.service.searchTowns(innsbruck));
    // The anchors make the whole value match, so a value that merely contains "town" is not a
    // town. Only nodes are asked for, which carry their own position, so a plain out is enough.
    EXPECT_EQ(overpassQueryOf(s.server.requests().first()),
              QStringLiteral("[out:json][timeout:25];node[\"place\"~\"^(city|town|village)$\"]"
                             "(47.000000,11.000000,47.200000,11.200000);out 50;"));
    EXPECT_EQ(s.names(towns), (QStringList{"Innsbruck", "Hall in Tirol", "Natters"}));
    ASSERT_EQ(towns.size(), 3);
    EXPECT_EQ(towns[0].symbol, QStringLiteral("building.2"));
    // The subtitle of a town is its kind, not an address.
    EXPECT_EQ(towns[1].subtitle, QStringLiteral("Town"));
}

} // namespace
} // namespace fq
