#pragma once

// The online Find services: points of interest and towns from an Overpass-compatible server
// (preference "poiServerURL"), place search and postal addresses from a Nominatim-compatible one
// ("geocoderServerURL"), and street crossings from Overpass with Nominatim as the fallback.
//
// Every request goes through the one HTTP exchange (User-Agent, one request a second to public
// hosts, 15 s time-out) and only to https servers or a plain-http server on this computer.
// Overpass answers that say the server is busy (HTTP 429 or 504) are retried twice after
// 1.5 s and 3 s, and given up after 4.5 s more. Results whose position is not on the earth are
// dropped.

#include "places/addressgeocoder.h"
#include "places/findservice.h"
#include "platform/asyncwait.h"
#include "platform/httpexchange.h"

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <memory>

#include "places/placeservers.h"

class QNetworkAccessManager;

namespace fq {

// The widest area, in degrees either way, that one Overpass search covers: a wider visible map
// is narrowed to this around its centre, so a search of half a continent stays a small request.
inline constexpr double maxOverpassSpanDegrees = 0.5;

class OnlineFindService : public FindService
{
public:
    struct Config
    {
        QNetworkAccessManager *manager = nullptr; // one of its own when null
        HostPacer *pacer = nullptr;               // the shared pacer when null
        Sleeper sleep = defaultSleeper();         // the pauses after a busy answer
        QUrl poiServer;                           // from the preferences when empty
        QUrl geocoderServer;                      // from the preferences when empty
        std::chrono::milliseconds timeout{15000};
    };

    OnlineFindService();
    explicit OnlineFindService(Config config);
    ~OnlineFindService() override;

    QCoro::Task<QList<FindResult>> searchPointsOfInterest(POICategory category, bool includeEV,
                                                          CoordinateRegion region,
                                                          std::stop_token stop) override;
    QCoro::Task<QList<FindResult>> searchPlaces(QString query, std::optional<CoordinateRegion> region,
                                                std::stop_token stop) override;
    QCoro::Task<QList<FindResult>> geocodeAddress(QString street, QString city, QString postcode,
                                                  QString country, std::stop_token stop) override;

    // Cities, towns and villages in the region (symbol "building.2"), for the trip planner's
    // nearby places.
    QCoro::Task<QList<FindResult>> searchTowns(CoordinateRegion region, std::stop_token stop = {});

    // The Overpass query of a category search, as sent.
    static QString poiQuery(POICategory category, bool includeEV, const CoordinateRegion &region);
    static QString townsQuery(const CoordinateRegion &region);
    static QString crossingQuery(const QString &streetA, const QString &streetB,
                                 const CoordinateRegion &region);
    // "s,w,n,e" of the region after narrowing it to maxOverpassSpanDegrees.
    static QString overpassBox(const CoordinateRegion &region);

    // The server addresses: the preference as stored, else the public default.
    static QUrl poiServerURL();
    static QUrl geocoderServerURL();

private:
    // One Overpass query with the retries on busy answers; the answer's elements, or none.
    QCoro::Task<std::optional<QJsonArray>> overpass(QString query, std::stop_token stop);
    QCoro::Task<std::optional<QJsonArray>> nominatim(QUrlQuery query, std::stop_token stop);
    QCoro::Task<QList<FindResult>> crossing(IntersectionQuery crossing, CoordinateRegion region,
                                            std::stop_token stop);
    QCoro::Task<QList<FindResult>> nominatimPlaces(QString query, std::optional<CoordinateRegion> region,
                                                   std::stop_token stop);
    QUrl poiServer() const;
    QUrl geocoderServer() const;

    Config m_config;
    std::unique_ptr<QNetworkAccessManager> m_ownManager;
};

} // namespace fq
