/*
 * Turns typed text into place suggestions by asking a Photon server over HTTP and reading its
 * GeoJSON answer. In the completer, setQueryFragment starts a debounce timer, send builds the
 * request, runPhotonRequest awaits the reply, and finish emits either resultsUpdated or failed. A
 * stop source and a generation number, both renewed by each new text and by cancel, keep an
 * outdated reply from reaching the signals. searchFirstPlace takes a shorter path through the same
 * URL building, parsing and failure texts, with no timer, region or cancellation. Every feature
 * becomes a PlaceCompletion that already carries its full PlaceItem, so picking one needs no
 * second lookup.
 */
#include "places/photoncompleter.h"

#include "platform/networkreachability.h"
#include "preferences/preferences.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace fq {

QUrl placeSearchServerURL()
{
    // Read afresh on each call, so a changed preference applies from the next request. The address
    // isn't checked here; callers pass it through isUsableServer.
    return QUrl(Preferences::text(QLatin1String(placeSearchServerURLKey),
                                  QLatin1String(defaultPlaceSearchServerURL))
                    .trimmed());
}

QList<TextRange> matchRanges(const QString &title, const QString &typed)
{
    QList<TextRange> ranges;
    // Empty parts must be skipped: an empty word matches everywhere with length 0, so the loop
    // below would never move on.
    const QStringList words = typed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // The search goes on behind each hit, so hits of one word never overlap: "par" in "Paris
        // Park" gives {0,3} and {6,3}. Hits of different words may overlap, as "par" and "paris"
        // do at 0.
        for (qsizetype at = title.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = title.indexOf(word, at + word.size(), Qt::CaseInsensitive)) {
            const TextRange range{int(at), int(word.size())};
            // A word typed twice finds the same ranges again; they are kept once.
            if (!ranges.contains(range))
                ranges.append(range);
        }
    }
    // Ranges were gathered word by word. The stable sort leaves those with the same start in the
    // order the words were typed.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TextRange &a, const TextRange &b) { return a.start < b.start; });
    return ranges;
}

std::optional<QList<PhotonFeature>> parsePhotonFeatures(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue features = document.object().value(QLatin1String("features"));
    // An empty array passes and gives an empty list, which callers treat as "no such place", while
    // nullopt means the search failed.
    if (!features.isArray())
        return std::nullopt;
    QList<PhotonFeature> out;
    for (const QJsonValue &value : features.toArray()) {
        const QJsonObject feature = value.toObject();
        // Missing or mistyped levels turn into empty objects and arrays, so a feature without
        // geometry ends at the size check below.
        const QJsonArray coordinates =
            feature.value(QLatin1String("geometry")).toObject().value(QLatin1String("coordinates")).toArray();
        if (coordinates.size() < 2 || !coordinates.at(0).isDouble() || !coordinates.at(1).isDouble())
            continue;
        PhotonFeature f;
        // GeoJSON puts longitude before latitude.
        f.longitude = coordinates.at(0).toDouble();
        f.latitude = coordinates.at(1).toDouble();
        // A pin must never hold a position that is not on Earth.
        if (!isValidPlaceCoordinate(f.latitude, f.longitude))
            continue;
        const QJsonObject p = feature.value(QLatin1String("properties")).toObject();
        const auto text = [&p](const char *key) { return p.value(QLatin1String(key)).toString().trimmed(); };
        f.name = text("name");
        f.street = text("street");
        f.houseNumber = text("housenumber");
        f.city = text("city");
        f.state = text("state");
        f.country = text("country");
        f.osmKey = text("osm_key");
        f.osmValue = text("osm_value");
        f.type = text("type");
        out.append(f);
    }
    return out;
}

