#pragma once

// Files dropped on the main window or on a folder row of the sidebar, read with the real readers:
// each GPX or FIT file becomes a new list, a file that cannot be read or parsed gives one error
// line for the window's import alert.

#include "library/droptarget.h"

class QMimeData;

namespace fq {

class AppState;

// Streams GPX files through the GPX reader and reads FIT files with the FIT reader, then imports
// the document into the list (nameless items are named after the file). The reader's own
// description comes back when the file does not parse.
DroppedFileReader droppedFileReader();

// importDroppedFiles with the readers above.
DroppedFilesResult importDroppedFiles(const QStringList &paths, Folder *folder, ModelContext &context);

// Shows the error lines of a drop, one per line, in the window's import error alert; while the
// alert is still up, they are added below what it shows. Nothing happens when there are none.
void reportDropErrors(AppState &state, const QStringList &errorLines);

// A drop of files on the window (no folder) or on a folder row: each local file is imported on
// its own, once the drop has been answered, and its error line goes to the window's alert.
// False, with nothing done, when the drag offers no files.
bool dropFiles(const QMimeData *data, Folder *folder, ModelContext &context, AppState &state);

} // namespace fq
