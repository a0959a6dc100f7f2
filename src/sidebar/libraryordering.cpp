#include "sidebar/libraryordering.h"

#include <QCollator>

#include <numeric>
#include <vector>

#include "sidebar/librarywalk.h"

#include <QSet>
#include <QStringList>

namespace fq {

QList<qsizetype> itemOrderPermutation(const QList<std::pair<qint64, QString>> &keys)
{
    // The same rules as the library's name comparison: numbers by value, letter case ignored.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(keys.size());
    for (const auto &key : keys)
        sortKeys.push_back(collator.sortKey(key.second));
    QList<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (keys[a].first != keys[b].first)
            return keys[a].first < keys[b].first;
        return sortKeys[a].compare(sortKeys[b]) < 0;
    });
    return order;
}


namespace {

GPXList *firstListInFolder(const Folder *folder, QSet<const Folder *> &entered)
{
    if (!folder || entered.contains(folder))
        return nullptr;
    entered.insert(folder);
    QList<GPXList *> lists = folder->lists();
    if (!lists.isEmpty()) {
        sortInLibraryOrder(lists);
        return lists.first();
    }
    QList<Folder *> subfolders = folder->subfolders();
    sortInLibraryOrder(subfolders);
    for (const Folder *subfolder : subfolders) {
        if (GPXList *list = firstListInFolder(subfolder, entered))
            return list;
    }
    return nullptr;
}

// The names of `chain` (innermost first) outermost first, then `last` when given.
QString joinedPath(const QList<const Folder *> &chain, const QString *last)
{
    QStringList parts;
    for (auto it = chain.crbegin(); it != chain.crend(); ++it)
        parts.append((*it)->name());
    if (last)
        parts.append(*last);
    return parts.join(QStringLiteral(" \u203A "));
}

} // namespace

GPXList *firstListInFolder(const Folder *folder)
{
    QSet<const Folder *> entered;
    return firstListInFolder(folder, entered);
}

QString pathText(const GPXList *list)
{
    return joinedPath(librarywalk::folderChain(list->folder()), &list->name());
}

QString pathText(const Folder *folder)
{
    return joinedPath(librarywalk::folderChain(folder), nullptr);
}

void sortListsByPath(QList<GPXList *> &lists)
{
    // Each path is made once, not once per comparison.
    QList<std::pair<QString, GPXList *>> keyed;
    keyed.reserve(lists.size());
    for (GPXList *list : lists)
        keyed.append({pathText(list), list});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return libraryorder::compareNames(a.first, b.first) < 0;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        lists[i] = keyed[i].second;
}

} // namespace fq