namespace {

// Photon parts are plain strings, empty when missing; a placemark marks a missing part with
// nullopt, never with an empty string.
std::optional<QString> photonPart(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool isPhotonSettlement(const PhotonFeature &f)
{
    static const QStringList settlements{QStringLiteral("city"), QStringLiteral("town"),
                                         QStringLiteral("village"), QStringLiteral("hamlet")};
    return f.osmKey == u"place" && settlements.contains(f.osmValue);
}

} // namespace

PlaceItem placeItemFromPhoton(const PhotonFeature &f)
{
    PlaceItem item;
    item.name = photonPart(f.name);
    item.latitude = f.latitude;
    item.longitude = f.longitude;
    item.category = placeCategoryOf(f.osmKey, f.osmValue);
    Placemark &mark = item.placemark;
    mark.name = item.name;
    mark.thoroughfare = photonPart(f.street);
    mark.locality = photonPart(f.city);
    mark.administrativeArea = photonPart(f.state);
    mark.country = photonPart(f.country);
    // Runs after the address parts are copied, because a feature's own name replaces the part it
    // stands for: a village named "A" with city "B" gets locality "A". The settlement test comes
    // first, so a feature tagged place=city stays a locality even when its type is "state". A
    // street's name only fills a missing thoroughfare.
    if (!f.name.isEmpty()) {
        if (isPhotonSettlement(f))
            mark.locality = f.name;
        else if (f.type == u"state" || (f.osmKey == u"place" && f.osmValue == u"state"))
            mark.administrativeArea = f.name;
        else if (f.type == u"country" || (f.osmKey == u"place" && f.osmValue == u"country"))
            mark.country = f.name;
        else if (f.type == u"street" && !mark.thoroughfare)
            mark.thoroughfare = f.name;
    }
    return item;
}

PlaceCompletion completionFromPhoton(const PhotonFeature &f, const QString &typed)
{
    PlaceCompletion completion;
    completion.title = f.name;
    // With no name, the trim drops the stray space left when only the street or only the number is
    // known. The title can still end up empty, and finish leaves such completions out.
    if (completion.title.isEmpty())
        completion.title = QStringList{f.street, f.houseNumber}.join(QLatin1Char(' ')).trimmed();
    QStringList parts;
    // A city "Berlin" in state "Berlin", country "Germany", gives "Berlin, Germany" under another
    // title, and just "Germany" when the title itself is "Berlin".
    for (const QString &part : {f.city, f.state, f.country}) {
        if (!part.isEmpty() && part != completion.title && !parts.contains(part))
            parts.append(part);
    }
    completion.subtitle = parts.join(QStringLiteral(", "));
    completion.titleHighlightRanges = matchRanges(completion.title, typed);
    completion.item = placeItemFromPhoton(f);
    return completion;
}

QUrl photonRequestURL(const QUrl &server, const QString &fragment, const std::optional<SearchRegion> &region,
                      int limit)
{
    QUrl url = server;
    QString path = url.path();
    // Keeps a path in the server's address: no path gives "/api", and "/photon" gives
    // "/photon/api".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("api"));
    // The typed text is percent-encoded whole, so "&", "=" and "+" stay part of it.
    QByteArray query = "q=" + QUrl::toPercentEncoding(fragment) + "&limit=" + QByteArray::number(limit);
    if (region && isValidPlaceCoordinate(region->centerLatitude, region->centerLongitude)) {
        // A bias, not a filter: places near the centre rank higher, others still come.
        const double span = std::max(region->latitudeDelta, region->longitudeDelta);
        // The wider span sets the zoom, each halving of it adding one level: 360° gives 0, raised
        // to 1; 1° gives log2(360) ≈ 8.49, so 8; 0.1° gives 11.81, so 12. A zero, negative or
        // non-finite span can't go through the logarithm and takes 12.
        const int zoom = span > 0 && std::isfinite(span)
                             ? std::clamp(int(std::lround(std::log2(360.0 / span))), 1, 18)
                             : 12;
        query += "&lat=" + QByteArray::number(region->centerLatitude, 'f', 5) +
                 "&lon=" + QByteArray::number(region->centerLongitude, 'f', 5) +
                 "&zoom=" + QByteArray::number(zoom);
    }
    // The query is already encoded and pure ASCII, so Latin-1 loses nothing and strict mode takes
    // the escapes as they stand. It replaces any query the server's address had.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QString placeSearchFailureText(const HttpResult &result)
{
    switch (result.outcome) {
    case HttpResult::Outcome::transportError:
        // Any other transport error reads the same to the user as a timeout, so it falls through.
        if (meansNoInternet(result.error))
            return QCoreApplication::translate("PhotonCompleter", "No internet connection.");
        [[fallthrough]];
    case HttpResult::Outcome::timedOut:
    case HttpResult::Outcome::cancelled:
        return QCoreApplication::translate("PhotonCompleter", "The place search server doesn't answer.");
    case HttpResult::Outcome::tooLarge:
        return QCoreApplication::translate("PhotonCompleter",
                                           "The place search server's answer can't be read.");
    case HttpResult::Outcome::response:
        break;
    }
    // Callers come here only after photonAnswer gave nothing, so a 2xx status means the body could
    // not be read as features.
    if (result.status >= 200 && result.status <= 299)
        return QCoreApplication::translate("PhotonCompleter",
                                           "The place search server's answer can't be read.");
    // The server's own word on it, when it gave one in a line or two.
    QString message =
        QJsonDocument::fromJson(result.body).object().value(QLatin1String("message")).toString();
    // Line breaks collapse into spaces before the length is measured. A body that isn't a JSON
    // object gives an empty message, and the status stands alone.
    message = message.simplified();
    QString text =
        QCoreApplication::translate("PhotonCompleter", "The place search server reported an error (HTTP %1).")
            .arg(result.status);
    // Appended after arg() has run, so a "%1" in the server's message stays plain text.
    if (!message.isEmpty() && message.size() <= 160)
        text += QLatin1Char(' ') + message;
    return text;
}

namespace {

bool isUsableServer(const QUrl &server)
{
    // The host test catches addresses that parse but lead nowhere: "localhost" without a scheme is
    // a valid relative URL whose host is empty.
    return server.isValid() && !server.host().isEmpty();
}

HttpRequest photonHttpRequest(const QUrl &server, const QString &text,
                              const std::optional<SearchRegion> &region, int limit,
                              std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = photonRequestURL(server, text, region, limit);
    request.timeout = timeout;
    request.maxReplyBytes = 4 * 1024 * 1024;
    return request;
}

// The features of a successful answer; none for a failure or an answer of another kind.
std::optional<QList<PhotonFeature>> photonAnswer(const HttpResult &result)
{
    if (!result.isResponse() || result.status < 200 || result.status > 299)
        return std::nullopt;
    return parsePhotonFeatures(result.body);
}

// The one network access of the one-off searches, made on first use on the main thread.
QNetworkAccessManager *searchNetwork()
{
    // The application owns the manager. The QPointer turns null when the application is destroyed,
    // so a later call makes a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

} // namespace

// The text is taken by value because it is used again after the await, when a caller's string may
// be gone.
QCoro::Task<FirstPlaceAnswer> searchFirstPlace(QString text)
{
    const QUrl server = placeSearchServerURL();
    if (!isUsableServer(server))
        co_return FirstPlaceAnswer{std::nullopt,
                                   QCoreApplication::translate("PhotonCompleter",
                                                               "The place search server's address is not valid.")};
    QCoro::Task<HttpResult> exchange =
        httpExchange(searchNetwork(),
                     photonHttpRequest(server, text, std::nullopt, 8, std::chrono::milliseconds(15000)), {});
    const HttpResult result = co_await exchange;
    const std::optional<QList<PhotonFeature>> features = photonAnswer(result);
    // No answer, an error status or an answer that is no feature collection: the search failed,
    // which is not the same as a place nobody knows.
    if (!features)
        co_return FirstPlaceAnswer{std::nullopt, placeSearchFailureText(result)};
    if (features->isEmpty())
        co_return FirstPlaceAnswer{};
    co_return FirstPlaceAnswer{completionFromPhoton(features->first(), text), {}};
}

PhotonCompleter::PhotonCompleter(QObject *parent) : PhotonCompleter(Config{}, parent) {}

// m_manager is initialised from m_config, not from the moved-from parameter, which relies on
// m_config being declared first. A manager made here is a child of the completer; one passed in
// stays the caller's.
PhotonCompleter::PhotonCompleter(Config config, QObject *parent)
    : PlaceCompleter(parent), m_config(std::move(config)),
      m_manager(m_config.manager ? m_config.manager : new QNetworkAccessManager(this))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(m_config.debounce);
    connect(&m_debounce, &QTimer::timeout, this, &PhotonCompleter::send);
}

PhotonCompleter::~PhotonCompleter()
{
    m_stop.request_stop();
}

void PhotonCompleter::setQueryFragment(const QString &fragment)
{
    // A stop source can't be reset once stopped, so the old one is stopped and then replaced; the
    // next request would otherwise start out cancelled. Starting the timer again restarts its
    // wait, so a quick run of changes sends only the last text.
    m_stop.request_stop();
    m_stop = std::stop_source();
    ++m_generation;
    m_fragment = fragment;
    m_debounce.start();
}

void PhotonCompleter::cancel()
{
    m_stop.request_stop();
    m_stop = std::stop_source();
    ++m_generation;
    m_debounce.stop();
    // Cleared here because finish drops the old generation's reply before it reaches the flag.
    m_inFlight = false;
}

QCoro::Task<void> runPhotonRequest(QPointer<PhotonCompleter> completer, HttpRequest request, QString fragment,
                                   quint64 generation, std::stop_token stop)
{
    // Everything needed from the completer is read before the await. It may be destroyed while the
    // request is out, so afterwards only the QPointer tells whether there is anyone to answer.
    QNetworkAccessManager *manager = completer->m_manager;
    HostPacer *pacer = completer->m_config.pacer;
    QCoro::Task<HttpResult> exchange = httpExchange(manager, std::move(request), stop, pacer);
    const HttpResult result = co_await exchange;
    if (completer)
        completer->finish(generation, result, fragment);
}

void PhotonCompleter::send()
{
    const QUrl server = m_config.server.isEmpty() ? placeSearchServerURL() : m_config.server;
    if (!isUsableServer(server)) {
        Q_EMIT failed(tr("The place search server's address is not valid."));
        return;
    }
    // Set before the call, since the coroutine starts running at once and finish is what clears
    // the flag. The returned task is dropped; the coroutine runs on by itself. The region is the
    // one set now, not when the text was typed.
    m_inFlight = true;
    runPhotonRequest(QPointer<PhotonCompleter>(this),
                     photonHttpRequest(server, m_fragment, region(), m_config.limit, m_config.timeout),
                     m_fragment, m_generation, m_stop.get_token());
}

void PhotonCompleter::finish(quint64 generation, const HttpResult &result, const QString &fragment)
{
    // Only the newest text is answered; an older reply (aborted or not) is dropped.
    if (generation != m_generation)
        return;
    m_inFlight = false;
    // A cancelled request is no failure to the user, so neither signal is emitted.
    if (result.outcome == HttpResult::Outcome::cancelled)
        return;
    const std::optional<QList<PhotonFeature>> features = photonAnswer(result);
    if (!features) {
        Q_EMIT failed(placeSearchFailureText(result));
        return;
    }
    QList<PlaceCompletion> completions;
    for (const PhotonFeature &feature : *features) {
        PlaceCompletion completion = completionFromPhoton(feature, fragment);
        if (!completion.title.isEmpty())
            completions.append(std::move(completion));
    }
    // Also emitted with an empty list, which tells listeners that the server answered and found
    // nothing.
    Q_EMIT resultsUpdated(completions);
}

} // namespace fq
