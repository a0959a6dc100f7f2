/*
 * Asks an openrouteservice server for a route and translates the answer into a RoutingResult.
 * route checks the key, the number of via points, the address and the network manager, in that
 * order, before it sends a single POST. The address comes from orsDirectionsURL and the JSON from
 * requestBody; a successful reply goes through decodeReply, while other outcomes and statuses
 * become errors. The preference for the base address is read for each request unless the config
 * names its own address.
 */
#include "routing/openrouteserviceclient.h"

#include "platform/networkreachability.h"
#include "routing/avoidareas.h"
#include "preferences/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

namespace fq {

QString openRouteServiceBaseURLText()
{
    // Trimmed before the test, so a stored value of blanks counts as unset and gives the default.
    const QString stored = Preferences::text(QLatin1String(openRouteServiceBaseURLKey), QString()).trimmed();
    return stored.isEmpty() ? QString::fromLatin1(defaultOpenRouteServiceBaseURL) : stored;
}

std::optional<QUrl> orsDirectionsURL(const QString &profileId)
{
    return orsDirectionsURL(openRouteServiceBaseURLText(), profileId);
}

// Appends the service path to whatever path the base has. Example: base path "/ors/" with the
// profile "driving-car" becomes "/ors/openrouteservice/v2/directions/driving-car/geojson".
std::optional<QUrl> orsDirectionsURL(const QString &baseURL, const QString &profileId)
{
    // Strict mode refuses a malformed address, where the tolerant default would try to repair it
    // and might reach another place than the one typed.
    QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    // The base may hold only scheme, host, port and path. A query or fragment would stay attached
    // behind the appended path.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The request carries the user's key in a header, so unencrypted http is accepted only for a
    // server on this machine.
    if (scheme != QLatin1String("https") &&
        !(scheme == QLatin1String("http") && isLoopbackHttpHost(url.host())))
        return std::nullopt;
    // A slash would add path segments of its own, and an empty id would leave two slashes in a
    // row.
    if (profileId.isEmpty() || profileId.contains(QLatin1Char('/')))
        return std::nullopt;
    QString path = url.path();
    // Without this a base that ends in a slash would give a double slash before the appended part.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String("/openrouteservice/v2/directions/") + profileId +
                QLatin1String("/geojson"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

OpenRouteServiceClient::OpenRouteServiceClient(QString apiKey, Config config)
    : m_apiKey(std::move(apiKey)), m_config(std::move(config))
{
}

// Returns the trimmed key, or an empty string when a control character or a line or paragraph
// separator is left inside, since the key becomes a header value and a line break would end the
// header. " abc " gives "abc"; "ab", a newline and "c" gives nothing, which route reports as a
// missing key.
QString OpenRouteServiceClient::usableKey(const QString &apiKey)
{
    const QString key = apiKey.trimmed();
    for (const QChar c : key) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return {};
    }
    return key;
}

QByteArray OpenRouteServiceClient::requestBody(const QList<GeoCoordinate> &via, RouteProfile profile,
                                               const RouteOptions &options)
{
    QJsonArray coordinates;
    QJsonArray radiuses;
    for (const GeoCoordinate &point : via) {
        // Longitude comes first, as in GeoJSON, the reverse of the order in which GeoCoordinate is
        // usually read.
        coordinates.append(QJsonArray{point.longitude, point.latitude});
        // The service wants one search radius, in metres, per coordinate, so both lists must grow
        // together.
        radiuses.append(2000.0);
    }
    QJsonObject body{{QStringLiteral("coordinates"), coordinates},
                     {QStringLiteral("elevation"), true},
                     {QStringLiteral("radiuses"), radiuses}};

    QJsonObject routeOptions;
    // Avoiding motorways and tolls is sent only for driving profiles; for the others both switches
    // are left out of the request.
    if (orsProfile(profile).startsWith(QLatin1String("driving"))) {
        QJsonArray avoid;
        if (options.avoidMotorways)
            avoid.append(QStringLiteral("highways"));
        if (options.avoidTolls)
            avoid.append(QStringLiteral("tollways"));
        if (!avoid.isEmpty())
            routeOptions.insert(QStringLiteral("avoid_features"), avoid);
    }
    if (orsProfileIfRoutable(profile) == QLatin1String("driving-hgv")) {
        routeOptions.insert(QStringLiteral("vehicle_type"), QStringLiteral("hgv"));
        // Without a vehicle the request still asks for heavy goods routing, only without size
        // limits.
        if (options.vehicle) {
            const QJsonObject restrictions{{QStringLiteral("height"), options.vehicle->heightMeters},
                                           {QStringLiteral("weight"), options.vehicle->weightTonnes},
                                           {QStringLiteral("length"), options.vehicle->lengthMeters},
                                           {QStringLiteral("width"), options.vehicle->widthMeters}};
            routeOptions.insert(QStringLiteral("profile_params"),
                                QJsonObject{{QStringLiteral("restrictions"), restrictions}});
        }
    }
    // Applies to every profile. The areas are taken as given, without a look at their enabled
    // flag, so the caller must pass only those that should count.
    if (const auto polygons = avoidAreasMultiPolygon(options.avoidAreas))
        routeOptions.insert(QStringLiteral("avoid_polygons"), *polygons);
    // "options" is sent only when it has content, so a plain request has just the three fields
    // above.
    if (!routeOptions.isEmpty())
        body.insert(QStringLiteral("options"), routeOptions);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

namespace {

// The argument completes the sentence: missing("\"features\" list") reads as: The reply has no
// "features" list.
RoutingError missing(const char *what)
{
    return RoutingError::decodingError(QLatin1String("The reply has no ") + QLatin1String(what) +
                                       QLatin1Char('.'));
}

// Absent and null both mean no value. A value of another type also returns none but sets
// wrongType; the flag is never cleared here, so one flag can serve several calls in a row.
std::optional<double> optionalNumber(const QJsonObject &object, QLatin1String key, bool *wrongType)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble()) {
        *wrongType = true;
        return std::nullopt;
    }
    return value.toDouble();
}

} // namespace

// Checks the structure step by step and returns at the first mismatch with an error that names it.
// viaCount is the number of points that were sent and serves only to judge the way points.
RoutingResult OpenRouteServiceClient::decodeReply(const QByteArray &body, qsizetype viaCount)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return RoutingError::decodingError(QLatin1String("The reply is not JSON (") +
                                           parseError.errorString() + QLatin1String(" at offset ") +
                                           QString::number(parseError.offset) + QLatin1String(")."));
    if (!document.isObject())
        return RoutingError::decodingError(QStringLiteral("The reply is not a JSON object."));
    const QJsonValue features = document.object().value(QLatin1String("features"));
    if (!features.isArray())
        return missing("\"features\" list");
    const QJsonArray list = features.toArray();
    // Every feature must be well formed, as a decoder of the whole reply would demand; the first is used.
    RoutedPath path;
    for (qsizetype f = 0; f < list.size(); ++f) {
        // toObject gives an empty object for any other type, so the check may follow the
        // conversion.
        const QJsonObject feature = list[f].toObject();
        if (!list[f].isObject())
            return RoutingError::decodingError(QStringLiteral("A feature of the reply is not an object."));
        const QJsonValue geometry = feature.value(QLatin1String("geometry"));
        const QJsonValue properties = feature.value(QLatin1String("properties"));
        if (!geometry.isObject())
            return missing("feature \"geometry\"");
        if (!properties.isObject())
            return missing("feature \"properties\"");
        const QJsonValue coordinates = geometry.toObject().value(QLatin1String("coordinates"));
        if (!coordinates.isArray())
            return missing("geometry \"coordinates\"");
        QList<RoutedPath::Coord> coords;
        for (const QJsonValue &position : coordinates.toArray()) {
            if (!position.isArray())
                return RoutingError::decodingError(
                    QStringLiteral("A coordinate of the reply is not a list of numbers."));
            const QJsonArray numbers = position.toArray();
            // Covers every number, even those after the third, which are not used.
            for (const QJsonValue &n : numbers) {
                if (!n.isDouble())
                    return RoutingError::decodingError(
                        QStringLiteral("A coordinate of the reply is not a list of numbers."));
            }
            // A position needs a longitude and a latitude; one without is no place at 0, 0.
            if (numbers.size() < 2)
                return RoutingError::decodingError(
                    QStringLiteral("A coordinate of the reply has fewer than two numbers."));
            // The reply has longitude first and Coord takes latitude first: [8.7, 49.4, 114]
            // becomes latitude 49.4, longitude 8.7 and elevation 114. With two numbers the
            // elevation stays absent, not 0.
            RoutedPath::Coord coord{numbers[1].toDouble(), numbers[0].toDouble(), std::nullopt};
            if (numbers.size() >= 3)
                coord.ele = numbers[2].toDouble();
            coords << coord;
        }
        const QJsonObject props = properties.toObject();
        const QJsonValue summaryValue = props.value(QLatin1String("summary"));
        if (!summaryValue.isObject())
            return missing("route \"summary\"");
        const QJsonObject summary = summaryValue.toObject();
        const QJsonValue distance = summary.value(QLatin1String("distance"));
        const QJsonValue duration = summary.value(QLatin1String("duration"));
        if (!distance.isDouble())
            return missing("summary \"distance\"");
        if (!duration.isDouble())
            return missing("summary \"duration\"");
        bool wrongType = false;
        // Ascent and descent may be missing, unlike distance and duration, without which the reply
        // is refused.
        const auto ascent = optionalNumber(props, QLatin1String("ascent"), &wrongType);
        const auto descent = optionalNumber(props, QLatin1String("descent"), &wrongType);
        if (wrongType)
            return RoutingError::decodingError(
                QStringLiteral("The reply's ascent or descent is not a number."));
        QList<int> breaks;
        const QJsonValue wayPoints = props.value(QLatin1String("way_points"));
        if (!wayPoints.isUndefined() && !wayPoints.isNull()) {
            if (!wayPoints.isArray())
                return RoutingError::decodingError(
                    QStringLiteral("The reply's \"way_points\" is not a list."));
            for (const QJsonValue &w : wayPoints.toArray()) {
                const double d = w.toDouble(-1);
                if (!w.isDouble() || d != double(qint64(d)))
                    return RoutingError::decodingError(
                        QStringLiteral("The reply's \"way_points\" are not whole numbers."));
                // Clamping keeps the cast to int defined. -7 becomes -1 and 3000000000 becomes
                // 2147483647; both fail the range test below, so such way points are dropped while
                // the path itself is kept.
                breaks << int(std::clamp(d, -1.0, 2147483647.0));
            }
        }
        // Placed after the checks, so that later features are still validated but never replace
        // the first one's path.
        if (f > 0)
            continue;
        // Way points count only when there is one per via point, from 0, in order and on the
        // line; callers cut the line into legs by them.
        bool usable = breaks.size() == viaCount && !breaks.isEmpty() && breaks.first() == 0;
        // Example with three via points and 10 coordinates: [0, 4, 9] is kept; [1, 4, 9], [0, 9,
        // 4] and [0, 4, 10] are not.
        for (qsizetype i = 0; usable && i < breaks.size(); ++i)
            usable = breaks[i] >= 0 && breaks[i] < coords.size() && (i == 0 || breaks[i] >= breaks[i - 1]);
        path.coords = coords;
        path.distanceMeters = distance.toDouble();
        path.durationSeconds = duration.toDouble();
        // An empty list is no error: usableSegmentBreaks can then match the points to the nearest
        // vertices.
        path.segmentBreaks = usable ? breaks : QList<int>();
        path.ascentMeters = ascent;
        path.descentMeters = descent;
    }
    if (list.isEmpty())
        return RoutingError::decodingError(QStringLiteral("Empty feature collection"));
    return path;
}

