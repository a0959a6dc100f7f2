#include "library/listsummaries.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

namespace fq {

ItemCounts listCounts(const GPXList &list)
{
    return {list.waypoints().size(), list.tracks().size(), list.routes().size()};
}

LibraryDuplicateCheck::ListSummary LibraryDuplicateCheck::summary(const GPXList &list)
{
    return {list.name(), list.waypoints().size(), list.tracks().size(), list.routes().size()};
}

std::optional<LibraryDuplicateCheck::ListSummary>
LibraryDuplicateCheck::findDuplicate(const QString &proposedName, const GPXDocument &document,
                                     const QList<ListSummary> &summaries)
{
    const QString key = proposedName.trimmed().toLower();
    const ItemCounts counts = documentCounts(document);
    for (const ListSummary &summary : summaries) {
        if (summary.waypoints == counts.waypoints && summary.tracks == counts.tracks &&
            summary.routes == counts.routes && summary.name.trimmed().toLower() == key)
            return summary;
    }
    return std::nullopt;
}

void collectListItems(const GPXList &list, QSet<ObjectId> &items)
{
    for (const Waypoint *waypoint : list.waypoints())
        items.insert(waypoint->objectId());
    for (const Track *track : list.tracks())
        items.insert(track->objectId());
    for (const Route *route : list.routes())
        items.insert(route->objectId());
}

void collectFolderItems(const Folder &folder, QSet<ObjectId> &items)
{
    // A worklist rather than recursion: the depth of a folder tree is the user's to choose.
    QList<const Folder *> pending{&folder};
    while (!pending.isEmpty()) {
        const Folder *current = pending.takeFirst();
        for (const GPXList *list : current->lists())
            collectListItems(*list, items);
        for (const Folder *subfolder : current->subfolders())
            pending.append(subfolder);
    }
}

QString deleteConfirmationMessage(const QList<LibraryModel *> &selection)
{
    QSet<ObjectId> items;
    for (const LibraryModel *model : selection) {
        if (model->kind() == ModelKind::folder)
            collectFolderItems(*static_cast<const Folder *>(model), items);
        else if (model->kind() == ModelKind::gpxList)
            collectListItems(*static_cast<const GPXList *>(model), items);
    }
    const qsizetype n = items.size();
    if (n == 0)
        return QStringLiteral("This removes the selected items from your library. You can undo this.");
    return QStringLiteral("This removes the selected items from your library, including the ") +
           QString::number(n) + u' ' +
           (n == 1 ? QStringLiteral("waypoint, track or route")
                   : QStringLiteral("waypoints, tracks and routes")) +
           QStringLiteral(" inside. You can undo this.");
}

} // namespace fq
