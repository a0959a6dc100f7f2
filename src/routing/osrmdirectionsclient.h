#pragma once

// The keyless router: routes leg by leg (one request between each pair of consecutive via
// points) through an OSRM-compatible server. Every request first passes the process-wide pacer;
// router errors are retried after 2 s (twice), throttling after 5, 15, 30 and 60 s; a leg that
// still fails on a route of several legs is drawn straight and the path's note says so.

#include "platform/asyncwait.h"
#include "platform/httpexchange.h"
#include "routing/osrmdirectionspacer.h"
#include "routing/routingservice.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <variant>

class QNetworkAccessManager;

namespace fq {

enum class OSRMTransport { driving, foot };

// The transport a profile routes with on the keyless router: driving for the car and motorcycle,
// foot for walking, hiking and mountaineering; none for the others.
std::optional<OSRMTransport> osrmTransport(RouteProfile profile);

// The server address a transport's requests go to: the preference "osrmDrivingBaseURL" or
// "osrmWalkingBaseURL" as stored (empty text turns the keyless router off for it), else the
// public default.
QString osrmBaseURLText(OSRMTransport transport);
inline constexpr char osrmDrivingBaseURLKey[] = "osrmDrivingBaseURL";
inline constexpr char osrmWalkingBaseURLKey[] = "osrmWalkingBaseURL";
inline constexpr char defaultOSRMDrivingBaseURL[] = "https://routing.openstreetmap.de/routed-car";
inline constexpr char defaultOSRMWalkingBaseURL[] = "https://routing.openstreetmap.de/routed-foot";

class OSRMDirectionsClient : public RoutingService
{
public:
    struct Leg
    {
        QList<RoutedPath::Coord> coords;
        double distanceMeters = 0;
        double durationSeconds = 0;
        // The server could not leave out motorways or tolls, so the leg may use them.
        bool avoidOptionsIgnored = false;
    };
    using LegOutcome = std::variant<Leg, RoutingError, RoutingCancelled>;
    using LegFunction =
        std::function<QCoro::Task<LegOutcome>(GeoCoordinate from, GeoCoordinate to, OSRMTransport transport,
                                              RouteOptions options, std::stop_token stop)>;

    struct Config
    {
        // Routes one leg; when empty, the HTTP request below is used.
        LegFunction legFunction;
        OSRMDirectionsPacer *pacer = nullptr; // the shared pacer when null
        Sleeper sleep = defaultSleeper();     // the pauses before retries

        // The HTTP leg request.
        QNetworkAccessManager *manager = nullptr;
        HostPacer *hostPacer = nullptr; // the shared one when null
        QUrl drivingBaseURL;            // from the preferences when empty
        QUrl walkingBaseURL;
        std::chrono::milliseconds timeout{60000};
    };

    OSRMDirectionsClient();
    explicit OSRMDirectionsClient(Config config);

    QCoro::Task<RoutingResult> route(QList<GeoCoordinate> via, RouteProfile profile, RouteOptions options,
                                     RoutingRun run) override;

    // The HTTP leg request on its own.
    QCoro::Task<LegOutcome> requestLeg(GeoCoordinate from, GeoCoordinate to, OSRMTransport transport,
                                       RouteOptions options, std::stop_token stop);

    // The note of a path with legs drawn straight: `failedLegs` 1-based and ascending, `lastFailure`
    // the user's text of the last straight leg's error.
    static QString fallbackNote(const QList<int> &failedLegs, int legCount, const QString &lastFailure);
    static QString avoidOptionsIgnoredNote();
    // Joins legs into one path: each leg after the first drops its first coordinate; the
    // segment breaks are 0 and the index where each leg ends.
    static RoutedPath join(const QList<Leg> &legs);
    // Forgets which servers could not exclude road classes (they are remembered until quit).
    static void forgetServersWithoutExclude();

private:
    Config m_config;
};

} // namespace fq
