#pragma once

// Naming a coordinate through a Nominatim-compatible server (/reverse, jsonv2, zoom 18). Answers
// are kept for the rest of the session, keyed by the coordinate to five decimals, so the same
// place is asked for once, as the public server's usage policy wants. An "error" answer or any
// failure gives a placemark with nothing in it; nothing is thrown or shown.

#include "places/placemark.h"
#include "platform/httpexchange.h"

#include <QHash>
#include <QUrl>

#include <chrono>

#include "places/placeservers.h"

class QNetworkAccessManager;

namespace fq {

// The preference "geocoderServerURL", else the public server.
QUrl geocoderServerURL();

// What a /reverse answer names: name, locality (city, town, village or hamlet), country, road
// and state. Nothing for an "error" answer or one that is not JSON.
std::optional<Placemark> parseNominatimReverse(const QByteArray &body);

class NominatimReverseGeocoder
{
public:
    struct Config
    {
        QNetworkAccessManager *manager = nullptr; // one of its own, made on first use, when null
        HostPacer *pacer = nullptr;               // the shared one when null
        QUrl server;                              // from the preferences when empty
        std::chrono::milliseconds timeout{15000};
    };

    NominatimReverseGeocoder() = default;
    explicit NominatimReverseGeocoder(Config config) : m_config(std::move(config)) {}
    ~NominatimReverseGeocoder();
    NominatimReverseGeocoder(const NominatimReverseGeocoder &) = delete;
    NominatimReverseGeocoder &operator=(const NominatimReverseGeocoder &) = delete;

    // The process's geocoder, used by reverseGeocodePlacemark.
    static NominatimReverseGeocoder &shared();

    QCoro::Task<Placemark> reverseGeocode(double latitude, double longitude);

    static QString cacheKey(double latitude, double longitude);
    int cachedCount() const { return int(m_cache.size()); }
    void clearCache() { m_cache.clear(); }

private:
    Config m_config;
    QNetworkAccessManager *m_ownManager = nullptr;
    QHash<QString, Placemark> m_cache;
};

// The name, locality and country of the place at a coordinate, each absent when unknown.
QCoro::Task<Placemark> reverseGeocodePlacemark(double latitude, double longitude);

} // namespace fq
