#include "sidebar/selectiontargets.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"
#include "sidebar/libraryordering.h"
#include "sidebar/librarywalk.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace fq {

namespace {

const QList<GPXList *> *listsHolding(const LibraryItem &item)
{
    switch (item.kind()) {
    case LibraryItem::Kind::waypoint:
        return &item.waypoint()->lists();
    case LibraryItem::Kind::track:
        return &item.track()->lists();
    case LibraryItem::Kind::route:
        return &item.route()->lists();
    case LibraryItem::Kind::folder:
    case LibraryItem::Kind::list:
        break;
    }
    return nullptr;
}

// Appends models not met before, keeping the first place each was met.
template <class Model> void appendNew(QList<Model *> &out, const QList<Model *> &models, QSet<ObjectId> &met)
{
    for (Model *model : models) {
        if (!met.contains(model->objectId())) {
            met.insert(model->objectId());
            out.append(model);
        }
    }
}

} // namespace

GPXList *selectionTargetList(const QSet<ObjectId> &selected, const QList<LibraryItem> &items)
{
    QList<LibraryItem> chosen;
    for (const LibraryItem &item : items) {
        if (selected.contains(item.id()))
            chosen.append(item);
    }
    for (const LibraryItem &item : chosen) {
        if (GPXList *list = item.list())
            return list;
    }
    for (const LibraryItem &item : chosen) {
        if (const QList<GPXList *> *lists = listsHolding(item); lists && !lists->isEmpty())
            return lists->first();
    }
    for (const LibraryItem &item : chosen) {
        if (const Folder *folder = item.folder()) {
            if (GPXList *list = firstListInFolder(folder))
                return list;
        }
    }
    return nullptr;
}

Folder *firstSelectedFolderWithoutLists(const QSet<ObjectId> &selected, const QList<LibraryItem> &items)
{
    for (const LibraryItem &item : items) {
        Folder *folder = item.folder();
        if (folder && selected.contains(item.id()) && !firstListInFolder(folder))
            return folder;
    }
    return nullptr;
}

QSet<ObjectId> itemIDsInList(const GPXList *list)
{
    return librarywalk::memberIds(list);
}

QSet<ObjectId> itemIDsInFolder(const Folder *folder)
{
    QSet<ObjectId> ids;
    librarywalk::forEachList(folder, [&](const GPXList *list) { librarywalk::insertMemberIds(list, ids); });
    return ids;
}

SelectedModels modelsForSelection(const QList<LibraryItem> &items, const QSet<ObjectId> &selected)
{
    SelectedModels out;
    QSet<ObjectId> met;
    const auto appendList = [&](const GPXList *list) {
        appendNew(out.waypoints, list->waypoints(), met);
        appendNew(out.tracks, list->tracks(), met);
        appendNew(out.routes, list->routes(), met);
    };
    for (const LibraryItem &item : items) {
        if (!selected.contains(item.id()))
            continue;
        switch (item.kind()) {
        case LibraryItem::Kind::folder:
            librarywalk::forEachList(item.folder(), appendList);
            break;
        case LibraryItem::Kind::list:
            appendList(item.list());
            break;
        case LibraryItem::Kind::waypoint:
            appendNew(out.waypoints, {item.waypoint()}, met);
            break;
        case LibraryItem::Kind::track:
            appendNew(out.tracks, {item.track()}, met);
            break;
        case LibraryItem::Kind::route:
            appendNew(out.routes, {item.route()}, met);
            break;
        }
    }
    return out;
}

QList<Waypoint *> waypointsInSelectionOrder(const QList<Waypoint *> &waypoints,
                                            const QList<ObjectId> &selectionOrder)
{
    QHash<ObjectId, qsizetype> position;
    // The first place a waypoint was clicked counts.
    for (qsizetype i = 0; i < selectionOrder.size(); ++i) {
        if (!position.contains(selectionOrder[i]))
            position.insert(selectionOrder[i], i);
    }
    QList<Waypoint *> result = waypoints;
    std::stable_sort(result.begin(), result.end(), [&](const Waypoint *a, const Waypoint *b) {
        return position.value(a->objectId(), std::numeric_limits<qsizetype>::max()) <
               position.value(b->objectId(), std::numeric_limits<qsizetype>::max());
    });
    return result;
}

std::optional<QString> showOnlySelectedHint(bool showOnlySelected, const QSet<ObjectId> &selected)
{
    if (showOnlySelected && selected.isEmpty())
        return QStringLiteral("Select items in the sidebar to show them");
    return std::nullopt;
}

} // namespace fq
