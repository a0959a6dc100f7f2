#pragma once

// The library's moves (library/librarymoves.h) in terms of the sidebar's rows.

#include "state/libraryitem.h"
#include "library/librarymoves.h"

#include <QList>

namespace fq {

class GPXList;

// Makes `target` the only list of each waypoint, track and route in `items`, appended after the
// target's members of its kind, in the order given. Folders and lists in `items` are passed over,
// and so is an item whose only list already is the target. Returns how many items moved.
int moveItems(GPXList *target, const QList<LibraryItem> &items);

} // namespace fq
