#pragma once

// Copies of waypoints, tracks and routes that stand on their own: a copy has the same content as
// its source, belongs to the target list only, and shares nothing with the source, so editing one
// leaves the other alone. Nothing here saves; the caller saves once after the whole command.

#include "library/librarymodel.h"

#include <QList>

namespace fq {

class ModelContext;
class Waypoint;
class Track;
class Route;
class UndoRegistrar;

Waypoint *copyWaypoint(const Waypoint &source, GPXList &target, ModelContext &context);
Track *copyTrack(const Track &source, GPXList &target, ModelContext &context);
Route *copyRoute(const Route &source, GPXList &target, ModelContext &context);

// Copies the waypoints, tracks and routes of `items` in order; folders and lists are skipped.
QList<LibraryModel *> copyItems(const QList<LibraryModel *> &items, GPXList &target, ModelContext &context);

// Takes a waypoint, track or route out of every list and deletes it; folders and lists are left alone.
void removeFromListsAndDelete(LibraryModel *item, ModelContext &context);

// Deletes the copies (wherever they are listed by now) and the list made for them, then saves.
void deleteCopies(const QList<ObjectId> &copies, ModelContext &context, ObjectId createdList = 0);

// Registers "Copy", whose undo runs deleteCopies; it offers no redo.
void registerCopyUndo(const QList<LibraryModel *> &copies, ModelContext &context, GPXList *createdList,
                      UndoRegistrar &undo);

} // namespace fq
