#pragma once

#include "library/changeset.h"
#include "library/librarymodel.h"
#include "library/librarystoreerror.h"
#include "library/orderedrefset.h"
#include "library/persistentidentifier.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

namespace fq {

class ModelContainer;
class Folder;
class GPXList;
class TrackSegment;
class RoutePoint;

// The unit of work over one library store: it holds every live model of the store in memory
// (one object per record, the identity map), applies the delete rules, tells observers what
// changed, and writes all changes in one SQL transaction on save(). See modelcontainer.h for how
// to get one.
class ModelContext : public QObject
{
    Q_OBJECT

public:
    ~ModelContext() override;

    ModelContainer *container() const { return m_container; }
    QString storeIdentifier() const;

    // Takes ownership and inserts; the model gets its persistent identifier at once. Null in,
    // null out: what a model's make() refused (a waypoint or route point whose position is no
    // place on earth) is inserted as nothing.
    template <class T> T *insert(std::unique_ptr<T> model)
    {
        return static_cast<T *>(insertModel(std::move(model)));
    }
    // Creates and inserts in one go: context.create<Waypoint>("Camp", 47.5, 8.25). Models that
    // check what they are given (T::make) are made through it, and then null may come back.
    template <class T, class... Args> T *create(Args &&...args)
    {
        if constexpr (requires { T::make(std::forward<Args>(args)...); })
            return insert(T::make(std::forward<Args>(args)...));
        else
            return insert(std::make_unique<T>(std::forward<Args>(args)...));
    }

    // Deletes the model and applies the delete rules: a folder takes its subfolders and lists
    // with it, a track its segments, a route its points, a trip its route; a deleted list's items
    // stay (they lose the list), a deleted item leaves every list, a deleted route leaves its trips
    // without a route. Deleted models stay readable in memory until the context goes away, but
    // lookups and fetches no longer give them.
    void deleteModel(LibraryModel *model);

    // Every live model of a kind, in the order they were loaded or inserted.
    template <class T> QList<T *> fetch() const
    {
        const_cast<ModelContext *>(this)->ensureLoaded();
        const auto &items = m_live[int(T::staticKind)].items();
        QList<T *> result;
        result.reserve(items.size());
        for (LibraryModel *model : items)
            result.append(static_cast<T *>(model));
        return result;
    }
    template <class T> qsizetype fetchCount() const { return count(T::staticKind); }
    qsizetype count(ModelKind kind) const;

    // The live model with this object id or persistent identifier, or null.
    LibraryModel *model(ObjectId id) const;
    template <class T> T *model(ObjectId id) const
    {
        LibraryModel *found = model(id);
        return found && found->kind() == T::staticKind ? static_cast<T *>(found) : nullptr;
    }
    LibraryModel *model(const PersistentIdentifier &id) const;

    // Top-level containers in sibling order (sortIndex, then name as a file manager sorts).
    QList<Folder *> topLevelFolders() const;
    QList<GPXList *> topLevelLists() const;

    bool hasChanges() const { return !m_pending.isEmpty() || !m_membershipChanges.isEmpty(); }
    // Writes every change in one transaction. On failure nothing is written, the in-memory
    // changes stand (a later save tries again) and *error says why. While the store's check runs
    // this waits for its answer; a store that is refused or read-only is never written.
    bool save(LibraryStoreError *error = nullptr);

    // The main context saves by itself shortly after changes and when the application quits.
    void setAutosaveEnabled(bool enabled);
    bool autosaveEnabled() const { return m_autosave; }
    void setAutosaveDelay(int milliseconds) { m_autosaveTimer.setInterval(milliseconds); }

    // Sends the pending change notification now instead of on the next event loop turn.
    void flushChanges();

Q_SIGNALS:
    // Once per event loop turn with everything that changed in it.
    void objectsChanged(const fq::ChangeSet &changes);
    void didSave();
    // A save of a writable store failed; the changes are still in memory. diskFull: because the
    // disk that holds the store is full, which only room on it mends.
    void saveFailed(const QString &message, bool diskFull);
    // The store's check answered (main context only): it may be written from now on, or it is
    // refused and never will be.
    void storeAccepted();
    void storeRefused(const QString &reason);

private:
    friend class ModelContainer;
    friend class LibraryModel;
    friend class TrackSegment;
    friend class RoutePoint;

    explicit ModelContext(ModelContainer *container);

    bool load(LibraryStoreError *error);
    void ensureLoaded();
    LibraryModel *insertModel(std::unique_ptr<LibraryModel> model);
    void adopt(std::unique_ptr<LibraryModel> model, qint64 row, bool stored);
    void markPending(LibraryModel *model);
    void noteUpdated(LibraryModel *model);
    void noteMembership(GPXList *list, LibraryModel *item, bool member);
    void scheduleNotification();
    void autosave();
    QByteArray loadBlob(const TrackSegment *segment);
    std::optional<QByteArray> loadOptionalBlob(const RoutePoint *point);
    bool writeChanges(QString *message, bool *diskFull);

    struct MembershipKey
    {
        GPXList *list;
        LibraryModel *item;
        friend bool operator==(const MembershipKey &, const MembershipKey &) = default;
        friend size_t qHash(const MembershipKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.list, key.item);
        }
    };

    ModelContainer *m_container;
    bool m_loaded = false;
    std::vector<std::unique_ptr<LibraryModel>> m_owned;
    std::array<OrderedRefSet<LibraryModel>, modelKindCount> m_live;
    std::array<QHash<qint64, LibraryModel *>, modelKindCount> m_byRow;
    std::array<qint64, modelKindCount> m_nextRow{};
    QHash<ObjectId, LibraryModel *> m_byId;
    QList<LibraryModel *> m_pending;
    QHash<MembershipKey, bool> m_membershipChanges;
    ChangeSet m_changes;
    bool m_notificationScheduled = false;
    bool m_autosave = false;
    QTimer m_autosaveTimer;
    QMetaObject::Connection m_quitConnection;
};

} // namespace fq
