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

// The first list whose name equals name ignoring case and whose counts equal counts exactly;
// nothing when all counts are 0.
GPXList *findLookAlikeList(const QString &name, const ItemCounts &counts, const QList<GPXList *> &lists);

// The question's text for the entries.
QString duplicateImportWarning(const QStringList &entries);

} // namespace fq
