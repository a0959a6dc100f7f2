#pragma once

// A main window's route building and editing: drawing a new route on the map, extending one,
// routes from waypoints, inserting, moving, deleting and retyping points, recalculating, and the
// window's routing jobs. Every edit changes the library through the window's model context, saves
// at once and registers one undo step under its exact name; undoing restores the route and stops
// every routing job, so an old run never writes over an undo.
//
// Routing jobs run on the main thread, one queue per window: a legs job waits for the one before
// it, a whole-route job stops everything queued and starts at once. Each job holds the window's
// routing generation and writes nothing once a newer generation (undo, Done, Cancel, a whole-route
// run) has begun.

#include "state/commandbus.h"
#include "library/librarymodel.h"
#include "library/persistentidentifier.h"
#include "library/routepointtype.h"
#include "routing/routingservice.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace fq {

class AppState;
class GPXList;
class ModelContext;
class Route;
class RoutePoint;
struct RouteEditUndo;
class UndoRegistrar;
class UndoWindowState;
class Waypoint;
class WakeLatch;

class RouteEditor : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The list that receives a new route or waypoint (never null).
        std::function<GPXList *()> targetList;
        // The list holding this waypoint, or null.
        std::function<GPXList *(Waypoint *)> listOfWaypoint;
        // Opens the list's row (and its folders' rows) in the sidebar.
        std::function<void(GPXList &)> revealList;
        // Makes the map, the sidebar and the inspector redraw the route.
        std::function<void(Route &)> refreshRoute;
        std::function<void(Route &)> updateElevationNote;
        // The service for a profile, or none; by default the provider's with the stored key.
        std::function<std::shared_ptr<RoutingService>(RouteProfile)> serviceFor;
        // Fills a new waypoint's elevation from terrain tiles when they can be had.
        std::function<void(Waypoint &)> fillWaypointElevation;
        // Whether a fill would still bring the route elevations: a recalculated route is "already
        // up to date" only when not. Without it, whether the route has none at all.
        std::function<bool(const Route &)> needsElevation;
    };

    static constexpr char unavailableMessage[] =
        "Routing isn't available for this profile. Check Optional Features in Settings.";
    static constexpr char upToDateNotice[] = "Route already up to date";
    static constexpr char noRoutablePointMessage[] =
        "No road or trail within 2 km of this point. Drag it closer to a path.";
    static constexpr char routingFailedMessage[] = "Routing failed.";
    static constexpr char fewWaypointsMessage[] = "Select two or more waypoints to make a route.";
    // Said once a run when areas to avoid are switched on but the keyless router draws the route.
    static constexpr char avoidAreasWarning[] =
        "OSRM can't avoid areas, so this route may go through your areas to avoid. Add a free "
        "OpenRouteService key in Settings to plan around them.";

    RouteEditor(AppState &state, ModelContext &context, UndoRegistrar *undo, UndoWindowState *undoState,
                Hooks hooks, QObject *parent = nullptr);
    ~RouteEditor() override;

    // The commands this editor carries out (all rows of the content's table).
    static QStringList commandNames();
    void handleCommand(const Command &command);

    // The route point edits apply to: the draft while drawing, else the single selected route.
    Route *activeRoute() const;

    void beginRouteDrawing();
    void endRouteDrawing();
    void cancelRouteDrawing();
    void addRoutePoint(const std::optional<QString> &name, bool direct, double latitude, double longitude);
    void extendSelectedRoute();
    void makeRouteFromSelectedWaypoints();
    void appendWaypointsToRoute(const QList<PersistentIdentifier> &ids, ObjectId routeId);
    void insertRoutePoint(qint64 afterOrder, double latitude, double longitude, RoutePointType type);
    void moveRoutePoint(qint64 order, bool inserted, double latitude, double longitude);
    void deleteRoutePoint(qint64 order);
    void toggleRoutePointType(qint64 order);
    void recalculateRoute();

    // Waypoints placed and dragged on the map. Adding registers "Add Waypoint"; a move registers
    // nothing.
    void addWaypointAtCoordinate(double latitude, double longitude, const std::optional<QString> &name);
    void moveWaypoint(const PersistentIdentifier &id, double latitude, double longitude);

    // Routes again after an edit: only the missing legs (and those around `aroundOrder`) of a
    // route with imported roads, else the whole route with the current profile.
    void routeAfterEdit(Route &route, std::optional<qint64> aroundOrder);
    // Routes the legs among the points, after the legs job before it.
    void routeLegs(const QList<RoutePoint *> &points, Route &route);
    // Shows the notice for a while; clears only its own unchanged text.
    void flashRoutingNotice(const QString &text);
    void registerRouteEditUndo(Route &route, const QString &actionName);

    // Stops every queued or running job; their results are not written.
    void stopRouting();
    quint64 routingGeneration() const { return m_generation; }
    int runningJobs() const { return m_running; }

    // Which service routes a profile (tests put a fake in place; none draws straight lines).
    void setServiceFor(std::function<std::shared_ptr<RoutingService>(RouteProfile)> serviceFor)
    {
        m_hooks.serviceFor = std::move(serviceFor);
    }

    // How long the notices stay, in milliseconds (tests shorten them).
    void setNoticeDurations(int upToDateMs, int flashMs);

    // Whether the process has shown the warning that the keyless router cannot avoid areas.
    static bool &avoidAreasWarningShown();

