#pragma once

// What the sidebar's rows do, apart from drawing: renames, the zoom request a selection makes, the
// items a row's menu acts on, the move, copy and folder targets of the menus, the group eyes and
// what a "Send to" entry sends. No widgets, so each is checked without a window.

#include "state/libraryitem.h"
#include "library/librarymodel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class QUndoStack;

namespace fq {

class AppState;
class Folder;
class GPXList;
class ModelContext;
class UndoRegistrar;

// Renames a waypoint, track or route to `name` trimmed. Blank, or the current name, changes
// nothing. Otherwise one undo step "Rename", whose undo and redo find the item again through the
// identities noted when a delete was undone in between, and do nothing once it is gone. The
// context is not saved (the store saves by itself). True when the name changed.
bool renameLibraryItem(ModelContext &context, ObjectId id, const QString &name, UndoRegistrar *undo);

// Renames a folder or a list (no undo step) and saves; a failed save keeps the name in memory.
bool renameContainer(ModelContext &context, ObjectId id, const QString &name);

// After a change of the window's selection: a selection made on the map asks for no zoom (and
// clears the map flag); one item picked in the sidebar, while no route is being drawn, is the zoom
// target; anything else clears it.
void applySelectionZoomRule(AppState &state);

// The items a row's menu acts on: the whole selection in library order when the row's item is
// selected, else that item alone.
QList<LibraryItem> actedOnItems(const AppState &state, const LibraryItem &row);

// A menu command on a row that acts on the selection: an unselected row becomes the only
// selection; a selected one leaves the selection as it is.
void selectRowForCommand(AppState &state, ObjectId row);

// "Move to" of an item row: every listed list except the item's only list, by path.
QList<GPXList *> itemMoveTargets(const QList<LibraryItem> &library, const LibraryItem &item);
// "Copy to" of an item row: every listed list (its own included), by path.
QList<GPXList *> itemCopyTargets(const QList<LibraryItem> &library);

// "Move to" of a list row: every folder (any depth) but the list's own, with its path text, by
// path text.
struct FolderTarget
{
    Folder *folder;
    QString pathText;
};
QList<FolderTarget> listFolderTargets(const QList<LibraryItem> &library, const GPXList &list);

// Moves the acted-on items into `target`. When any moved: saves and asks the window to list the
// library again. Returns how many moved; the caller reveals the list either way.
int moveItemsToListCommand(AppState &state, ModelContext &context, GPXList &target,
                           const QList<LibraryItem> &items);
// Copies the acted-on waypoints, tracks and routes into `target` with one undo step "Copy";
// saves. Returns the copies made.
QList<LibraryModel *> copyItemsToListCommand(ModelContext &context, GPXList &target,
                                             const QList<LibraryItem> &items, UndoRegistrar *undo);

// A group eye: shows every member when not all are shown, else hides them all; one undo step
// ("Show on Map" / "Hide on Map") on the window's stack. Nothing for an empty group.
void toggleGroupVisibility(AppState &state, const QSet<ObjectId> &members, QUndoStack *undoStack);

// A connected device as the "Send to Device" entries offer it.
struct SidebarDevice
{
    QString id;
    QString modelName;
};

// What a "Send to" entry hands the send code.
struct SidebarSendRequest
{
    SidebarDevice device;
    // The folder or list whose items go (a folder's own lists), or none for item rows.
    ObjectId container = 0;
    // Item rows: the acted-on items.
    QList<LibraryItem> items;
};
using SidebarSendHook = std::function<void(const SidebarSendRequest &)>;

// The send request of a row's entry: a folder row sends the folder, a list row its own list
// (inside a folder too), an item row the acted-on items.
SidebarSendRequest sendRequestForRow(const AppState &state, const LibraryItem &row, const SidebarDevice &device);

} // namespace fq
