/*
 * Searches online for points of interest, towns and street crossings through an Overpass server,
 * and for free text and addresses through a Nominatim geocoder. Each search builds a query, sends
 * it with overpass() or nominatim() and turns the JSON entries into results, which pass through
 * withUsablePositions(). Those two methods return none for a failed or stopped request and an
 * array, perhaps empty, for an answer; the searches turn both into a plain list, so their callers
 * cannot tell a failure from no hits. The stop token is tested before a retry or a fallback
 * request starts.
 */
#include "places/poisearch.h"

#include "places/findgeometry.h"
#include "platform/logcategories.h"
#include "preferences/preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fq {

namespace {

// Counts the first try too, so a busy server is asked three times at most.
constexpr int maxOverpassAttempts = 3;
// Multiplied by the number of the try: 1.5 s after the first busy answer, 3 s after the second.
constexpr double busyPauseSeconds = 1.5;

// A preference that is missing, empty or made of blanks gives the default server. It is read again
// on every call.
QUrl serverFromPreference(const char *key, const char *fallback)
{
    const QString stored = Preferences::text(QString::fromLatin1(key)).value_or(QString()).trimmed();
    return QUrl(stored.isEmpty() ? QString::fromLatin1(fallback) : stored);
}

// https anywhere, plain http only to this computer (a local server, the tests).
bool serverAllowed(const QUrl &url)
{
    // A text without a scheme, such as "localhost/api", is a valid relative URL with no host, so
    // the host is tested as well.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && isLoopbackHttpHost(url.host()));
}

// QString::number() writes a decimal point whatever the locale, and 'f' rules out exponents, so
// the text fits into a query. Six decimals are a step of about 0.1 m in latitude.
QString coordinateText(double degrees)
{
    return QString::number(degrees, 'f', 6);
}

// Overpass sends positions as numbers and Nominatim as strings, so both are read. Anything else
// becomes NaN rather than 0, which would be a real position on the equator or the prime meridian.
double jsonNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Empty parts are left out so that no stray separator appears: "", "Bern" and "Switzerland" give
// "Bern, Switzerland".
QString joinPresent(std::initializer_list<QString> parts)
{
    QStringList present;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            present.append(part);
    }
    return present.join(QStringLiteral(", "));
}

// The position of an Overpass element: a node's own, a way's or relation's centre.
GeoCoordinate elementPosition(const QJsonObject &element)
{
    if (element.contains(QStringLiteral("lat")))
        return {jsonNumber(element.value(QStringLiteral("lat"))),
                jsonNumber(element.value(QStringLiteral("lon")))};
    // An element without a centre gives an empty object here and so NaN for both values.
    const QJsonObject centre = element.value(QStringLiteral("center")).toObject();
    return {jsonNumber(centre.value(QStringLiteral("lat"))), jsonNumber(centre.value(QStringLiteral("lon")))};
}

// The name is the first of the name tag, the brand tag and the word "Place" that is not empty, so
// a filling station tagged with a brand alone is still recognisable.
FindResult overpassResult(const QJsonObject &element, const QString &symbol)
{
    const QJsonObject tags = element.value(QStringLiteral("tags")).toObject();
    // A missing tag reads as an empty text, so the fallbacks below treat missing and blank alike.
    auto tag = [&](const char *key) { return tags.value(QString::fromLatin1(key)).toString().trimmed(); };
    FindResult result;
    result.name = tag("name");
    if (result.name.isEmpty())
        result.name = tag("brand");
    if (result.name.isEmpty())
        result.name = QStringLiteral("Place");
    QString locality = tag("addr:city");
    if (locality.isEmpty())
        locality = tag("addr:place");
    result.subtitle = joinPresent({tag("addr:street"), locality, tag("addr:country")});
    const GeoCoordinate position = elementPosition(element);
    result.latitude = position.latitude;
    result.longitude = position.longitude;
    result.symbol = symbol;
    return result;
}

