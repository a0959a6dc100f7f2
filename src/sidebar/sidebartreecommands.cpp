/*
 * Carries out changes to the library tree as a whole: reordering a folder or list among its
 * siblings, and closing its container rows together. A move request comes in as a QVariantMap,
 * which is unpacked into an id and a delta; the id is then resolved to an object, its siblings are
 * gathered, and one shared template does the swap and the numbering. Closing the rows trims the
 * selection in AppState first and then hands the collected keys to the expansion state in one
 * call.
 */
#include "sidebar/sidebartreecommands.h"

#include "state/appstate.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/libraryordering.h"

namespace fq {

namespace {

// The siblings arrive as a copy, so sorting and swapping leave the caller's list alone; only the
// sort indexes on the objects themselves change.
template <class T> void moveAmongSiblings(T &moved, qint64 delta, QList<T *> siblings)
{
    sortInLibraryOrder(siblings);
    const qsizetype position = siblings.indexOf(&moved);
    if (position < 0)
        return;
    // Position 1 of 3 with delta 1 gives target 2; from position 2 the same delta gives 3, which
    // is past the end.
    const qint64 target = qint64(position) + delta;
    if (target < 0 || target >= qint64(siblings.size()))
        return;
    siblings.swapItemsAt(position, qsizetype(target));
    // Siblings sorted as A, B, C with B moved by -1 end as B 0, A 1, C 2, whatever indexes they
    // had before.
    for (qsizetype index = 0; index < siblings.size(); ++index)
        siblings[index]->setSortIndex(index);
}

} // namespace

void moveFolderAmongSiblings(Folder &folder, qint64 delta, QList<Folder *> siblings)
{
    moveAmongSiblings(folder, delta, std::move(siblings));
}

void moveListAmongSiblings(GPXList &list, qint64 delta, QList<GPXList *> siblings)
{
    moveAmongSiblings(list, delta, std::move(siblings));
}

bool moveLibraryItem(ModelContext &context, ObjectId id, qint64 delta)
{
    if (Folder *folder = context.model<Folder>(id)) {
        // A nested folder has its own row in the tree, so it moves among its parent's subfolders.
        const Folder *parent = folder->parentFolder();
        moveFolderAmongSiblings(*folder, delta, parent ? parent->subfolders() : context.topLevelFolders());
        return true;
    }
    if (GPXList *list = context.model<GPXList>(id)) {
        const Folder *parent = list->folder();
        moveListAmongSiblings(*list, delta, parent ? parent->lists() : context.topLevelLists());
        return true;
    }
    return false;
}

std::optional<std::pair<ObjectId, qint64>> moveCommandArguments(const QVariantMap &userInfo)
{
    const QVariant id = userInfo.value(QStringLiteral("id"));
    const QVariant delta = userInfo.value(QStringLiteral("delta"));
    // The type is compared exactly because value() would try to convert another type; a missing id
    // fails here too, as its variant has no type.
    if (id.metaType() != QMetaType::fromType<ObjectId>())
        return std::nullopt;
    // Any integer type counts; a text such as "1" or a real does not.
    switch (delta.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return std::pair{id.value<ObjectId>(), delta.toLongLong()};
    default:
        return std::nullopt;
    }
}

bool isFolderOrList(ObjectId id, const QList<LibraryItem> &items)
{
    for (const LibraryItem &item : items) {
        if (item.id() == id &&
            (item.kind() == LibraryItem::Kind::folder || item.kind() == LibraryItem::Kind::list))
            return true;
    }
    return false;
}

void collapseAll(AppState &state, ModelContext &context, LibraryExpansion &expansion)
{
    // Selected waypoints, tracks and routes sit in rows about to close.
    QSet<ObjectId> kept;
    for (ObjectId id : state.selectedItems()) {
        if (isFolderOrList(id, state.libraryItems()))
            kept.insert(id);
    }
    if (kept != state.selectedItems())
        state.setSelectedItems(kept);
    QStringList keys;
    for (const Folder *folder : context.fetch<Folder>())
        keys.append(LibraryExpansion::key(folder->persistentIdentifier()));
    for (const GPXList *list : context.fetch<GPXList>())
        keys.append(LibraryExpansion::key(list->persistentIdentifier()));
    expansion.collapse(keys);
}

} // namespace fq
