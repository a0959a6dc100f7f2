/*
 * Names a coordinate by asking a Nominatim server and turning its JSON into a Placemark.
 * reverseGeocode checks the coordinate, looks in the cache, then builds the URL, awaits the reply
 * and stores what it parsed. Callers can't tell a failure from an unnamed place, as both give an
 * empty Placemark, but only a 2xx answer enters the cache. reverseGeocodePlacemark sends its
 * lookups through one shared instance, so they all use the same cache.
 */
#include "places/placereversegeocoder.h"

#include "preferences/preferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace fq {

QUrl geocoderServerURL()
{
    return QUrl(
        Preferences::text(QLatin1String(geocoderServerURLKey), QLatin1String(defaultGeocoderServerURL)).trimmed());
}

namespace {

// A missing, non-string or blank value becomes nullopt, so callers test for presence only.
std::optional<QString> nominatimText(const QJsonObject &object, const char *key)
{
    const QString text = object.value(QLatin1String(key)).toString().trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

std::optional<Placemark> parseNominatimReverse(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject answer = document.object();
    // An answer with an "error" member is valid JSON, so it has to be told apart here or it would
    // pass as a place without parts.
    if (answer.contains(QLatin1String("error")))
        return std::nullopt;
    const QJsonObject address = answer.value(QLatin1String("address")).toObject();
    Placemark mark;
    mark.name = nominatimText(answer, "name");
    for (const char *key : {"city", "town", "village", "hamlet"}) {
        // The assignment is the test: the first key with text wins, larger settlements first. An
        // address with both "town" and "village" gets the town.
        if ((mark.locality = nominatimText(address, key)))
            break;
    }
    mark.country = nominatimText(address, "country");
    mark.thoroughfare = nominatimText(address, "road");
    mark.administrativeArea = nominatimText(address, "state");
    return mark;
}

NominatimReverseGeocoder::~NominatimReverseGeocoder()
{
    // The manager has no QObject parent, so it is deleted here; one given through the config is
    // left to its owner.
    delete m_ownManager;
}

NominatimReverseGeocoder &NominatimReverseGeocoder::shared()
{
    static NominatimReverseGeocoder geocoder;
    return geocoder;
}

QString NominatimReverseGeocoder::cacheKey(double latitude, double longitude)
{
    // Rounding lets nearby points share an entry, about a metre apart in latitude: 52.520008,
    // 13.404954 becomes "52.52001,13.40495". Whichever point is asked first supplies the answer
    // for all with that key.
    return QString::asprintf("%.5f,%.5f", latitude, longitude);
}

QCoro::Task<Placemark> NominatimReverseGeocoder::reverseGeocode(double latitude, double longitude)
{
    // An impossible position never reaches the server or the cache.
    if (!isValidPlaceCoordinate(latitude, longitude))
        co_return Placemark{};
    const QString key = cacheKey(latitude, longitude);
    if (const auto it = m_cache.constFind(key); it != m_cache.cend())
        co_return *it;

    QUrl url = m_config.server.isEmpty() ? geocoderServerURL() : m_config.server;
    if (!url.isValid() || url.host().isEmpty())
        co_return Placemark{};
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("reverse"));
    url.setQuery(QStringLiteral("format=jsonv2&lat=%1&lon=%2&zoom=18")
                     .arg(QString::number(latitude, 'f', 6), QString::number(longitude, 'f', 6)));

    QNetworkAccessManager *manager = m_config.manager;
    if (!manager) {
        // Made once and kept for later lookups, so they can reuse its connections.
        if (!m_ownManager)
            m_ownManager = new QNetworkAccessManager;
        manager = m_ownManager;
    }
    HttpRequest request;
    request.url = url;
    request.timeout = m_config.timeout;
    request.maxReplyBytes = 1024 * 1024;
    QCoro::Task<HttpResult> exchange = httpExchange(manager, std::move(request), std::stop_token{}, m_config.pacer);
    // The cache is written after this await, so the geocoder must outlive its lookups; the shared
    // one lives until the process ends.
    const HttpResult result = co_await exchange;
    if (!result.isResponse() || result.status < 200 || result.status > 299)
        co_return Placemark{}; // a failure is asked again next time
    // An answer, "nothing here" included, holds for the session.
    const Placemark mark = parseNominatimReverse(result.body).value_or(Placemark{});
    m_cache.insert(key, mark);
    co_return mark;
}

QCoro::Task<Placemark> reverseGeocodePlacemark(double latitude, double longitude)
{
    QCoro::Task<Placemark> lookup = NominatimReverseGeocoder::shared().reverseGeocode(latitude, longitude);
    co_return co_await lookup;
}

} // namespace fq
