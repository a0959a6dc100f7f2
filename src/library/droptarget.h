#pragma once

// What a drop on the library changes: library items dropped on a list (moved, or copied with Ctrl
// or Alt held), a list dropped on a folder (moved into it), and files dropped on the window or a
// folder (each GPX or FIT file becomes a new list). The sidebar's and window's drop handlers call
// these; highlighting and the reading of drag data are theirs.

#include "library/libraryitempayload.h"
#include "library/librarymodel.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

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

// Reads a document from a dropped file's bytes into `list` (through the FIT reader for "fit", the
// GPX reader otherwise, then the importer with `listName` for nameless items). Gives the reader's
// error description when the bytes do not parse, nothing on success.
using DroppedFileReader = std::function<std::optional<QString>(
    const QByteArray &bytes, const QString &extension, const QString &listName, GPXList &list)>;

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

// Reads a whole regular file; nothing for anything else (missing, a folder, a pipe, a device).
std::optional<QByteArray> readRegularFile(const QString &path);

} // namespace fq
