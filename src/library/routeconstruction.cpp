#include "library/routeconstruction.h"

#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/waypoint.h"

#include <algorithm>

namespace fq {

QString defaultRouteName(const QList<Waypoint *> &waypoints)
{
    if (waypoints.size() < 2)
        return QStringLiteral("New Route");
    return waypoints.first()->name() + QStringLiteral(" to ") + waypoints.last()->name();
}

std::vector<std::unique_ptr<RoutePoint>> makeRoutePoints(const QList<Waypoint *> &waypoints,
                                                         qint64 firstOrder)
{
    std::vector<std::unique_ptr<RoutePoint>> points;
    points.reserve(std::size_t(waypoints.size()));
    for (qsizetype i = 0; i < waypoints.size(); ++i) {
        const Waypoint *waypoint = waypoints[i];
        points.push_back(RoutePoint::make(waypoint->latitude(), waypoint->longitude(), waypoint->elevation(),
                                          waypoint->name(), firstOrder + i, RoutePointType::via));
    }
    return points;
}

QList<RoutePoint *> routePointNeighbours(qint64 order, const QList<RoutePoint *> &points)
{
    QList<RoutePoint *> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), routePointOrderPrecedes);
    const auto found = std::find_if(sorted.cbegin(), sorted.cend(),
                                    [order](const RoutePoint *point) { return point->order() == order; });
    if (found == sorted.cend())
        return {};
    const qsizetype i = found - sorted.cbegin();
    const qsizetype first = std::max<qsizetype>(i - 1, 0);
    const qsizetype last = std::min<qsizetype>(i + 1, sorted.size() - 1);
    return sorted.mid(first, last - first + 1);
}

Route *findRouteItem(ObjectId id, const QList<LibraryModel *> &items)
{
    const auto found = std::find_if(items.cbegin(), items.cend(),
                                    [id](const LibraryModel *item) { return item->objectId() == id; });
    if (found == items.cend() || (*found)->kind() != ModelKind::route)
        return nullptr;
    return static_cast<Route *>(*found);
}

} // namespace fq
