/*
 * Presents the library, trips and devices as one single-column tree for Qt item views. Three fixed
 * sections sit under a root that has no index, and the nodes below them are made when their parent
 * is first asked for its rows. When the store, the search text or a joined source changes, the
 * wanted keys are worked out afresh and compared with the nodes in place, so a row that stays
 * keeps its Node and its open children. Trip and device rows hold no data of their own and are
 * looked up by position in their source model. Cached facts must be dropped before rows are
 * synced.
 */
#include "sidebar/sidebartreemodel.h"

#include "formats/coordinateformat.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/track.h"
#include "library/trackedit.h"
#include "library/waypoint.h"
#include "preferences/appsettings.h"
#include "sidebar/libraryexpansion.h"
#include "sidebar/libraryordering.h"
#include "sidebar/librarysearch.h"
#include "sidebar/selectiontargets.h"

#include <algorithm>

namespace fq {

// One row of the tree. Its address is the internal pointer of its QModelIndex, so it must outlive
// the indexes in use for it. Children are held by unique_ptr, so shifting them within the vector
// leaves their addresses as they were.
struct SidebarTreeModel::Node
{
    // Identity among the siblings. Rows without a library object have id 0, and rows that are not
    // joined have joined row -1.
    Key key;
    // The search text this row was handed by its parent (raw, not trimmed).
    QString query;
    // Not owned; null for the root alone, which is how climbs up the tree come to an end.
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // An empty child vector cannot tell a row not yet worked out from one that has no children,
    // hence this flag.
    bool built = false;
    // Position within the parent's children. indexOf() trusts it, so renumber() has to run after
    // an insert, erase or move and before the matching end signal.
    int row = 0;
    // The round of selectionOf() that picked this row, and that picked one of its children.
    quint64 picked = 0;
    quint64 childPicked = 0;
};

namespace {

// Only narrows a search: different keys can share a hash, so a caller that must be sure compares
// the keys as well. The fixed seed 0 makes hashes from separate tables comparable.
size_t hashKey(SidebarTreeModel::NodeKind kind, ObjectId id, int joinedRow)
{
    return qHashMulti(0, int(kind), id, joinedRow);
}

// The kinds that stand for a library object with rows below it. Sections and joined rows can have
// children too, yet count as neither container nor leaf.
bool isContainer(SidebarTreeModel::NodeKind kind)
{
    using K = SidebarTreeModel::NodeKind;
    return kind == K::folder || kind == K::list;
}

bool isLeaf(SidebarTreeModel::NodeKind kind)
{
    using K = SidebarTreeModel::NodeKind;
    return kind == K::waypoint || kind == K::track || kind == K::route;
}

// Null gives an empty name, since a dynamic_cast of null is null; folders and lists fall through
// to the same result.
QString treeNameOf(const LibraryModel *model)
{
    if (const auto *waypoint = dynamic_cast<const Waypoint *>(model))
        return waypoint->name();
    if (const auto *track = dynamic_cast<const Track *>(model))
        return track->name();
    if (const auto *route = dynamic_cast<const Route *>(model))
        return route->name();
    return {};
}

} // namespace

// The root and the sections are made by hand rather than by makeNode(), and stay for the life of
// the model. Rows 0, 1 and 2 are library, trips and devices, and other methods reach them by those
// numbers, so the order here must not change alone.
SidebarTreeModel::SidebarTreeModel(ModelContext &context, QObject *parent)
    : QAbstractItemModel(parent), m_context(context), m_root(std::make_unique<Node>())
{
    // The root borrows the message kind. Marking it built keeps ensureChildren() from asking
    // desiredChildren(), which has no children to offer for that kind.
    m_root->key = {NodeKind::message, 0, -1};
    m_root->built = true;
    const NodeKind sections[] = {NodeKind::librarySection, NodeKind::tripsSection, NodeKind::devicesSection};
    for (int i = 0; i < 3; ++i) {
        auto node = std::make_unique<Node>();
        node->key = {sections[i], 0, -1};
        node->parent = m_root.get();
        node->row = i;
        node->query = m_query;
        m_root->children.push_back(std::move(node));
    }
    connect(&m_context, &ModelContext::objectsChanged, this, &SidebarTreeModel::applyChanges);
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this,
            &SidebarTreeModel::lengthUnitsChanged);
}

SidebarTreeModel::~SidebarTreeModel() = default;

void SidebarTreeModel::setExpansion(LibraryExpansion *expansion)
{
    m_expansion = expansion;
}

LibraryExpansion &SidebarTreeModel::expansion() const
{
    return m_expansion ? *m_expansion : LibraryExpansion::shared();
}

// --- structure ----------------------------------------------------------------------------------

SidebarTreeModel::Node *SidebarTreeModel::nodeOf(const QModelIndex &index) const
{
    // An invalid index stands for the root, as is usual in Qt models. The cast holds only for
    // indexes that this model created.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

QModelIndex SidebarTreeModel::indexOf(const Node *node) const
{
    // The inverse of nodeOf(): the root maps back to the invalid index.
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, 0, const_cast<Node *>(node));
}

// The search text by which the children of this row are filtered. With the text "Alps", a folder
// named "Alps" hands down an empty text, while a folder shown only for something inside it hands
// on "Alps" unchanged.
QString SidebarTreeModel::childQuery(const Node *node) const
{
    if (node->key.kind == NodeKind::librarySection)
        return m_query;
    if (node->key.kind == NodeKind::folder) {
        // A folder whose own name matches shows its content whole, each row in its stored state.
        const Folder *folder = m_context.model<Folder>(node->key.id);
        if (folder && nameMatchesQuery(folder->name(), node->query))
            return {};
    }
    return node->query;
}

