/*
 * Chooses the search area from the map and the user's position; a known position matters just when
 * the map is missing or wider than 60° of longitude.
 */
#include "places/placesearchregion.h"

#include <cmath>
#include <numbers>

namespace fq {

std::optional<SearchRegion> placeSearchRegion(const std::optional<AppState::Viewport> &viewport,
                                              const std::optional<GeoCoordinate> &position)
{
    const auto fromViewport = [](const AppState::Viewport &v) {
        return SearchRegion{v.centerLatitude, v.centerLongitude, v.latitudeDelta, v.longitudeDelta};
    };
    if (position && position->isValid()) {
        if (viewport && viewport->longitudeDelta <= 60)
            return fromViewport(*viewport);
        // 50,000 m north to south and east to west.
        constexpr double metres = 50000, metresPerDegree = 6371000.0 * std::numbers::pi / 180.0;
        const double latitudeDelta = metres / metresPerDegree;
        // Degrees of longitude shrink towards the poles, so the delta grows: about 0.45° at the
        // equator and 0.90° at 60° north. The floor of 0.01 avoids a division by zero at a pole.
        const double cosine = std::max(std::cos(position->latitude * std::numbers::pi / 180.0), 0.01);
        const double longitudeDelta = std::min(360.0, metres / (metresPerDegree * cosine));
        return SearchRegion{position->latitude, position->longitude, latitudeDelta, longitudeDelta};
    }
    if (viewport)
        return fromViewport(*viewport);
    return std::nullopt;
}

} // namespace fq
