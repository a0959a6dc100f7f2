#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <concepts>

namespace fq {

// Containers that the user orders by hand among their siblings (Folder, GPXList). Siblings are the
// folders with the same parent (or the top-level folders), and the lists with the same folder (or
// the top-level lists).
template <class T>
concept LibraryOrderable = requires(T &item, const T &constItem, qint64 index)
{
    {
        constItem.name()
        } -> std::convertible_to<QString>;
    {
        constItem.sortIndex()
        } -> std::convertible_to<qint64>;
    item.setSortIndex(index);
};

namespace libraryorder {

// Names as a file manager sorts them: letter case ignored, runs of digits by numeric value
// ("List 2" before "List 10"), in the user's language. Negative, zero or positive.
int compareNames(const QString &a, const QString &b);

// Sibling order: ascending sortIndex, then name.
template <LibraryOrderable T> bool lessThan(const T *a, const T *b)
{
    if (a->sortIndex() != b->sortIndex())
        return a->sortIndex() < b->sortIndex();
    return compareNames(a->name(), b->name()) < 0;
}

template <LibraryOrderable T> QList<T *> sorted(QList<T *> siblings)
{
    std::stable_sort(siblings.begin(), siblings.end(), [](const T *a, const T *b) { return lessThan(a, b); });
    return siblings;
}

// Moves `item` to `position` (clamped) in the display order of `siblings` (which may or may not
// contain it already) and writes sortIndex 0, 1, 2, ... to every sibling in the new order.
template <LibraryOrderable T> void move(const QList<T *> &siblings, T *item, qsizetype position)
{
    QList<T *> order = sorted(siblings);
    order.removeAll(item);
    order.insert(std::clamp<qsizetype>(position, 0, order.size()), item);
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i]->setSortIndex(i);
}

} // namespace libraryorder
} // namespace fq