// Works out which children the row should have now, in display order, without touching the nodes.
// ensureChildren() builds from this answer and syncChildren() compares the existing rows with it,
// so both follow the same filter and order.
QList<SidebarTreeModel::Key> SidebarTreeModel::desiredChildren(const Node *node) const
{
    QList<Key> keys;
    switch (node->key.kind) {
    case NodeKind::librarySection: {
        for (Folder *folder : foldersMatchingQuery(m_context.topLevelFolders(), m_query))
            keys.append({NodeKind::folder, folder->objectId(), -1});
        for (GPXList *list : listsMatchingQuery(m_context.topLevelLists(), m_query))
            keys.append({NodeKind::list, list->objectId(), -1});
        // An empty library and a search without hits both end in this single row; data() chooses
        // the text by whether there is a query.
        if (keys.isEmpty())
            keys.append({NodeKind::message, 0, -1});
        break;
    }
    case NodeKind::tripsSection:
    case NodeKind::devicesSection:
    case NodeKind::joined: {
        QAbstractItemModel *source = joinedSource(node);
        if (!source)
            break;
        const QModelIndex parent = node->key.kind == NodeKind::joined ? joinedSourceIndex(node) : QModelIndex();
        // For a joined row an invalid source index must stop here: passed on as a parent it would
        // mean the source's top level, whose rows would then appear again below this one.
        if (node->key.kind == NodeKind::joined && !parent.isValid())
            break;
        const int rows = source->rowCount(parent);
        for (int row = 0; row < rows; ++row)
            keys.append({NodeKind::joined, 0, joinedKey(source, source->index(row, 0, parent))});
        break;
    }
    case NodeKind::folder: {
        const Folder *folder = m_context.model<Folder>(node->key.id);
        if (!folder)
            break;
        // Lists stand before subfolders, and each group is sorted on its own.
        QList<GPXList *> lists = listsShownInFolder(folder, node->query);
        sortInLibraryOrder(lists);
        for (GPXList *list : lists)
            keys.append({NodeKind::list, list->objectId(), -1});
        QList<Folder *> subfolders = subfoldersShownInFolder(folder, node->query);
        sortInLibraryOrder(subfolders);
        // A folder found among its own subfolders would nest without end as its rows were opened,
        // so it is passed over.
        for (Folder *subfolder : subfolders) {
            if (subfolder != folder)
                keys.append({NodeKind::folder, subfolder->objectId(), -1});
        }
        break;
    }
    case NodeKind::list: {
        const GPXList *list = m_context.model<GPXList>(node->key.id);
        if (!list)
            break;
        const QList<Key> &members = sortedMembers(list);
        // A list whose own name matches shows all its members. Otherwise a member stays if its
        // name contains the trimmed text, ignoring case, and the order is that of sortedMembers()
        // either way.
        if (nameMatchesQuery(list->name(), node->query))
            return members;
        const QString trimmed = trimmedQuery(node->query);
        for (const Key &key : members) {
            const LibraryModel *model = m_context.model(key.id);
            if (model && treeNameOf(model).contains(trimmed, Qt::CaseInsensitive))
                keys.append(key);
        }
        break;
    }
    default:
        break;
    }
    return keys;
}

// Makes a row and registers it by id, but leaves its row number to the caller. A node made here
// must go through forget() before it is destroyed, or m_byId would keep a dangling pointer.
std::unique_ptr<SidebarTreeModel::Node> SidebarTreeModel::makeNode(const Key &key, Node *parent,
                                                                   const QString &query) const
{
    auto node = std::make_unique<Node>();
    node->key = key;
    node->parent = parent;
    node->query = query;
    // Rows without children need no later build.
    node->built = !isContainer(key.kind) && key.kind != NodeKind::joined;
    // Message and joined rows have id 0 and stay out of the table. One id can gather several
    // nodes, as a waypoint may stand in more than one list.
    if (key.id)
        m_byId[key.id].append(node.get());
    return node;
}

// Takes the node and everything below it out of m_byId. The nodes are not destroyed here; the
// caller does that afterwards.
void SidebarTreeModel::forget(Node *node) const
{
    for (const auto &child : node->children)
        forget(child.get());
    if (node->key.id) {
        auto it = m_byId.find(node->key.id);
        if (it != m_byId.end()) {
            // Only this node is taken out, because other rows may show the same object. The entry
            // goes when its last row does.
            it->removeOne(node);
            if (it->isEmpty())
                m_byId.erase(it);
        }
    }
}

// Rows before `from` keep their numbers, so the caller passes the first position that shifted.
void SidebarTreeModel::renumber(Node *node, int from) const
{
    for (int i = std::max(from, 0); i < int(node->children.size()); ++i)
        node->children[i]->row = i;
}

// Makes the children on first use. No row signals are sent, since the rows come into being as the
// answer to a question about them, and it is const because index() and rowCount() call it.
void SidebarTreeModel::ensureChildren(Node *node) const
{
    if (node->built)
        return;
    // Set before the keys are gathered, so a call that comes back to this node meanwhile returns
    // at once instead of building it twice.
    node->built = true;
    const QList<Key> keys = desiredChildren(node);
    const QString query = childQuery(node);
    node->children.reserve(keys.size());
    for (const Key &key : keys)
        node->children.push_back(makeNode(key, node, query));
    renumber(node, 0);
}

