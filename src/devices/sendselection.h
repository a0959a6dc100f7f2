#pragma once

// From what the user selected or dropped in the library to what a device gets: the selection
// flattened into routes, tracks and waypoints (each once), the planned files of a send, dropped
// payloads resolved to library items, and the send log's texts about them.

#include "state/libraryitem.h"
#include "devices/devicesendplan.h"
#include "library/libraryitempayload.h"
#include "library/persistentidentifier.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace fq {

class Folder;
class GPXList;

// Finds the library item of an identifier; the sidebar passes its LibraryIDMatcher's `item`.
using LibraryItemMatcher = std::function<std::optional<LibraryItem>(const PersistentIdentifier &)>;

namespace DeviceTransfer {
// Waypoints, tracks and routes only, each model once at its first place: a list gives its routes,
// tracks and waypoints (each group in file-manager name order), a folder its lists in stored order
// and then its subfolders, to any depth.
QList<LibraryItem> flattenSelection(const QList<LibraryItem> &selection);
} // namespace DeviceTransfer

namespace DeviceSendPlan {

// The files of a flattened selection: one item gives its own file (a route also a track copy
// when "sendRouteAlsoAsTrack" is on); several give one merged file named after the container or
// "<first> and <n> more". Preferences are read at each call.
Result plan(const QList<LibraryItem> &items, const std::optional<QString> &containerName);

// The name of the one folder or list in the selection; nothing when there is none or more than one.
std::optional<QString> singleContainerName(const QList<LibraryItem> &selection);

struct ItemsLogText
{
    QString text; // "4 items: 1 waypoint, 3 tracks"
    bool several = false;
};
ItemsLogText itemsLogText(const QList<LibraryItem> &items);

} // namespace DeviceSendPlan

namespace DeviceContents {

// The waypoints, tracks and routes that item payloads name (list and folder payloads skipped),
// each model once.
QList<LibraryItem> resolveTransfers(const QList<LibraryItemTransfer> &transfers,
                                    const LibraryItemMatcher &match);

// A list's waypoints, then tracks, then routes, in stored order; a folder's own lists' items.
QList<LibraryItem> listItems(const GPXList &list);
QList<LibraryItem> folderItems(const Folder &folder);

struct ResolvedDrop
{
    QList<LibraryItem> selection; // what was dropped, lists and folders whole
    QList<LibraryItem> items;     // what that amounts to, expanded one level
    QString label;                // e.g. `list "Alps"`, `folder "2026" and other items`, "selection"
};
ResolvedDrop resolveSelection(const QList<LibraryItemTransfer> &transfers, const LibraryItemMatcher &match);

// "Drop: selection, 1 payload, resolved 1 items (1 waypoint)".
QString dropSummary(const QList<LibraryItem> &items, const QString &label, qsizetype payloadCount);

} // namespace DeviceContents

} // namespace fq
