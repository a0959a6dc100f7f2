// The Photon completer and the Nominatim reverse geocoder against the fake HTTP server, with
// answers shaped like the real servers' (tests/data/places).
#include "places/photoncompleter.h"
#include "places/placereversegeocoder.h"
#include "places/placesearchmodel.h"
#include "platform/networkreachability.h"
#include "preferences/preferences.h"

#include "common/fakehttpserver.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace fq;
using fq::test::FakeHttpRequest;
using fq::test::FakeHttpResponse;
using fq::test::FakeHttpServer;

namespace {

// Reads one recorded answer from the places folder under FQ_TEST_DATA. A file that can't be opened
// marks the test as failed and names the file, but the function still returns, with empty bytes.
// An ASSERT can't stand here, since it needs a function that returns void.
QByteArray placesFixture(const char *name)
{
    QFile file(qEnvironmentVariable("FQ_TEST_DATA") + QLatin1String("/places/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Builds an answer for a handler. The content type stays application/json even when a test sends
// HTML, so the tests of unreadable answers are about the body and not about the header.
FakeHttpResponse jsonAnswer(const QByteArray &body, int delayMs = 0, int status = 200)
{
    FakeHttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = body;
    response.delayMs = delayMs;
    return response;
}

// Finds a parameter by its key together with the equals sign, so "lat" can't match a longer key
// that starts with it. The value is percent-decoded, but a plus sign is not turned into a space.
// An absent key and an empty value both come back as empty bytes.
QByteArray queryValue(const FakeHttpRequest &request, const char *key)
{
    // Without a question mark indexOf gives -1, so mid starts at 0 and the whole target is
    // searched as if it were the query.
    const QByteArray query = request.target.mid(request.target.indexOf('?') + 1);
    for (const QByteArray &pair : query.split('&')) {
        if (pair.startsWith(QByteArray(QByteArray(key) + '=')))
            return QByteArray::fromPercentEncoding(pair.mid(qstrlen(key) + 1));
    }
    return {};
}

// The order of the fields matters: the completer takes the server's address and the manager's
// pointer when it is built, and the spies need the finished completer. Destruction runs the other
// way, so the spies and the completer go before the manager and the server they use.
struct PhotonBench
{
    FakeHttpServer server;
    QNetworkAccessManager manager;
    PhotonCompleter completer{PhotonCompleter::Config{&manager, nullptr, server.baseUrl(),
                                                      std::chrono::milliseconds(300), std::chrono::milliseconds(5000), 8}};
    QSignalSpy results{&completer, &PlaceCompleter::resultsUpdated};
    QSignalSpy failures{&completer, &PlaceCompleter::failed};

    // Unpacks the list from the newest resultsUpdated signal. No signal and a signal with an empty
    // list look the same here, so the tests first wait until the spy has recorded something.
    QList<PlaceCompletion> lastResults() const
    {
        return results.isEmpty() ? QList<PlaceCompletion>{}
                                 : results.last().at(0).value<QList<PlaceCompletion>>();
    }
};

} // namespace

TEST(PhotonCompleter, SendsOnlyTheLastFragmentAfterAPauseWithTheRegionAsBias)
{
    PhotonBench b;
    const QByteArray inn = placesFixture("photon-inn.json");
    b.server.setHandler([&](const FakeHttpRequest &) { return jsonAnswer(inn); });
    b.completer.setRegion(SearchRegion{47.26, 11.39, 0.5, 0.7});
    // The waits run the event loop, so a completer that sent a request for each keystroke would
    // have its requests counted by the server. Five fragments 20 ms apart take about 100 ms, well
    // within the 300 ms given in the bench's configuration.
    for (const char *fragment : {"I", "In", "Inn", "Inns", "Innsb"}) {
        b.completer.setQueryFragment(QString::fromLatin1(fragment));
        QTest::qWait(20);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.results.isEmpty(); }, 3000));
    // One request for five fragments. ASSERT is needed because the next line reads the first
    // request, which must exist.
    ASSERT_EQ(b.server.requestCount(), 1);
    const FakeHttpRequest request = b.server.requests().first();
    EXPECT_EQ(request.path(), QByteArray("/api"));
    EXPECT_EQ(queryValue(request, "q"), QByteArray("Innsb"));
    EXPECT_EQ(queryValue(request, "limit"), QByteArray("8"));
    // The region's centre goes out with five decimals, so 47.26 becomes "47.26000". Together with
    // the missing bbox below, this makes the region a preference: places outside it can still be
    // in the answer.
    EXPECT_EQ(queryValue(request, "lat"), QByteArray("47.26000"));
    EXPECT_EQ(queryValue(request, "lon"), QByteArray("11.39000"));
    EXPECT_EQ(queryValue(request, "zoom"), QByteArray("9"));
    EXPECT_FALSE(request.target.contains("bbox"));
    EXPECT_TRUE(request.headers.value("user-agent").startsWith("Fernquarry/"));

    const QList<PlaceCompletion> completions = b.lastResults();
    // The request asked for 8, yet the ten places of the fixture all come through: the completer
    // passes on what the server sent and does not cut the list itself. The model does that, as
    // ModelKeepsEightAndClassifiesTheCarriedFeatures checks.
    ASSERT_EQ(completions.size(), 10);
    EXPECT_EQ(completions.at(0).title, QStringLiteral("Innsbruck"));
    EXPECT_EQ(completions.at(0).subtitle, QStringLiteral("Tyrol, Austria"));
    // A range is a start and a length: "Innsb" covers five units from position 0 of "Innsbruck".
    EXPECT_EQ(completions.at(0).titleHighlightRanges, (QList<TextRange>{{0, 5}}));
    EXPECT_EQ(completions.at(9).title, QStringLiteral("Innstraße 3")); // street and number without a name
    EXPECT_EQ(completions.at(2).subtitle, QStringLiteral("Innsbruck, Tyrol, Austria"));
}

TEST(PhotonCompleter, DropsAnAnswerOlderThanTheNewestFragment)
{
    PhotonBench b;
    const QByteArray inn = placesFixture("photon-inn.json");
    const QByteArray tyrol = placesFixture("photon-tyrol.json");
    b.server.setHandler([&](const FakeHttpRequest &request) {
        // The answer to "Inn" is slow; "Tyrol" answers at once.
        return queryValue(request, "q") == "Inn" ? jsonAnswer(inn, 800) : jsonAnswer(tyrol);
    });
    b.completer.setQueryFragment(QStringLiteral("Inn"));
    // "Inn" must really be on its way before the next fragment is set. Otherwise "Tyrol" would
    // replace it during the pause, no late answer would exist, and the test would pass without
    // checking anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.completer.isRequestInFlight(); }, 2000));
    QTest::qWait(50);
    b.completer.setQueryFragment(QStringLiteral("Tyrol"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.results.isEmpty(); }, 3000));
    // Longer than the 800 ms delay of the "Inn" answer, so that answer has had time to arrive. The
    // count of one below then means it was dropped and not merely still to come.
    QTest::qWait(900);
    ASSERT_EQ(b.results.size(), 1);
    // Features without a usable position are left out: two of four remain.
    const QList<PlaceCompletion> completions = b.lastResults();
    ASSERT_EQ(completions.size(), 2);
    EXPECT_EQ(completions.at(0).title, QStringLiteral("Tyrol"));

