#pragma once

// Undo records for editing a route in place, the check whether a route's routed geometry is still
// what it was, and the undo of a newly drawn route.

#include "library/librarymodel.h"
#include "library/persistentidentifier.h"
#include "library/routepointtype.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace fq {

class ModelContext;
class Route;
class UndoWindowState;

// Every point of a route and its routing figures, taken before an edit. Points are held by their
// object ids, so a point deleted since is recognised without touching it.
struct RouteEditUndo
{
    struct PointState
    {
        ObjectId point = 0;
        double latitude = 0;
        double longitude = 0;
        std::optional<double> elevation;
        std::optional<QString> name;
        qint64 order = 0;
        RoutePointType pointType = RoutePointType::via;
        std::optional<QByteArray> roadSnappedPoints;
        std::optional<QByteArray> extensions;
    };

    explicit RouteEditUndo(const Route &route);
    // Puts the route back as captured: added points are deleted, removed points come back as new
    // objects, every field of every point and the routing figures are set back; then saves.
    void restore(Route &route, ModelContext &context) const;

    QList<PointState> points;
    std::optional<double> ascent;
    std::optional<double> descent;
    std::optional<QString> profile;
};

// The names of the route edits' undo steps.
namespace RouteEditAction {
inline QString addPoint()
{
    return QStringLiteral("Add Point");
}
inline QString movePoint()
{
    return QStringLiteral("Move Point");
}
inline QString deletePoint()
{
    return QStringLiteral("Delete Point");
}
inline QString changePointType()
{
    return QStringLiteral("Change Point Type");
}
inline QString recalculateRoute()
{
    return QStringLiteral("Recalculate Route");
}
inline QString newRoute()
{
    return QStringLiteral("New Route");
}
} // namespace RouteEditAction

// A route's points and their road-snapped data, taken before a recalculation.
struct RouteGeometrySnapshot
{
    struct Leg
    {
        ObjectId point = 0;
        std::optional<QByteArray> roadSnappedPoints;
    };

    explicit RouteGeometrySnapshot(const Route &route);
    // True when the route has the same points (in any order) with the same road-snapped bytes;
    // absent data and empty data differ. Names, elevations and the routing figures do not count.
    bool matches(const Route &route) const;

    QList<Leg> legs;
    std::optional<double> ascent;
    std::optional<double> descent;
    std::optional<QString> profile;
};

// Takes a newly drawn route out of the window state, its lists and the library, and saves; does
// nothing when the route is gone already. `state` may be null when the window has closed.
void undoNewRoute(ModelContext &context, const PersistentIdentifier &routeId, UndoWindowState *state);

} // namespace fq