// Brings children already made in line with desiredChildren(): rows that go are removed, the rest
// are moved or inserted from left to right, and then built containers below are visited. With
// `recurse` everything built below is synced; otherwise `touched` limits the descent to containers
// that changed or show a changed row. An unbuilt node is left alone, since ensureChildren() will
// read the current state later.
void SidebarTreeModel::syncChildren(Node *node, bool recurse, const QSet<ObjectId> *touched)
{
    if (!node->built)
        return;
    const QList<Key> desired = desiredChildren(node);
    const QString query = childQuery(node);
    auto &children = node->children;
    const QModelIndex parentIndex = indexOf(node);

    QHash<size_t, QList<int>> wanted; // key hash → desired positions (hash collisions checked below)
    wanted.reserve(desired.size());
    for (int i = 0; i < desired.size(); ++i)
        wanted[hashKey(desired[i].kind, desired[i].id, desired[i].joinedRow)].append(i);
    auto isWanted = [&](const Key &key) {
        const auto it = wanted.constFind(hashKey(key.kind, key.id, key.joinedRow));
        if (it == wanted.cend())
            return false;
        return std::any_of(it->cbegin(), it->cend(), [&](int i) { return desired[i] == key; });
    };

    // Many separate runs of rows coming or going (every other waypoint of a list) change the
    // layout once instead of run by run.
    constexpr int manyRuns = 16;
    int runs = 0;
    // Counts where runs begin: a row that goes while the one before it stays. If every other row
    // of 40 goes there are 20 runs, so counting stops at 17 and the layout route is taken.
    for (size_t i = 0; i < children.size() && runs <= manyRuns; ++i) {
        if (!isWanted(children[i]->key) && (i == 0 || isWanted(children[i - 1]->key)))
            ++runs;
    }
    if (runs <= manyRuns) {
        QSet<size_t> current;
        current.reserve(qsizetype(children.size()));
        for (const auto &child : children)
            current.insert(hashKey(child->key.kind, child->key.id, child->key.joinedRow));
        // Compares hashes only. A collision could alter the count, and with it the route taken,
        // but not the rows that result.
        auto isCurrent = [&](const Key &key) {
            return current.contains(hashKey(key.kind, key.id, key.joinedRow));
        };
        // New rows add to the same count, so 10 runs going and 7 coming also pass the limit of 16.
        for (int i = 0; i < desired.size() && runs <= manyRuns; ++i) {
            if (!isCurrent(desired[i]) && (i == 0 || isCurrent(desired[i - 1])))
                ++runs;
        }
    }
    // Afterwards the children already match the desired keys, so the loops below find nothing to
    // remove, move or insert, and only the descent at the end has work to do.
    if (runs > manyRuns)
        replaceChildren(node, desired, query);

    // Rows that go, in runs from the end so the indexes of the rest hold.
    for (int i = int(children.size()) - 1; i >= 0;) {
        if (isWanted(children[i]->key)) {
            --i;
            continue;
        }
        // With A, B, C, D in place and only A and D wanted, D is passed, C starts a run that
        // reaches back to B, and rows 1 to 2 go in one step.
        int first = i;
        while (first > 0 && !isWanted(children[first - 1]->key))
            --first;
        beginRemoveRows(parentIndex, first, i);
        // The table must let go of the rows while they still exist; the erase below destroys them.
        for (int j = first; j <= i; ++j)
            forget(children[j].get());
        children.erase(children.begin() + first, children.begin() + i + 1);
        renumber(node, first);
        endRemoveRows();
        i = first - 1;
    }
    renumber(node, 0);

    // What stays, by key, so a row out of place is found without a search.
    QHash<size_t, QList<Node *>> present;
    // The plain pointers stay good through the moves below, because shifting a unique_ptr does not
    // move the node it owns.
    for (const auto &child : children)
        present[hashKey(child->key.kind, child->key.id, child->key.joinedRow)].append(child.get());
    auto findPresent = [&](const Key &key) -> Node * {
        const auto it = present.constFind(hashKey(key.kind, key.id, key.joinedRow));
        if (it == present.cend())
            return nullptr;
        for (Node *candidate : *it) {
            if (candidate->key == key)
                return candidate;
        }
        return nullptr;
    };

    for (int i = 0; i < desired.size();) {
        if (i < int(children.size()) && children[i]->key == desired[i]) {
            ++i;
            continue;
        }
        // Rows before i already match, so a row found here stands further down, and i is a valid
        // destination for beginMoveRows(). With A, B, C in place and C, A, B wanted, C moves from
        // 2 to 0, after which A and B match.
        if (Node *existing = findPresent(desired[i])) {
            const int from = existing->row;
            beginMoveRows(parentIndex, from, from, parentIndex, i);
            std::unique_ptr<Node> moved = std::move(children[from]);
            children.erase(children.begin() + from);
            children.insert(children.begin() + i, std::move(moved));
            renumber(node, i);
            endMoveRows();
            ++i;
            continue;
        }
        // A run of new rows goes in at once.
        int end = i;
        while (end < desired.size() && !findPresent(desired[end]))
            ++end;
        // The key at i is known to be absent, so `end` is at least i + 1 and the announced range
        // is not empty.
        beginInsertRows(parentIndex, i, end - 1);
        std::vector<std::unique_ptr<Node>> fresh;
        fresh.reserve(end - i);
        for (int j = i; j < end; ++j)
            fresh.push_back(makeNode(desired[j], node, query));
        children.insert(children.begin() + i, std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        renumber(node, i);
        endInsertRows();
        i = end;
    }

    for (const auto &child : children) {
        // Joined rows have no library id, so `touched` says nothing about them; they are synced
        // only on a full descent.
        if (child->key.kind == NodeKind::joined) {
            if (recurse && child->built)
                syncChildren(child.get(), true, nullptr);
            continue;
        }
        if (!isContainer(child->key.kind))
            continue;
        // Compared before the new text is stored. A changed text forces a full descent even
        // without `recurse`, as each row below was filtered by the old one.
        const bool queryChanged = child->query != query;
        child->query = query;
        // Rows inserted just above end here as well: they already carry the new text and have no
        // children yet.
        if (!child->built)
            continue;
        if (recurse || queryChanged) {
            syncChildren(child.get(), true, touched);
            continue;
        }
        if (!touched)
            continue;
        bool stale = touched->contains(child->key.id);
        // A rename may report only the member and not its list, yet the new name can change the
        // order. The rows shown directly below therefore count as well as the container itself.
        for (const auto &grandchild : child->children) {
            if (stale)
                break;
            stale = touched->contains(grandchild->key.id);
        }
        if (stale)
            syncChildren(child.get(), false, touched);
        else
            syncDeeper(child.get(), touched);
    }
}

// Applies the wanted children in a single layout change. Nodes whose key stays are carried over
// with everything built below them, and the indexes held by views are mapped between the two
// layout signals, as Qt requires.
void SidebarTreeModel::replaceChildren(Node *node, const QList<Key> &desired, const QString &query)
{
    const QModelIndex parentIndex = indexOf(node);
    // In Qt's layout signals an empty list of parents stands for the whole model, which is what
    // remains when the parent has no valid index.
    const QList<QPersistentModelIndex> parents =
        parentIndex.isValid() ? QList<QPersistentModelIndex>{parentIndex} : QList<QPersistentModelIndex>{};
    Q_EMIT layoutAboutToBeChanged(parents);

    auto &children = node->children;
    QHash<size_t, QList<int>> present; // key hash → positions among the current children
    present.reserve(qsizetype(children.size()));
    for (int i = 0; i < int(children.size()); ++i) {
        const Key &key = children[size_t(i)]->key;
        present[hashKey(key.kind, key.id, key.joinedRow)].append(i);
    }
    std::vector<std::unique_ptr<Node>> next;
    next.reserve(size_t(desired.size()));
    for (const Key &key : desired) {
        std::unique_ptr<Node> kept;
        const auto it = present.find(hashKey(key.kind, key.id, key.joinedRow));
        if (it != present.end()) {
            for (qsizetype j = 0; j < it->size(); ++j) {
                std::unique_ptr<Node> &candidate = children[size_t(it->at(j))];
                // A node already taken leaves null behind, hence the test before its key is read.
                // Dropping its position keeps an equal key from looking there again.
                if (candidate && candidate->key == key) {
                    kept = std::move(candidate);
                    it->removeAt(j);
                    break;
                }
            }
        }
        next.push_back(kept ? std::move(kept) : makeNode(key, node, query));
    }
    // Numbered before the held indexes are mapped: below, index.row() still gives the old position
    // while child->row gives the new one.
    for (int i = 0; i < int(next.size()); ++i)
        next[size_t(i)]->row = i;

    // What goes: the children no desired key took (their rows below them go with them).
    QSet<const Node *> leaving;
    for (const auto &child : children) {
        if (child)
            leaving.insert(child.get());
    }
    // Indexes held by the view (selection, current row, open rows, editors) follow their row, or
    // become invalid with it. A held index under a child that stays keeps its row.
    QModelIndexList from, to;
    const QModelIndexList held = persistentIndexList();
    for (const QModelIndex &index : held) {
        const Node *own = nodeOf(index);
        // Climbs from the held row to its ancestor directly under `node`. Reaching the end without
        // one means that the index lies elsewhere in the tree and needs no change.
        const Node *child = own;
        while (child && child->parent != node)
            child = child->parent;
        if (!child)
            continue;
        if (leaving.contains(child)) {
            from.append(index);
            to.append(QModelIndex());
        } else if (child == own && child->row != index.row()) {
            from.append(index);
            to.append(createIndex(child->row, index.column(), const_cast<Node *>(child)));
        }
    }
    // Must come before the old nodes are destroyed, since held indexes still point at them.
    changePersistentIndexList(from, to);

    for (const auto &child : children) {
        if (child)
            forget(child.get());
    }
    // Destroys the rows that nobody took; the kept ones have already moved into `next`.
    children = std::move(next);
    Q_EMIT layoutChanged(parents);
}

// Searches below a container that needs no sync itself for ones that do, so a change deep in a
// folder leaves the rows above it alone. `touched` must not be null here.
void SidebarTreeModel::syncDeeper(Node *node, const QSet<ObjectId> *touched)
{
    // Only folders hold containers; a list's children are leaves.
    if (node->key.kind != NodeKind::folder)
        return;
    for (const auto &child : node->children) {
        // Leaves have nothing below, and a container not built yet will read the current state
        // when it is.
        if (!isContainer(child->key.kind) || !child->built)
            continue;
        bool stale = touched->contains(child->key.id);
        for (const auto &grandchild : child->children) {
            if (stale)
                break;
            stale = touched->contains(grandchild->key.id);
        }
        if (stale)
            syncChildren(child.get(), false, touched);
        else
            syncDeeper(child.get(), touched);
    }
}

// The order matters. Caches go first, because the sync reads the member order and a view may ask
// for data as soon as rows change. Redraw signals follow the sync, when the row numbers are right
// again, and structureUpdated() comes last.
void SidebarTreeModel::applyChanges(const ChangeSet &changes)
{
    if (changes.isEmpty())
        return;
    invalidateCaches();
    forgetMemberOrder(changes);
    for (ObjectId id : changes.updated)
        m_lengthCache.remove(id);
    for (ObjectId id : changes.deleted)
        m_lengthCache.remove(id);

    Node *library = m_root->children[0].get();
    if (!trimmedQuery(m_query).isEmpty()) {
        // A rename deep down can change which containers match: filter everything again.
        syncChildren(library, true, nullptr);
    } else {
        // Without a search text the ids are enough to find the affected containers, so inserted
        // and deleted ids are joined to the updated ones.
        QSet<ObjectId> touched = changes.updated;
        touched.unite(changes.inserted);
        touched.unite(changes.deleted);
        syncChildren(library, false, &touched);
    }

    // Rows whose own look changed (a name, a length, a count) are drawn again.
    for (ObjectId id : changes.updated) {
        const auto it = m_byId.constFind(id);
        if (it == m_byId.cend())
            continue;
        for (Node *node : *it) {
            const QModelIndex index = indexOf(node);
            Q_EMIT dataChanged(index, index);
        }
    }
    Q_EMIT structureUpdated();
}

// Only the library section is synced, as trips and devices are not filtered by the text. m_query
// has to be set first, because desiredChildren() and childQuery() read it for this section.
void SidebarTreeModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    m_root->children[0]->query = query;
    syncChildren(m_root->children[0].get(), true, nullptr);
    // The message row says what was searched for.
    Node *library = m_root->children[0].get();
    // The message row has the same key from one fruitless search to the next, so the sync leaves
    // it in place and its new text has to be announced separately.
    if (library->built && library->children.size() == 1 && library->children[0]->key.kind == NodeKind::message) {
        const QModelIndex index = indexOf(library->children[0].get());
        Q_EMIT dataChanged(index, index);
    }
    Q_EMIT structureUpdated();
}

