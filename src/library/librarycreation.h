#pragma once

// New lists and folders with unique default names, and new lists that receive the selected items
// (moved or copied). Each command saves, selects the new container alone and asks for its sidebar
// row to be renamed; only the copy can be undone.

#include "library/librarymodel.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace fq {

class Folder;
class ModelContext;
class UndoRegistrar;
class UndoWindowState;

// `base`, or "base 2", "base 3", ... : the first one no sibling has, ignoring letter case only.
QString uniqueName(const QString &base, const QStringList &siblingNames);

// Inserted, not saved. Without a folder (or parent) the siblings are the top-level containers.
GPXList *createList(Folder *folder, ModelContext &context);
Folder *createFolder(Folder *parent, ModelContext &context);

// Moves each item out of every list that holds it into `target` (appended); gives how many items
// changed (an item whose only list already is the target does not count).
qsizetype moveItemsToList(const QList<LibraryModel *> &items, GPXList &target);

// The library items (display order) that are selected themselves and are waypoints, tracks or routes.
QList<LibraryModel *> selectedLeafItems(const QList<LibraryModel *> &items, const QSet<ObjectId> &selected);

// The commands of the library's menus, given what the window has.
class LibraryCreationCommands
{
public:
    LibraryCreationCommands(ModelContext &context, UndoWindowState &state, UndoRegistrar *undo);

    // "FernquarryNewList": user info "folder" may hold a folder's persistent identifier (as the
    // identifier itself or its JSON text); anything else puts the list at the top level.
    GPXList *newList(const QVariantMap &userInfo = {});
    // "FernquarryNewFolder"
    Folder *newFolder();
    // "FernquarryMoveSelectionToNewList" / "FernquarryCopySelectionToNewList": null when no
    // waypoint, track or route is selected.
    GPXList *moveSelectionToNewList(const QList<LibraryModel *> &items, const QSet<ObjectId> &selected);
    GPXList *copySelectionToNewList(const QList<LibraryModel *> &items, const QSet<ObjectId> &selected);

    // Runs the command named `name`; false for other names.
    bool handle(const QString &name, const QVariantMap &userInfo, const QList<LibraryModel *> &items,
                const QSet<ObjectId> &selected);

private:
    void selectAndRename(const LibraryModel &model);

    ModelContext &m_context;
    UndoWindowState &m_state;
    UndoRegistrar *m_undo;
    // Owns the pending rename requests, so that none outlives the commands (and the window state).
    std::unique_ptr<QObject> m_pending = std::make_unique<QObject>();
};

} // namespace fq
