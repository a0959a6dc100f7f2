#pragma once

// Routes a whole list of via points in one request to the OpenRouteService directions API with
// the user's key: the road line with elevations, distance, time, climb and descent, and where
// each via point lies on the line. The key goes only over HTTPS (or to this computer, for a
// local server), only in the "Authorization" header, and never into a log or an error text.

#include "platform/httpexchange.h"
#include "routing/routingservice.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace fq {

class NetworkReachability;

inline constexpr char openRouteServiceBaseURLKey[] = "openRouteServiceBaseURL";
inline constexpr char defaultOpenRouteServiceBaseURL[] = "https://api.openrouteservice.org";

// The preference "openRouteServiceBaseURL", else the public API's address.
QString openRouteServiceBaseURLText();
// <base>/openrouteservice/v2/directions/<profile id>/geojson; none when that forms no address,
// or the base is plain HTTP to another computer (the request carries the key).
std::optional<QUrl> orsDirectionsURL(const QString &profileId);
std::optional<QUrl> orsDirectionsURL(const QString &baseURL, const QString &profileId);

class OpenRouteServiceClient : public RoutingService
{
public:
    struct Config
    {
        QNetworkAccessManager *manager = nullptr;
        HostPacer *hostPacer = nullptr; // the shared one when null
        std::optional<QString> baseURL; // the preference when none
        std::chrono::milliseconds timeout{60000};
        NetworkReachability *reachability = nullptr; // the current one when null
    };

    // The key as stored; it is trimmed each time it is used.
    OpenRouteServiceClient(QString apiKey, Config config);

    const QString &apiKey() const { return m_apiKey; }

    QCoro::Task<RoutingResult> route(QList<GeoCoordinate> via, RouteProfile profile, RouteOptions options,
                                     RoutingRun run) override;

    // The key as sent: trimmed; empty when nothing remains or it holds a control character.
    static QString usableKey(const QString &apiKey);
    // The JSON body of a directions request.
    static QByteArray requestBody(const QList<GeoCoordinate> &via, RouteProfile profile,
                                  const RouteOptions &options);
    // The path of a 2xx reply, or the decoding error.
    static RoutingResult decodeReply(const QByteArray &body, qsizetype viaCount);

private:
    QString m_apiKey;
    Config m_config;
};

} // namespace fq
