#pragma once

// The sidebar's search filter. Only names are searched (folders, lists, waypoints, tracks,
// routes). A match on a container's name shows the whole container; a match deeper down shows the
// path to it and the matching items only. Every function takes the search field's raw text.

#include <QList>
#include <QString>

namespace fq {

class Folder;
class GPXList;

// The query without white space and line breaks at either end; blank matches everything.
QString trimmedQuery(const QString &query);

// Case is ignored, accents are not ("e" does not find "é").
bool nameMatchesQuery(const QString &name, const QString &query);
// The list's name, or the name of any of its waypoints, tracks or routes.
bool listMatchesQuery(const GPXList *list, const QString &query);
// The folder's name, any of its lists, or anything in its subfolders at any depth.
bool folderMatchesQuery(const Folder *folder, const QString &query);

QList<Folder *> foldersMatchingQuery(const QList<Folder *> &folders, const QString &query);
QList<GPXList *> listsMatchingQuery(const QList<GPXList *> &lists, const QString &query);

// What a folder row shows: everything when the query is blank or the folder's own name matches,
// else only the lists (or subfolders) that match. In relationship order; the caller sorts.
QList<GPXList *> listsShownInFolder(const Folder *folder, const QString &query);
QList<Folder *> subfoldersShownInFolder(const Folder *folder, const QString &query);

} // namespace fq
