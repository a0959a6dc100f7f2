/*
 * Builds one road line through the via points by asking an OSRM-compatible server for each pair of
 * neighbours in turn. route() drives the loop: it waits for a place from the pacer, runs one leg
 * request and, by its outcome, stores the leg, pauses and tries again, gives up, or puts in a
 * straight leg; join() then merges the legs. requestLeg() builds the URL, sends it and turns HTTP
 * status and OSRM code into a leg, an error or a cancellation. The set of servers that refuse
 * exclude classes is shared by the whole process, so what one leg learns spares later legs the
 * refused attempt.
 */
#include "routing/osrmdirectionsclient.h"

#include "platform/logcategories.h"
#include "preferences/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSet>
#include <QUrlQuery>

#include <cmath>
#include <numbers>

namespace fq {
namespace {

// Both retry budgets count per leg, not per route, because route() starts its counters at zero for
// each leg. A leg that keeps getting router errors is tried three times in all.
constexpr double routerErrorPauseSeconds = 2;
constexpr int routerErrorRetries = 2;
constexpr double throttleWaits[] = {5, 15, 30, 60};
// Must not exceed the number of entries in throttleWaits: route() uses the count of past throttles
// as the index, so 0 to 3 read 5, 15, 30 and 60, and the check against 4 stops before the end of
// the array.
constexpr int throttleRetries = 4;

// Servers that answered "InvalidValue" to an exclude class, by base address, until quit.
QSet<QString> &serversWithoutExclude()
{
    // One set for all client objects, made on first use. No lock guards it, so its users must stay
    // on one thread.
    static QSet<QString> servers;
    return servers;
}

// Great-circle distance by the haversine formula on a sphere; route() uses it as the length of a
// leg drawn straight. One degree of latitude gives 6371000 * pi / 180, about 111195 m, and equal
// points give 0.
double haversineMetres(GeoCoordinate a, GeoCoordinate b)
{
    constexpr double radius = 6371000.0;
    constexpr double toRadians = std::numbers::pi / 180;
    const double dLat = (b.latitude - a.latitude) * toRadians;
    const double dLon = (b.longitude - a.longitude) * toRadians;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * toRadians) *
                                                                   std::cos(b.latitude * toRadians) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push h slightly above 1 for points on opposite sides of the globe. asin would
    // then return NaN, which would spread into the total distance of the route.
    return 2 * radius * std::asin(std::sqrt(std::min(1.0, h)));
}

// OSRM expects longitude before latitude. Fixed notation keeps exponents out of the URL: latitude
// 48.5 and longitude 9.25 become "9.250000,48.500000", precise to about 0.1 m.
QString coordinateText(GeoCoordinate c)
{
    return QString::number(c.longitude, 'f', 6) + QLatin1Char(',') + QString::number(c.latitude, 'f', 6);
}

// Only the motorway and toll options are translated; the other route options, avoid areas among
// them, don't reach this server. An empty result means the parameter is left out of the request.
QString excludeClasses(const RouteOptions &options)
{
    if (options.avoidMotorways && options.avoidTolls)
        return QStringLiteral("motorway,toll");
    if (options.avoidMotorways)
        return QStringLiteral("motorway");
    if (options.avoidTolls)
        return QStringLiteral("toll");
    return {};
}

// The base is taken by value and becomes the result: scheme, host and port carry over, while a
// query in the base is replaced.
QUrl legURL(QUrl base, OSRMTransport transport, GeoCoordinate from, GeoCoordinate to, const QString &exclude)
{
    QString path = base.path();
    // A base with or without trailing slashes must give the same path, without a double slash
    // before "route".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    path += QLatin1String("/route/v1/") +
            (transport == OSRMTransport::driving ? QLatin1String("driving") : QLatin1String("foot")) +
            QLatin1Char('/') + coordinateText(from) + QLatin1Char(';') + coordinateText(to);
    base.setPath(path);
    QUrlQuery query;
    // Asks for the full line rather than a simplified one, as GeoJSON because requestLeg() reads a
    // coordinates array. Alternatives and steps are turned off since only the first route's line,
    // distance and duration are used.
    query.addQueryItem(QStringLiteral("overview"), QStringLiteral("full"));
    query.addQueryItem(QStringLiteral("geometries"), QStringLiteral("geojson"));
    query.addQueryItem(QStringLiteral("alternatives"), QStringLiteral("false"));
    query.addQueryItem(QStringLiteral("steps"), QStringLiteral("false"));
    if (!exclude.isEmpty())
        query.addQueryItem(QStringLiteral("exclude"), exclude);
    base.setQuery(query);
    return base;
}

// Used for timeouts and transport errors alike. The kind classifyOSRMError() picks decides in
// route() whether the leg is tried again, drawn straight or ends the whole route.
RoutingError networkFailure(const HttpResult &result)
{
    RouterError error;
    error.domain = QLatin1String(RouterError::networkDomain);
    error.code = int(result.error);
    error.reason = result.errorText;
    return classifyOSRMError(error);
}

} // namespace

