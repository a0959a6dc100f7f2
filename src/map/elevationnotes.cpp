#include "map/elevationnotes.h"

#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routeelevation.h"
#include "library/waypoint.h"
#include "map/elevationlookup.h"
#include "map/terraintilecache.h"

namespace fq {

ElevationNotes::ElevationNotes(ModelContext &context, NoteWriter writeNote, CacheSource caches,
                               ClimbMeasure measure, RouteRefresh refreshRoute, QObject *parent)
    : QObject(parent), m_context(context), m_writeNote(std::move(writeNote)), m_caches(std::move(caches)),
      m_measure(std::move(measure)), m_refreshRoute(std::move(refreshRoute))
{
}

void ElevationNotes::updateElevationNote(Route &route)
{
    const ObjectId id = route.objectId();
    const quint64 generation = ++m_generations[id];
    if (!routeNeedsElevation(route)) {
        m_writeNote(id, std::nullopt);
        return;
    }
    std::shared_ptr<TerrainTileCache> cache = m_caches ? m_caches() : nullptr;
    if (!cache) {
        m_writeNote(id, QString::fromLatin1(noKeyNote));
        return;
    }
    deliverOn(this, fillRouteElevations(route, std::move(cache), m_measure),
              [this, id, generation](const ElevationFillOutcome &outcome) {
                  switch (outcome.kind) {
                  case ElevationFillOutcome::Kind::filled:
                      // The route has its heights now, whichever fill brought them: no note fits any more.
                      m_writeNote(id, std::nullopt);
                      m_context.save(); // a failed save keeps the change in memory for the next one
                      if (Route *now = m_context.model<Route>(id); now && m_refreshRoute)
                          m_refreshRoute(*now);
                      break;
                  case ElevationFillOutcome::Kind::couldNotLoad:
                      if (m_generations.value(id) == generation)
                          m_writeNote(id, outcome.message);
                      break;
                  case ElevationFillOutcome::Kind::routeChanged:
                      break;
                  }
                  Q_EMIT routeFillFinished(id, outcome);
              });
}

void ElevationNotes::fillWaypointElevation(Waypoint &waypoint, std::shared_ptr<TerrainTileCache> cache)
{
    const ObjectId id = waypoint.objectId();
    deliverOn(this, fillElevationIfMissing(waypoint, std::move(cache)), [this, id](bool stored) {
        if (stored)
            m_context.save();
        Q_EMIT waypointFillFinished(id, stored);
    });
}

void setElevationNote(QHash<ObjectId, QString> &notes, ObjectId route, const std::optional<QString> &note)
{
    if (note)
        notes.insert(route, *note);
    else
        notes.remove(route);
}

} // namespace fq
