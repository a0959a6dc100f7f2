#pragma once

// What a drop on the library changes: library items dropped on a list (moved, or copied with Ctrl
// or Alt held), a list dropped on a folder (moved into it), and files dropped on the window or a
// folder (each GPX or FIT file becomes a new list). The sidebar's and window's drag event handlers
// call these with the drag's data; highlighting is theirs.

#include "formats/importfile.h"
#include "library/libraryitempayload.h"
#include "library/librarymodel.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class QFile;
class QIODevice;
class QMimeData;
class QObject;

namespace fq {

class Folder;
class ModelContext;
class UndoRegistrar;
class UndoWindowState;

enum class DropMode { move, copy };

// Read once when the drop is performed. Alt copies as on other desktops' file managers; Ctrl copies
// too, because many Linux window managers take Alt-drags for moving windows.
DropMode dropModeForModifiers(Qt::KeyboardModifiers modifiers);

// The waypoints, tracks and routes an item payload names, looked up among the window's library
// items, each once, in payload order; list and folder payloads give nothing.
QList<LibraryModel *> resolveItemPayload(const LibraryItemTransfer &payload,
                                         const QList<LibraryModel *> &items);

// One payload dropped on `list`. Copies register "Copy" (undo deletes the copies, the list stays);
// moves register nothing. When something changed it saves (errors ignored), asks the window to list
// the library again and gives true; the caller then reveals the list.
bool dropLibraryItemsOnList(const LibraryItemTransfer &payload, GPXList &list,
                            const QList<LibraryModel *> &items, UndoWindowState &state, UndoRegistrar *undo,
                            DropMode mode);

// A list payload dropped on a folder moves that list into it. True when the list moved (then the
// context is saved and the caller expands the folder's row); other payloads change nothing.
bool dropListOnFolder(const LibraryItemTransfer &payload, Folder &folder);

// Reads a document from a dropped file, opened for reading, into `list` (through the FIT reader for
// "fit", the GPX reader otherwise, then the importer with `listName` for nameless items). The file
// is handed over unread, so that a big GPX file streams through the reader instead of being held in
// memory whole. Gives the reader's error description when the file does not parse (or cannot be
// read to its end: the caller then looks at the file's error), nothing on success.
using DroppedFileReader = std::function<std::optional<QString>(QIODevice &file, const QString &extension,
                                                               const QString &listName, GPXList &list)>;

struct DroppedFilesResult
{
    QList<GPXList *> lists;
    QStringList errorLines; // "<file name>: <message>", one per file that failed
};

// Each ".gpx" or ".fit" file (any letter case) becomes a new list named after the file, inside
// `folder` or at the top level; other files are passed over. Only regular files are read, so a
// named pipe or a device cannot block the application. A file that fails leaves no list behind.
DroppedFilesResult importDroppedFiles(const QStringList &paths, Folder *folder, ModelContext &context,
                                      const DroppedFileReader &reader);

// openRegularFile and readRegularFile live with the file readers (formats/importfile.h).

// Files dropped from the file manager: false, with nothing done, when the drag holds no local
// file. Otherwise each file's path goes to `onFile` on its own, queued on `receiver`'s thread so
// that the drop is answered before anything is read; a receiver gone by then gets nothing.
bool acceptFileDrop(const QMimeData *data, QObject *receiver,
                    std::function<void(const QString &path)> onFile);

// What one drop on a row did: whether the drop was taken, and whether the library changed (then
// the caller reveals the list or expands the folder row).
struct DropOutcome
{
    bool accepted = false;
    bool changed = false;
};

// A list row takes library items of this process only, never files.
namespace ListDropDelegate {
bool validateDrop(const QMimeData *data);
Qt::DropAction dropUpdated(Qt::KeyboardModifiers modifiers);
// The modifiers are those read when the drop is performed; they decide for the whole drop.
DropOutcome performDrop(const QMimeData *data, Qt::KeyboardModifiers modifiers, GPXList &list,
                        const QList<LibraryModel *> &items, UndoWindowState &state, UndoRegistrar *undo);
} // namespace ListDropDelegate

// A folder row takes a dragged list (moved into it) and files (imported into it by `fileDrop`).
// Item and folder payloads are taken but change nothing: folders are not nested by dragging. A
// library payload of another process counts as absent.
namespace FolderDropDelegate {
bool validateDrop(const QMimeData *data);
Qt::DropAction dropUpdated(const QMimeData *data);
using FileDrop = std::function<bool(const QMimeData *data, Folder *folder)>;
DropOutcome performDrop(const QMimeData *data, Folder &folder, const FileDrop &fileDrop);
} // namespace FolderDropDelegate

} // namespace fq
