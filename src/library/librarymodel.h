#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace fq {

class ModelContext;
class GPXList;
struct GeoCoordinate;
struct PersistentIdentifier;

// A process-unique, never-reused identity of a live model object. Selections, visibility sets,
// caches and notifications carry this, never a pointer.
using ObjectId = quint64;

// The models of the library schema, in schema order.
enum class ModelKind { folder, gpxList, waypoint, track, trackSegment, route, routePoint, trip };
inline constexpr int modelKindCount = 8;

QString entityName(ModelKind kind);
std::optional<ModelKind> modelKindFromEntityName(const QString &name);

// The common part of every persistent model: identity, the context that holds it, and the
// bookkeeping that lets the context save only what changed. Models are plain C++ objects (no
// QObject each); the context tells observers what changed.
//
// Setters write through to memory at once and mark the model changed; nothing reaches the store
// until the context saves.
class LibraryModel
{
public:
    LibraryModel(const LibraryModel &) = delete;
    LibraryModel &operator=(const LibraryModel &) = delete;
    virtual ~LibraryModel();

    ObjectId objectId() const { return m_objectId; }
    ModelKind kind() const { return m_kind; }
    // The context that holds the model; null before it is inserted.
    ModelContext *context() const { return m_context; }
    bool isInserted() const { return m_context != nullptr && !m_deleted; }
    bool isDeleted() const { return m_deleted; }
    // Changed in memory since the last save (or never saved).
    bool hasChanges() const { return m_context && (m_dirty || !m_stored || m_deleted); }
    // Valid from insertion on; the same for the record across launches.
    PersistentIdentifier persistentIdentifier() const;

protected:
    explicit LibraryModel(ModelKind kind);

    // Records a change of a stored attribute or of a reference held by this model.
    void didChange();
    template <class T, class U> void assign(T &field, U &&value)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        didChange();
    }
    // Stores a position given as a whole, only when it is a place on earth (GeoCoordinate::isValid);
    // false, and both fields as they were, otherwise.
    bool assignPosition(double &latitude, double &longitude, GeoCoordinate position);
    // Records that `item` joined or left `list` (the many-to-many memberships).
    static void didChangeMembership(GPXList *list, LibraryModel *item, bool member);

private:
    friend class ModelContext;

    ObjectId m_objectId;
    ModelKind m_kind;
    ModelContext *m_context = nullptr;
    qint64 m_row = 0;
    bool m_stored = false;
    bool m_dirty = false;
    bool m_deleted = false;
    bool m_pending = false;
};

// Models with an explicit `order` (segments, route points) in ascending order, equal orders kept
// in the order given.
template <class T> QList<T *> sortedByOrder(QList<T *> items)
{
    std::stable_sort(items.begin(), items.end(),
                     [](const T *a, const T *b) { return a->order() < b->order(); });
    return items;
}

// Removes the first occurrence; true when something was removed.
template <class T> bool removeFrom(QList<T *> &list, T *value)
{
    return list.removeOne(value);
}

} // namespace fq
