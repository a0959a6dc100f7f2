#include "settings/keyvalidation.h"

#include "map/terrainrgb.h"
#include "platform/logcategories.h"
#include "routing/openrouteserviceclient.h"
#include "preferences/preferences.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QUrlQuery>

namespace fq {

namespace {

constexpr std::chrono::milliseconds keyCheckTimeout{15000};

// Two fixed points in Zurich, longitude then latitude: the smallest route the service answers.
constexpr char orsCheckBody[] = R"({"coordinates":[[8.5417,47.3769],[8.5480,47.3800]]})";

bool offline()
{
    // Reachability is known only where a backend loaded; without one nothing is assumed.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    const QNetworkInformation *information = QNetworkInformation::instance();
    return information && information->reachability() == QNetworkInformation::Reachability::Disconnected;
}

} // namespace

QString apiKeyDisplayName(APIKeyKind kind)
{
    return kind == APIKeyKind::mapTiler ? QStringLiteral("MapTiler") : QStringLiteral("OpenRouteService");
}

QString apiKeyBenefit(APIKeyKind kind)
{
    return kind == APIKeyKind::mapTiler
               ? QStringLiteral("Elevation for every route and the Topo map style.")
               : QStringLiteral("Cycling routes, plus hiking and driving routes that follow trails and include "
                                "climb figures.");
}

QStringList apiKeySteps(APIKeyKind kind)
{
    const QString first = QStringLiteral("Click Get free key and create a free account.");
    const QString last = QStringLiteral("Paste it in the box below.");
    if (kind == APIKeyKind::mapTiler)
        return {first,
                QStringLiteral("Open API keys. Click New key, enter a name such as Fernquarry, leave the other "
                               "fields empty, click Save, then copy the key."),
                last};
    return {first, QStringLiteral("In the dashboard, request a Standard token and copy it."), last};
}

QUrl apiKeySignUpURL(APIKeyKind kind)
{
    const bool mapTiler = kind == APIKeyKind::mapTiler;
    const QUrl stored(Preferences::text(mapTiler ? QStringLiteral("maptilerSignUpURL") : QStringLiteral("orsSignUpURL"),
                                        QString()));
    // Only a secure page is opened from a setting; anything else falls back to the service's own.
    if (stored.isValid() && stored.scheme() == QLatin1String("https") && !stored.host().isEmpty())
        return stored;
    return mapTiler ? QUrl(QStringLiteral("https://cloud.maptiler.com/account/keys/"))
                    : QUrl(QStringLiteral("https://account.heigit.org/"));
}

QString KeyValidation::text() const
{
    switch (state) {
    case State::empty:
        return {};
    case State::checking:
        return QStringLiteral("Checking…");
    case State::valid:
        return QStringLiteral("Key works");
    case State::invalid:
    case State::network:
        return message;
    }
    return {};
}

std::optional<HttpRequest> KeyValidation::request(APIKeyKind kind, const QString &trimmedKey)
{
    HttpRequest request;
    request.timeout = keyCheckTimeout;
    request.maxReplyBytes = 4 * 1024 * 1024;
    if (kind == APIKeyKind::mapTiler) {
        QUrl url = mapTilerBaseURL();
        url.setPath(QStringLiteral("/tiles/terrain-rgb-v2/0/0/0.webp"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(trimmedKey)));
        url.setQuery(query);
        if (!url.isValid())
            return std::nullopt;
        request.method = "GET";
        request.url = url;
        return request;
    }
    const std::optional<QUrl> url = orsDirectionsURL(QStringLiteral("driving-car"));
    if (!url)
        return std::nullopt;
    // A header value cannot hold line breaks or other control characters.
    const QByteArray header = trimmedKey.toUtf8();
    if (std::any_of(header.begin(), header.end(), [](char c) { return uchar(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"Authorization", header}, {"Content-Type", "application/json"}};
    request.body = QByteArray(orsCheckBody);
    return request;
}

KeyValidation KeyValidation::outcome(int status)
{
    if ((status >= 200 && status <= 299) || status == 429)
        return valid();
    if (status == 401 || status == 403)
        return invalid(QStringLiteral("This key wasn't accepted. Check that you copied all of it."));
    if (status == 410)
        return invalid(
            QStringLiteral("OpenRouteService has moved and this address no longer works (HTTP 410). "
                           "Update Fernquarry to keep using OpenRouteService routing; your key still "
                           "works."));
    return invalid(QStringLiteral("The service replied with an error (HTTP ") + QString::number(status) +
                   QStringLiteral("). Try again later."));
}

KeyValidation::Failure KeyValidation::failureOf(const HttpResult &result)
{
    if (result.outcome == HttpResult::Outcome::timedOut)
        return Failure::timedOut;
    if (result.error == QNetworkReply::RemoteHostClosedError || offline())
        return Failure::notConnected;
    return Failure::other;
}

QString KeyValidation::networkMessage(Failure failure)
{
    switch (failure) {
    case Failure::notConnected:
        return QStringLiteral("No internet connection. The key is saved and will be checked later.");
    case Failure::timedOut:
        return QStringLiteral("The service didn't answer in time. Try again.");
    case Failure::other:
        break;
    }
    return QStringLiteral("Couldn't reach the service. Try again.");
}

KeyValidation::Fetch KeyValidation::defaultFetch(std::optional<std::chrono::milliseconds> timeout)
{
    return [timeout](HttpRequest request) -> QCoro::Task<HttpResult> {
        static QNetworkAccessManager *manager = new QNetworkAccessManager;
        if (timeout)
            request.timeout = *timeout;
        QCoro::Task<HttpResult> exchange = httpExchange(manager, std::move(request), std::stop_token());
        co_return co_await exchange;
    };
}

QCoro::Task<KeyValidation> KeyValidation::check(APIKeyKind kind, QString key, Fetch fetch)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        co_return empty();
    std::optional<HttpRequest> request = KeyValidation::request(kind, trimmed);
    if (!request)
        co_return invalid(QStringLiteral("This key has characters that can't be used."));
    QCoro::Task<HttpResult> sending = fetch(std::move(*request));
    const HttpResult result = co_await sending;
    const QString name = apiKeyDisplayName(kind);
    switch (result.outcome) {
    case HttpResult::Outcome::response:
        qCInfo(lcKeychain, "%s key check: HTTP %d", qPrintable(name), result.status);
        co_return outcome(result.status);
    case HttpResult::Outcome::transportError:
    case HttpResult::Outcome::timedOut: {
        // The code only: Qt's error texts quote the whole address, key and all.
        const int code = result.outcome == HttpResult::Outcome::timedOut ? int(QNetworkReply::TimeoutError)
                                                                         : int(result.error);
        qCCritical(lcKeychain, "%s key check network error %d", qPrintable(name), code);
        co_return network(networkMessage(failureOf(result)));
    }
    case HttpResult::Outcome::tooLarge:
    case HttpResult::Outcome::cancelled:
        break;
    }
    co_return network(QStringLiteral("Couldn't check the key. Try again."));
}

} // namespace fq