Q_SIGNALS:
    // A routing job ended (written, failed or stopped).
    void routingJobFinished();

private:
    struct Job;
    struct InsertedPoint;
    friend QCoro::Task<void> runLegsJob(QPointer<RouteEditor> editor, std::shared_ptr<Job> job);
    friend QCoro::Task<void> runWholeRouteJob(QPointer<RouteEditor> editor, std::shared_ptr<Job> job);
    friend QCoro::Task<void> runUpToDateCheck(QPointer<RouteEditor> editor, std::shared_ptr<Job> job,
                                              std::shared_ptr<void> snapshot, ObjectId routeId);

    Route *routeOfId(ObjectId id) const;
    RoutePoint *pointWithOrder(Route &route, qint64 order) const;
    // A route pan that began with `insert` and was let go where the map has no ground: the point
    // (at `order`) leaves, the route is as it was before, and no step of it is left.
    void withdrawInsertedPoint(const InsertedPoint &insert, qint64 order);
    // Puts the route back as it was before an edit and saves, as the edit's undo step does; with
    // the editor still there, its routing jobs stop and the route is drawn again.
    static void restoreRoute(QPointer<RouteEditor> editor, ModelContext &context, ObjectId routeId,
                             const RouteEditUndo &before);
    void prependRoutePoint(Route &route, const std::optional<QString> &name, bool direct, double latitude,
                           double longitude);
    Route *makeDraftRoute();
    void removeRouteFromWindow(Route &route);
    void save();
    QList<Waypoint *> selectedWaypointsInOrder() const;
    RouteOptions currentOptions() const;
    std::shared_ptr<RoutingService> service() const;
    std::shared_ptr<Job> newJob(Route &route);
    void finishJob(Job &job);
    bool isCurrent(const Job &job) const;
    // Whether a current whole-route run of this route has not ended yet.
    bool isRoutingWholeRoute(const Route &route) const;
    void snapPointsToRoads(const QList<RoutePoint *> &points, const RoutedPath &path);
    void updateClimbFromGeometry(Route &route);
    void afterRouting(Route &route);
    void clearProgressNotice();
    void setProgressNotice(quint64 generation, const QString &text);

    void onSelectionChanged();
    void onProfileChanged();
    void onOptionsChanged();
    void rerouteEdited();

    AppState &m_state;
    ModelContext &m_context;
    UndoRegistrar *m_undo;
    UndoWindowState *m_undoState;
    Hooks m_hooks;
    bool m_profileSetFromSelection = false;
    // The newest insert, until the next command: what a route pan that began with it takes back.
    std::shared_ptr<const InsertedPoint> m_lastInsert;

    quint64 m_generation = 0;
    std::shared_ptr<std::stop_source> m_stop;
    std::shared_ptr<WakeLatch> m_chainTail; // fires when the newest legs job has ended
    std::optional<std::pair<ObjectId, quint64>> m_wholeRouteRun; // its route and generation
    int m_running = 0;
    int m_upToDateMs = 4000;
    int m_flashMs = 6000;

    // The last values the queued reactions saw.
    QSet<ObjectId> m_lastSelection;
    RouteProfile m_lastProfile;
    RouteOptions m_lastOptions;
    QList<AvoidArea> m_lastAreas;
};

} // namespace fq
