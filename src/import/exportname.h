#pragma once

// File names proposed by the export save panels. A name from the library never chooses a folder
// and never holds a character some file system refuses: devices take GPX files on FAT volumes.

#include "library/librarymodel.h"

#include <QList>
#include <QSet>
#include <QString>

namespace fq {

// The proposed name with path separators (/ \ :), control characters and the characters FAT and
// NTFS refuse (* ? " < > |) each turned into "-", trimmed, cut to a length every file system
// takes, "Export" when nothing is left, then ".gpx" (also after a name already ending in .gpx).
QString exportFileName(const QString &proposedName);

// The name with / \ : * ? " < > | and control characters (NUL included) each turned into "_";
// "Untitled" when nothing is left. Every file name derived from a name the user typed passes here:
// device files, route tracks and day routes.
QString safeFileName(const QString &name);

// The shown name of a folder, list, waypoint, track or route.
QString libraryItemName(const LibraryModel &item);

// The selected item's name when exactly one of the items is selected, else "Export"; made safe by
// exportFileName.
QString defaultExportFileName(const QList<LibraryModel *> &items, const QSet<ObjectId> &selection);

} // namespace fq
