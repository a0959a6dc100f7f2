#include "library/librarycreation.h"

#include "library/deepcopy.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/librarymoves.h"
#include "library/modelcontext.h"
#include "library/persistentidentifier.h"
#include "library/route.h"
#include "library/track.h"
#include "library/undoregistrar.h"
#include "library/waypoint.h"

#include <QPointer>
#include <QTimer>

namespace fq {

QString uniqueName(const QString &base, const QStringList &siblingNames)
{
    QSet<QString> taken;
    for (const QString &name : siblingNames)
        taken.insert(name.toLower());
    if (!taken.contains(base.toLower()))
        return base;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate.toLower()))
            return candidate;
    }
}

GPXList *createList(Folder *folder, ModelContext &context)
{
    QStringList siblings;
    if (folder) {
        for (const GPXList *list : folder->lists())
            siblings.append(list->name());
    } else {
        for (const GPXList *list : context.fetch<GPXList>()) {
            if (!list->folder())
                siblings.append(list->name());
        }
    }
    GPXList *list = context.create<GPXList>(uniqueName(QStringLiteral("New List"), siblings),
                                            QDateTime::currentDateTimeUtc());
    if (folder)
        folder->addList(list);
    return list;
}

Folder *createFolder(Folder *parent, ModelContext &context)
{
    QStringList siblings;
    if (parent) {
        for (const Folder *folder : parent->subfolders())
            siblings.append(folder->name());
    } else {
        for (const Folder *folder : context.fetch<Folder>()) {
            if (!folder->parentFolder())
                siblings.append(folder->name());
        }
    }
    Folder *folder = context.create<Folder>(uniqueName(QStringLiteral("New Folder"), siblings),
                                            QDateTime::currentDateTimeUtc());
    if (parent)
        parent->addSubfolder(folder);
    return folder;
}

QList<LibraryModel *> selectedLeafItems(const QList<LibraryModel *> &items, const QSet<ObjectId> &selected)
{
    QList<LibraryModel *> result;
    for (LibraryModel *item : items) {
        const ModelKind kind = item->kind();
        if (selected.contains(item->objectId()) &&
            (kind == ModelKind::waypoint || kind == ModelKind::track || kind == ModelKind::route))
            result.append(item);
    }
    return result;
}

LibraryCreationCommands::LibraryCreationCommands(ModelContext &context, UndoWindowState &state,
                                                 UndoRegistrar *undo)
    : m_context(context), m_state(state), m_undo(undo)
{
}

GPXList *LibraryCreationCommands::newList(const QVariantMap &userInfo)
{
    Folder *folder = nullptr;
    const QVariant value = userInfo.value(QStringLiteral("folder"));
    std::optional<PersistentIdentifier> id;
    if (value.metaType() == QMetaType::fromType<PersistentIdentifier>())
        id = value.value<PersistentIdentifier>();
    else if (value.typeId() == QMetaType::QByteArray || value.typeId() == QMetaType::QString)
        id = PersistentIdentifier::fromJson(value.toByteArray());
    if (id) {
        LibraryModel *model = m_context.model(*id);
        if (model && model->kind() == ModelKind::folder)
            folder = static_cast<Folder *>(model);
    }
    GPXList *list = createList(folder, m_context);
    m_context.save();
    forgetRedo(m_undo);
    reveal(*list);
    selectAndRename(*list);
    return list;
}

Folder *LibraryCreationCommands::newFolder()
{
    Folder *folder = createFolder(nullptr, m_context);
    m_context.save();
    forgetRedo(m_undo);
    selectAndRename(*folder);
    return folder;
}

GPXList *LibraryCreationCommands::moveSelectionToNewList(const QList<LibraryModel *> &items,
                                                         const QSet<ObjectId> &selected)
{
    const QList<LibraryModel *> chosen = selectedLeafItems(items, selected);
    if (chosen.isEmpty())
        return nullptr;
    GPXList *list = createList(nullptr, m_context);
    moveItemsToList(chosen, *list);
    m_context.save();
    forgetRedo(m_undo);
    reveal(*list);
    selectAndRename(*list);
    return list;
}

GPXList *LibraryCreationCommands::copySelectionToNewList(const QList<LibraryModel *> &items,
                                                         const QSet<ObjectId> &selected)
{
    const QList<LibraryModel *> chosen = selectedLeafItems(items, selected);
    if (chosen.isEmpty())
        return nullptr;
    GPXList *list = createList(nullptr, m_context);
    const QList<LibraryModel *> copies = copyItems(chosen, *list, m_context);
    if (m_undo)
        registerCopyUndo(copies, m_context, list, *m_undo);
    m_context.save();
    reveal(*list);
    selectAndRename(*list);
    return list;
}

bool LibraryCreationCommands::handle(const QString &name, const QVariantMap &userInfo,
                                     const QList<LibraryModel *> &items, const QSet<ObjectId> &selected)
{
    if (name == QLatin1String("FernquarryNewList"))
        newList(userInfo);
    else if (name == QLatin1String("FernquarryNewFolder"))
        newFolder();
    else if (name == QLatin1String("FernquarryMoveSelectionToNewList"))
        moveSelectionToNewList(items, selected);
    else if (name == QLatin1String("FernquarryCopySelectionToNewList"))
        copySelectionToNewList(items, selected);
    else
        return false;
    return true;
}

void LibraryCreationCommands::reveal(const GPXList &list) const
{
    if (m_revealList)
        m_revealList(list);
}

void LibraryCreationCommands::selectAndRename(const LibraryModel &model)
{
    m_state.forceSync();
    const ObjectId id = model.objectId();
    m_state.selectOnly(id);
    UndoWindowState *state = &m_state;
    // The row has to exist before it can be renamed; the window lists the new model first.
    QTimer::singleShot(300, m_pending.get(), [state, id] { state->requestRename(id); });
}

} // namespace fq
