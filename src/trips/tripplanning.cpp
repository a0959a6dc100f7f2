/*
 * Planning runs in a fixed order: build the route, create the trip over it, place the hubs, name
 * them, then save. Each wait lets other code on the main thread run, so Trip pointers are not
 * trusted across one; tripFor looks the trip up again by identifier. Hub names are gathered in a
 * local copy and written back in one step at the end.
 */
#include "trips/tripplanning.h"

#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "trips/tripbuilder.h"
#include "trips/tripdays.h"

namespace fq {

namespace {

Trip *tripFor(const ModelContext &context, const PersistentIdentifier &id)
{
    LibraryModel *found = context.model(id);
    return found && found->kind() == Trip::staticKind ? static_cast<Trip *>(found) : nullptr;
}

} // namespace

QCoro::Task<bool> nameUnnamedHubs(ModelContext &context, PersistentIdentifier tripID,
                                  TripPlannerServices services)
{
    Trip *trip = tripFor(context, tripID);
    if (!trip)
        co_return false;
    const QList<TripHub> snapshot = trip->hubs();
    // Lookups fill this copy while the snapshot keeps the hubs as they were at the start; the
    // merge below compares both with the trip's current hubs.
    QList<TripHub> named = snapshot;
    for (TripHub &hub : named) {
        if (hub.isPinned || hub.userNamed.value_or(false))
            continue;
        const Placemark placemark = co_await services.reverseGeocode(hub.latitude, hub.longitude);
        // Tested after each lookup, so a deleted trip ends the loop without asking for the
        // remaining hubs.
        if (!tripFor(context, tripID))
            co_return false;
        const std::optional<QString> text = placemark.locality ? placemark.locality : placemark.name;
        // With no text, or an empty one, the hub keeps the name it had.
        if (text && !text->isEmpty())
            hub.name = *text;
    }
    trip = tripFor(context, tripID);
    if (!trip)
        co_return false;
    trip->setHubs(mergeHubNameLookups(named, snapshot, trip->hubs()));
    co_return true;
}

QCoro::Task<TripPlanOutcome> planTrip(TripPlanRequest request, ModelContext &context,
                                      TripPlannerServices services)
{
    const QString name = request.start.name + QStringLiteral(" to ") + request.end.name;
    const std::shared_ptr<TripRoutingService> service =
        services.routingService(request.activity, request.openRouteServiceKey);
    const QList<AvoidArea> areas = services.enabledAvoidAreas();
    const RouteOptions activityOptions = services.routeOptions(request.activity);
    const TripBuilder::BuiltRoute built = co_await TripBuilder::buildRoute(
        request.start, request.end, request.activity, service, areas, activityOptions, context);
    // Returning before the trip is created means a failed route inserts no trip.
    if (!built.route)
        co_return TripPlanOutcome{std::nullopt, built.errorText};

    auto *trip = context.create<Trip>(name);
    const QDateTime now = QDateTime::currentDateTime();
    trip->setCreatedAt(now);
    trip->setOpenedAt(QDateTime::currentDateTime());
    trip->setActivity(routeProfileRawValue(request.activity));
    trip->setStartDate(request.startDate);
    trip->setDailyStartMinutes(request.dailyStartMinutes);
    trip->setLimitData(request.limit.encode().value_or(QByteArray()));
    trip->setHubsData(QByteArray());
    trip->setStartName(request.start.name);
    trip->setEndName(request.end.name);
    trip->setRoute(built.route);

    const double speed = services.speedKmh(request.activity);
    // The day length is computed from the limit read back from the trip, so the limit must be set
    // before this.
    trip->setHubs(placeHubs(pathPoints(*built.route), trip->hubs(), dayLengthMeters(trip->limit(), speed)));
    // Taken before the wait, because the trip pointer may be dangling afterwards.
    const PersistentIdentifier tripID = trip->persistentIdentifier();
    co_await nameUnnamedHubs(context, tripID, services);
    // The trip can be deleted while its hubs are being named; planning then reports failure
    // instead of an identifier that leads nowhere.
    if (!tripFor(context, tripID))
        co_return TripPlanOutcome{std::nullopt, QStringLiteral("Could not plan the route.")};
    context.save(); // a failed save leaves the trip in the context; the next save tries again
    co_return TripPlanOutcome{tripID, {}};
}

} // namespace fq