void SidebarTreeModel::lengthUnitsChanged()
{
    // The lengths themselves stay cached; only their text follows the new units.
    for (const QList<Node *> &nodes : std::as_const(m_byId)) {
        for (const Node *node : nodes) {
            // Waypoints show coordinates instead of a length, so the units do not affect them.
            if (node->key.kind != NodeKind::track && node->key.kind != NodeKind::route)
                continue;
            const QModelIndex index = indexOf(node);
            Q_EMIT dataChanged(index, index, {SubtitleRole});
        }
    }
}

// Which items belong to a container does not depend on visibility, so only the eye states are
// dropped and the member sets stay. No signal is sent from here.
void SidebarTreeModel::setVisibleItems(const QSet<ObjectId> &visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    m_eyeCache.clear();
}

// The member order and the lengths are left out on purpose: applyChanges() drops only the entries
// concerned, which spares sorting and measuring everything else again.
void SidebarTreeModel::invalidateCaches()
{
    m_memberCache.clear();
    m_eyeCache.clear();
}

void SidebarTreeModel::setTripsSource(QAbstractItemModel *source)
{
    setJoinedSource(1, source, m_trips);
}

void SidebarTreeModel::setDevicesSource(QAbstractItemModel *source)
{
    setJoinedSource(2, source, m_devices);
}