QCoro::Task<RoutingResult> OpenRouteServiceClient::route(QList<GeoCoordinate> via, RouteProfile profile,
                                                         RouteOptions options, RoutingRun run)
{
    const QString key = usableKey(m_apiKey);
    if (key.isEmpty())
        co_return RoutingError::noAPIKey();
    if (via.size() < 2)
        co_return RoutingError::tooFewPoints();
    // An address in the config wins over the preference, and both pass the same checks.
    const auto url = m_config.baseURL ? orsDirectionsURL(*m_config.baseURL, orsProfile(profile))
                                      : orsDirectionsURL(orsProfile(profile));
    if (!url)
        co_return RoutingError::decodingError(QStringLiteral("Bad routing address"));
    if (!m_config.manager)
        co_return RoutingError::decodingError(QStringLiteral("No network access"));

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = m_config.timeout;
    request.headers = {{"Authorization", key.toUtf8()}, {"Content-Type", "application/json"}};
    request.body = requestBody(via, profile, options);
    QCoro::Task<HttpResult> exchange = httpExchange(m_config.manager, request, run.stop, m_config.hostPacer);
    const HttpResult result = co_await exchange;

    switch (result.outcome) {
    // A stop through run.stop is a result of its own, so callers can tell it from an error.
    case HttpResult::Outcome::cancelled:
        co_return RoutingResult::cancelled();
    case HttpResult::Outcome::tooLarge:
        co_return RoutingError::decodingError(QStringLiteral("The reply is larger than 32 MB."));
    case HttpResult::Outcome::timedOut:
        co_return RoutingTransportError{result.error, result.errorText};
    case HttpResult::Outcome::transportError: {
        // The config can supply its own reachability source; otherwise the process-wide one is
        // asked.
        const NetworkReachability &reachability =
            m_config.reachability ? *m_config.reachability : NetworkReachability::current();
        // A connection closed by the other side is reported as no internet without asking the
        // reachability source.
        if (result.error == QNetworkReply::RemoteHostClosedError)
            co_return RoutingError::noInternet();
        // An unknown host or a refused connection can also mean a wrong address or a stopped
        // server, so it counts as no internet only when the device is known to be offline.
        // Otherwise the transport error is passed on with its text.
        if ((result.error == QNetworkReply::HostNotFoundError ||
             result.error == QNetworkReply::ConnectionRefusedError) &&
            reachability.isOffline())
            co_return RoutingError::noInternet();
        co_return RoutingTransportError{result.error, result.errorText};
    }
    case HttpResult::Outcome::response:
        break;
    }

    const int status = result.status;
    // via is a by-value parameter and lives in the coroutine frame, so its size is still there
    // after the await.
    if (status >= 200 && status <= 299)
        co_return decodeReply(result.body, via.size());
    if (status == 401 || status == 403)
        co_return RoutingError::badAPIKey();
    if (status == 410)
        co_return RoutingError::serviceGone();
    if (status == 429)
        co_return RoutingError::rateLimited();
    // Stateless makes a sequence cut off at the end of the body an error; a stateful decoder would
    // hold it back and wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(result.body);
    if (utf8.hasError())
        text.clear(); // a body that is not UTF-8 text reads as empty
    // The remaining statuses do not say whether a via point lies too far from a road, so the text
    // is searched, ignoring case. An empty text matches neither phrase and ends as a server error
    // with its status.
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("routable")) || lower.contains(QLatin1String("could not find point")))
        co_return RoutingError::noRoutablePoint();
    co_return RoutingError::serverError(status, text);
}

} // namespace fq
