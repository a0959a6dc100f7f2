#pragma once

// What the route panel works out from a route and the window's routing choices: the duration at
// an average speed, the climb between via points, the speed in the displayed unit, and which
// routing message shows. Qt Core only.

#include "state/routeprofile.h"
#include "library/routestatistics.h"
#include "preferences/measurementsystem.h"

#include <QList>
#include <QString>

#include <optional>

namespace fq {

class RoutePoint;

namespace RouteFigures {

inline constexpr double kmPerMile = 1.60934;

// "45m", "2h 5m": the path at the speed, whole seconds. None for an empty path, and for a speed
// that is not above 0 or not finite (a stored activity speed may be either).
std::optional<QString> durationText(double metres, double speedKmh);

// The climb of the via points that carry an elevation, in route order (10 m steps over 400 m).
AscentDescent viaPointClimb(const QList<RoutePoint *> &points);

// The stepper's value in the displayed unit, and back.
double displayedSpeed(double kmh, MeasurementSystem system);
double speedFromDisplayed(double value, MeasurementSystem system);

// The first message that applies: the routing error (in red), the routing notice, or the notice
// of an activity no service can route with the key at hand (with a button to add the
// OpenRouteService key when some service could route it).
struct RoutingMessage
{
    enum class Kind { none, error, notice, unavailable };
    Kind kind = Kind::none;
    QString text;
    bool offersKey = false;
    friend bool operator==(const RoutingMessage &, const RoutingMessage &) = default;
};
RoutingMessage routingMessage(const std::optional<QString> &error, const std::optional<QString> &notice,
                              RouteProfile profile, const std::optional<QString> &orsKey);

// The Garmin colours the colour picker offers after "Default", in its order.
const QStringList &garminColorNames();

} // namespace RouteFigures

} // namespace fq
