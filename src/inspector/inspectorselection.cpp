/*
 * Works out what the inspector shows by reading the window's state and the model context. The
 * selection is a set of ids without order; looking up each id's position in the library and
 * sorting by it gives the order that the item lists and the stack share. The choice of content,
 * the stack entries and the drop test build on these lookups. The state is only read here, and the
 * one outward effect is the command posted for an accepted drop.
 */
#include "inspector/inspectorselection.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/trip.h"

#include <algorithm>

namespace fq {

namespace {

// The selected identities the library lists, with their positions in libraryItems, in library
// order. Found by identity, not by walking the library: an item listed twice (a waypoint in two
// lists) counts once, where it is first listed.
QList<std::pair<qsizetype, ObjectId>> selectedPositions(const AppState &state)
{
    QList<std::pair<qsizetype, ObjectId>> positions;
    positions.reserve(state.selectedItems().size());
    for (ObjectId id : state.selectedItems()) {
        // A negative position means the library does not list the id, so a selected id without a
        // row yields no entry.
        if (const qsizetype position = state.libraryItemPosition(id); position >= 0)
            positions.append({position, id});
    }
    // Pairs compare by position first, which replaces the set's arbitrary order with library
    // order.
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace

QList<LibraryItem> InspectorSelection::selectedLibraryItems(const AppState &state)
{
    QList<LibraryItem> selected;
    const auto positions = selectedPositions(state);
    selected.reserve(positions.size());
    for (const auto &[position, id] : positions)
        selected.append(state.libraryItems().at(position));
    return selected;
}

QList<Track *> InspectorSelection::selectedTracks(const QList<LibraryItem> &selected)
{
    QList<Track *> tracks;
    for (const LibraryItem &item : selected) {
        if (Track *track = item.track())
            tracks.append(track);
    }
    return tracks;
}

Trip *InspectorSelection::selectedTrip(const AppState &state, const ModelContext &context)
{
    if (!state.selectedTripID())
        return nullptr;
    LibraryModel *model = context.model(*state.selectedTripID());
    // The id alone does not tell what it names, so the kind test is what makes the static_cast
    // valid.
    return model && model->kind() == ModelKind::trip ? static_cast<Trip *>(model) : nullptr;
}

InspectorSelection::Content InspectorSelection::content(const AppState &state, const ModelContext &context)
{
    const QSet<ObjectId> &ids = state.selectedItems();
    // Only listed ids count. A selection made up of ids that the library does not list falls
    // through to the trip or the device file.
    if (std::any_of(ids.cbegin(), ids.cend(), [&state](ObjectId id) { return state.libraryItem(id); }))
        return Content::items;
    if (selectedTrip(state, context))
        return Content::trip;
    if (state.selectedDeviceFileURL())
        return Content::deviceFile;
    return Content::empty;
}

QList<InspectorSelection::Entry> InspectorSelection::stackEntries(const QList<LibraryItem> &selected)
{
    QList<Entry> entries;
    entries.reserve(selected.size() + 1);
    if (selectedTracks(selected).size() >= 2)
        entries.append(Entry{Entry::Kind::multiTrack, multiTrackKey, std::nullopt});
    // These entries keep the default position -1, so they do not suit a column that is later
    // changed by position; the overload that takes the state fills it in.
    for (const LibraryItem &item : selected)
        entries.append(Entry{Entry::Kind::item, item.id(), item});
    return entries;
}

QList<InspectorSelection::Entry> InspectorSelection::stackEntries(const AppState &state)
{
    const auto positions = selectedPositions(state);
    QList<Entry> entries;
    entries.reserve(positions.size() + 1);
    int tracks = 0;
    for (const auto &[position, id] : positions) {
        const LibraryItem &item = state.libraryItems().at(position);
        // The comparison adds 1 for a track and 0 for anything else.
        tracks += item.kind() == LibraryItem::Kind::track;
        entries.append(Entry{Entry::Kind::item, id, item, position});
    }
    // The number of tracks is known only after the loop. The card goes to the front, where its
    // position of -1 also belongs in the ascending order.
    if (tracks >= 2)
        entries.prepend(Entry{Entry::Kind::multiTrack, multiTrackKey, std::nullopt});
    return entries;
}

std::optional<InspectorSelection::Entry> InspectorSelection::itemEntry(const AppState &state, ObjectId id)
{
    const qsizetype position = state.libraryItemPosition(id);
    if (position < 0)
        return std::nullopt;
    return Entry{Entry::Kind::item, id, state.libraryItems().at(position), position};
}

bool InspectorSelection::acceptLibraryItemDrop(const AppState &state,
                                               const QList<LibraryItemTransfer> &payloads, CommandBus &bus)
{
    const QList<LibraryItem> selected = selectedLibraryItems(state);
    // Selected ids that the library does not list are already left out, so they do not stop a
    // single listed route from taking the drop.
    if (selected.size() != 1 || !selected.first().route())
        return false;
    QList<PersistentIdentifier> ids;
    for (const LibraryItemTransfer &payload : payloads)
        ids.append(payload.persistentIdentifiers);
    // Rows that carry no identifiers leave nothing to append; refusing here keeps an empty command
    // off the bus and lets the caller ignore the drop.
    if (ids.isEmpty())
        return false;
    bus.post(QStringLiteral("FernquarryAppendWaypointsToRoute"),
             {{QStringLiteral("ids"), QVariant::fromValue(ids)},
              {QStringLiteral("route"), QVariant::fromValue<ObjectId>(selected.first().id())}});
    return true;
}

} // namespace fq
