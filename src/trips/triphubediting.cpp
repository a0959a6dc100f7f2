#include "trips/triphubediting.h"

#include "state/appstate.h"
#include "library/modelcontext.h"
#include "trips/tripdays.h"
#include "trips/tripnearby.h"
#include "trips/tripopening.h"
#include "trips/tripplanning.h"
#include "trips/tripservices.h"

#include <QPointer>

#include <algorithm>

namespace fq {

namespace TripHubEditing {

namespace {

int &namingCount()
{
    static int count = 0;
    return count;
}

struct NamingCounter
{
    NamingCounter() { ++namingCount(); }
    ~NamingCounter() { --namingCount(); }
    NamingCounter(const NamingCounter &) = delete;
    NamingCounter &operator=(const NamingCounter &) = delete;
};

QList<TripHub> hubsByAlong(QList<TripHub> hubs)
{
    std::stable_sort(hubs.begin(), hubs.end(),
                     [](const TripHub &a, const TripHub &b) { return a.alongMeters < b.alongMeters; });
    return hubs;
}

bool canPlaceHubs(const QList<RptPointValue> &path, double dayLength)
{
    return !path.isEmpty() && dayLength > 0;
}

QCoro::Task<void> nameThenRedraw(QPointer<ModelContext> context, QPointer<AppState> state,
                                 PersistentIdentifier tripID)
{
    const NamingCounter counting;
    if (!context)
        co_return;
    const bool named = co_await nameUnnamedHubs(*context, tripID);
    if (!named || !context)
        co_return;
    Trip *trip = tripWithID(*context, tripID);
    if (!trip)
        co_return;
    context->save(); // a failed save stays in the context for the autosave
    // Another trip may have been opened meanwhile: only the open trip is drawn.
    if (state && state->selectedTripID() == std::optional(tripID))
        showTripOnMap(*trip, *state);
}

} // namespace

QList<TripHub> recalculatedHubs(const QList<TripHub> &hubs, const QList<RptPointValue> &path, double dayLength)
{
    if (!canPlaceHubs(path, dayLength))
        return hubs;
    return placeHubs(path, hubs, dayLength);
}

QList<TripHub> movedHubs(const QList<TripHub> &hubs, const TripHub &hub, const std::optional<QString> &name,
                         double latitude, double longitude, const QList<RptPointValue> &path, double dayLength)
{
    QList<TripHub> others;
    for (const TripHub &other : hubs) {
        if (other.id != hub.id)
            others.append(other);
    }
    TripHub moved = hub;
    moved.latitude = latitude;
    moved.longitude = longitude;
    if (name && !name->isEmpty()) {
        moved.name = *name;
        moved.userNamed = true;
    }
    QList<GeoCoordinate> line;
    line.reserve(path.size());
    for (const RptPointValue &point : path)
        line.append({point.latitude, point.longitude});
    if (const std::optional<TripNearby::AlongOff> at = TripNearby::distanceAlongAndOffLine(line, latitude, longitude))
        moved.alongMeters = at->along;
    moved.isPinned = true;
    others.append(moved);
    if (!canPlaceHubs(path, dayLength))
        return hubsByAlong(others);
    return placeHubs(path, others, dayLength);
}

void commit(Trip &trip, const QList<TripHub> &hubs, ModelContext &context, AppState &state)
{
    trip.setHubs(hubs);
    context.save(); // a failure is left to the autosave; the change stays in the context
    showTripOnMap(trip, state);
    startNaming(trip, context, state);
}

void startNaming(const Trip &trip, ModelContext &context, AppState &state)
{
    nameThenRedraw(&context, &state, trip.persistentIdentifier());
}

int runningNamingTasks()
{
    return namingCount();
}

void addHub(Trip &trip, ModelContext &context, AppState &state)
{
    commit(trip, fq::addHub(trip.hubs(), tripPath(trip)), context, state);
}

void recalculateHubs(Trip &trip, ModelContext &context, AppState &state)
{
    commit(trip,
           recalculatedHubs(trip.hubs(), tripPath(trip),
                            tripDayLengthMeters(trip, TripPlannerServices::shared())),
           context, state);
}

void deleteHub(Trip &trip, const QUuid &id, ModelContext &context, AppState &state)
{
    QList<TripHub> hubs = trip.hubs();
    hubs.removeIf([&](const TripHub &hub) { return hub.id == id; });
    commit(trip, hubs, context, state);
    if (state.selectedHubID() == std::optional(id))
        state.setSelectedHubID(std::nullopt);
}

void moveHub(Trip &trip, const TripHub &hub, const std::optional<QString> &name, double latitude,
             double longitude, ModelContext &context, AppState &state)
{
    commit(trip,
           movedHubs(trip.hubs(), hub, name, latitude, longitude, tripPath(trip),
                     tripDayLengthMeters(trip, TripPlannerServices::shared())),
           context, state);
}

void moveHubToPlacePin(Trip &trip, const TripHub &hub, ModelContext &context, AppState &state)
{
    const std::optional<PlacePin> pin = state.placePin();
    if (!pin)
        return;
    moveHub(trip, hub, pin->name, pin->latitude, pin->longitude, context, state);
}

void selectHub(const TripHub &hub, AppState &state)
{
    state.setSelectedHubID(hub.id);
}

} // namespace TripHubEditing

} // namespace fq
