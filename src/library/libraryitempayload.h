#pragma once

// What travels with a drag of library rows: the persistent identifiers of the dragged models (never
// their content), and which list or folder was dragged whole. It means something only to this
// process's library, so drag data is accepted only when it was made by this process.

#include "library/persistentidentifier.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QMimeData;

namespace fq {

class Folder;
class GPXList;

// The application's own content type.
inline constexpr char libraryItemType[] = "com.fernquarry.libraryitem";
QString libraryItemMimeType();

struct LibraryItemTransfer
{
    QUuid dragID = QUuid::createUuid();
    QList<PersistentIdentifier> persistentIdentifiers;
    std::optional<PersistentIdentifier> listID;
    std::optional<PersistentIdentifier> folderID;

    // The list's waypoints, then tracks, then routes; listID set.
    static LibraryItemTransfer forList(const GPXList &list);
    // The items of each list directly in the folder, in order; folderID set.
    static LibraryItemTransfer forFolder(const Folder &folder);

    bool isItemPayload() const { return !listID && !folderID; }

    // One compact JSON object: "dragID", "persistentIdentifiers" and, when present, "listID" and
    // "folderID"; identifiers in their own JSON form.
    QByteArray toJson() const;
    // Anything that is not exactly such an object (a missing or malformed member, an identifier of
    // the wrong kind) gives an empty payload, which receivers treat as nothing to do.
    static LibraryItemTransfer fromJson(const QByteArray &json);

    // Drag data of the content type, marked as coming from this process.
    QMimeData *toMimeData() const;
    // Nothing when the data has no payload of this process (another application's drag included).
    static std::optional<LibraryItemTransfer> fromMimeData(const QMimeData *data);
};

// The drag data a sidebar row offers: one payload of the content type, marked as this process's.
// `builder` runs only when a receiver first asks for the payload (at most once, on the thread
// that reads the data), so starting a drag costs nothing however much is selected.
QMimeData *makeItemProvider(std::function<LibraryItemTransfer()> builder);

// The lists to offer as copy or move targets: all candidates but the single source list (with
// several sources or none, all of them), sorted by their folder path.
QList<GPXList *> listsOtherThanSource(const QList<GPXList *> &candidates, const QList<GPXList *> &sources);

// "Outer › Inner › List".
QString listPathText(const GPXList &list);

} // namespace fq