// No value means the keyless router can't serve the profile; route() then answers with the
// missing-key error before it sends a request.
std::optional<OSRMTransport> osrmTransport(RouteProfile profile)
{
    switch (profile) {
    case RouteProfile::drivingCar:
    case RouteProfile::motorcycle:
        return OSRMTransport::driving;
    case RouteProfile::walking:
    case RouteProfile::footHiking:
    case RouteProfile::mountaineering:
        return OSRMTransport::foot;
    // A profile added to the enum later lands here too, so it stays off the keyless router until
    // it is listed above.
    default:
        return std::nullopt;
    }
}

// Blanks around the stored address are dropped, so one made only of blanks counts as empty.
// requestLeg() then finds no host and answers "Bad routing address".
QString osrmBaseURLText(OSRMTransport transport)
{
    const bool driving = transport == OSRMTransport::driving;
    const QString key = QLatin1String(driving ? osrmDrivingBaseURLKey : osrmWalkingBaseURLKey);
    const QString fallback = QLatin1String(driving ? defaultOSRMDrivingBaseURL : defaultOSRMWalkingBaseURL);
    return Preferences::text(key, fallback).trimmed();
}

OSRMDirectionsClient::OSRMDirectionsClient() : m_config() {}

OSRMDirectionsClient::OSRMDirectionsClient(Config config) : m_config(std::move(config)) {}

// Afterwards the next leg with an avoid option sends the exclude class again, and a server that
// still refuses it is remembered anew.
void OSRMDirectionsClient::forgetServersWithoutExclude()
{
    serversWithoutExclude().clear();
}

QString OSRMDirectionsClient::avoidOptionsIgnoredNote()
{
    return QStringLiteral("This router can't avoid motorways or tolls, so the route may use them.");
}

// Expects at least one failed leg, which route() checks first. One failure opens with "Leg 2 of
// 4", several with "3 of 8 legs (2, 5, 7)".
QString OSRMDirectionsClient::fallbackNote(const QList<int> &failedLegs, int legCount,
                                           const QString &lastFailure)
{
    QString opening;
    QString subject;
    if (failedLegs.size() == 1) {
        opening = QLatin1String("Leg ") + QString::number(failedLegs.first()) + QLatin1String(" of ") +
                  QString::number(legCount);
        subject = QStringLiteral("it is");
    } else {
        // At most five numbers are listed; from six failures on an ellipsis follows the fifth, as
        // in "7 of 20 legs (1, 2, 3, 4, 5…)".
        QStringList shown;
        for (int i = 0; i < failedLegs.size() && i < 5; ++i)
            shown << QString::number(failedLegs[i]);
        opening = QString::number(failedLegs.size()) + QLatin1String(" of ") + QString::number(legCount) +
                  QLatin1String(" legs (") + shown.join(QLatin1String(", ")) +
                  (failedLegs.size() >= 6 ? QString(QChar(0x2026)) : QString()) + QLatin1Char(')');
        subject = QStringLiteral("they are");
    }
    return opening + QLatin1String(" couldn't be routed by OSRM, so ") + subject +
           QLatin1String(" drawn as straight lines. ") + lastFailure +
           QLatin1String(" Drag a point or choose Recalculate Route to try again.");
}

