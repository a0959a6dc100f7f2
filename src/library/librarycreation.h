#pragma once

// New lists and folders with unique default names, and new lists that receive the selected items
// (moved or copied). Each command saves, reveals a new list in the sidebar (its row and the folders
// above it expanded), selects the new container alone and asks for its row to be renamed; only the
// copy can be undone.

#include "library/librarymodel.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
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

    // How a new list is revealed in the sidebar; the sidebar sets it. Called after the save and
    // before the selection, so the row to rename is on screen.
    void setRevealList(std::function<void(const GPXList &)> reveal) { m_revealList = std::move(reveal); }

    // Runs the command named `name`; false for other names.
    bool handle(const QString &name, const QVariantMap &userInfo, const QList<LibraryModel *> &items,
                const QSet<ObjectId> &selected);

private:
    void selectAndRename(const LibraryModel &model);
    void reveal(const GPXList &list) const;

    ModelContext &m_context;
    UndoWindowState &m_state;
    UndoRegistrar *m_undo;
    std::function<void(const GPXList &)> m_revealList;
    // Owns the pending rename requests, so that none outlives the commands (and the window state).
    std::unique_ptr<QObject> m_pending = std::make_unique<QObject>();
};

} // namespace fq