    // cancel() drops the answer still to come.
    b.completer.setQueryFragment(QStringLiteral("Inn"));
    // Again the request must be out before cancel(), so that there is an answer to drop and not
    // just a pause to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.completer.isRequestInFlight(); }, 2000));
    b.completer.cancel();
    QTest::qWait(900);
    // Still the one signal from "Tyrol": the cancelled request reported no results, even after its
    // delay had passed.
    EXPECT_EQ(b.results.size(), 1);
}

TEST(PhotonCompleter, ServerErrorsFailAndTheModelEmptiesItsList)
{
    PhotonBench b;
    // Two different ways to fail follow: first an error status whose JSON body carries a message,
    // then status 200 with a body that isn't JSON. The server's own message is added after the
    // sentence with the status.
    b.server.setHandler([](const FakeHttpRequest &) { return jsonAnswer("{\"message\":\"oops\"}", 0, 500); });
    b.completer.setQueryFragment(QStringLiteral("Inn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.failures.isEmpty(); }, 3000));
    // A failure comes without an empty result list beside it, so a listener can tell "nothing
    // found" from "search failed".
    EXPECT_TRUE(b.results.isEmpty());
    EXPECT_EQ(b.failures.last().at(0).toString(),
              "The place search server reported an error (HTTP 500). oops");
    b.server.setHandler([](const FakeHttpRequest &) { return jsonAnswer("<html>busy</html>"); });
    b.completer.setQueryFragment(QStringLiteral("Inns"));
    // The spy keeps the first failure, so the second one is there when the count reaches 2.
    // Waiting for a list that isn't empty would succeed at once and read the old text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.failures.size() == 2; }, 3000));
    EXPECT_EQ(b.failures.last().at(0).toString(), "The place search server's answer can't be read.");
}

namespace {
// Reads the flag on each call, so a test can install one object and switch between online and
// offline while it stays installed.
struct SaysOffline : NetworkReachability
{
    bool offline = false;
    bool isOffline() const override { return offline; }
};
} // namespace

TEST(PhotonCompleter, AFailureSaysWhyInASentence)
{
    SaysOffline reachability;
    // Installs the address of a local object for code outside this test. It has to be taken out
    // again before the function ends, which the last line does.
    NetworkReachability::setCurrent(&reachability);
    auto transport = [](QNetworkReply::NetworkError error) {
        HttpResult result;
        result.outcome = HttpResult::Outcome::transportError;
        result.error = error;
        return result;
    };
    auto answer = [](int status, QByteArray body) {
        HttpResult result;
        result.outcome = HttpResult::Outcome::response;
        result.status = status;
        result.body = std::move(body);
        return result;
    };
    // A timeout carries neither a network error nor a status; the outcome alone has to lead to the
    // sentence.
    HttpResult timedOut;
    timedOut.outcome = HttpResult::Outcome::timedOut;
    // The refused connection appears twice with the same result and differs in the flag alone:
    // offline it is blamed on the internet connection, online on the server. An unknown host
    // counts as no connection even when the flag says online. The HTML body of the 502 has no
    // message to quote, so its text ends after the status.
    const struct
    {
        HttpResult result;
        bool offline;
        const char *text;
    } cases[] = {
        {transport(QNetworkReply::HostNotFoundError), false, "No internet connection."},
        {transport(QNetworkReply::TemporaryNetworkFailureError), false, "No internet connection."},
        {transport(QNetworkReply::ConnectionRefusedError), true, "No internet connection."},
        {transport(QNetworkReply::ConnectionRefusedError), false, "The place search server doesn't answer."},
        {timedOut, false, "The place search server doesn't answer."},
        {answer(503, R"({"message":"Too busy, try later"})"), false,
         "The place search server reported an error (HTTP 503). Too busy, try later"},
        {answer(502, "<html>bad gateway</html>"), false,
         "The place search server reported an error (HTTP 502)."},
        {answer(200, "not json"), false, "The place search server's answer can't be read."},
    };
    for (const auto &c : cases) {
        // Must be set before the text is asked for, because the wording depends on the
        // reachability at that moment and not just on the result.
        reachability.offline = c.offline;
        EXPECT_EQ(placeSearchFailureText(c.result), QString::fromUtf8(c.text)) << c.text;
    }
    // Later tests in the same process would otherwise reach an object that no longer exists. The
    // loop uses EXPECT, so a wrong text doesn't skip this line.
    NetworkReachability::setCurrent(nullptr);
}

TEST(PhotonPlaces, ModelKeepsEightAndClassifiesTheCarriedFeatures)
{
    FakeHttpServer server;
    const QByteArray inn = placesFixture("photon-inn.json");
    const QByteArray tyrol = placesFixture("photon-tyrol.json");
    server.setHandler([&](const FakeHttpRequest &request) {
        return queryValue(request, "q") == "Tyrol" ? jsonAnswer(tyrol) : jsonAnswer(inn);
    });
    QNetworkAccessManager manager;
    auto *completer = new PhotonCompleter(PhotonCompleter::Config{&manager, nullptr, server.baseUrl()});
    QTemporaryDir dir;
    // A settings file in a temporary folder keeps the model's remembered searches away from the
    // user's own and from other tests.
    QSettings settings(dir.filePath(QStringLiteral("prefs.conf")), QSettings::IniFormat);
    PlaceSearchModel model(completer, &settings);
    model.setQuery(QStringLiteral("Inn"));
    // The pass classifies the first five after its pause and reorders the list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !model.suggestions().isEmpty() && model.suggestions().first().kind != PlaceSearchModel::Kind::unknown; },
        3000));
    // The fixture holds ten usable places, as the first completer test shows; the model keeps
    // eight of them.
    ASSERT_EQ(model.suggestions().size(), 8);
    // Title and kind are joined into one string, so a single comparison checks the order and the
    // classification together and a failure prints the whole list.
    QStringList order;
    for (const auto &s : model.suggestions())
        order << s.title + QLatin1Char('=') + PlaceSearchModel::kindName(s.kind);
    // Only the first five are classified (a district outside any town counts as nature); the
    // rest keep the unknown kind, between addresses and businesses.
    EXPECT_EQ(order.join(QLatin1Char(';')).toStdString(),
              "Innsbruck=town;Hofgarten Innsbruck=nature;Innsbruck-Land=nature;Innsbrucker Straße=address;"
              "Innsbruck Hauptbahnhof=unknown;Hotel Innsbruck=unknown;Innsbrucker Nordkette=unknown;"
              "Café Innsbruck=business");

    model.setQuery(QStringLiteral("Tyrol"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !model.suggestions().isEmpty() && model.suggestions().first().title == u"Tyrol" &&
                     model.suggestions().first().kind == PlaceSearchModel::Kind::region; },
        3000));
    EXPECT_EQ(model.suggestions().at(1).kind, PlaceSearchModel::Kind::town);
    // waitFor runs the event loop until the coroutine has finished, so the test can read the pin
    // on the next line.
    const std::optional<PlacePin> pin = QCoro::waitFor(model.resolve(model.suggestions().at(1)));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->name, QStringLiteral("Innsbruck"));
    // Kinds and places are kept by title and subtitle for the model's life: the first answer's
    // "Innsbruck, Tyrol, Austria" is the place chosen.
    EXPECT_NEAR(pin->latitude, 47.265, 0.001);
    EXPECT_EQ(server.requestCount(), 2); // the choice is read from the carried feature
}

