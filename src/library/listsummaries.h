#pragma once

// What library lists and folders hold, summed up: the look-alike check before a device file is
// copied into the library again, and the sentence that confirms a delete.

#include "formats/gpxdocument.h"
#include "library/librarymodel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace fq {

class Folder;
class GPXList;

// Numbers of waypoints, tracks and routes (of a list, or of a document as read).
struct ItemCounts
{
    qsizetype waypoints = 0;
    qsizetype tracks = 0;
    qsizetype routes = 0;
    qsizetype total() const { return waypoints + tracks + routes; }
    friend bool operator==(const ItemCounts &, const ItemCounts &) = default;
};

// The entries of the list's relationships: an item that is also in other lists counts in each.
ItemCounts listCounts(const GPXList &list);

inline ItemCounts documentCounts(const GPXDocument &document)
{
    return {document.waypoints.size(), document.tracks.size(), document.routes.size()};
}

namespace LibraryDuplicateCheck {

struct ListSummary
{
    QString name; // as stored
    qsizetype waypoints = 0;
    qsizetype tracks = 0;
    qsizetype routes = 0;
    friend bool operator==(const ListSummary &, const ListSummary &) = default;
};

ListSummary summary(const GPXList &list);

// The first summary whose name, trimmed and lowercased, equals the proposed name trimmed and
// lowercased, with exactly the document's counts (an empty document matches an empty list).
std::optional<ListSummary> findDuplicate(const QString &proposedName, const GPXDocument &document,
                                         const QList<ListSummary> &summaries);

} // namespace LibraryDuplicateCheck

// Adds the identities of the list's waypoints, tracks and routes.
void collectListItems(const GPXList &list, QSet<ObjectId> &items);
// The same for every list of the folder and of its subfolders, to any depth.
void collectFolderItems(const Folder &folder, QSet<ObjectId> &items);

// The confirmation before deleting the selected folders, lists, waypoints, tracks and routes,
// counting each waypoint, track or route inside the selected folders and lists once.
QString deleteConfirmationMessage(const QList<LibraryModel *> &selection);

} // namespace fq