// Swaps the model that feeds a section. The former source is disconnected first, so it can no
// longer trigger a resync, and `slot` is the member that joinedSource() reads, so it must hold the
// new source before resync() runs. A null source empties the section.
void SidebarTreeModel::setJoinedSource(int section, QAbstractItemModel *source, QPointer<QAbstractItemModel> &slot)
{
    if (slot)
        disconnect(slot, nullptr, this, nullptr);
    slot = source;
    Node *node = m_root->children[section].get();
    // The captured node is a section, which lives as long as this model, so the pointer stays good
    // for later signals.
    auto resync = [this, node] { syncChildren(node, true, nullptr); };
    if (source) {
        connect(source, &QAbstractItemModel::modelReset, this, resync);
        connect(source, &QAbstractItemModel::rowsInserted, this, resync);
        connect(source, &QAbstractItemModel::rowsRemoved, this, resync);
        connect(source, &QAbstractItemModel::rowsMoved, this, resync);
        connect(source, &QAbstractItemModel::layoutChanged, this, resync);
        connect(source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from,
                                                                     const QModelIndex &to) {
            // Passed on row by row, each mapped through its own source index. A row with no
            // counterpart here sends nothing.
            for (int row = from.row(); row <= to.row(); ++row) {
                const QModelIndex mine = indexForSource(from.siblingAtRow(row));
                if (mine.isValid())
                    Q_EMIT dataChanged(mine, mine);
            }
        });
        // Queued so that the resync runs after the source is gone. By then the QPointer reads null
        // and the section's rows are removed without asking the dying model.
        connect(source, &QObject::destroyed, this, resync, Qt::QueuedConnection);
    }
    resync();
}