// Nominatim files a locality under a key that depends on its kind, so the keys are tried in turn
// and the first with a value wins. With none of the three the result is empty, and joinPresent()
// leaves it out.
QString nominatimLocality(const QJsonObject &address)
{
    for (const char *key : {"city", "town", "village"}) {
        const QString value = address.value(QString::fromLatin1(key)).toString().trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

GeoCoordinate nominatimPosition(const QJsonObject &place)
{
    return {jsonNumber(place.value(QStringLiteral("lat"))), jsonNumber(place.value(QStringLiteral("lon")))};
}

// These settings have to come first in a query. The 25 seconds bound the work on the server; the
// request on this side has its own limit, m_config.timeout.
QString overpassPrelude()
{
    return QStringLiteral("[out:json][timeout:25];");
}

} // namespace

OnlineFindService::OnlineFindService() : OnlineFindService(Config{}) {}

// A manager passed in is not owned and must outlive the service. Without one the service makes its
// own and points m_config.manager at it, so the requests need not tell the two apart.
OnlineFindService::OnlineFindService(Config config) : m_config(std::move(config))
{
    if (!m_config.manager) {
        m_ownManager = std::make_unique<QNetworkAccessManager>();
        m_config.manager = m_ownManager.get();
    }
}

// Defined here, where QNetworkAccessManager is a complete type, which std::unique_ptr needs to
// delete it.
OnlineFindService::~OnlineFindService() = default;

QUrl OnlineFindService::poiServerURL()
{
    return serverFromPreference(poiServerURLKey, defaultPOIServerURL);
}

QUrl OnlineFindService::geocoderServerURL()
{
    return serverFromPreference(geocoderServerURLKey, defaultGeocoderServerURL);
}

// A server in the config wins. Otherwise the preference is read for each request, so a change
// takes effect without a new service.
QUrl OnlineFindService::poiServer() const
{
    return m_config.poiServer.isEmpty() ? poiServerURL() : m_config.poiServer;
}

QUrl OnlineFindService::geocoderServer() const
{
    return m_config.geocoderServer.isEmpty() ? geocoderServerURL() : m_config.geocoderServer;
}

// Overpass wants south, west, north, east. The span is capped first and then halved around the
// centre, so a very large region is searched in its middle. With a span of 1 after the cap, a
// centre at latitude 89.9 gives 89.4 to 90, not 90.4.
QString OnlineFindService::overpassBox(const CoordinateRegion &region)
{
    const double latitudeSpan = std::min(std::abs(region.span.latitudeDelta), maxOverpassSpanDegrees);
    const double longitudeSpan = std::min(std::abs(region.span.longitudeDelta), maxOverpassSpanDegrees);
    const double south = std::max(-90.0, region.center.latitude - latitudeSpan / 2);
    const double north = std::min(90.0, region.center.latitude + latitudeSpan / 2);
    const double west = std::max(-180.0, region.center.longitude - longitudeSpan / 2);
    const double east = std::min(180.0, region.center.longitude + longitudeSpan / 2);
    return coordinateText(south) + QLatin1Char(',') + coordinateText(west) + QLatin1Char(',') +
           coordinateText(north) + QLatin1Char(',') + coordinateText(east);
}

// Each tag pair becomes one nwr statement (nodes, ways and relations) with its own box, and the
// outer parentheses join them into a union, so an element needs to match just one pair. Water, for
// example, makes two statements.
QString OnlineFindService::poiQuery(POICategory category, bool includeEV, const CoordinateRegion &region)
{
    const QString box = QLatin1Char('(') + overpassBox(region) + QLatin1Char(')');
    QString query = overpassPrelude() + QLatin1Char('(');
    for (const auto &[key, value] : category.osmTags(includeEV))
        query += QStringLiteral("nwr[") + overpassStringLiteral(key) + QLatin1Char('=') +
                 overpassStringLiteral(value) + QLatin1Char(']') + box + QLatin1Char(';');
    // The word center gives ways and relations the single position that elementPosition() reads,
    // and 50 caps the number of elements.
    query += QStringLiteral(");out center 50;");
    return query;
}

// The anchors keep out longer values such as "city_block". Nodes carry their own position, so the
// output needs no center.
QString OnlineFindService::townsQuery(const CoordinateRegion &region)
{
    return overpassPrelude() + QStringLiteral("node[\"place\"~\"^(city|town|village)$\"](") +
           overpassBox(region) + QStringLiteral(");out 50;");
}

// Collects the ways of each name in the sets a and b, then takes the nodes that belong to both.
// Names are compared for equality, so "Main St" does not find "Main Street", and roads that cross
// on a bridge without a shared node give nothing.
QString OnlineFindService::crossingQuery(const QString &streetA, const QString &streetB,
                                         const CoordinateRegion &region)
{
    const QString box = QLatin1Char('(') + overpassBox(region) + QLatin1Char(')');
    return overpassPrelude() + QStringLiteral("way[\"highway\"][\"name\"=") + overpassStringLiteral(streetA) +
           QLatin1Char(']') + box + QStringLiteral("->.a;way[\"highway\"][\"name\"=") +
           overpassStringLiteral(streetB) + QLatin1Char(']') + box +
           QStringLiteral("->.b;node(w.a)(w.b);out 50;");
}

// Returns the elements of the answer, or none when the server is refused, the search is stopped,
// the request fails or the answer cannot be used. An empty array means that the server found
// nothing.
QCoro::Task<std::optional<QJsonArray>> OnlineFindService::overpass(QString query, std::stop_token stop)
{
    const QUrl server = poiServer();
    if (!serverAllowed(server)) {
        // User name, password and query are cut from the logged address, since they can hold
        // credentials.
        qCWarning(lcApp) << "Point-of-interest server refused (https, or http on this computer only):"
                         << server.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        co_return std::nullopt;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = server;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    // The query itself contains = and a street name may contain &; unencoded, these would be read
    // as the syntax of the form.
    request.body = QByteArrayLiteral("data=") + QUrl::toPercentEncoding(query);
    request.timeout = m_config.timeout;
    for (int attempt = 0; attempt < maxOverpassAttempts; ++attempt) {
        QCoro::Task<HttpResult> exchange = httpExchange(m_config.manager, request, stop, m_config.pacer);
        const HttpResult result = co_await exchange;
        // Tested before the status, so that a stopped request is neither logged as a failure nor
        // tried again.
        if (stop.stop_requested())
            co_return std::nullopt;
        // 429 (too many requests) and 504 (gateway timeout) can pass with time, so the same
        // request is sent again. Any other status but 200 ends the search below.
        if (result.isResponse() && (result.status == 429 || result.status == 504)) {
            // The server is busy: wait a little longer each time, then try again.
            QCoro::Task<bool> pause = m_config.sleep((attempt + 1) * busyPauseSeconds, stop);
            co_await pause;
            if (stop.stop_requested())
                co_return std::nullopt;
            continue;
        }
        if (!result.isResponse() || result.status != 200) {
            qCInfo(lcApp) << "Point-of-interest search failed:" << result.status << result.errorText;
            co_return std::nullopt;
        }
        const QJsonDocument document = QJsonDocument::fromJson(result.body);
        if (!document.isObject())
            co_return std::nullopt;
        const QJsonObject answer = document.object();
        // A query that ran out of time or memory still comes back with 200 and says so here.
        if (answer.value(QStringLiteral("remark")).toString().startsWith(QLatin1String("runtime error"))) {
            qCInfo(lcApp) << "Point-of-interest search failed on the server:"
                          << answer.value(QStringLiteral("remark")).toString();
            co_return std::nullopt;
        }
        // A missing elements field gives an empty array, which counts as an answer without hits.
        co_return answer.value(QStringLiteral("elements")).toArray();
    }
    // Reached when every try met a busy server.
    co_return std::nullopt;
}

// Sends a single request, without the retries of overpass(), and adds the parameters that both
// callers need to the search terms they pass in.
QCoro::Task<std::optional<QJsonArray>> OnlineFindService::nominatim(QUrlQuery query, std::stop_token stop)
{
    QUrl url = geocoderServer();
    if (!serverAllowed(url)) {
        qCWarning(lcApp) << "Geocoder refused (https, or http on this computer only):"
                         << url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        co_return std::nullopt;
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // With the trailing slashes gone, the path "/geo/" becomes "/geo/search" and an empty path
    // "/search", with no double slash.
    url.setPath(path + QStringLiteral("/search"));
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    // Asks for the address object, from which the callers read road, locality and country.
    query.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("10"));
    url.setQuery(query);
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = m_config.timeout;
    QCoro::Task<HttpResult> exchange = httpExchange(m_config.manager, request, stop, m_config.pacer);
    const HttpResult result = co_await exchange;
    if (stop.stop_requested() || !result.isResponse() || result.status != 200) {
        if (!stop.stop_requested())
            qCInfo(lcApp) << "Geocoder request failed:" << result.status << result.errorText;
        co_return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    // Places come as an array; an object, such as an error report, counts as a failure.
    if (!document.isArray())
        co_return std::nullopt;
    co_return document.array();
}

QCoro::Task<QList<FindResult>> OnlineFindService::searchPointsOfInterest(POICategory category, bool includeEV,
                                                                         CoordinateRegion region,
                                                                         std::stop_token stop)
{
    QCoro::Task<std::optional<QJsonArray>> request = overpass(poiQuery(category, includeEV, region), stop);
    const std::optional<QJsonArray> elements = co_await request;
    if (!elements)
        co_return {};
    QList<FindResult> results;
    for (const QJsonValue &value : *elements) {
        const QJsonObject element = value.toObject();
        // A server may answer with chargers although none were asked for.
        const QString amenity =
            element.value(QStringLiteral("tags")).toObject().value(QStringLiteral("amenity")).toString();
        if (category == POICategory::fuel && !includeEV && amenity == u"charging_station")
            continue;
        results.append(overpassResult(element, category.symbol()));
    }
    co_return dedupeFindResults(withUsablePositions(results), 50);
}

QCoro::Task<QList<FindResult>> OnlineFindService::searchTowns(CoordinateRegion region, std::stop_token stop)
{
    QCoro::Task<std::optional<QJsonArray>> request = overpass(townsQuery(region), stop);
    const std::optional<QJsonArray> elements = co_await request;
    if (!elements)
        co_return {};
    QList<FindResult> results;
    for (const QJsonValue &value : *elements) {
        const QJsonObject element = value.toObject();
        FindResult town = overpassResult(element, QStringLiteral("building.2"));
        // The kind of place replaces the address that overpassResult() put into the subtitle:
        // "village" is shown as "Village". It is tested for being empty first, as it would then
        // have no first letter to change.
        QString kind =
            element.value(QStringLiteral("tags")).toObject().value(QStringLiteral("place")).toString();
        if (!kind.isEmpty())
            kind[0] = kind[0].toUpper();
        town.subtitle = kind;
        results.append(town);
    }
    co_return withUsablePositions(results);
}

// Two streets are looked up through Overpass, but just with a region, which that query needs for
// its box. Without a region, or when no crossing is found, the whole text goes to the geocoder.
QCoro::Task<QList<FindResult>>
OnlineFindService::searchPlaces(QString query, std::optional<CoordinateRegion> region, std::stop_token stop)
{
    // The geocoder knows no crossings: two named streets are looked up as the nodes they share.
    if (const std::optional<IntersectionQuery> streets = parseIntersectionQuery(query); streets && region) {
        QCoro::Task<QList<FindResult>> lookup = crossing(*streets, *region, stop);
        QList<FindResult> found = co_await lookup;
        // A stopped search returns its list here, even an empty one, instead of starting a
        // geocoder request.
        if (!found.isEmpty() || stop.stop_requested())
            co_return found;
    }
    QCoro::Task<QList<FindResult>> places = nominatimPlaces(query, region, stop);
    co_return co_await places;
}

QCoro::Task<QList<FindResult>> OnlineFindService::crossing(IntersectionQuery streets, CoordinateRegion region,
                                                           std::stop_token stop)
{
    QCoro::Task<std::optional<QJsonArray>> request =
        overpass(crossingQuery(streets.streetA, streets.streetB, region), stop);
    const std::optional<QJsonArray> elements = co_await request;
    if (!elements)
        co_return {};
    QList<FindResult> results;
    for (const QJsonValue &value : *elements) {
        FindResult result;
        // Every node found belongs to the same two streets, so each result is named after them as
        // they were typed.
        result.name = streets.streetA + QStringLiteral(" & ") + streets.streetB;
        result.subtitle = streets.city;
        const GeoCoordinate position = elementPosition(value.toObject());
        result.latitude = position.latitude;
        result.longitude = position.longitude;
        result.symbol = QStringLiteral("signpost.right");
        results.append(result);
    }
    // A crossing of divided roads shares several nodes a few metres apart: one result each.
    co_return dedupeFindResults(withUsablePositions(results), 50);
}

QCoro::Task<QList<FindResult>> OnlineFindService::nominatimPlaces(QString query,
                                                                  std::optional<CoordinateRegion> region,
                                                                  std::stop_token stop)
{
    QUrlQuery parameters;
    // QUrlQuery leaves a + as it is, which a server commonly reads as a space, so the text is
    // encoded first: "A+B" is sent as "A%2BB".
    parameters.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    parameters.addQueryItem(QStringLiteral("layer"), QStringLiteral("address"));
    if (region) {
        // A bias, not a bound: places a little outside the visible map still come back.
        const double west = std::max(-180.0, region->center.longitude - region->span.longitudeDelta / 2);
        const double east = std::min(180.0, region->center.longitude + region->span.longitudeDelta / 2);
        const double north = std::min(90.0, region->center.latitude + region->span.latitudeDelta / 2);
        const double south = std::max(-90.0, region->center.latitude - region->span.latitudeDelta / 2);
        // Nominatim takes two corners with the longitude first, here west, north, east, south,
        // unlike overpassBox(), which starts with a latitude.
        parameters.addQueryItem(QStringLiteral("viewbox"), coordinateText(west) + QLatin1Char(',') +
                                                               coordinateText(north) + QLatin1Char(',') +
                                                               coordinateText(east) + QLatin1Char(',') +
                                                               coordinateText(south));
    }
    QCoro::Task<std::optional<QJsonArray>> request = nominatim(parameters, stop);
    const std::optional<QJsonArray> places = co_await request;
    if (!places)
        co_return {};
    QList<FindResult> results;
    for (const QJsonValue &value : *places) {
        const QJsonObject place = value.toObject();
        const QJsonObject address = place.value(QStringLiteral("address")).toObject();
        const QString road = address.value(QStringLiteral("road")).toString().trimmed();
        FindResult result;
        result.name = place.value(QStringLiteral("name")).toString().trimmed();
        // An address point often has no name of its own, so road and number take its place: "Main
        // Street" and "12" give "Main Street 12", and without a number the road stands alone.
        if (result.name.isEmpty() && !road.isEmpty()) {
            const QString number = address.value(QStringLiteral("house_number")).toString().trimmed();
            result.name = number.isEmpty() ? road : road + QLatin1Char(' ') + number;
        }
        if (result.name.isEmpty())
            result.name = QStringLiteral("Place");
        result.subtitle = joinPresent({road, nominatimLocality(address),
                                       address.value(QStringLiteral("country")).toString().trimmed()});
        const GeoCoordinate position = nominatimPosition(place);
        result.latitude = position.latitude;
        result.longitude = position.longitude;
        result.symbol = QStringLiteral("signpost.right");
        results.append(result);
    }
    co_return withUsablePositions(results);
}

// Asks with separate fields first, so that each is matched against its own part of an address, and
// turns to one line of free text when that gives no usable result.
QCoro::Task<QList<FindResult>> OnlineFindService::geocodeAddress(QString street, QString city,
                                                                 QString postcode, QString country,
                                                                 std::stop_token stop)
{
    QUrlQuery parameters;
    const std::pair<const char *, QString> fields[] = {
        {"street", street}, {"city", city}, {"postalcode", postcode}, {"country", country}};
    for (const auto &[key, value] : fields) {
        // Empty fields are left out, and if all four are empty no request with fields is sent.
        if (!value.isEmpty())
            parameters.addQueryItem(QString::fromLatin1(key),
                                    QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    QList<FindResult> results;
    if (!parameters.isEmpty()) {
        QCoro::Task<std::optional<QJsonArray>> request = nominatim(parameters, stop);
        const std::optional<QJsonArray> places = co_await request;
        // A failed request counts as no places here, so the free-text try below also follows a
        // failure.
        for (const QJsonValue &value : places.value_or(QJsonArray())) {
            const QJsonObject place = value.toObject();
            const QJsonObject address = place.value(QStringLiteral("address")).toObject();
            FindResult result;
            result.name = place.value(QStringLiteral("name")).toString();
            if (result.name.isEmpty())
                result.name = street;
            result.subtitle = joinPresent(
                {nominatimLocality(address), address.value(QStringLiteral("country")).toString().trimmed()});
            const GeoCoordinate position = nominatimPosition(place);
            result.latitude = position.latitude;
            result.longitude = position.longitude;
            result.symbol = QStringLiteral("house");
            results.append(result);
        }
        results = withUsablePositions(results);
    }
    const QString oneLine = addressQueryText(street, city, postcode, country);
    // A stop ends the search here as well, before the second request would start.
    if (!results.isEmpty() || stop.stop_requested() || oneLine.isEmpty())
        co_return results;
    // Nothing for the fields: the same address as one line of free text.
    QCoro::Task<QList<FindResult>> fallback = nominatimPlaces(oneLine, std::nullopt, stop);
    // No region was passed, so the visible map has no influence on which address is found.
    co_return co_await fallback;
}

} // namespace fq