// The result has one more segment break than there are legs. Legs of 3 and 4 coordinates give 3 +
// 3 = 6 coordinates and the breaks 0, 2, 5. The coordinate dropped from a later leg is not
// compared with the end of the leg before it.
RoutedPath OSRMDirectionsClient::join(const QList<Leg> &legs)
{
    RoutedPath path;
    path.segmentBreaks << 0;
    for (const Leg &leg : legs) {
        // Goes by what has been collected, not by the leg's number, so a leg that follows only
        // empty ones still keeps its first coordinate.
        const qsizetype skip = path.coords.isEmpty() ? 0 : 1;
        for (qsizetype i = skip; i < leg.coords.size(); ++i)
            path.coords << leg.coords[i];
        // While the path is still empty, size minus one would be -1; the clamp keeps the break a
        // usable index.
        path.segmentBreaks << int(std::max<qsizetype>(0, path.coords.size() - 1));
        path.distanceMeters += leg.distanceMeters;
        path.durationSeconds += leg.durationSeconds;
    }
    return path;
}

// Legs run strictly one after another, which keeps the path, the failed leg numbers and the
// progress in order. A stop at any of the waits gives a cancelled result, without the legs already
// routed.
QCoro::Task<RoutingResult> OSRMDirectionsClient::route(QList<GeoCoordinate> via, RouteProfile profile,
                                                       RouteOptions options, RoutingRun run)
{
    if (via.size() < 2)
        co_return RoutingError::tooFewPoints();
    const auto transport = osrmTransport(profile);
    if (!transport)
        co_return RoutingError::noAPIKey();
    OSRMDirectionsPacer &pacer = m_config.pacer ? *m_config.pacer : OSRMDirectionsPacer::shared();
    const int legCount = int(via.size()) - 1;

    QList<Leg> legs;
    QList<int> failedLegs;
    QString lastFailure;
    bool avoidOptionsIgnored = false;
    for (int i = 0; i < legCount; ++i) {
        if (run.stop.stop_requested())
            co_return RoutingResult::cancelled();
        // The two budgets are separate: a router error uses up none of the throttle waits. A leg
        // is therefore attempted at most 1 + 2 + 4 = 7 times.
        int errorRetries = 0;
        int throttles = 0;
        std::optional<Leg> leg;
        while (!leg) {
            // Each call is made first and awaited after: GCC 12 mishandles temporaries that
            // live across a co_await in the same full-expression.
            QCoro::Task<bool> admission = pacer.acquire(run);
            // Inside the retry loop on purpose: a repeated attempt takes its own place in the
            // pacer's window.
            if (!co_await admission)
                co_return RoutingResult::cancelled();
            // A configured legFunction replaces the HTTP request altogether, but the retries and
            // the straight-line fallback apply to it in the same way.
            QCoro::Task<LegOutcome> request =
                m_config.legFunction ? m_config.legFunction(via[i], via[i + 1], *transport, options, run.stop)
                                     : requestLeg(via[i], via[i + 1], *transport, options, run.stop);
            LegOutcome outcome = co_await request;
            if (Leg *routed = std::get_if<Leg>(&outcome)) {
                leg = std::move(*routed);
                break;
            }
            if (std::holds_alternative<RoutingCancelled>(outcome))
                co_return RoutingResult::cancelled();
            const RoutingError error = std::get<RoutingError>(outcome);
            if (error.kind() == RoutingError::Kind::osrm && errorRetries < routerErrorRetries) {
                qCInfo(lcRouting, "OSRM error %s; retrying", qUtf8Printable(error.debugText()));
                QCoro::Task<bool> pause = m_config.sleep(routerErrorPauseSeconds, run.stop);
                if (!co_await pause)
                    co_return RoutingResult::cancelled();
                ++errorRetries;
                continue;
            }
            if (error.kind() == RoutingError::Kind::rateLimited && throttles < throttleRetries) {
                qCInfo(lcRouting, "OSRM throttled; retrying");
                // The count is raised only after the pause, so the first refusal waits 5 s and the
                // fourth 60 s, 110 s together.
                QCoro::Task<bool> pause = m_config.sleep(throttleWaits[throttles], run.stop);
                if (!co_await pause)
                    co_return RoutingResult::cancelled();
                ++throttles;
                continue;
            }
            const bool fallsBack =
                error.kind() == RoutingError::Kind::osrm || error.kind() == RoutingError::Kind::rateLimited;
            // On a route with a single leg a straight line would be the whole answer, so the error
            // is returned instead.
            if (!fallsBack || legCount < 2)
                co_return error;
            qCCritical(lcRouting, "OSRM leg %d of %d failed: %s", i + 1, legCount,
                       qUtf8Printable(error.debugText()));
            failedLegs << i + 1;
            lastFailure = error.errorDescription();
            // Time 0 means the total duration covers the routed legs only, while the distance
            // includes the straight ones. The avoid flag stays off because this leg uses no road.
            leg = Leg{{RoutedPath::Coord{via[i].latitude, via[i].longitude, std::nullopt},
                       RoutedPath::Coord{via[i + 1].latitude, via[i + 1].longitude, std::nullopt}},
                      haversineMetres(via[i], via[i + 1]),
                      0,
                      false};
        }
        // Read before the next line moves the leg away. One leg that ignored the options is enough
        // to mark the whole route.
        avoidOptionsIgnored = avoidOptionsIgnored || leg->avoidOptionsIgnored;
        legs << std::move(*leg);
        // Straight legs count as well, so the progress still reaches the full number of legs.
        if (run.progress)
            run.progress->advance();
    }

    RoutedPath path = join(legs);
    QStringList notes;
    if (!failedLegs.isEmpty())
        notes << fallbackNote(failedLegs, legCount, lastFailure);
    if (avoidOptionsIgnored)
        notes << avoidOptionsIgnoredNote();
    // Without notes the field stays unset, which the route editor takes as plain success and
    // clears its message.
    if (!notes.isEmpty())
        path.note = notes.join(QLatin1Char(' '));
    co_return path;
}

