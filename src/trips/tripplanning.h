#pragma once

// The planning run of a new trip and the naming of its overnight hubs: main-thread coroutines that
// wait for the routing service and the reverse geocoder, and after every wait find the trip again
// by its persistent identifier, so a trip deleted meanwhile is never written to.

#include "library/persistentidentifier.h"
#include "library/trip.h"
#include "trips/tripservices.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace fq {

class ModelContext;

// Looks up a placemark for every hub that is neither pinned nor named by the user, one after
// another, and stores its locality (else its name) as the hub's name. Hubs the user changed while
// the names were looked up keep the change. Gives false when the trip went away meanwhile.
QCoro::Task<bool> nameUnnamedHubs(ModelContext &context, PersistentIdentifier tripID,
                                  TripPlannerServices services = TripPlannerServices::shared());

struct TripPlanRequest
{
    TripPlace start;
    TripPlace end;
    RouteProfile activity = RouteProfile::motorcycle;
    QDateTime startDate;
    qint64 dailyStartMinutes = 510;
    DayLimit limit;
    std::optional<QString> openRouteServiceKey;
};

struct TripPlanOutcome
{
    std::optional<PersistentIdentifier> tripID; // the new trip, saved and named; none on failure
    QString errorText;                          // why planning failed
};

// Builds and routes the route, inserts the trip over it, places the hubs for the day length,
// names them and saves. A failed route leaves nothing behind.
QCoro::Task<TripPlanOutcome> planTrip(TripPlanRequest request, ModelContext &context,
                                      TripPlannerServices services = TripPlannerServices::shared());

} // namespace fq
