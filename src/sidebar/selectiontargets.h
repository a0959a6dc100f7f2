#pragma once

// What a selection means: the list it points to, a selected folder that holds no list, everything
// inside a folder or list, the models to export, and waypoints in the order they were clicked.
// Pure functions over the window's selection (a set of identities) and its item list; none changes
// a model. Folders are searched to any depth.

#include "state/libraryitem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace fq {

// The list a selection points to: the first selected list; else the first list that holds a
// selected waypoint, track or route (its first list as the store gives it); else the first list
// inside a selected folder (own lists before subfolders, display order). Null when none.
GPXList *selectionTargetList(const QSet<ObjectId> &selected, const QList<LibraryItem> &items);

// The first selected folder with no list anywhere below it; null when none.
Folder *firstSelectedFolderWithoutLists(const QSet<ObjectId> &selected, const QList<LibraryItem> &items);

// The identities of the waypoints, tracks and routes in a list, or in a folder's whole subtree;
// never those of the containers themselves.
QSet<ObjectId> itemIDsInList(const GPXList *list);
QSet<ObjectId> itemIDsInFolder(const Folder *folder);

// The waypoints, tracks and routes a selection stands for: selected items themselves, and the
// members of selected lists and of every list in a selected folder's subtree. In the order first
// met walking `items`, each model once.
struct SelectedModels
{
    QList<Waypoint *> waypoints;
    QList<Track *> tracks;
    QList<Route *> routes;

    bool isEmpty() const { return waypoints.isEmpty() && tracks.isEmpty() && routes.isEmpty(); }
};
SelectedModels modelsForSelection(const QList<LibraryItem> &items, const QSet<ObjectId> &selected);

// The waypoints that occur in `selectionOrder` in that order, then the others in their given order.
QList<Waypoint *> waypointsInSelectionOrder(const QList<Waypoint *> &waypoints,
                                            const QList<ObjectId> &selectionOrder);

// The second line of the "Showing selected only" banner: a nudge while the mode is on and nothing
// is selected.
std::optional<QString> showOnlySelectedHint(bool showOnlySelected, const QSet<ObjectId> &selected);

} // namespace fq
