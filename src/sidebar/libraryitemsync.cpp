#include "sidebar/libraryitemsync.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "sidebar/libraryordering.h"

namespace fq {

namespace {

class ItemListBuilder
{
public:
    QList<LibraryItem> items;

    void appendFolder(Folder *folder)
    {
        // A damaged store may hold a parent cycle; a folder is listed once at most.
        if (m_enteredFolders.contains(folder))
            return;
        m_enteredFolders.insert(folder);
        items.append(LibraryItem(folder));
        QList<GPXList *> lists = folder->lists();
        sortInLibraryOrder(lists);
        for (GPXList *list : lists)
            appendList(list);
        QList<Folder *> subfolders = folder->subfolders();
        sortInLibraryOrder(subfolders);
        for (Folder *subfolder : subfolders)
            appendFolder(subfolder);
    }

    void appendList(GPXList *list)
    {
        if (m_seenLists.contains(list))
            return;
        m_seenLists.insert(list);
        items.append(LibraryItem(list));
        appendMembers(list->waypoints());
        appendMembers(list->tracks());
        appendMembers(list->routes());
    }

    bool hasEntered(const Folder *folder) const { return m_enteredFolders.contains(folder); }

private:
    template <class Item> void appendMembers(const QList<Item *> &members)
    {
        for (Item *member : sortedInItemOrder(members))
            items.append(LibraryItem(member));
    }

    QSet<const Folder *> m_enteredFolders;
    QSet<const GPXList *> m_seenLists;
};

} // namespace

QList<LibraryItem> buildLibraryItems(const QList<Folder *> &allFolders, const QList<GPXList *> &allLists)
{
    ItemListBuilder builder;
    QList<Folder *> topFolders;
    for (Folder *folder : allFolders) {
        if (!folder->parentFolder())
            topFolders.append(folder);
    }
    sortInLibraryOrder(topFolders);
    for (Folder *folder : topFolders)
        builder.appendFolder(folder);
    // Folders whose parents lead round in a circle (only a damaged store has them) are never
    // reached from the top; list them at the top level rather than hide what they hold.
    QList<Folder *> unreached;
    for (Folder *folder : allFolders) {
        if (!builder.hasEntered(folder))
            unreached.append(folder);
    }
    sortInLibraryOrder(unreached);
    for (Folder *folder : unreached)
        builder.appendFolder(folder);

    QList<GPXList *> topLists;
    for (GPXList *list : allLists) {
        if (!list->folder())
            topLists.append(list);
    }
    sortInLibraryOrder(topLists);
    for (GPXList *list : topLists)
        builder.appendList(list);
    return std::move(builder.items);
}

LibraryItemSyncResult syncLibraryItems(const QList<Folder *> &allFolders, const QList<GPXList *> &allLists,
                                       const LibraryItemSyncInput &input)
{
    LibraryItemSyncResult result{buildLibraryItems(allFolders, allLists), input.visibleItems, std::nullopt};

    QSet<ObjectId> known;
    known.reserve(input.previousItems.size());
    for (const LibraryItem &item : input.previousItems)
        known.insert(item.id());
    for (const LibraryItem &item : result.items) {
        if (known.contains(item.id()))
            continue;
        // Each identity is judged once, by its first place in the list.
        known.insert(item.id());
        if (!input.pendingHiddenModelIDs.isEmpty() &&
            input.pendingHiddenModelIDs.contains(item.model()->persistentIdentifier()))
            continue;
        result.visibleItems.insert(item.id());
    }

    if (!input.pendingSelectionModelIDs.isEmpty()) {
        QSet<ObjectId> selected;
        for (const LibraryItem &item : result.items) {
            if (input.pendingSelectionModelIDs.contains(item.model()->persistentIdentifier()))
                selected.insert(item.id());
        }
        result.selectedItems = std::move(selected);
    }
    return result;
}

} // namespace fq
