#pragma once

// The area the place search prefers: the visible map, or 50 km around the user when the map
// shows more than 60° of longitude (a whole continent says little about what is wanted).

#include "state/appstate.h"
#include "places/placecompleter.h"

#include <optional>

namespace fq {

// position: the user's fix, only while location access is granted. None when neither a position
// nor a viewport is known (the region then stays as it was).
std::optional<SearchRegion> placeSearchRegion(const std::optional<AppState::Viewport> &viewport,
                                              const std::optional<GeoCoordinate> &position);

} // namespace fq
