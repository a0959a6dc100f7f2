#pragma once

// The edits of a trip's overnight hubs: add one, place them again, delete one, move one to a
// place, and the hub selection. Every edit ends the same way: the new list is stored on the trip,
// the context saved (a failure is left to the autosave), the trip redrawn, and a naming task
// started that gives unnamed hubs their town's name.
//
// The plan is never lost: where placing the hubs again would give nothing (no route line, or a
// day length that is not positive), "Recalculate" leaves the hubs as they are and a move only
// moves and pins its hub.

#include "library/rptpointvalue.h"
#include "library/trip.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace fq {

class AppState;
class ModelContext;
struct TripPlannerServices;

namespace TripHubEditing {

// The hubs after "Recalculate": placed again around the pinned ones; unchanged when there is
// nothing to place them on.
QList<TripHub> recalculatedHubs(const QList<TripHub> &hubs, const QList<RptPointValue> &path, double dayLength);
// The hubs after moving `hub` to a position: pinned there, named `name` by the user when one is
// given, the others placed again around it (or left as they are when they cannot be placed).
QList<TripHub> movedHubs(const QList<TripHub> &hubs, const TripHub &hub, const std::optional<QString> &name,
                         double latitude, double longitude, const QList<RptPointValue> &path, double dayLength);

void addHub(Trip &trip, ModelContext &context, AppState &state);
void recalculateHubs(Trip &trip, ModelContext &context, AppState &state);
void deleteHub(Trip &trip, const QUuid &id, ModelContext &context, AppState &state);
void moveHub(Trip &trip, const TripHub &hub, const std::optional<QString> &name, double latitude,
             double longitude, ModelContext &context, AppState &state);
// Moves the hub to the window's place pin; nothing without one.
void moveHubToPlacePin(Trip &trip, const TripHub &hub, ModelContext &context, AppState &state);
void selectHub(const TripHub &hub, AppState &state);

// Stores the hubs, saves, redraws the trip and starts naming its unnamed hubs.
void commit(Trip &trip, const QList<TripHub> &hubs, ModelContext &context, AppState &state);
// Names the trip's unnamed hubs one look-up after another, then saves and redraws the trip if it
// is still the window's open trip. Runs on by itself; a trip deleted meanwhile is left alone.
void startNaming(const Trip &trip, ModelContext &context, AppState &state);
// How many naming tasks are under way in the process (tests wait for none).
int runningNamingTasks();

} // namespace TripHubEditing

} // namespace fq
