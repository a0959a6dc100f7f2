/*
 * Copies the location model's state onto the map canvas and ends following when the map has moved
 * away. install() puts one shared object behind two coordinator hooks: sync() updates the dot and
 * carries out centring requests, and follow() compares the visible region with the fix. The last
 * token handled is the only state kept between calls.
 */
#include "map/mylocationmapsync.h"

#include "state/appstate.h"
#include "state/mylocationmodel.h"
#include "map/mapcanvas.h"
#include "map/mapcoordinator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace fq {

namespace {
constexpr double metresPerDegreeLatitude = 111320.0;
constexpr double minimumCenteringSpan = 800.0;
} // namespace

double MyLocationMapSync::centeringSpanMetres(std::optional<double> accuracy)
{
    if (!accuracy || !std::isfinite(*accuracy) || *accuracy < 0)
        return minimumCenteringSpan;
    // The minimum decides up to about 133 m of accuracy: 100 gives 600, raised to 800, while 500
    // gives 3000.
    return std::max(6 * *accuracy, minimumCenteringSpan);
}

CoordinateRegion MyLocationMapSync::centeringRegion(double latitude, double longitude,
                                                    std::optional<double> accuracy)
{
    const double metres = centeringSpanMetres(accuracy);
    const double latitudeDelta = metres / metresPerDegreeLatitude;
    // Degrees of longitude shrink with the cosine of the latitude: at 60 degrees, 800 m is about
    // 0.0072 degrees of latitude but 0.0144 of longitude. The floor of 1e-6 keeps the division
    // finite at the poles, where the cap of 360 takes over.
    const double cosine = std::max(std::cos(latitude * std::numbers::pi / 180.0), 1e-6);
    const double longitudeDelta = std::min(metres / (metresPerDegreeLatitude * cosine), 360.0);
    return {{latitude, longitude}, {latitudeDelta, longitudeDelta}};
}

void MyLocationMapSync::sync(MapCanvas &canvas, MyLocationModel *model)
{
    if (!model)
        return;
    MapContent &content = canvas.content();
    if (content.showsUserLocation() != model->showsDot())
        content.setShowsUserLocation(model->showsDot());
    const auto &fix = model->location();
    if (fix && std::isfinite(fix->latitude) && std::isfinite(fix->longitude)) {
        std::optional<double> accuracy = fix->accuracy;
        if (accuracy && !std::isfinite(*accuracy))
            accuracy.reset();
        content.setUserLocation(GeoCoordinate{fix->latitude, fix->longitude}, accuracy);
    } else {
        content.setUserLocation(std::nullopt);
    }

    // A token is used up only when a usable fix is at hand, so a request made earlier stays
    // pending until a sync finds one. The count starts at 0, so a token still at 0 moves nothing.
    if (model->centerToken() == m_lastToken || !fix || !std::isfinite(fix->latitude) ||
        !std::isfinite(fix->longitude))
        return;
    m_lastToken = model->centerToken();
    if (model->centerZooms())
        canvas.setRegion(centeringRegion(fix->latitude, fix->longitude, fix->accuracy), true);
    else
        canvas.setCenterCoordinate({fix->latitude, fix->longitude}, true);
}

void MyLocationMapSync::follow(MapCanvas &canvas, MyLocationModel *model)
{
    if (!model || !model->isFollowing() || !model->location())
        return;
    const CoordinateRegion region = canvas.region();
    const LocationFix &fix = *model->location();
    // The tolerance scales with the zoom: with 0.05 degrees of latitude in view, a centre more
    // than 0.01 from the fix ends following.
    if (std::abs(region.center.latitude - fix.latitude) > 0.2 * region.span.latitudeDelta ||
        std::abs(region.center.longitude - fix.longitude) > 0.2 * region.span.longitudeDelta)
        model->setIsFollowing(false);
}

void MyLocationMapSync::install(MapCoordinator &coordinator)
{
    auto sync = std::make_shared<MyLocationMapSync>();
    MapToolHooks &hooks = coordinator.toolHooks();
    hooks.syncMyLocation = [sync](MapCanvas &canvas, MyLocationModel *model) { sync->sync(canvas, model); };
    // The earlier hook is copied into the lambda before being replaced, so it still runs. Both
    // lambdas own the sync object together, which keeps it alive and its token remembered.
    hooks.regionChanged = [sync, before = hooks.regionChanged](MapCanvas &canvas, AppState &state) {
        if (before)
            before(canvas, state);
        sync->follow(canvas, state.myLocation());
    };
}

} // namespace fq
