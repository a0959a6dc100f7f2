#include "sidebar/sortindexbackfill.h"

#include "library/gpxlist.h"
#include "library/libraryorderable.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <algorithm>

namespace fq {

namespace {

template <class Item> bool numberByName(const QList<Item *> &run)
{
    if (run.size() < 2)
        return false;
    if (std::any_of(run.cbegin(), run.cend(), [](const Item *item) { return item->sortIndex() != 0; }))
        return false;
    QList<Item *> sorted = run;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Item *a, const Item *b) {
        return libraryorder::compareNames(a->name(), b->name()) < 0;
    });
    for (qsizetype i = 0; i < sorted.size(); ++i)
        sorted[i]->setSortIndex(i);
    return true;
}

} // namespace

bool backfillListSortIndexes(ModelContext &context)
{
    bool changed = false;
    for (const GPXList *list : context.fetch<GPXList>()) {
        changed |= numberByName(list->waypoints());
        changed |= numberByName(list->tracks());
        changed |= numberByName(list->routes());
    }
    if (changed)
        context.save();
    return changed;
}

} // namespace fq
