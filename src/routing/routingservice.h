#pragma once

// The routing vocabulary every backend speaks: the routed line, the result of one call, and the
// one interface each backend implements.

#include "state/routeoptions.h"
#include "state/routeprofile.h"
#include "platform/geo.h"
#include "routing/routingerror.h"
#include "routing/routingprogress.h"

#include <QList>
#include <QNetworkReply>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <variant>

namespace fq {

struct RoutedPath
{
    struct Coord
    {
        double lat = 0;
        double lon = 0;
        std::optional<double> ele;
        friend bool operator==(const Coord &, const Coord &) = default;
    };

    QList<Coord> coords;
    double distanceMeters = 0;
    double durationSeconds = 0;
    // For each via point in order, the index in `coords` where it lies (the first is 0); empty
    // when the backend did not say.
    QList<int> segmentBreaks;
    std::optional<double> ascentMeters;
    std::optional<double> descentMeters;
    std::optional<QString> note;

    // Joins a later part on: the part's first position is this path's last, so it is dropped and
    // the part's breaks shift onto this path. Totals add up; the part's note is not carried over.
    // Onto an empty path the part comes over whole, note included.
    void append(const RoutedPath &part);

    friend bool operator==(const RoutedPath &, const RoutedPath &) = default;
};

// A failure of the transport itself, passed on unchanged: Qt's code and text (a time-out has
// QNetworkReply::TimeoutError), never a key.
struct RoutingTransportError
{
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    QString text;
    friend bool operator==(const RoutingTransportError &, const RoutingTransportError &) = default;
};

struct RoutingCancelled
{
    friend bool operator==(const RoutingCancelled &, const RoutingCancelled &) = default;
};

// What one call gives: a path, a routing error, a transport error, or cancellation.
class RoutingResult
{
public:
    RoutingResult(RoutedPath path) : m_value(std::move(path)) {}
    RoutingResult(RoutingError error) : m_value(std::move(error)) {}
    RoutingResult(RoutingTransportError error) : m_value(std::move(error)) {}
    RoutingResult(RoutingCancelled cancelled) : m_value(cancelled) {}
    static RoutingResult cancelled() { return RoutingResult(RoutingCancelled{}); }

    bool hasPath() const { return std::holds_alternative<RoutedPath>(m_value); }
    bool isCancelled() const { return std::holds_alternative<RoutingCancelled>(m_value); }
    const RoutedPath *path() const { return std::get_if<RoutedPath>(&m_value); }
    const RoutingError *error() const { return std::get_if<RoutingError>(&m_value); }
    const RoutingTransportError *transportError() const
    {
        return std::get_if<RoutingTransportError>(&m_value);
    }

    // The sentence for the user: the routing error's, or Qt's text of a transport error; empty
    // for a path or cancellation.
    QString failureText() const;

    friend bool operator==(const RoutingResult &, const RoutingResult &) = default;

private:
    std::variant<RoutedPath, RoutingError, RoutingTransportError, RoutingCancelled> m_value;
};

class RoutingService
{
public:
    virtual ~RoutingService() = default;
    // Routes the via points in order. Runs on the main thread; the service object must outlive
    // the call. The run's stop token ends it with cancellation.
    virtual QCoro::Task<RoutingResult> route(QList<GeoCoordinate> via, RouteProfile profile,
                                             RouteOptions options, RoutingRun run) = 0;

    // The class that answers, without its namespace ("OSRMDirectionsClient"), for log lines that
    // say which backend drew a route.
    QString typeName() const;
};

} // namespace fq
