#pragma once

// The order in which the sidebar, the map and every "which list does this mean" question walk the
// library: siblings by sortIndex then name, list members by sortIndex then name, and the breadcrumb
// texts that say where a list or folder sits.

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/libraryorderable.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace fq {

// Sibling order of folders or of lists: the lower sortIndex first; equal indexes by name as a file
// manager sorts them ("List 9" before "List 10"); names that compare the same are unordered.
template <LibraryOrderable T> bool libraryOrderPrecedes(const T *a, const T *b)
{
    return libraryorder::lessThan(a, b);
}

// Stable, so siblings that compare the same keep the order they came in.
template <LibraryOrderable T> void sortInLibraryOrder(QList<T *> &siblings)
{
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const T *a, const T *b) { return libraryOrderPrecedes(a, b); });
}

// The order of waypoints among waypoints (tracks among tracks, routes among routes) inside a list:
// the same rule as sibling order.
template <class Item> bool itemOrderPrecedes(const Item *a, const Item *b)
{
    if (a->sortIndex() != b->sortIndex())
        return a->sortIndex() < b->sortIndex();
    return libraryorder::compareNames(a->name(), b->name()) < 0;
}

// The positions of (sortIndex, name) pairs in item order, ties in their given order. Each name is
// turned into a collation key once, so a long list sorts without collating every comparison.
QList<qsizetype> itemOrderPermutation(const QList<std::pair<qint64, QString>> &keys);

template <class Item> QList<Item *> sortedInItemOrder(QList<Item *> items)
{
    if (items.size() < 16) {
        std::stable_sort(items.begin(), items.end(),
                         [](const Item *a, const Item *b) { return itemOrderPrecedes(a, b); });
        return items;
    }
    QList<std::pair<qint64, QString>> keys;
    keys.reserve(items.size());
    for (const Item *item : items)
        keys.append({item->sortIndex(), item->name()});
    QList<Item *> sorted;
    sorted.reserve(items.size());
    for (qsizetype position : itemOrderPermutation(keys))
        sorted.append(items[position]);
    return sorted;
}

// The first list of the folder's subtree in display order: its own lists win over anything deeper,
// then each subfolder in sibling order, depth first. Null when the subtree holds no list.
GPXList *firstListInFolder(const Folder *folder);

// "Trips › Alps › Day 1": the names of the folders above, outermost first, then the own name.
QString pathText(const GPXList *list);
QString pathText(const Folder *folder);

// Ascending by path text, compared as a file manager compares names; stable.
void sortListsByPath(QList<GPXList *> &lists);

} // namespace fq