// Climbs past joined rows to the section they hang from, which decides the source. Other kinds of
// row give null.
QAbstractItemModel *SidebarTreeModel::joinedSource(const Node *node) const
{
    while (node && node->key.kind == NodeKind::joined)
        node = node->parent;
    if (!node)
        return nullptr;
    if (node->key.kind == NodeKind::tripsSection)
        return m_trips;
    if (node->key.kind == NodeKind::devicesSection)
        return m_devices;
    return nullptr;
}

// Rebuilds the source index from the row numbers on the way up: the second row below the first
// becomes index(1, 0) under index(0, 0). Sections add no level, since their children are the
// source's top rows.
QModelIndex SidebarTreeModel::joinedSourceIndex(const Node *node) const
{
    if (!node || node->key.kind != NodeKind::joined)
        return {};
    QAbstractItemModel *source = joinedSource(node);
    if (!source)
        return {};
    // The children of a joined row stand in the source's order, so a row's number is its source row.
    const QModelIndex parent = node->parent->key.kind == NodeKind::joined ? joinedSourceIndex(node->parent)
                                                                          : QModelIndex();
    // A parent that no longer resolves must not be passed on, as it would be taken for the top
    // level of the source.
    if (node->parent->key.kind == NodeKind::joined && !parent.isValid())
        return {};
    return source->index(node->row, 0, parent);
}

// Gives a joined row an identity to compare between syncs: the hash of the key text from the
// source, or the row number when it offers none.
int SidebarTreeModel::joinedKey(const QAbstractItemModel *source, const QModelIndex &sourceIndex) const
{
    const QVariant key = source->data(sourceIndex, JoinedKeyRole);
    if (!key.isValid())
        return sourceIndex.row();
    // Clearing the sign bit keeps the result at 0 or above, apart from the -1 carried by rows that
    // are not joined.
    return int(qHash(key.toString()) & 0x7fffffff);
}

QModelIndex SidebarTreeModel::sourceIndexOf(const QModelIndex &index) const
{
    return index.isValid() ? joinedSourceIndex(nodeOf(index)) : QModelIndex();
}

// The way back from a source index to the row shown here. It can build rows as it goes down, so
// the answer does not depend on what has been opened so far.
QModelIndex SidebarTreeModel::indexForSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    Node *node = nullptr;
    if (sourceIndex.model() == m_trips.data())
        node = m_root->children[1].get();
    else if (sourceIndex.model() == m_devices.data())
        node = m_root->children[2].get();
    if (!node)
        return {};
    // Row numbers from the top down: row 2 under the source's row 0 gives 0, 2, which is then
    // followed from the section node.
    QList<int> rows;
    for (QModelIndex at = sourceIndex; at.isValid(); at = at.parent())
        rows.prepend(at.row());
    for (int row : rows) {
        ensureChildren(node);
        // The rows here may be fewer than the source's while a change is still being taken over;
        // the answer is then an invalid index.
        if (row >= int(node->children.size()))
            return {};
        node = node->children[row].get();
    }
    return indexOf(node);
}

// Waypoints come first, then tracks, then routes, each group in item order. The result is kept per
// list until forgetMemberOrder() drops it. The reference points into the cache, so use it before
// another list is added or removed there.
const QList<SidebarTreeModel::Key> &SidebarTreeModel::sortedMembers(const GPXList *list) const
{
    auto it = m_memberOrder.find(list->objectId());
    if (it == m_memberOrder.end()) {
        QList<Key> keys;
        keys.reserve(list->waypoints().size() + list->tracks().size() + list->routes().size());
        for (Waypoint *waypoint : sortedInItemOrder(list->waypoints()))
            keys.append({NodeKind::waypoint, waypoint->objectId(), -1});
        for (Track *track : sortedInItemOrder(list->tracks()))
            keys.append({NodeKind::track, track->objectId(), -1});
        for (Route *route : sortedInItemOrder(list->routes()))
            keys.append({NodeKind::route, route->objectId(), -1});
        it = m_memberOrder.insert(list->objectId(), keys);
    }
    return *it;
}

void SidebarTreeModel::forgetMemberOrder(const ChangeSet &changes)
{
    // A list's order changes with its members (the list counts as updated) and with a member's
    // name or sort index (only the member counts as updated).
    for (const QSet<ObjectId> *ids : {&changes.updated, &changes.inserted, &changes.deleted}) {
        for (ObjectId id : *ids) {
            // Covers an id that is itself a list; for other ids there is no entry and nothing
            // happens.
            m_memberOrder.remove(id);
            const LibraryModel *model = m_context.model(id);
            // Stays null for folders, for lists and for an id that no longer resolves, as each
            // cast of null gives null.
            const QList<GPXList *> *lists = nullptr;
            if (const auto *waypoint = dynamic_cast<const Waypoint *>(model))
                lists = &waypoint->lists();
            else if (const auto *track = dynamic_cast<const Track *>(model))
                lists = &track->lists();
            else if (const auto *route = dynamic_cast<const Route *>(model))
                lists = &route->lists();
            if (lists) {
                for (const GPXList *list : *lists)
                    m_memberOrder.remove(list->objectId());
            }
        }
    }
}

// --- queries ------------------------------------------------------------------------------------

QList<QModelIndex> SidebarTreeModel::indexesFor(ObjectId id) const
{
    // An object can have several rows, such as a waypoint in two lists. Rows that have not been
    // built yet are not among them.
    QList<QModelIndex> result;
    const auto it = m_byId.constFind(id);
    if (it == m_byId.cend())
        return result;
    for (Node *node : *it)
        result.append(indexOf(node));
    return result;
}

