#include "map/camera3d.h"

#include "platform/logcategories.h"

#include <QTimer>

#include <algorithm>

namespace fq {
namespace camera3d {

namespace {
void scheduleCheck(const Camera3DHooks &hooks, int attempt)
{
    auto work = [hooks, attempt] { checkPitch(hooks, attempt); };
    if (hooks.schedule)
        hooks.schedule(checkDelayMs, std::move(work));
    else
        QTimer::singleShot(checkDelayMs, std::move(work));
}

bool wanted(const Camera3DHooks &hooks)
{
    return hooks.stillWanted && hooks.stillWanted();
}

void askForPitch(const Camera3DHooks &hooks, const MapCamera &current)
{
    MapCamera camera = current;
    camera.centerCoordinateDistance = std::min(current.centerCoordinateDistance, largestDistance);
    camera.pitch = pitchAskedFor;
    hooks.setCamera(camera, true);
}
} // namespace

void switchOn(const Camera3DHooks &hooks)
{
    if (hooks.applyRealisticElevation)
        hooks.applyRealisticElevation();
    if (wanted(hooks)) {
        if (const auto camera = hooks.camera())
            askForPitch(hooks, *camera);
    }
    scheduleCheck(hooks, 0);
}

void switchOff(const Camera3DHooks &hooks)
{
    const auto current = hooks.camera();
    if (!current)
        return;
    MapCamera camera = *current;
    camera.pitch = 0;
    hooks.setCamera(camera, true);
}

void requestPitch(const Camera3DHooks &hooks, int attempt)
{
    if (!wanted(hooks))
        return;
    const auto camera = hooks.camera();
    if (!camera)
        return;
    askForPitch(hooks, *camera);
    scheduleCheck(hooks, attempt);
}

void checkPitch(const Camera3DHooks &hooks, int attempt)
{
    const auto current = hooks.camera();
    if (!current)
        return;
    if (attempt > lastAttempt || !wanted(hooks))
        return;
    const double distance = current->centerCoordinateDistance;
    qCInfo(lcMap, "3D attempt %d: pitch=%f distance=%lld", attempt, current->pitch,
           static_cast<long long>(distance));
    if (current->pitch < pitchReached && distance > smallestDistance) {
        MapCamera closer = *current;
        closer.centerCoordinateDistance = std::max(smallestDistance, distance * 0.5);
        hooks.setCamera(closer, false);
        requestPitch(hooks, attempt + 1);
    }
}

} // namespace camera3d
} // namespace fq