// Failures and throttling are only reported here; waiting and trying again is left to route(). The
// one repetition inside is the request without the exclude class.
QCoro::Task<OSRMDirectionsClient::LegOutcome>
OSRMDirectionsClient::requestLeg(GeoCoordinate from, GeoCoordinate to, OSRMTransport transport,
                                 RouteOptions options, std::stop_token stop)
{
    // An address in the configuration wins over the preference, which is looked up anew for each
    // leg.
    QUrl base = transport == OSRMTransport::driving ? m_config.drivingBaseURL : m_config.walkingBaseURL;
    if (base.isEmpty())
        base = QUrl(osrmBaseURLText(transport), QUrl::StrictMode);
    // A bare host name without a scheme parses as a path with no host, so it is turned away here
    // before anything is sent.
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        co_return RoutingError::decodingError(QStringLiteral("Bad routing address"));
    if (!m_config.manager)
        co_return RoutingError::decodingError(QStringLiteral("No network access"));

    // User info is left out so that credentials don't stay in the remembered set. Driving and foot
    // servers with different paths are remembered separately.
    const QString serverKey = base.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
    const QString wantedExclude = excludeClasses(options);
    bool ignored = !wantedExclude.isEmpty() && serversWithoutExclude().contains(serverKey);
    QString exclude = ignored ? QString() : wantedExclude;

    // Runs at most twice: only a refused exclude class leads to a second pass, and that pass sends
    // none, so the condition can't hold again.
    for (;;) {
        HttpRequest request;
        request.url = legURL(base, transport, from, to, exclude);
        request.timeout = m_config.timeout;
        QCoro::Task<HttpResult> exchange = httpExchange(m_config.manager, request, stop, m_config.hostPacer);
        const HttpResult result = co_await exchange;
        switch (result.outcome) {
        case HttpResult::Outcome::cancelled:
            co_return RoutingCancelled{};
        case HttpResult::Outcome::tooLarge:
            co_return RoutingError::decodingError(QStringLiteral("The router's reply is too large"));
        case HttpResult::Outcome::timedOut:
        case HttpResult::Outcome::transportError:
            co_return networkFailure(result);
        case HttpResult::Outcome::response:
            break;
        }

        // Kept ready for three uses: throttling, a failure status without an OSRM code, and the
        // underlying cause of a router error.
        RouterError http;
        http.domain = QLatin1String(RouterError::httpDomain);
        http.code = result.status;
        http.description = QStringLiteral("The router answered with an error");
        if (result.status == 429)
            co_return classifyOSRMError(http);

        // A body that isn't JSON gives an empty object and so an empty code, which is why the
        // parse result needs no check of its own.
        const QJsonDocument document = QJsonDocument::fromJson(result.body);
        const QJsonObject answer = document.object();
        const QString code = answer.value(QLatin1String("code")).toString();
        // Without an OSRM code the status decides: a 502 page from a proxy is an HTTP error, a web
        // page sent with status 200 is a reply that is no route.
        if (code.isEmpty()) {
            if (result.status < 200 || result.status > 299)
                co_return classifyOSRMError(http);
            co_return RoutingError::decodingError(QStringLiteral("The router's reply is not a route"));
        }
        if (code == QLatin1String("Ok")) {
            const QJsonArray routes = answer.value(QLatin1String("routes")).toArray();
            // A missing route or geometry ends as an empty line and is caught by the length check
            // below.
            const QJsonObject first = routes.isEmpty() ? QJsonObject() : routes.first().toObject();
            const QJsonArray line = first.value(QLatin1String("geometry"))
                                        .toObject()
                                        .value(QLatin1String("coordinates"))
                                        .toArray();
            Leg leg;
            for (const QJsonValue &position : line) {
                const QJsonArray pair = position.toArray();
                if (pair.size() < 2 || !pair[0].isDouble() || !pair[1].isDouble())
                    co_return RoutingError::decodingError(
                        QStringLiteral("A position of the route has no longitude and latitude"));
                // GeoJSON puts longitude first and Coord latitude first, hence the swapped
                // indices.
                leg.coords << RoutedPath::Coord{pair[1].toDouble(), pair[0].toDouble(), std::nullopt};
            }
            // An answer without a usable route is no route between the points.
            if (leg.coords.size() < 2)
                co_return RoutingError::noRoutablePoint();
            // A missing or non-numeric distance or duration becomes 0 and doesn't fail the leg.
            leg.distanceMeters = first.value(QLatin1String("distance")).toDouble();
            leg.durationSeconds = first.value(QLatin1String("duration")).toDouble();
            leg.avoidOptionsIgnored = ignored;
            co_return leg;
        }
        if (code == QLatin1String("InvalidValue") && !exclude.isEmpty()) {
            // This server has no such road class to exclude: route without it from now on.
            serversWithoutExclude().insert(serverKey);
            exclude.clear();
            ignored = true;
            continue;
        }
        RouterError router;
        router.domain = QLatin1String(RouterError::osrmDomain);
        // NoSegment and NoRoute get fixed codes so they can be told apart; other answers carry the
        // HTTP status, with OSRM's own code kept in the description.
        router.code = code == QLatin1String("NoSegment") ? RouterError::noSegmentCode
                      : code == QLatin1String("NoRoute") ? RouterError::noRouteCode
                                                         : result.status;
        router.reason = answer.value(QLatin1String("message")).toString();
        router.description = code;
        router.underlying = std::make_shared<RouterError>(http);
        co_return classifyOSRMError(router);
    }
}

} // namespace fq
