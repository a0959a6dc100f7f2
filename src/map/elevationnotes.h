#pragma once

// The main window's elevation duties: a note per route about its elevations ("add a key", or why
// they could not load), filling a route's missing elevations when it has been routed or becomes
// the route being edited, and filling a waypoint's elevation after it was placed on the map.
//
// The notes live in the window's state; this class writes them through `writeNote` so that it can
// be driven without a window.

#include "library/librarymodel.h"
#include "map/elevationfill.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace fq {

class ModelContext;
class Route;
class TerrainTileCache;
class Waypoint;

class ElevationNotes : public QObject
{
    Q_OBJECT
public:
    // Sets (text) or removes (none) the note of a route.
    using NoteWriter = std::function<void(ObjectId route, const std::optional<QString> &note)>;
    // The terrain tile cache of the stored MapTiler key, or null without a key.
    using CacheSource = std::function<std::shared_ptr<TerrainTileCache>()>;
    using RouteRefresh = std::function<void(Route &)>;

    static constexpr char noKeyNote[] = "Add a MapTiler key in Settings to show elevation.";

    ElevationNotes(ModelContext &context, NoteWriter writeNote, CacheSource caches, ClimbMeasure measure,
                   RouteRefresh refreshRoute = {}, QObject *parent = nullptr);

    // After every successful routing run and when a route becomes the route being edited: removes
    // the note of a route that needs no elevation, asks for a key when there is none, or fills the
    // route and then removes the note, saves and redraws, or shows why it could not load. The note
    // is not touched before the fill ends.
    void updateElevationNote(Route &route);

    // Right after a waypoint was placed on the map, when a cache can be had: fills its missing
    // elevation and saves when one was stored.
    void fillWaypointElevation(Waypoint &waypoint, std::shared_ptr<TerrainTileCache> cache);

Q_SIGNALS:
    // After the outcome of a route fill has been acted on.
    void routeFillFinished(fq::ObjectId route, const fq::ElevationFillOutcome &outcome);
    void waypointFillFinished(fq::ObjectId waypoint, bool stored);

private:
    ModelContext &m_context;
    NoteWriter m_writeNote;
    CacheSource m_caches;
    ClimbMeasure m_measure;
    RouteRefresh m_refreshRoute;
    // Several fills of one route may run at once; only the newest may leave a failure note.
    QHash<ObjectId, quint64> m_generations;
};

// Stores or removes one route's note in a window's map of notes.
void setElevationNote(QHash<ObjectId, QString> &notes, ObjectId route, const std::optional<QString> &note);

} // namespace fq
