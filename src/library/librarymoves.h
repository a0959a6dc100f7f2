#pragma once

// Reorganising the library: a list into a folder (or out of all folders), and waypoints, tracks
// and routes into a list. Both change relationships and sort indexes only; they register no undo
// step and do not save, which stays with the caller. Nothing is deleted: a container a move leaves
// empty stays, and the remaining siblings keep their indexes.

#include "library/librarymodel.h"

#include <QList>

namespace fq {

class Folder;
class GPXList;

// Puts `list` into `target` (null: the top level). False, with nothing changed, when it is already
// there. Into a folder, the list sorts after the folder's other lists; to the top level it keeps
// its index.
bool moveToFolder(GPXList *list, Folder *target);

// Makes `target` the only list of each waypoint, track and route in `items`, appended after the
// target's members of its kind (its sort index one past the highest there), in the order given.
// Folders and lists in `items` are passed over, and so is an item whose only list already is the
// target. Returns how many items moved.
qsizetype moveItemsToList(const QList<LibraryModel *> &items, GPXList &target);

} // namespace fq
