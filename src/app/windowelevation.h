#pragma once

// A main window's elevation notes: ElevationNotes writing into the window's AppState and taking
// terrain tiles for the MapTiler key of the service key file.

#include "map/elevationnotes.h"

#include <memory>

namespace fq {

class AppState;
class ModelContext;

// Sets or removes one route's entry of AppState::elevationNotes (silent when nothing changes).
ElevationNotes::NoteWriter appStateNoteWriter(AppState &state);

// `measure` gives a filled line's ascent and descent (the library's path statistics).
std::unique_ptr<ElevationNotes> makeWindowElevationNotes(AppState &state, ModelContext &context,
                                                         ClimbMeasure measure,
                                                         ElevationNotes::RouteRefresh refreshRoute);

} // namespace fq
