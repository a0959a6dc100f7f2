#pragma once

// Reading a file picked or dropped for import into a document, by the reader its extension names,
// and the words for a file that cannot be read or parsed. No library models here: turning the
// document into library items is the importer's job.

#include "formats/gpxdocument.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QFile;

namespace fq {

class GPXTrackPointSink;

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

// Opens a regular file for reading into `file`; false for anything else (missing, a folder, a
// pipe, a device), which could block or never end.
bool openRegularFile(const QString &path, QFile &file);

// Reads a whole regular file; nothing for anything else (missing, a folder, a pipe, a device).
std::optional<QByteArray> readRegularFile(const QString &path);

// A file picked or dropped for import, read by the reader its extension names: kml, kmz or fit
// in any letter case, and the GPX reader for "gpx" and every other extension. Only regular files
// are read: anything else fails at once as unreadable.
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
// The same, handing the points of a GPX file's track segments to `sink` while reading (see
// GPXTrackPointSink); other kinds of file are read as above.
ImportFile readImportFile(const QString &path, GPXTrackPointSink *sink);

} // namespace fq
