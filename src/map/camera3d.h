#pragma once

// Tilting the map into 3D. A camera far from the ground may refuse to pitch, so switching on asks
// for 60° from at most 15 km, then checks 1.2 s later: while the pitch is below 59° the camera is
// brought closer (halving the distance, not below 500 m) and the pitch asked for again, at most
// six checks in all. The camera, the delay and "is 3D still wanted" come from outside, so the
// series runs without a window and with a fake clock.

#include "map/mapviewport.h"

#include <functional>
#include <optional>

namespace fq {

struct Camera3DHooks
{
    // The current camera; none once the map is gone (the series then stops).
    std::function<std::optional<MapCamera>()> camera;
    std::function<void(const MapCamera &camera, bool animated)> setCamera;
    // Whether the window still wants 3D; false once its state is gone.
    std::function<bool()> stillWanted;
    // Runs the work after the delay on the main thread (a single-shot timer when not given).
    std::function<void(int milliseconds, std::function<void()> work)> schedule;
    // The "realistic elevation" look of the map's style, applied when 3D switches on.
    std::function<void()> applyRealisticElevation;
};

namespace camera3d {

inline constexpr double pitchAskedFor = 60;
inline constexpr double pitchReached = 59;
inline constexpr double largestDistance = 15'000; // metres
inline constexpr double smallestDistance = 500;   // metres
inline constexpr int checkDelayMs = 1200;
inline constexpr int lastAttempt = 5;

// Switching on: realistic elevation, 60° from at most 15 km (animated) and the first check.
void switchOn(const Camera3DHooks &hooks);
// Switching off: pitch 0 at the same centre, distance and heading, animated.
void switchOff(const Camera3DHooks &hooks);
// Asks for the pitch again and schedules check `attempt`.
void requestPitch(const Camera3DHooks &hooks, int attempt);
// One check: logs the camera and, when it is still flat and far, comes closer and asks again.
void checkPitch(const Camera3DHooks &hooks, int attempt);

} // namespace camera3d
} // namespace fq
