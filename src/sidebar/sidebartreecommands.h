#pragma once

// What the sidebar does to the library tree itself rather than to one row: a folder or list moved
// one place up or down among its siblings, and "Collapse all".

#include "state/libraryitem.h"
#include "library/librarymodel.h"

#include <QList>
#include <QVariantMap>

#include <optional>

namespace fq {

class AppState;
class Folder;
class GPXList;
class LibraryExpansion;
class ModelContext;

// The siblings put in library order, the moved one swapped with the one `delta` places away, then
// all of them numbered 0, 1, 2, … in that order. Nothing changes when it is not among the siblings
// or the target lies beyond either end.
void moveFolderAmongSiblings(Folder &folder, qint64 delta, QList<Folder *> siblings);
void moveListAmongSiblings(GPXList &list, qint64 delta, QList<GPXList *> siblings);

// Moves the folder or list with that identity by `delta` among its siblings: a folder among the
// subfolders of its parent (or the top-level folders), a list among the lists of its folder (or the
// top-level lists). True when the identity named a folder or list, even when it could not move
// further: the caller then saves and lists the library again.
bool moveLibraryItem(ModelContext &context, ObjectId id, qint64 delta);

// The identity and delta of a "FernquarryMoveLibraryItem": both present with exactly their types
// (an object identity and an integer), else nothing.
std::optional<std::pair<ObjectId, qint64>> moveCommandArguments(const QVariantMap &userInfo);

// Whether the identity belongs to a folder or list entry of the window's item list.
bool isFolderOrList(ObjectId id, const QList<LibraryItem> &items);

// Closes every folder and list row, nested ones too, with one write of the expansion state, and
// keeps only folders and lists selected.
void collapseAll(AppState &state, ModelContext &context, LibraryExpansion &expansion);

} // namespace fq