TEST(PhotonPlaces, ATypedNameGivesTheFirstPlaceOfAnUnfilteredSearch)
{
    FakeHttpServer server;
    // searchFirstPlace takes just the text and finds its server through this preference, so it
    // must be set before the first call and removed at the end.
    Preferences::setText(QLatin1String(placeSearchServerURLKey), server.baseUrl().toString());
    // Why nothing came matters: an answer without places is "no such place", a failure is not.
    const struct
    {
        const char *name;
        FakeHttpResponse answer;
        std::optional<QString> found;
        QString failure;
    } cases[] = {
        {"the first feature", jsonAnswer(placesFixture("photon-inn.json")), QStringLiteral("Innsbruck"), {}},
        {"no feature", jsonAnswer(R"({"type":"FeatureCollection","features":[]})"), std::nullopt, {}},
        {"a server error", jsonAnswer(R"({"message":"oops"})", 0, 500), std::nullopt,
         QStringLiteral("The place search server reported an error (HTTP 500). oops")},
        {"no feature collection", jsonAnswer("<html>busy</html>"), std::nullopt,
         QStringLiteral("The place search server's answer can't be read.")},
    };
    for (const auto &c : cases) {
        // Without this the count would grow from case to case and the check for exactly one
        // request would fail from the second case on.
        server.clearRequests();
        // Holding the case by reference is fine because the table lives until the end of the test,
        // longer than the handler is used.
        server.setHandler([&c](const FakeHttpRequest &) { return c.answer; });
        const FirstPlaceAnswer answer = QCoro::waitFor(searchFirstPlace(QStringLiteral("Inn & Co")));
        const std::optional<PlaceCompletion> &place = answer.place;
        // Both sides are optional strings, so "no place" stays different from a place with an
        // empty title.
        EXPECT_EQ(place ? std::optional<QString>(place->title) : std::nullopt, c.found) << c.name;
        EXPECT_EQ(answer.failure, c.failure) << c.name;
        ASSERT_EQ(server.requestCount(), 1) << c.name;
        // The text goes out whole, with no region to prefer.
        const FakeHttpRequest request = server.requests().first();
        // The ampersand tests the escaping: sent as it is, it would split the query and this value
        // would be just "Inn ". Since queryValue leaves plus signs alone, the spaces must be sent
        // percent-encoded too.
        EXPECT_EQ(queryValue(request, "q"), QByteArray("Inn & Co")) << c.name;
        EXPECT_FALSE(request.target.contains("lat=")) << c.name;
    }
    const std::optional<PlaceCompletion> inn = [&] {
        server.setHandler(
            [&](const FakeHttpRequest &) { return jsonAnswer(placesFixture("photon-inn.json")); });
        return QCoro::waitFor(searchFirstPlace(QStringLiteral("Innsbruck"))).place;
    }();
    ASSERT_TRUE(inn);
    // The narrow tolerance shows that the position keeps the seven decimals of the answer and
    // isn't rounded to the five used in a request's bias.
    EXPECT_NEAR(inn->item.latitude, 47.2654296, 1e-9);
    EXPECT_NEAR(inn->item.longitude, 11.3927685, 1e-9);
    Preferences::remove(QLatin1String(placeSearchServerURLKey));
}

