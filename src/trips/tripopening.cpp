/*
 * Opening a trip writes the time to the trip itself and everything else to AppState: the
 * selections, the display and the zoom place. The display and the zoom reach the route by
 * different helpers, tripLine for drawing and tripPath for the bounds. Menu entries carry
 * persistent identifiers rather than pointers, and tripWithID can turn one back into a live trip
 * or null. Commands leave through the shared CommandBus and give the caller no answer.
 */
#include "trips/tripopening.h"

#include "state/commandbus.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/trip.h"
#include "trips/tripdays.h"
#include "trips/tripservices.h"

#include <algorithm>

namespace fq {

void showTripOnMap(const Trip &trip, AppState &state)
{
    AppState::TripDisplay display; // a fresh token each time
    display.line = tripLine(trip);
    display.hubs = trip.hubs();
    state.setTripDisplay(display);
}

std::optional<AppState::PlaceCoordinate> tripZoomPlace(const QList<RptPointValue> &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Seeding the bounds from the first point relies on the empty check above.
    double minLat = path.first().latitude, maxLat = minLat;
    double minLon = path.first().longitude, maxLon = minLon;
    for (const RptPointValue &p : path) {
        minLat = std::min(minLat, p.latitude);
        maxLat = std::max(maxLat, p.latitude);
        minLon = std::min(minLon, p.longitude);
        maxLon = std::max(maxLon, p.longitude);
    }
    // Latitudes 50 to 51 and longitudes 8 to 10 give the centre 50.5, 9 and the extent max(1, 2) *
    // 1.3 = 2.6 degrees.
    return AppState::PlaceCoordinate{(minLat + maxLat) / 2, (minLon + maxLon) / 2,
                                     std::max(maxLat - minLat, maxLon - minLon) * 1.3, true};
}

void openTrip(Trip &trip, AppState &state)
{
    trip.setOpenedAt(QDateTime::currentDateTime());
    state.setSelectedItems({});
    state.setSelectedTripID(trip.persistentIdentifier());
    state.setSelectedHubID(std::nullopt);
    showTripOnMap(trip, state);
    // Without a route or a line the map stays where it is.
    if (const std::optional<AppState::PlaceCoordinate> place = tripZoomPlace(tripPath(trip)))
        state.setZoomToPlace(place);
}

Trip *tripWithID(const ModelContext &context, const std::optional<PersistentIdentifier> &id)
{
    if (!id)
        return nullptr;
    LibraryModel *found = context.model(*id);
    // The identifier may name a model of another kind, and static_cast does not check, so the kind
    // is compared first.
    return found && found->kind() == Trip::staticKind ? static_cast<Trip *>(found) : nullptr;
}

QList<Trip *> tripsByOpenedAt(const ModelContext &context)
{
    QList<Trip *> trips = context.fetch<Trip>();
    // Trips opened at the same moment keep the order the fetch gave them.
    std::stable_sort(trips.begin(), trips.end(),
                     [](const Trip *a, const Trip *b) { return a->openedAt() > b->openedAt(); });
    return trips;
}

QList<QPair<QString, QVariant>> recentTripEntries(const ModelContext &context, int limit)
{
    QList<QPair<QString, QVariant>> entries;
    for (const Trip *trip : tripsByOpenedAt(context)) {
        // Checked before appending, so a limit of zero or less gives an empty list.
        if (entries.size() >= limit)
            break;
        entries.append({trip->name(), QVariant::fromValue(trip->persistentIdentifier())});
    }
    return entries;
}

RouteProfile tripProfile(const Trip &trip)
{
    return routeProfileFromRawValue(trip.activity()).value_or(allRouteProfiles().first());
}

double tripDayLengthMeters(const Trip &trip, const TripPlannerServices &services)
{
    return dayLengthMeters(trip.limit(), services.speedKmh(tripProfile(trip)));
}

QList<GeoCoordinate> tripLine(const Trip &trip)
{
    QList<GeoCoordinate> line;
    // A trip without a route gives an empty line, which showTripOnMap still hands over in place of
    // the previous display.
    if (!trip.route())
        return line;
    const QList<RptPointValue> path = pathPoints(*trip.route());
    line.reserve(path.size());
    for (const RptPointValue &point : path)
        line.append({point.latitude, point.longitude});
    return line;
}

void postTripCommand(const QString &command, const QVariantMap &extras)
{
    QVariantMap info = extras;
    info.insert(QStringLiteral("command"), command);
    CommandBus::shared().post(QStringLiteral("FernquarryTripCommand"), info);
}

void postNewTrip()
{
    CommandBus::shared().post(QStringLiteral("FernquarryNewTrip"));
}

} // namespace fq
