#include "library/librarymoves.h"

#include "library/folder.h"
#include "library/gpxlist.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <algorithm>

namespace fq {

namespace {

// The member collection of one kind, and how to join and leave it.
const QList<Waypoint *> &members(const GPXList *list, const Waypoint *)
{
    return list->waypoints();
}
const QList<Track *> &members(const GPXList *list, const Track *)
{
    return list->tracks();
}
const QList<Route *> &members(const GPXList *list, const Route *)
{
    return list->routes();
}
void join(GPXList *list, Waypoint *item)
{
    list->addWaypoint(item);
}
void join(GPXList *list, Track *item)
{
    list->addTrack(item);
}
void join(GPXList *list, Route *item)
{
    list->addRoute(item);
}
void leave(GPXList *list, Waypoint *item)
{
    list->removeWaypoint(item);
}
void leave(GPXList *list, Track *item)
{
    list->removeTrack(item);
}
void leave(GPXList *list, Route *item)
{
    list->removeRoute(item);
}

template <class Item> bool moveItem(GPXList *target, Item *item)
{
    if (item->lists().size() == 1 && item->lists().first() == target)
        return false;
    // Copied: leaving a list changes the item's own `lists`.
    const QList<GPXList *> lists = item->lists();
    for (GPXList *list : lists)
        leave(list, item);

    // After every member already there. Counting the members is enough while their indexes run
    // 0..n-1; a list whose indexes have gaps (a member deleted, a hand-made order) needs the
    // highest index plus one, or the moved item would land in the middle.
    const QList<Item *> &others = members(target, item);
    qint64 next = others.size();
    for (const Item *other : others)
        next = std::max(next, other->sortIndex() + 1);
    item->setSortIndex(next);
    join(target, item);
    return true;
}

} // namespace

bool moveToFolder(GPXList *list, Folder *target)
{
    if (list->folder() == target)
        return false;
    // Both ends of the relationship change together: the old folder loses the list, the new one
    // gains it.
    list->setFolder(target);
    if (!target)
        return true;
    // After every other list of the folder. The moved list's own old index does not count, or
    // indexes would keep growing as a list moves back and forth.
    qint64 highest = -1;
    for (const GPXList *sibling : target->lists()) {
        if (sibling != list)
            highest = std::max(highest, sibling->sortIndex());
    }
    list->setSortIndex(highest + 1);
    return true;
}

qsizetype moveItemsToList(const QList<LibraryModel *> &items, GPXList &target)
{
    qsizetype moved = 0;
    for (LibraryModel *item : items) {
        bool didMove = false;
        switch (item->kind()) {
        case ModelKind::waypoint:
            didMove = moveItem(&target, static_cast<Waypoint *>(item));
            break;
        case ModelKind::track:
            didMove = moveItem(&target, static_cast<Track *>(item));
            break;
        case ModelKind::route:
            didMove = moveItem(&target, static_cast<Route *>(item));
            break;
        default:
            break;
        }
        if (didMove)
            ++moved;
    }
    return moved;
}

} // namespace fq
