#include "routing/routetransforms.h"

#include "formats/import/librarytogpx.h"
#include "library/route.h"

namespace fq::RouteTransforms {

namespace {

QList<Route *> selectedRoutesInOrder(const QList<LibraryItem> &items, const QSet<ObjectId> &selected)
{
    QList<Route *> routes;
    QSet<ObjectId> seen;
    for (const LibraryItem &item : items) {
        Route *route = item.route();
        if (route && selected.contains(item.id()) && !seen.contains(item.id())) {
            seen.insert(item.id());
            routes.append(route);
        }
    }
    return routes;
}

} // namespace

QList<Route *> selectedRoutes(std::optional<ObjectId> routeId, const QList<LibraryItem> &items,
                              const QSet<ObjectId> &selected)
{
    if (!routeId)
        return selectedRoutesInOrder(items, selected);
    Route *named = findRouteItem(*routeId, items);
    if (!named)
        return {};
    if (selected.contains(*routeId))
        return selectedRoutesInOrder(items, selected);
    return {named};
}

GPXDocument trackDocument(const QList<Route *> &routes)
{
    GPXDocument document;
    for (const Route *route : routes)
        document.tracks.append(routeAsGPXTrack(*route));
    return document;
}

QString trackExportFileName(const QList<Route *> &routes)
{
    if (routes.size() != 1)
        return QStringLiteral("Tracks (%1 routes).gpx").arg(QString::number(routes.size()));
    QString name = routes.first()->name();
    for (QChar &c : name) {
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    return name + QStringLiteral(" (track).gpx");
}

} // namespace fq::RouteTransforms
