#pragma once

// Before GPX files are imported: does the library already hold a list that looks like the result
// of importing one of them (same name, same numbers of waypoints, tracks and routes)? Advisory
// only: nothing is merged or replaced, and a file that cannot be read is left out silently (the
// import itself reports it).

#include <QList>
#include <QString>
#include <QStringList>

namespace fq {

class GPXList;
struct ItemCounts;

// One entry per matching GPX file, in the order of the paths: "Alps (12 items)".
QStringList findDuplicateImportList(const QStringList &paths, const QList<GPXList *> &lists);

// The same check in two steps, so the reading can run off the main thread: the name and numbers of
// items of each readable GPX file among the paths (touches no model), then the entries of those
// that some list looks like.
struct ImportFileCounts
{
    QString name; // the file's name without its extension
    qsizetype waypoints = 0;
    qsizetype tracks = 0;
    qsizetype routes = 0;
};
QList<ImportFileCounts> countImportFiles(const QStringList &paths);
QStringList duplicateImportEntries(const QList<ImportFileCounts> &files, const QList<GPXList *> &lists);

// The first list whose name equals name ignoring case and whose counts equal counts exactly;
// nothing when all counts are 0.
GPXList *findLookAlikeList(const QString &name, const ItemCounts &counts, const QList<GPXList *> &lists);

// The question's text for the entries.
QString duplicateImportWarning(const QStringList &entries);

} // namespace fq