TEST(PhotonPlaces, CategoriesFromTheTagTable)
{
    // Key and value decide together, so several keys appear with different outcomes: tourism=hotel
    // is a business while tourism=attraction is nature, and route=hiking is nature while route=bus
    // has no category. Cities and streets also get none here; the model tells those apart by their
    // placemark.
    struct Case
    {
        const char *key, *value;
        PlaceCategory category;
    };
    const QList<Case> cases{
        {"leisure", "park", PlaceCategory::nature},        {"boundary", "national_park", PlaceCategory::nature},
        {"tourism", "camp_site", PlaceCategory::nature},   {"route", "hiking", PlaceCategory::nature},
        {"tourism", "attraction", PlaceCategory::nature},  {"historic", "memorial", PlaceCategory::nature},
        {"amenity", "cafe", PlaceCategory::business},      {"tourism", "hotel", PlaceCategory::business},
        {"leisure", "sports_centre", PlaceCategory::business}, {"place", "city", PlaceCategory::none},
        {"highway", "residential", PlaceCategory::none},   {"boundary", "administrative", PlaceCategory::none},
        {"route", "bus", PlaceCategory::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeCategoryOf(QString::fromLatin1(c.key), QString::fromLatin1(c.value)), c.category)
            << c.key << "=" << c.value;
}

TEST(NominatimReverseGeocoder, NamesACoordinateOnceASession)
{
    FakeHttpServer server;
    const QByteArray innsbruck = placesFixture("nominatim-innsbruck.json");
    const QByteArray village = placesFixture("nominatim-village.json");
    const QByteArray error = placesFixture("nominatim-error.json");
    // The latitude alone picks the answer. 0.5 arrives as a text starting with "0." and gets the
    // 503, while 10 starts with "10" and falls through to the error document.
    server.setHandler([&](const FakeHttpRequest &request) {
        const QByteArray lat = queryValue(request, "lat");
        if (lat.startsWith("47.26"))
            return jsonAnswer(innsbruck);
        if (lat.startsWith("47.1"))
            return jsonAnswer(village);
        if (lat.startsWith("0."))
            return jsonAnswer("", 0, 503);
        return jsonAnswer(error);
    });
    QNetworkAccessManager manager;
    NominatimReverseGeocoder geocoder(NominatimReverseGeocoder::Config{&manager, nullptr, server.baseUrl()});

    const Placemark mark = QCoro::waitFor(geocoder.reverseGeocode(47.26543, 11.39277));
    EXPECT_EQ(mark.name, QStringLiteral("Innsbruck"));
    EXPECT_EQ(mark.locality, QStringLiteral("Innsbruck"));
    EXPECT_EQ(mark.country, QStringLiteral("Austria"));
    const FakeHttpRequest request = server.requests().first();
    EXPECT_EQ(request.path(), QByteArray("/reverse"));
    EXPECT_EQ(queryValue(request, "format"), QByteArray("jsonv2"));
    EXPECT_EQ(queryValue(request, "zoom"), QByteArray("18"));
    // The request carries six decimals, one more than the cache compares. That is why the next
    // lookup, 47.265431 and 11.392771, can differ in the sixth decimal and still count as the same
    // place.
    EXPECT_EQ(queryValue(request, "lat"), QByteArray("47.265430"));

    // The same coordinate to five decimals comes from the cache.
    EXPECT_EQ(QCoro::waitFor(geocoder.reverseGeocode(47.265431, 11.392771)), mark);
    EXPECT_EQ(server.requestCount(), 1);

    // A village without a name: the village is the locality.
    const Placemark track = QCoro::waitFor(geocoder.reverseGeocode(47.1, 11.2));
    EXPECT_FALSE(track.name);
    EXPECT_EQ(track.locality, QStringLiteral("Mutters"));
    EXPECT_EQ(track.thoroughfare, QStringLiteral("Forstweg"));

    // "error" gives nothing; a server failure gives nothing and is asked again next time.
    EXPECT_EQ(QCoro::waitFor(geocoder.reverseGeocode(10, 10)), Placemark{});
    EXPECT_EQ(QCoro::waitFor(geocoder.reverseGeocode(0.5, 0.5)), Placemark{});
    EXPECT_EQ(QCoro::waitFor(geocoder.reverseGeocode(0.5, 0.5)), Placemark{});
    // One request each for Innsbruck, the village and the error document, and two for 0.5, because
    // the failed lookup was not kept: 1 + 1 + 1 + 2 = 5.
    EXPECT_EQ(server.requestCount(), 5);
    EXPECT_EQ(QCoro::waitFor(geocoder.reverseGeocode(std::nan(""), 1)), Placemark{});
    // A coordinate that isn't a number gives an empty placemark without asking the server, so the
    // count stays at 5.
    EXPECT_EQ(server.requestCount(), 5);
}
