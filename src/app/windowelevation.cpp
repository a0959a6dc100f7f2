#include "app/windowelevation.h"

#include "state/appstate.h"
#include "map/terraintilecache.h"

namespace fq {

ElevationNotes::NoteWriter appStateNoteWriter(AppState &state)
{
    return [&state](ObjectId route, const std::optional<QString> &note) {
        QHash<ObjectId, QString> notes = state.elevationNotes();
        setElevationNote(notes, route, note);
        state.setElevationNotes(notes);
    };
}

std::unique_ptr<ElevationNotes> makeWindowElevationNotes(AppState &state, ModelContext &context,
                                                         ClimbMeasure measure,
                                                         ElevationNotes::RouteRefresh refreshRoute)
{
    return std::make_unique<ElevationNotes>(
        context, appStateNoteWriter(state), [] { return makeTerrainTileCache(); }, std::move(measure),
        std::move(refreshRoute), &state);
}

} // namespace fq
