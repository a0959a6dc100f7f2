#include "sidebar/librarysearch.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <QSet>

#include <algorithm>

namespace fq {

namespace {

// Matching against an already trimmed, non-blank query.
bool nameContains(const QString &name, const QString &trimmed)
{
    return name.contains(trimmed, Qt::CaseInsensitive);
}

template <class Item> bool anyNameContains(const QList<Item *> &items, const QString &trimmed)
{
    return std::any_of(items.cbegin(), items.cend(),
                       [&](const Item *item) { return nameContains(item->name(), trimmed); });
}

bool listContains(const GPXList *list, const QString &trimmed)
{
    return nameContains(list->name(), trimmed) || anyNameContains(list->waypoints(), trimmed) ||
           anyNameContains(list->tracks(), trimmed) || anyNameContains(list->routes(), trimmed);
}

bool folderContains(const Folder *folder, const QString &trimmed, QSet<const Folder *> &entered)
{
    // A damaged store may hold a parent cycle; a folder already entered adds nothing new.
    if (entered.contains(folder))
        return false;
    entered.insert(folder);
    if (nameContains(folder->name(), trimmed))
        return true;
    const QList<GPXList *> &lists = folder->lists();
    if (std::any_of(lists.cbegin(), lists.cend(),
                    [&](const GPXList *list) { return listContains(list, trimmed); }))
        return true;
    const QList<Folder *> &subfolders = folder->subfolders();
    return std::any_of(subfolders.cbegin(), subfolders.cend(),
                       [&](const Folder *subfolder) { return folderContains(subfolder, trimmed, entered); });
}

template <class T, class Match> QList<T *> filtered(const QList<T *> &items, Match match)
{
    QList<T *> result;
    std::copy_if(items.cbegin(), items.cend(), std::back_inserter(result), match);
    return result;
}

} // namespace

QString trimmedQuery(const QString &query)
{
    return query.trimmed();
}

bool nameMatchesQuery(const QString &name, const QString &query)
{
    const QString trimmed = trimmedQuery(query);
    return trimmed.isEmpty() || nameContains(name, trimmed);
}

bool listMatchesQuery(const GPXList *list, const QString &query)
{
    const QString trimmed = trimmedQuery(query);
    return trimmed.isEmpty() || listContains(list, trimmed);
}

bool folderMatchesQuery(const Folder *folder, const QString &query)
{
    const QString trimmed = trimmedQuery(query);
    QSet<const Folder *> entered;
    return trimmed.isEmpty() || folderContains(folder, trimmed, entered);
}

QList<Folder *> foldersMatchingQuery(const QList<Folder *> &folders, const QString &query)
{
    return filtered(folders, [&](const Folder *folder) { return folderMatchesQuery(folder, query); });
}

QList<GPXList *> listsMatchingQuery(const QList<GPXList *> &lists, const QString &query)
{
    return filtered(lists, [&](const GPXList *list) { return listMatchesQuery(list, query); });
}

QList<GPXList *> listsShownInFolder(const Folder *folder, const QString &query)
{
    const QString trimmed = trimmedQuery(query);
    if (trimmed.isEmpty() || nameContains(folder->name(), trimmed))
        return folder->lists();
    return filtered(folder->lists(), [&](const GPXList *list) { return listContains(list, trimmed); });
}

QList<Folder *> subfoldersShownInFolder(const Folder *folder, const QString &query)
{
    const QString trimmed = trimmedQuery(query);
    if (trimmed.isEmpty() || nameContains(folder->name(), trimmed))
        return folder->subfolders();
    return filtered(folder->subfolders(), [&](const Folder *subfolder) {
        QSet<const Folder *> entered{folder};
        return folderContains(subfolder, trimmed, entered);
    });
}

} // namespace fq
