#pragma once

// Lines of known length and a routing service that answers as told, for the trip tests.

#include "library/rptpointvalue.h"
#include "trips/tripservices.h"

#include <QList>

namespace fq::test {

// A line along the equator, one point a kilometre, lengthKm kilometres long.
QList<RptPointValue> equatorLine(int lengthKm, std::optional<double> elevation = std::nullopt);
// Degrees of longitude on the equator for a distance.
double equatorDegrees(double meters);

class FakeRoutingService : public TripRoutingService
{
public:
    QCoro::Task<TripRoutingOutcome> route(QList<GeoCoordinate> via, RouteProfile profile,
                                          RouteOptions options) override;
    bool isOpenRouteService() const override { return openRouteService; }

    TripRoutingOutcome answer;
    bool openRouteService = false;
    int delayMs = 0;
    QList<QList<GeoCoordinate>> calls;
    QList<RouteOptions> options;
};

} // namespace fq::test
