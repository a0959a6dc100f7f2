/*
 * Chooses the points a route is routed through and makes room in their numbering.
 */
#include "routing/routepointorders.h"

#include "library/routepath.h"
#include "library/routepoint.h"

#include <algorithm>

namespace fq {

QList<RoutePoint *> routePointsForRouting(const QList<RoutePoint *> &points)
{
    QList<RoutePoint *> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), routePointOrderPrecedes);
    if (sorted.size() <= maxRoutingPoints)
        return sorted;
    QList<RoutePoint *> routing;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        // The ends stay whatever their type. Many via points can still leave more than 50.
        if (i == 0 || i == sorted.size() - 1 || sorted[i]->pointType() == RoutePointType::via)
            routing.append(sorted[i]);
    }
    return routing;
}

// With orders 0, 1, 2 and `fromOrder` 1 the result is 0, 2, 3, leaving 1 free for a new point.
void shiftRoutePointOrders(const QList<RoutePoint *> &points, qint64 fromOrder, qint64 by)
{
    for (RoutePoint *point : points) {
        if (point->order() >= fromOrder)
            point->setOrder(point->order() + by);
    }
}

} // namespace fq
