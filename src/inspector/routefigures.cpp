/*
 * Turns route numbers and routing state into what a panel can show: a travel time, a climb, a
 * speed in the user's unit and one message. Nothing is kept between calls apart from a fixed list
 * of colour names. The duration, climb and message functions answer with an empty value when there
 * is nothing to show. The two speed conversions undo each other, so a speed can go out to a
 * control and come back.
 */
#include "inspector/routefigures.h"

#include "library/routepath.h"
#include "library/routepoint.h"
#include "routing/routingprovider.h"

#include <algorithm>
#include <cmath>

namespace fq {

std::optional<QString> RouteFigures::durationText(double metres, double speedKmh)
{
    // Written as negated comparisons so that NaN, which fails any comparison, is turned away too.
    if (!(metres > 0) || !(speedKmh > 0) || !std::isfinite(speedKmh) || !std::isfinite(metres))
        return std::nullopt;
    // Hours times 3600 gives seconds, and fractions are dropped below: 10000 m at 16 km/h is 0.625
    // h or 2250 s, shown as 37m.
    const double exact = metres / speedKmh * 0.001 * 3600;
    // A tiny speed can push the quotient past what qint64 holds, where the conversion would be
    // undefined.
    if (!(exact < 9e15))
        return std::nullopt;
    const qint64 seconds = qint64(exact);
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 hours = seconds / 3600;
    if (seconds < 3600)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
}

AscentDescent RouteFigures::viaPointClimb(const QList<RoutePoint *> &points)
{
    // Sorts a copy, so the caller's list keeps its order.
    QList<RoutePoint *> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), routePointOrderPrecedes);
    QList<RptPointValue> vias;
    for (const RoutePoint *p : std::as_const(sorted)) {
        if (p->pointType() == RoutePointType::via && p->elevation())
            vias.append(RptPointValue{p->latitude(), p->longitude(), p->elevation()});
    }
    if (vias.size() < 2)
        return {};
    return smoothedAscentDescent(vias, 10, 400);
}

double RouteFigures::displayedSpeed(double kmh, MeasurementSystem system)
{
    return system == MeasurementSystem::imperial ? kmh / kmPerMile : kmh;
}

double RouteFigures::speedFromDisplayed(double value, MeasurementSystem system)
{
    return system == MeasurementSystem::imperial ? value * kmPerMile : value;
}

RouteFigures::RoutingMessage RouteFigures::routingMessage(const std::optional<QString> &error,
                                                          const std::optional<QString> &notice,
                                                          RouteProfile profile,
                                                          const std::optional<QString> &orsKey)
{
    // The order of the tests is the priority: an error hides a notice, and the provider is asked
    // only when neither is set.
    if (error)
        return {RoutingMessage::Kind::error, *error, false};
    if (notice)
        return {RoutingMessage::Kind::notice, *notice, false};
    if (const auto unavailable = RoutingProvider::unavailableNotice(profile, orsKey))
        return {RoutingMessage::Kind::unavailable, *unavailable, orsProfileIfRoutable(profile).has_value()};
    return {};
}

const QStringList &RouteFigures::garminColorNames()
{
    static const QStringList names{
        QStringLiteral("Magenta"),  QStringLiteral("Red"),       QStringLiteral("DarkRed"),
        QStringLiteral("Yellow"),   QStringLiteral("DarkYellow"), QStringLiteral("Green"),
        QStringLiteral("DarkGreen"), QStringLiteral("Cyan"),      QStringLiteral("DarkCyan"),
        QStringLiteral("Blue"),     QStringLiteral("DarkBlue"),  QStringLiteral("DarkMagenta"),
        QStringLiteral("Black"),    QStringLiteral("DarkGray"),  QStringLiteral("LightGray"),
        QStringLiteral("White")};
    return names;
}

} // namespace fq
