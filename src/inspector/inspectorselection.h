#pragma once

// What the inspector column shows for a window's state, worked out without any widget: the
// selected library items in library order, the selected tracks, the choice between trip, device
// file, item stack and empty state, the entries of the item stack, and the drop of library rows.

#include "state/libraryitem.h"
#include "library/libraryitempayload.h"

#include <QList>

namespace fq {

class AppState;
class CommandBus;
class ModelContext;
class Track;
class Trip;

namespace InspectorSelection {

enum class Content { trip, deviceFile, items, empty };

// The listed items whose identity is selected, in the order the library lists them; an item
// listed more than once (a waypoint in two lists) counts once, where it comes first.
QList<LibraryItem> selectedLibraryItems(const AppState &state);
// The tracks among them, in the same order.
QList<Track *> selectedTracks(const QList<LibraryItem> &selected);

// The trip chosen in the trips section, when it still resolves to a trip.
Trip *selectedTrip(const AppState &state, const ModelContext &context);

// First match wins: selected items, then a chosen trip, then a previewed device file.
Content content(const AppState &state, const ModelContext &context);

// One entry of the item stack: the card of several tracks (key 0) or one item's panel (its id).
struct Entry
{
    enum class Kind { multiTrack, item };
    Kind kind = Kind::item;
    ObjectId key = 0;
    std::optional<LibraryItem> item;
    // The item's position in libraryItems (the stack is in this order); -1 for the card.
    qsizetype position = -1;
};
inline constexpr ObjectId multiTrackKey = 0;
QList<Entry> stackEntries(const QList<LibraryItem> &selected);
// The stack of the state's selection, each entry with its position.
QList<Entry> stackEntries(const AppState &state);
// The entry of one listed item; none when the library does not list it.
std::optional<Entry> itemEntry(const AppState &state, ObjectId id);

// Hands dropped rows on to the window's content when exactly one route is selected: posts
// "FernquarryAppendWaypointsToRoute" with the dropped identifiers in drop order and the route's
// id, and answers whether the drop was taken. Whether they name waypoints is the handler's job.
bool acceptLibraryItemDrop(const AppState &state, const QList<LibraryItemTransfer> &payloads,
                           CommandBus &bus);

} // namespace InspectorSelection

} // namespace fq
