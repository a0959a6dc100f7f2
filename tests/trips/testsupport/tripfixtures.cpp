/*
 * Makes lines of known length on a sphere, and a routing service that records each request before
 * it gives the preset answer.
 */
#include "testsupport/tripfixtures.h"

#include <qcoro/qcorotimer.h>

#include <QTimer>

#include <numbers>

namespace fq::test {

double equatorDegrees(double meters)
{
    // Distance over radius is the angle in radians; 111195 m comes to about one degree.
    return meters / 6371000.0 * 180.0 / std::numbers::pi;
}

QList<RptPointValue> equatorLine(int lengthKm, std::optional<double> elevation)
{
    QList<RptPointValue> line;
    // Both ends are included, so 200 km gives 201 points.
    for (int i = 0; i <= lengthKm; ++i)
        line.append({0.0, equatorDegrees(i * 1000.0), OptionalDouble(elevation)});
    return line;
}

QCoro::Task<TripRoutingOutcome> FakeRoutingService::route(QList<GeoCoordinate> via, RouteProfile,
                                                          RouteOptions routeOptions)
{
    calls.append(via);
    options.append(routeOptions);
    if (delayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delayMs);
        co_await timer;
    }
    TripRoutingOutcome result = answer; // QCoro moves from what it is given
    co_return result;
}

} // namespace fq::test
