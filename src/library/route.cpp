#include "library/route.h"

#include "library/routepoint.h"

#include <algorithm>

namespace fq {

Route::Route(QString name, std::optional<QString> comment, std::optional<QString> transportationMode)
    : LibraryModel(staticKind), m_name(std::move(name)), m_comment(std::move(comment)),
      m_transportationMode(std::move(transportationMode))
{
}

QList<RoutePoint *> Route::sortedPoints() const
{
    return sortedByOrder(m_points);
}

void Route::addPoint(RoutePoint *point)
{
    if (!point || point->m_route == this)
        return;
    if (point->m_route)
        point->m_route->removePoint(point);
    point->m_route = this;
    m_points.append(point);
    point->didChange();
    didChange();
}

void Route::removePoint(RoutePoint *point)
{
    if (point->m_route != this)
        return;
    removeFrom(m_points, point);
    point->m_route = nullptr;
    point->didChange();
    didChange();
}

} // namespace fq
