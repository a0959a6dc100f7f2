#pragma once

// The one road by which imported data enters the library: a GPXDocument, whichever reader made
// it, becomes waypoints, tracks with packed points and routes inside one existing list. Nothing is
// saved and no undo step is registered; the caller saves once after its last file.

#include "formats/gpxdocument.h"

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

// What a file-reading caller reports when a file cannot be turned into a document.
struct ImportError
{
    enum class Kind { readFailed, parseFailed };

    Kind kind = Kind::readFailed;
    QString fileName;   // the file's last path component
    QString underlying; // the reader's own description, for parseFailed

    // "Could not read Alps.gpx." or "Could not parse Alps.gpx: " and the reader's description.
    QString description() const;

    friend bool operator==(const ImportError &, const ImportError &) = default;
};

class GPXImporter
{
public:
    // Inserts the document's items into context and list, after leaving out the points whose
    // position is impossible. Items without a name get defaultName (the file's name without its
    // extension for GPX and FIT files) or "Unnamed waypoint", "Unnamed track", "Unnamed route".
    // Never fails.
    static ImportResult importDocument(const GPXDocument &document, GPXList &list, ModelContext &context,
                                       const std::optional<QString> &defaultName = std::nullopt);
};

// A file picked or dropped for import, read by the reader its extension names (gpx, kml, kmz or
// fit, in any letter case).
struct ImportFile
{
    std::optional<GPXDocument> document;
    // The file's name without its extension for GPX and FIT files; nothing for KML and KMZ.
    std::optional<QString> defaultName;
    // When document is empty: the text to show. GPX and FIT problems are worded as ImportError;
    // KML and KMZ errors are passed on in their own words.
    QString error;
};

ImportFile readImportFile(const QString &path);

} // namespace fq
