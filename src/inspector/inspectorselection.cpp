#include "inspector/inspectorselection.h"

#include "state/appstate.h"
#include "state/commandbus.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/trip.h"

namespace fq {

QList<LibraryItem> InspectorSelection::selectedLibraryItems(const AppState &state)
{
    QList<LibraryItem> selected;
    const QSet<ObjectId> &ids = state.selectedItems();
    if (ids.isEmpty())
        return selected;
    // An item listed twice (a waypoint in two lists) gets one panel, where it is first listed.
    QSet<ObjectId> taken;
    for (const LibraryItem &item : state.libraryItems()) {
        if (ids.contains(item.id()) && !taken.contains(item.id())) {
            taken.insert(item.id());
            selected.append(item);
        }
    }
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
    return model && model->kind() == ModelKind::trip ? static_cast<Trip *>(model) : nullptr;
}

InspectorSelection::Content InspectorSelection::content(const AppState &state, const ModelContext &context)
{
    const QSet<ObjectId> &ids = state.selectedItems();
    if (!ids.isEmpty()) {
        for (const LibraryItem &item : state.libraryItems()) {
            if (ids.contains(item.id()))
                return Content::items;
        }
    }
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
    for (const LibraryItem &item : selected)
        entries.append(Entry{Entry::Kind::item, item.id(), item});
    return entries;
}

bool InspectorSelection::acceptLibraryItemDrop(const AppState &state,
                                               const QList<LibraryItemTransfer> &payloads, CommandBus &bus)
{
    const QList<LibraryItem> selected = selectedLibraryItems(state);
    if (selected.size() != 1 || !selected.first().route())
        return false;
    QList<PersistentIdentifier> ids;
    for (const LibraryItemTransfer &payload : payloads)
        ids.append(payload.persistentIdentifiers);
    if (ids.isEmpty())
        return false;
    bus.post(QStringLiteral("FernquarryAppendWaypointsToRoute"),
             {{QStringLiteral("ids"), QVariant::fromValue(ids)},
              {QStringLiteral("route"), QVariant::fromValue<ObjectId>(selected.first().id())}});
    return true;
}

} // namespace fq
