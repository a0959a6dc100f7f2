#pragma once

// Place completion through a Photon-compatible server (GET /api?q=…&limit=8, biased towards the
// region's centre). The text goes out 300 ms after the last change; a newer text or cancel()
// aborts the request in flight, and every request carries a generation so that an answer older
// than the newest text is dropped even when it arrives anyway.

#include "places/placecompleter.h"
#include "platform/httpexchange.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <stop_token>

class QNetworkAccessManager;

namespace fq {

inline constexpr char placeSearchServerURLKey[] = "placeSearchServerURL";
inline constexpr char defaultPlaceSearchServerURL[] = "https://photon.komoot.io";

// The server the place search asks: the preference "placeSearchServerURL", else the public one.
QUrl placeSearchServerURL();

// One feature of a Photon answer, as far as place search reads it.
struct PhotonFeature
{
    QString name;
    QString street;
    QString houseNumber;
    QString city;
    QString state;
    QString country;
    QString osmKey;
    QString osmValue;
    QString type;
    double latitude = 0;
    double longitude = 0;
};

// The features of a Photon answer; features without a usable position are left out. Nothing
// when the answer is not a feature collection.
std::optional<QList<PhotonFeature>> parsePhotonFeatures(const QByteArray &body);
// What a feature is as a place: a settlement is its own locality, a state its own administrative
// area, a country its own country, a street its own thoroughfare.
PlaceItem placeItemFromPhoton(const PhotonFeature &feature);
// The feature as a suggestion for `typed`: title the name (else street and number), subtitle
// city, state and country without repeats.
PlaceCompletion completionFromPhoton(const PhotonFeature &feature, const QString &typed);
// The request for a text, biased to the region when there is one.
// Why a search got no completions, in a sentence for the suggestion list: "No internet
// connection.", a server that does not answer, or the server's error with its status and, when it
// sent one, its own message.
QString placeSearchFailureText(const HttpResult &result);

QUrl photonRequestURL(const QUrl &server, const QString &fragment, const std::optional<SearchRegion> &region,
                      int limit = 8);

// The answer to a one-off search: the first place found, or none with the reason the search
// failed in the search field's words ("No internet connection.", the server's error). No place
// and no reason: the server answered and knows no such place.
struct FirstPlaceAnswer
{
    std::optional<PlaceCompletion> place;
    QString failure;
};

// A place typed by name, looked up once on the server the search field asks, with no region to
// prefer and no kind of place to keep: the first place of the answer, as a completion of `text`.
QCoro::Task<FirstPlaceAnswer> searchFirstPlace(QString text);

class PhotonCompleter : public PlaceCompleter
{
    Q_OBJECT
public:
    struct Config
    {
        QNetworkAccessManager *manager = nullptr; // one of its own when null
        HostPacer *pacer = nullptr;               // the shared one when null
        QUrl server;                              // from the preferences when empty
        std::chrono::milliseconds debounce{300};
        std::chrono::milliseconds timeout{15000};
        int limit = 8;
    };

    explicit PhotonCompleter(QObject *parent = nullptr);
    explicit PhotonCompleter(Config config, QObject *parent = nullptr);
    ~PhotonCompleter() override;

    void setQueryFragment(const QString &fragment) override;
    void cancel() override;

    quint64 generation() const { return m_generation; }
    bool isRequestInFlight() const { return m_inFlight; }

private:
    void send();
    friend QCoro::Task<void> runPhotonRequest(QPointer<PhotonCompleter> completer, HttpRequest request,
                                              QString fragment, quint64 generation, std::stop_token stop);
    void finish(quint64 generation, const HttpResult &result, const QString &fragment);

    Config m_config;
    QNetworkAccessManager *m_manager;
    QTimer m_debounce;
    QString m_fragment;
    quint64 m_generation = 0;
    std::stop_source m_stop;
    bool m_inFlight = false;
};

} // namespace fq
