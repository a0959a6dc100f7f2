#pragma once

// The library sidebar's tree as one item model over the store: a "Library" section with the
// top-level folders and lists (folders hold their lists, then their subfolders; lists hold their
// waypoints, tracks and routes), then "Trips" and "Devices", whose rows come from item models of
// their own, joined under those sections.
//
// Nodes hold ObjectIds, never pointers into the store, so a row never dangles: a node whose model
// is gone is removed on the next update. A container's rows are made the first time the view asks
// for them (a list of 5,000 waypoints costs nothing until it is opened). Store changes update only
// the rows they touch, with moves where the order changed, so the view keeps its scroll position,
// expansion, selection and an open editor.

#include "library/changeset.h"
#include "library/librarymodel.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QItemSelection>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace fq {

class Folder;
class GPXList;
class LibraryExpansion;
class ModelContext;

class SidebarTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum class NodeKind { librarySection, tripsSection, devicesSection, folder, list, waypoint, track, route,
                          message, joined };

    enum Role {
        KindRole = Qt::UserRole + 1, // NodeKind as int
        IdRole,                      // ObjectId (0 for sections, messages and joined rows)
        SubtitleRole,                // waypoint position or track/route length; absent when none
        BadgeRole,                   // a list's member count
        EyeRole,                     // EyeState as int; absent for rows without an eye
        ExpansionKeyRole,            // a folder's or list's key in LibraryExpansion
        OpenByQueryRole,             // bool: the search holds the row open
        // Asked of a joined source: a text that names the row among its siblings for as long as it
        // stands for the same thing, so its expansion and selection survive the source's resets.
        // Sources without it are keyed by row.
        JoinedKeyRole,
    };
    enum class EyeState { visible, hidden, disabled };

    explicit SidebarTreeModel(ModelContext &context, QObject *parent = nullptr);
    ~SidebarTreeModel() override;

    // Where the open rows are kept; the process-wide one when none is set.
    void setExpansion(LibraryExpansion *expansion);
    LibraryExpansion &expansion() const;

    // The search field's raw text. The rows are filtered at once (callers coalesce keystrokes).
    void setQuery(const QString &query);
    const QString &query() const { return m_query; }

    // The identities the map draws; the eyes follow it.
    void setVisibleItems(const QSet<ObjectId> &visible);

    // Rows of another model shown under "Trips" or "Devices", with their children to any depth (the
    // source stays its owner's).
    void setTripsSource(QAbstractItemModel *source);
    void setDevicesSource(QAbstractItemModel *source);

    // Brings the built rows in step with the store: the changed containers' rows, the top level,
    // and the rows of changed models. Runs on the context's change notice by itself.
    void applyChanges(const ChangeSet &changes);

    // Every row that shows the identity (a waypoint in two open lists has two).
    QList<QModelIndex> indexesFor(ObjectId id) const;
    // Every row that shows one of the identities, as runs of neighbouring rows under one parent,
    // parents in a fixed order and rows ascending: the same rows always give the same ranges, and
    // everything selected in a list of thousands is one range.
    QItemSelection selectionOf(const QSet<ObjectId> &ids) const;
    QModelIndex librarySectionIndex() const { return index(0, 0); }
    QModelIndex tripsSectionIndex() const { return index(1, 0); }
    QModelIndex devicesSectionIndex() const { return index(2, 0); }

    // The source's index of a joined row; invalid for any other row.
    QModelIndex sourceIndexOf(const QModelIndex &index) const;
    // The joined row of a source index (rows made as needed); invalid when the source is not joined.
    QModelIndex indexForSource(const QModelIndex &sourceIndex) const;

    NodeKind kindOf(const QModelIndex &index) const;
    ObjectId idOf(const QModelIndex &index) const;
    LibraryModel *modelOf(const QModelIndex &index) const;
    // Whether the row is drawn open whatever is stored: the query handed to it is not empty.
    bool isOpenByQuery(const QModelIndex &index) const;
    // Whether the row should be open: held open by the search, else its stored expansion.
    bool shouldBeOpen(const QModelIndex &index) const;

    // The waypoints, tracks and routes a folder or list row covers (cached until the store moves).
    const QSet<ObjectId> &memberIds(const QModelIndex &index) const;

    // How many rows exist (built) now; for tests and the benchmark.
    int builtRowCount() const { return int(m_byId.size()); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // After rows were added, removed or moved by a store change or a new query: the view opens
    // what should be open.
    void structureUpdated();

private:
    struct Node;
    struct Key
    {
        NodeKind kind;
        ObjectId id;
        int joinedRow;
        friend bool operator==(const Key &, const Key &) = default;
    };

    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;
    void ensureChildren(Node *node) const;
    QList<Key> desiredChildren(const Node *node) const;
    QString childQuery(const Node *node) const;
    std::unique_ptr<Node> makeNode(const Key &key, Node *parent, const QString &query) const;
    void forget(Node *node) const;
    void syncChildren(Node *node, bool recurse, const QSet<ObjectId> *touched);
    // Puts the desired children in place in one change of the layout: for many scattered
    // additions or removals under one row, which one by one would each make the view lay out
    // every row again.
    void replaceChildren(Node *node, const QList<Key> &desired, const QString &query);
    void syncDeeper(Node *node, const QSet<ObjectId> *touched);
    void renumber(Node *node, int from) const;
    void setJoinedSource(int section, QAbstractItemModel *source, QPointer<QAbstractItemModel> &slot);
    QAbstractItemModel *joinedSource(const Node *node) const;
    QModelIndex joinedSourceIndex(const Node *node) const;
    int joinedKey(const QAbstractItemModel *source, const QModelIndex &sourceIndex) const;
    void invalidateCaches();
    const QList<Key> &sortedMembers(const GPXList *list) const;
    void forgetMemberOrder(const ChangeSet &changes);
    QVariant subtitle(const Node *node, LibraryModel *model) const;
    // Draws the track and route lengths again in the measurement system just chosen.
    void lengthUnitsChanged();
    QVariant eye(const Node *node) const;

    ModelContext &m_context;
    LibraryExpansion *m_expansion = nullptr;
    QString m_query;
    QSet<ObjectId> m_visible;
    std::unique_ptr<Node> m_root;
    // Built rows by identity (several for a model shown in several places).
    mutable QHash<ObjectId, QList<Node *>> m_byId;
    mutable quint64 m_selectionRound = 0;
    mutable QHash<ObjectId, QSet<ObjectId>> m_memberCache;
    mutable QHash<ObjectId, EyeState> m_eyeCache;
    mutable QHash<ObjectId, double> m_lengthCache;
    // A list's waypoints, tracks and routes in display order, until the list or a member changes.
    mutable QHash<ObjectId, QList<Key>> m_memberOrder;
    QPointer<QAbstractItemModel> m_trips;
    QPointer<QAbstractItemModel> m_devices;
};

} // namespace fq
