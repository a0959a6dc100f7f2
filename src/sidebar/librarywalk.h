#pragma once

// Walks over the folder tree shared by everything that asks "what is inside this folder".
//
// Folders nest (a BaseCamp migration makes nested folders, and undoing a folder delete brings a
// whole subtree back), so every walk descends into subfolders. A store damaged outside the
// application can hold a parent cycle; each walk remembers the folders it entered and never
// enters one twice, so it always ends.

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryorderable.h"

#include <QSet>

namespace fq::librarywalk {

// Calls `visit` for every list in `folder`'s subtree: the folder's own lists first, then each
// subfolder's subtree. Relationship order throughout (for sets and documents, not for display).
template <class Visit> void forEachList(const Folder *folder, Visit &&visit, QSet<const Folder *> &entered)
{
    if (!folder || entered.contains(folder))
        return;
    entered.insert(folder);
    for (GPXList *list : folder->lists())
        visit(list);
    for (const Folder *subfolder : folder->subfolders())
        forEachList(subfolder, visit, entered);
}

template <class Visit> void forEachList(const Folder *folder, Visit &&visit)
{
    QSet<const Folder *> entered;
    forEachList(folder, visit, entered);
}

// The identities of a list's waypoints, tracks and routes (not the list's own).
QSet<ObjectId> memberIds(const GPXList *list);
void insertMemberIds(const GPXList *list, QSet<ObjectId> &out);

// The folders from `folder` outward through its parents, `folder` first; stops before a folder
// met twice.
QList<const Folder *> folderChain(const Folder *folder);

} // namespace fq::librarywalk