QItemSelection SidebarTreeModel::selectionOf(const QSet<ObjectId> &ids) const
{
    // The rows are marked, then each parent that got a mark is walked once: linear in what is
    // selected and in the rows of those parents, with no sort of the selection.
    const quint64 round = ++m_selectionRound;
    QList<Node *> parents;
    for (ObjectId id : ids) {
        const auto it = m_byId.constFind(id);
        if (it == m_byId.cend())
            continue;
        for (Node *node : *it) {
            // Marks left by earlier rounds differ from the present number and count as unset, so
            // nothing needs clearing between calls.
            node->picked = round;
            // Lets each parent into the list once, however many of its rows are picked. Registered
            // nodes come from makeNode() and have a parent.
            if (node->parent->childPicked != round) {
                node->parent->childPicked = round;
                parents.append(node->parent);
            }
        }
    }
    // Ordered by address, not by place in the tree. The ranges then do not depend on the order in
    // which the set yields its ids.
    std::sort(parents.begin(), parents.end());
    QItemSelection runs;
    for (const Node *parent : std::as_const(parents)) {
        const auto &rows = parent->children;
        for (size_t row = 0; row < rows.size();) {
            if (rows[row]->picked != round) {
                ++row;
                continue;
            }
            // Neighbouring rows are joined into one range: picked rows 1, 2 and 4 give the ranges
            // 1 to 2 and 4 to 4.
            size_t last = row;
            while (last + 1 < rows.size() && rows[last + 1]->picked == round)
                ++last;
            runs.append(QItemSelectionRange(indexOf(rows[row].get()), indexOf(rows[last].get())));
            row = last + 1;
        }
    }
    return runs;
}

SidebarTreeModel::NodeKind SidebarTreeModel::kindOf(const QModelIndex &index) const
{
    return nodeOf(index)->key.kind;
}

// 0 means that there is no library object: the invalid index, a section, the message or a joined
// row.
ObjectId SidebarTreeModel::idOf(const QModelIndex &index) const
{
    return index.isValid() ? nodeOf(index)->key.id : 0;
}

LibraryModel *SidebarTreeModel::modelOf(const QModelIndex &index) const
{
    const ObjectId id = idOf(index);
    return id ? m_context.model(id) : nullptr;
}

bool SidebarTreeModel::isOpenByQuery(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return isContainer(node->key.kind) && !node->query.isEmpty();
}

// Sections are open at all times, and leaves and joined rows report false. For folders and lists a
// search text overrules the stored expansion state.
bool SidebarTreeModel::shouldBeOpen(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    if (!isContainer(node->key.kind))
        return node->key.kind == NodeKind::librarySection || node->key.kind == NodeKind::tripsSection ||
               node->key.kind == NodeKind::devicesSection;
    // Rows under a folder whose own name matched were handed an empty text, so they go on to their
    // stored state.
    if (!node->query.isEmpty())
        return true;
    const LibraryModel *model = m_context.model(node->key.id);
    return model && expansion().isExpanded(LibraryExpansion::key(model->persistentIdentifier()));
}

// The items under a folder or list, taken from the whole container whatever the search hides.
// Other rows share one empty set. The reference points into the cache, so it holds only until the
// cache is changed.
const QSet<ObjectId> &SidebarTreeModel::memberIds(const QModelIndex &index) const
{
    static const QSet<ObjectId> none;
    const Node *node = nodeOf(index);
    if (!isContainer(node->key.kind))
        return none;
    auto it = m_memberCache.find(node->key.id);
    if (it == m_memberCache.end()) {
        QSet<ObjectId> ids;
        if (const Folder *folder = m_context.model<Folder>(node->key.id))
            ids = itemIDsInFolder(folder);
        else if (const GPXList *list = m_context.model<GPXList>(node->key.id))
            ids = itemIDsInList(list);
        it = m_memberCache.insert(node->key.id, ids);
    }
    return *it;
}

// --- QAbstractItemModel -------------------------------------------------------------------------

QModelIndex SidebarTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    Node *node = nodeOf(parent);
    // A caller may ask for an index without having asked for the row count, so the rows are made
    // here too.
    ensureChildren(node);
    if (row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[row].get());
}

QModelIndex SidebarTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->parent);
}

int SidebarTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only the first column has children.
    if (parent.column() > 0)
        return 0;
    Node *node = nodeOf(parent);
    ensureChildren(node);
    return int(node->children.size());
}

int SidebarTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool SidebarTreeModel::hasChildren(const QModelIndex &parent) const
{
    Node *node = nodeOf(parent);
    // Sections are few and always open: made at once.
    if (!node->built && !isContainer(node->key.kind))
        ensureChildren(node);
    if (node->built)
        return !node->children.empty();
    // Asked for every row on screen: answered from the store without making the rows.
    if (const Folder *folder = m_context.model<Folder>(node->key.id))
        return !folder->lists().isEmpty() || !folder->subfolders().isEmpty();
    if (const GPXList *list = m_context.model<GPXList>(node->key.id))
        return !list->waypoints().isEmpty() || !list->tracks().isEmpty() || !list->routes().isEmpty();
    return false;
}

