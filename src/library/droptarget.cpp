#include "library/droptarget.h"

#include "formats/importfile.h"
#include "library/deepcopy.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarycreation.h"
#include "library/librarymoves.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QUrl>


namespace fq {

DropMode dropModeForModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::AltModifier | Qt::ControlModifier) ? DropMode::copy : DropMode::move;
}

QList<LibraryModel *> resolveItemPayload(const LibraryItemTransfer &payload,
                                         const QList<LibraryModel *> &items)
{
    if (!payload.isItemPayload())
        return {};
    QHash<PersistentIdentifier, LibraryModel *> byId;
    for (LibraryModel *item : items) {
        const ModelKind kind = item->kind();
        if (!item->isDeleted() &&
            (kind == ModelKind::waypoint || kind == ModelKind::track || kind == ModelKind::route))
            byId.insert(item->persistentIdentifier(), item);
    }
    QList<LibraryModel *> resolved;
    QSet<LibraryModel *> seen;
    for (const PersistentIdentifier &id : payload.persistentIdentifiers) {
        LibraryModel *item = byId.value(id);
        if (item && !seen.contains(item)) {
            seen.insert(item);
            resolved.append(item);
        }
    }
    return resolved;
}

bool dropLibraryItemsOnList(const LibraryItemTransfer &payload, GPXList &list,
                            const QList<LibraryModel *> &items, UndoWindowState &state, UndoRegistrar *undo,
                            DropMode mode)
{
    ModelContext *context = list.context();
    if (!context || list.isDeleted())
        return false;
    const QList<LibraryModel *> resolved = resolveItemPayload(payload, items);
    if (mode == DropMode::copy) {
        const QList<LibraryModel *> copies = copyItems(resolved, list, *context);
        if (copies.isEmpty())
            return false;
        if (undo)
            registerCopyUndo(copies, *context, nullptr, *undo);
    } else if (moveItemsToList(resolved, list) == 0) {
        return false;
    } else {
        forgetRedo(undo);
    }
    context->save();
    state.forceSync();
    return true;
}

bool dropListOnFolder(const LibraryItemTransfer &payload, Folder &folder)
{
    ModelContext *context = folder.context();
    if (!context || !payload.listID)
        return false;
    LibraryModel *model = context->model(*payload.listID);
    if (!model || model->kind() != ModelKind::gpxList)
        return false;
    auto *list = static_cast<GPXList *>(model);
    if (list->folder() == &folder)
        return false;
    moveToFolder(list, &folder);
    context->save();
    return true;
}

DroppedFilesResult importDroppedFiles(const QStringList &paths, Folder *folder, ModelContext &context,
                                      const DroppedFileReader &reader)
{
    DroppedFilesResult result;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString extension = info.suffix().toLower();
        if (extension != QLatin1String("gpx") && extension != QLatin1String("fit"))
            continue;
        const QString fileName = info.fileName();
        const QString listName = info.completeBaseName();
        GPXList *list = context.create<GPXList>(listName, QDateTime::currentDateTimeUtc());
        std::optional<QString> error;
        QFile file;
        if (openRegularFile(path, file)) {
            if (const auto parseError = reader(file, extension, listName, *list)) {
                error =
                    file.error() != QFileDevice::NoError
                        ? ImportError{ImportError::Kind::readFailed, fileName, {}}.description()
                        : ImportError{ImportError::Kind::parseFailed, fileName, *parseError}.description();
            }
        } else {
            error = ImportError{ImportError::Kind::readFailed, fileName, {}}.description();
        }
        if (error) {
            // The reader may have imported part of the file before it failed.
            for (LibraryModel *item :
                 QList<LibraryModel *>(list->waypoints().begin(), list->waypoints().end()))
                removeFromListsAndDelete(item, context);
            for (LibraryModel *item : QList<LibraryModel *>(list->tracks().begin(), list->tracks().end()))
                removeFromListsAndDelete(item, context);
            for (LibraryModel *item : QList<LibraryModel *>(list->routes().begin(), list->routes().end()))
                removeFromListsAndDelete(item, context);
            context.deleteModel(list);
            result.errorLines.append(fileName + QStringLiteral(": ") + *error);
            continue;
        }
        if (folder)
            folder->addList(list);
        result.lists.append(list);
    }
    context.save();
    return result;
}

namespace {

QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

bool acceptFileDrop(const QMimeData *data, QObject *receiver, std::function<void(const QString &path)> onFile)
{
    const QStringList paths = localFiles(data);
    if (paths.isEmpty())
        return false;
    QPointer<QObject> guard(receiver);
    for (const QString &path : paths) {
        QMetaObject::invokeMethod(
            receiver,
            [guard, onFile, path] {
                if (guard)
                    onFile(path);
            },
            Qt::QueuedConnection);
    }
    return true;
}

namespace ListDropDelegate {

bool validateDrop(const QMimeData *data)
{
    return LibraryItemTransfer::fromMimeData(data).has_value();
}

Qt::DropAction dropUpdated(Qt::KeyboardModifiers modifiers)
{
    return dropModeForModifiers(modifiers) == DropMode::copy ? Qt::CopyAction : Qt::MoveAction;
}

DropOutcome performDrop(const QMimeData *data, Qt::KeyboardModifiers modifiers, GPXList &list,
                        const QList<LibraryModel *> &items, UndoWindowState &state, UndoRegistrar *undo)
{
    const std::optional<LibraryItemTransfer> payload = LibraryItemTransfer::fromMimeData(data);
    if (!payload)
        return {};
    return {true,
            dropLibraryItemsOnList(*payload, list, items, state, undo, dropModeForModifiers(modifiers))};
}

} // namespace ListDropDelegate

namespace FolderDropDelegate {

bool validateDrop(const QMimeData *data)
{
    return LibraryItemTransfer::fromMimeData(data).has_value() || !localFiles(data).isEmpty();
}

Qt::DropAction dropUpdated(const QMimeData *data)
{
    return LibraryItemTransfer::fromMimeData(data) ? Qt::MoveAction : Qt::CopyAction;
}

DropOutcome performDrop(const QMimeData *data, Folder &folder, const FileDrop &fileDrop)
{
    // Another process's library payload counts as absent, so only its files (if any) are taken.
    if (const std::optional<LibraryItemTransfer> payload = LibraryItemTransfer::fromMimeData(data))
        return {true, dropListOnFolder(*payload, folder)};
    return {fileDrop && fileDrop(data, &folder), false};
}

} // namespace FolderDropDelegate

} // namespace fq
