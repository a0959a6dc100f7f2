#pragma once

// Deleting library items with undo. Before anything is deleted, everything that goes with the
// selected items (a folder's subfolders and lists, a list's waypoints, tracks and routes) is
// snapshotted field for field, packed bytes included, together with where each item sat in every
// list and folder and whether it was shown on the map. Undo re-creates it all as new objects and
// puts them back; redo deletes the re-created objects again. Undo and redo alternate freely.

#include "library/librarymodel.h"
#include "library/persistentidentifier.h"
#include "library/routeedit.h"
#include "library/trackedit.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace fq {

class ModelContext;
class UndoRegistrar;
class UndoWindowState;

namespace DeleteUndo {

// A place of an item in one list (or of a list in its folder): the container and the position in
// its collection.
struct Placement
{
    PersistentIdentifier container;
    ObjectId containerObject = 0; // finds a container that an undo has re-created since
    qsizetype index = 0;
};

struct WaypointSnap
{
    PersistentIdentifier id;
    ObjectId object = 0;
    QString name;
    double lat = 0;
    double lon = 0;
    std::optional<double> elev;
    std::optional<QString> symbol;
    std::optional<QString> comment;
    std::optional<QString> desc;
    std::optional<QDateTime> timestamp;
    std::optional<QString> photoLink;
    std::optional<QByteArray> extensions;
    bool isVisible = false;
    qint64 sortIndex = 0;
    QList<Placement> listPlacements;
};

struct TrackSnap
{
    PersistentIdentifier id;
    ObjectId object = 0;
    QString name;
    std::optional<QString> comment;
    std::optional<QString> desc;
    std::optional<QString> displayColor;
    std::optional<QByteArray> extensions;
    qint64 sortIndex = 0;
    QList<SegBlob> segments;
    bool isVisible = false;
    QList<Placement> listPlacements;
};

// A route point keeps the same fields as for a route edit's undo.
using RoutePointSnap = RouteEditUndo::PointState;

struct RouteSnap
{
    PersistentIdentifier id;
    ObjectId object = 0;
    QString name;
    std::optional<QString> comment;
    std::optional<QString> desc;
    std::optional<QString> transportationMode;
    std::optional<QByteArray> extensions;
    qint64 sortIndex = 0;
    std::optional<double> ascent;
    std::optional<double> descent;
    std::optional<QString> profile;
    QList<RoutePointSnap> points; // in relationship order
    bool isVisible = false;
    QList<Placement> listPlacements;
    QList<ObjectId> trips; // trips that planned over this route
};

struct ListSnap
{
    PersistentIdentifier id;
    ObjectId object = 0;
    QString name;
    QDateTime createdAt;
    qint64 sortIndex = 0;
    std::optional<Placement> folder;
};

struct FolderSnap
{
    PersistentIdentifier id;
    ObjectId object = 0;
    QString name;
    QDateTime createdAt;
    qint64 sortIndex = 0;
    std::optional<Placement> parent;
};

// Everything one deletion removes; every model appears once, folders before their subfolders.
struct Snapshot
{
    QList<PersistentIdentifier> roots; // the deleted items themselves, in order
    QList<FolderSnap> folders;
    QList<ListSnap> lists;
    QList<WaypointSnap> waypoints;
    QList<TrackSnap> tracks;
    QList<RouteSnap> routes;
};

inline QString actionName()
{
    return QStringLiteral("Delete");
}

Snapshot makeSnapshot(const QList<LibraryModel *> &roots, const UndoWindowState &state);
// Deletes the roots and everything that goes with them (a list's items go even when other lists
// hold them too).
void deleteModels(const QList<LibraryModel *> &roots, ModelContext &context);
// Re-creates the snapshot and gives back the re-created roots. Visible items are shown at once;
// hidden ones are noted as pending hidden, and the roots become the pending selection.
QList<LibraryModel *> restore(const Snapshot &snapshot, ModelContext &context, UndoWindowState &state);

// Deletes the items of `items` (display order) that are in `selected`, saves (errors ignored) and
// registers "Delete" when an undo registrar is given.
void deleteItems(const QList<LibraryModel *> &items, const QSet<ObjectId> &selected, ModelContext &context,
                 UndoWindowState &state, UndoRegistrar *undo);

} // namespace DeleteUndo

} // namespace fq
