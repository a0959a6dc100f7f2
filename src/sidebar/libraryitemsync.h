#pragma once

// The window's flat list of library items, and keeping the window's visible and selected sets in
// step with it.
//
// Order: each top-level folder (sibling order), inside it its own lists, then its subfolders the
// same way to any depth; then the top-level lists. After each list its waypoints, tracks and
// routes, each kind in member order. A model in two lists stands twice, once under each.

#include "state/libraryitem.h"
#include "library/persistentidentifier.h"

#include <QList>
#include <QSet>

#include <optional>

namespace fq {

QList<LibraryItem> buildLibraryItems(const QList<Folder *> &allFolders, const QList<GPXList *> &allLists);

struct LibraryItemSyncInput
{
    // The window's item list before this run, to tell which items are new.
    QList<LibraryItem> previousItems;
    QSet<ObjectId> visibleItems;
    QSet<PersistentIdentifier> pendingHiddenModelIDs;
    QSet<PersistentIdentifier> pendingSelectionModelIDs;
};

struct LibraryItemSyncResult
{
    QList<LibraryItem> items;
    QSet<ObjectId> visibleItems;
    // Set when a pending selection was applied (it replaces the whole selection).
    std::optional<QSet<ObjectId>> selectedItems;
};

// Items new to the item list become visible, except the models an undo brought back hidden. Items
// the user hid stay hidden: a rebuild is not a request to show everything (imports and device
// copies that show what they added do so themselves). Identities of items that left the library
// stay in the visible set. A pending selection selects the items whose models it names.
LibraryItemSyncResult syncLibraryItems(const QList<Folder *> &allFolders, const QList<GPXList *> &allLists,
                                       const LibraryItemSyncInput &input);

// Runs the sync on a window state and stores the results: the visible set, the selection when a
// pending one was applied, the emptied pending sets, and the item list last. `State` has the
// window state's accessors (libraryItems, visibleItems, selection and the two pending sets).
template <class State>
void syncLibraryItems(State &state, const QList<Folder *> &allFolders, const QList<GPXList *> &allLists)
{
    LibraryItemSyncResult result =
        syncLibraryItems(allFolders, allLists,
                         {state.libraryItems(), state.visibleItems(), state.pendingHiddenModelIDs(),
                          state.pendingSelectionModelIDs()});
    state.setVisibleItems(result.visibleItems);
    if (!state.pendingHiddenModelIDs().isEmpty())
        state.setPendingHiddenModelIDs({});
    if (result.selectedItems)
        state.setSelectedItems(*result.selectedItems);
    if (!state.pendingSelectionModelIDs().isEmpty())
        state.setPendingSelectionModelIDs({});
    state.setLibraryItems(result.items);
}

} // namespace fq
