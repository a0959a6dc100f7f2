#pragma once

// The one road by which imported data enters the library: a GPXDocument, whichever reader made
// it, becomes waypoints, tracks with packed points and routes inside one existing list. Nothing is
// saved and no undo step is registered; the caller saves once after its last file.

#include "formats/gpxdocument.h"
#include "formats/importfile.h"
#include "import/trackpointpacker.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

class GPXList;
class ModelContext;

struct ImportResult
{
    qsizetype waypoints = 0;
    qsizetype tracks = 0;
    qsizetype routes = 0;
    QStringList skipped; // empty, or one note on points with an impossible position
    qsizetype brokenPointsSkipped = 0;
    friend bool operator==(const ImportResult &, const ImportResult &) = default;
};

// "1 point with an impossible position", "3 points with an impossible position": what an import
// says of the points it left out.
QString impossiblePositionsNote(qsizetype count);

class GPXImporter
{
public:
    // Inserts the document's items into context and list, after leaving out the points whose
    // position is impossible. Items without a name get defaultName (the file's name without its
    // extension for GPX and FIT files) or "Unnamed waypoint", "Unnamed track", "Unnamed route".
    // Never fails.
    static ImportResult importDocument(const GPXDocument &document, GPXList &list, ModelContext &context,
                                       const std::optional<QString> &defaultName = std::nullopt);
    // The same for a file read by readPackedImportFile: segments that name packed points take
    // them from `read.segments` (moved, not copied), with their impossible points already left
    // out and counted.
    static ImportResult importDocument(PackedImportFile &read, GPXList &list, ModelContext &context);
};

} // namespace fq
