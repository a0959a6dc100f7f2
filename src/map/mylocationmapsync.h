#pragma once

// Carries a window's MyLocationModel onto its map: the dot and its accuracy, centring (and
// zooming) each time the model's centre token rises, and the end of following once the user moves
// the map away from the position.

#include "platform/geo.h"

#include <QtGlobal>

#include <optional>

namespace fq {

class MapCanvas;
class MapCoordinator;
class MyLocationModel;

class MyLocationMapSync
{
public:
    // The map span around a fix when centring zooms: six times the accuracy, at least 800 m;
    // 800 m when the fix gives no accuracy.
    static double centeringSpanMetres(std::optional<double> accuracy);
    static CoordinateRegion centeringRegion(double latitude, double longitude,
                                            std::optional<double> accuracy);

    // On every update of the map.
    void sync(MapCanvas &canvas, MyLocationModel *model);
    // After every change of the visible region.
    void follow(MapCanvas &canvas, MyLocationModel *model);

    qint64 lastToken() const { return m_lastToken; }

    // Puts a sync into the coordinator's hooks (following runs after what regionChanged did
    // before).
    static void install(MapCoordinator &coordinator);

private:
    qint64 m_lastToken = 0;
};

} // namespace fq