// Waypoints give their coordinates with four decimals, so 47.5 and 8.25 read "47.5000, 8.2500".
// Tracks and routes give their length in the chosen units, and the bare number is cached by id.
QVariant SidebarTreeModel::subtitle(const Node *node, LibraryModel *model) const
{
    if (const auto *waypoint = dynamic_cast<const Waypoint *>(model))
        return QString::asprintf("%.4f, %.4f", waypoint->latitude(), waypoint->longitude());
    double length = 0;
    const auto cached = m_lengthCache.constFind(node->key.id);
    if (cached != m_lengthCache.cend()) {
        length = *cached;
    } else {
        if (const auto *track = dynamic_cast<const Track *>(model))
            length = trackTotalDistance(*track);
        else if (const auto *route = dynamic_cast<const Route *>(model))
            length = pathLength(*route);
        // Zero is stored as well, so a track without length is not measured again each time it is
        // drawn.
        m_lengthCache.insert(node->key.id, length);
    }
    // Written this way round so that a length that is not a number gives no text either.
    if (!(length > 0))
        return {};
    const UnitText text = formatDistance(AppSettings::shared().measurementSystem(), length);
    return QString(text.first + QLatin1Char(' ') + text.second);
}

// Leaves look themselves up in the visible set. A container counts as visible only if all its
// members are: with 2 of 3 shown it is hidden. The answer is cached until the visible set or the
// library changes.
QVariant SidebarTreeModel::eye(const Node *node) const
{
    if (isLeaf(node->key.kind))
        return int(m_visible.contains(node->key.id) ? EyeState::visible : EyeState::hidden);
    auto it = m_eyeCache.constFind(node->key.id);
    if (it == m_eyeCache.cend()) {
        const QSet<ObjectId> &members = memberIds(indexOf(node));
        EyeState state = EyeState::disabled;
        // An empty container needs its own state, since all_of() is true for an empty range and
        // would report it as visible.
        if (!members.isEmpty()) {
            state = std::all_of(members.cbegin(), members.cend(),
                                [this](ObjectId id) { return m_visible.contains(id); })
                        ? EyeState::visible
                        : EyeState::hidden;
        }
        it = m_eyeCache.insert(node->key.id, state);
    }
    return int(*it);
}

// Answers in stages: joined rows defer to their source, then come the roles that need no library
// object, then the fixed texts of sections and message, and last what has to be read from the
// object itself.
QVariant SidebarTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node *node = nodeOf(index);
    const NodeKind kind = node->key.kind;
    if (kind == NodeKind::joined) {
        // The kind belongs to this model, so it is answered before the source is asked. Other
        // roles go through under the same number, so the source must use the same role numbers.
        if (role == KindRole)
            return int(kind);
        const QModelIndex source = joinedSourceIndex(node);
        return source.isValid() ? source.data(role) : QVariant();
    }
    switch (role) {
    case KindRole:
        return int(kind);
    case IdRole:
        return QVariant::fromValue<quint64>(node->key.id);
    case OpenByQueryRole:
        return isOpenByQuery(index);
    default:
        break;
    }
    switch (kind) {
    case NodeKind::librarySection:
        return role == Qt::DisplayRole ? QVariant(tr("Library")) : QVariant();
    case NodeKind::tripsSection:
        return role == Qt::DisplayRole ? QVariant(tr("Trips")) : QVariant();
    case NodeKind::devicesSection:
        return role == Qt::DisplayRole ? QVariant(tr("Devices")) : QVariant();
    case NodeKind::message:
        if (role != Qt::DisplayRole)
            return {};
        if (!m_query.isEmpty())
            return QString(tr("No results for ") + QLatin1Char('"') + m_query + QLatin1Char('"') + QLatin1Char('.'));
        return tr("Your library is empty");
    default:
        break;
    }

    // A row whose id no longer resolves answers with nothing rather than failing.
    LibraryModel *model = m_context.model(node->key.id);
    if (!model)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (const auto *folder = dynamic_cast<const Folder *>(model))
            return folder->name();
        if (const auto *list = dynamic_cast<const GPXList *>(model))
            return list->name();
        if (const auto *waypoint = dynamic_cast<const Waypoint *>(model))
            return waypoint->name();
        if (const auto *track = dynamic_cast<const Track *>(model))
            return track->name();
        if (const auto *route = dynamic_cast<const Route *>(model))
            return route->name();
        return {};
    case SubtitleRole:
        return isLeaf(kind) ? subtitle(node, model) : QVariant();
    case BadgeRole:
        // Counts the whole content of the list, including members that the search text hides.
        // Folders carry no badge.
        if (const auto *list = dynamic_cast<const GPXList *>(model))
            return int(list->waypoints().size() + list->tracks().size() + list->routes().size());
        return {};
    case EyeRole:
        return eye(node);
    case ExpansionKeyRole:
        return isContainer(kind) ? QVariant(LibraryExpansion::key(model->persistentIdentifier())) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags SidebarTreeModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the area outside the rows, so a drop onto empty space is
    // allowed.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    const Node *node = nodeOf(index);
    switch (node->key.kind) {
    case NodeKind::folder:
    case NodeKind::list:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
               Qt::ItemIsDropEnabled;
    // Unlike folders and lists, these do not accept drops, since they hold nothing.
    case NodeKind::waypoint:
    case NodeKind::track:
    case NodeKind::route:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    case NodeKind::joined: {
        // Selecting, editing and dragging follow the source's own rules; a row it cannot resolve
        // at the moment is merely enabled.
        const QModelIndex source = joinedSourceIndex(node);
        return source.isValid() ? source.model()->flags(source) : Qt::ItemIsEnabled;
    }
    // Sections and the message can be neither selected nor renamed.
    default:
        return Qt::ItemIsEnabled;
    }
}

} // namespace fq
