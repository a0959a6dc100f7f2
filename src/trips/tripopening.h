#pragma once

// The operations every trip view shares: opening a trip (it becomes the window's open trip and the
// map moves to it), drawing it on the map, the trips in the order they were last opened, and the
// commands the trip planner listens for.

#include "state/appstate.h"
#include "state/routeprofile.h"
#include "library/persistentidentifier.h"
#include "library/rptpointvalue.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace fq {

class ModelContext;
class Trip;
struct TripPlannerServices;

// The trip becomes the window's open trip: opened now (no explicit save: autosave keeps it), the
// library and hub selections cleared, drawn on the map, and the map sent to its route.
void openTrip(Trip &trip, AppState &state);
// Hands the trip's line and hubs to the map under a fresh token, so it redraws even when they are
// unchanged.
void showTripOnMap(const Trip &trip, AppState &state);
// The centre of the line's bounds and 1.3 times their larger extent, to be seen whole; none for
// an empty line.
std::optional<AppState::PlaceCoordinate> tripZoomPlace(const QList<RptPointValue> &path);

// The trip with that identifier, when it names a live trip.
Trip *tripWithID(const ModelContext &context, const std::optional<PersistentIdentifier> &id);
// Every trip, the most recently opened first.
QList<Trip *> tripsByOpenedAt(const ModelContext &context);
// The first `limit` of them as menu entries: the name as stored and the persistent identifier.
QList<QPair<QString, QVariant>> recentTripEntries(const ModelContext &context, int limit = 10);

// The trip's activity; the first activity when the stored raw value names none.
RouteProfile tripProfile(const Trip &trip);
// The day limit as a distance: metres as they are, hours at the activity's speed.
double tripDayLengthMeters(const Trip &trip, const TripPlannerServices &services);
// The route line reduced to latitude and longitude.
QList<GeoCoordinate> tripLine(const Trip &trip);

// Posts "FernquarryTripCommand" with the extras and "command" (which wins over an extra of the
// same key); without extras the user info holds "command" alone.
void postTripCommand(const QString &command, const QVariantMap &extras = {});
// Posts "FernquarryNewTrip" without user info.
void postNewTrip();

} // namespace fq
