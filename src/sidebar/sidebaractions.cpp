#include "sidebar/sidebaractions.h"

#include "state/appstate.h"
#include "library/deepcopy.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryitempayload.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"
#include "sidebar/libraryordering.h"
#include "sidebar/librarymoves.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>

namespace fq {

namespace {

QString nameOf(const LibraryModel *model)
{
    if (const auto *waypoint = dynamic_cast<const Waypoint *>(model))
        return waypoint->name();
    if (const auto *track = dynamic_cast<const Track *>(model))
        return track->name();
    if (const auto *route = dynamic_cast<const Route *>(model))
        return route->name();
    return {};
}

bool setItemName(LibraryModel *model, const QString &name)
{
    if (auto *waypoint = dynamic_cast<Waypoint *>(model))
        waypoint->setName(name);
    else if (auto *track = dynamic_cast<Track *>(model))
        track->setName(name);
    else if (auto *route = dynamic_cast<Route *>(model))
        route->setName(name);
    else
        return false;
    return true;
}

// The item an undo step names, as it lives now: a delete and its undo may have made it anew.
LibraryModel *resolveItem(const QPointer<ModelContext> &context, ObjectId id)
{
    if (!context)
        return nullptr;
    LibraryModel *model = context->model(UndoIdentity::resolve(id));
    return model && model->isInserted() ? model : nullptr;
}

} // namespace

bool renameLibraryItem(ModelContext &context, ObjectId id, const QString &name, UndoRegistrar *undo)
{
    LibraryModel *model = context.model(id);
    const QString trimmed = name.trimmed();
    if (!model || trimmed.isEmpty())
        return false;
    const QString old = nameOf(model);
    if (trimmed == old || !setItemName(model, trimmed))
        return false;
    if (undo) {
        QPointer<ModelContext> target(&context);
        undo->registerUndo(
            QObject::tr("Rename"),
            [target, id, old] {
                if (LibraryModel *item = resolveItem(target, id))
                    setItemName(item, old);
            },
            [target, id, trimmed] {
                if (LibraryModel *item = resolveItem(target, id))
                    setItemName(item, trimmed);
            });
    }
    return true;
}

bool renameContainer(ModelContext &context, ObjectId id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (auto *folder = context.model<Folder>(id)) {
        if (folder->name() == trimmed)
            return false;
        folder->setName(trimmed);
    } else if (auto *list = context.model<GPXList>(id)) {
        if (list->name() == trimmed)
            return false;
        list->setName(trimmed);
    } else {
        return false;
    }
    context.save();
    return true;
}

void applySelectionZoomRule(AppState &state)
{
    if (state.selectionFromMap()) {
        state.setSelectionFromMap(false);
        if (state.zoomToSelectionItemID())
            state.setZoomToSelectionItemID(std::nullopt);
        return;
    }
    const QSet<ObjectId> &selected = state.selectedItems();
    std::optional<ObjectId> target;
    if (!state.isCreatingRoute() && selected.size() == 1)
        target = *selected.begin();
    state.setZoomToSelectionItemID(target);
}

QList<LibraryItem> actedOnItems(const AppState &state, const LibraryItem &row)
{
    const QSet<ObjectId> &selected = state.selectedItems();
    if (!selected.contains(row.id()))
        return {row};
    QList<LibraryItem> items;
    QSet<ObjectId> seen;
    for (const LibraryItem &item : state.libraryItems()) {
        // A model listed twice (in two lists) is acted on once.
        if (selected.contains(item.id()) && !seen.contains(item.id())) {
            seen.insert(item.id());
            items.append(item);
        }
    }
    return items;
}

void selectRowForCommand(AppState &state, ObjectId row)
{
    if (!state.selectedItems().contains(row))
        state.setSelectedItems({row});
}

namespace {

QList<GPXList *> listedLists(const QList<LibraryItem> &library)
{
    QList<GPXList *> lists;
    for (const LibraryItem &item : library) {
        if (GPXList *list = item.list())
            lists.append(list);
    }
    return lists;
}

const QList<GPXList *> &listsOfItem(const LibraryItem &item)
{
    static const QList<GPXList *> none;
    if (Waypoint *waypoint = item.waypoint())
        return waypoint->lists();
    if (Track *track = item.track())
        return track->lists();
    if (Route *route = item.route())
        return route->lists();
    return none;
}

} // namespace

QList<GPXList *> itemMoveTargets(const QList<LibraryItem> &library, const LibraryItem &item)
{
    return listsOtherThanSource(listedLists(library), listsOfItem(item));
}

QList<GPXList *> itemCopyTargets(const QList<LibraryItem> &library)
{
    QList<GPXList *> lists = listedLists(library);
    sortListsByPath(lists);
    return lists;
}

QList<FolderTarget> listFolderTargets(const QList<LibraryItem> &library, const GPXList &list)
{
    QList<FolderTarget> targets;
    for (const LibraryItem &item : library) {
        Folder *folder = item.folder();
        if (folder && folder != list.folder())
            targets.append({folder, pathText(folder)});
    }
    std::stable_sort(targets.begin(), targets.end(), [](const FolderTarget &a, const FolderTarget &b) {
        return libraryorder::compareNames(a.pathText, b.pathText) < 0;
    });
    return targets;
}

int moveItemsToListCommand(AppState &state, ModelContext &context, GPXList &target, const QList<LibraryItem> &items)
{
    const int moved = moveItems(&target, items);
    if (moved > 0) {
        context.save();
        state.setForceSyncToken(QUuid::createUuid());
    }
    return moved;
}

QList<LibraryModel *> copyItemsToListCommand(ModelContext &context, GPXList &target, const QList<LibraryItem> &items,
                                             UndoRegistrar *undo)
{
    QList<LibraryModel *> sources;
    for (const LibraryItem &item : items) {
        if (item.kind() == LibraryItem::Kind::waypoint || item.kind() == LibraryItem::Kind::track ||
            item.kind() == LibraryItem::Kind::route)
            sources.append(item.model());
    }
    const QList<LibraryModel *> copies = copyItems(sources, target, context);
    if (!copies.isEmpty() && undo)
        registerCopyUndo(copies, context, nullptr, *undo);
    context.save();
    return copies;
}

void toggleGroupVisibility(AppState &state, const QSet<ObjectId> &members, QUndoStack *undoStack)
{
    if (members.isEmpty())
        return;
    const QSet<ObjectId> shown = state.effectiveVisibleItems();
    const bool allShown =
        std::all_of(members.cbegin(), members.cend(), [&](ObjectId id) { return shown.contains(id); });
    registerVisibilityUndo(state, allShown ? QObject::tr("Hide on Map") : QObject::tr("Show on Map"), undoStack);
    if (state.showOnlySelected()) {
        // Keep drawing what is drawn now, as explicit visibility.
        state.setVisibleItems(shown);
        state.setShowOnlySelected(false);
    }
    QSet<ObjectId> visible = state.visibleItems();
    if (allShown)
        visible.subtract(members);
    else
        visible.unite(members);
    state.setVisibleItems(visible);
}

SidebarSendRequest sendRequestForRow(const AppState &state, const LibraryItem &row, const SidebarDevice &device)
{
    SidebarSendRequest request;
    request.device = device;
    if (row.kind() == LibraryItem::Kind::folder || row.kind() == LibraryItem::Kind::list)
        request.container = row.id();
    else
        request.items = actedOnItems(state, row);
    return request;
}

} // namespace fq
