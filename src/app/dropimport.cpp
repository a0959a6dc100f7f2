#include "app/dropimport.h"

#include "state/appstate.h"
#include "formats/fitdecoder.h"
#include "formats/gpxparser.h"
#include "import/gpximporter.h"
#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"

#include <QIODevice>
#include <QPointer>

namespace fq {

DroppedFileReader droppedFileReader()
{
    return [](QIODevice &file, const QString &extension, const QString &listName,
              GPXList &list) -> std::optional<QString> {
        std::optional<GPXDocument> document;
        if (extension == QLatin1String("fit")) {
            // FIT files hold a few thousand records of a few bytes each: read whole.
            FITError error;
            document = FITDecoder::decode(file.readAll(), listName, &error);
            if (!document)
                return error.description();
        } else {
            // GPX files run to hundreds of megabytes: streamed through the reader.
            GPXParseError error;
            document = GPXParser::parse(file, &error);
            if (!document)
                return error.description();
        }
        if (ModelContext *context = list.context())
            GPXImporter::importDocument(*document, list, *context, listName);
        return std::nullopt;
    };
}

DroppedFilesResult importDroppedFiles(const QStringList &paths, Folder *folder, ModelContext &context)
{
    return importDroppedFiles(paths, folder, context, droppedFileReader());
}

void reportDropErrors(AppState &state, const QStringList &errorLines)
{
    if (errorLines.isEmpty())
        return;
    // Files of one drop are imported one by one; while the alert is still up, a later file's lines
    // join those already shown instead of replacing them.
    QStringList lines = errorLines;
    if (state.showImportError() && state.importError())
        lines.prepend(*state.importError());
    state.setImportError(lines.join(QLatin1Char('\n')));
    state.setShowImportError(true);
}

bool dropFiles(const QMimeData *data, Folder *folder, ModelContext &context, AppState &state)
{
    // The folder is looked up again when the file is read: a queued import must not write into
    // a folder deleted in the meantime. Then the list goes to the top level rather than nowhere.
    const ObjectId folderId = folder ? folder->objectId() : 0;
    QPointer<ModelContext> guard(&context);
    QPointer<AppState> window(&state);
    return acceptFileDrop(data, &state, [guard, window, folderId](const QString &path) {
        if (!guard || !window)
            return;
        Folder *target = folderId ? guard->model<Folder>(folderId) : nullptr;
        reportDropErrors(*window, importDroppedFiles({path}, target, *guard).errorLines);
    });
}

} // namespace fq
