#pragma once

// The map picture of a trip sheet, made off-screen while the caller waits.

#include "trips/tripsheet.h"

#include <qcoro/qcorotask.h>

#include <QImage>
#include <QSize>

#include <optional>
#include <stop_token>

namespace fq {

class TileStore;
class TileSource;

struct MapImageOptions
{
    TileStore *tiles = nullptr;         // the process's tile store when none is given
    const TileSource *source = nullptr; // the standard map when none is given
    int timeoutMs = 20000;              // the most it waits for tiles
};

// The line on the standard map (light, keyless, whatever the map window shows), size pixels large,
// with the tile source's credit; nothing for fewer than two coordinates, when no tile loaded, or
// when stop is requested. Runs on the main thread and returns once.
QCoro::Task<std::optional<QImage>> mapImage(QList<LatLon> coords, QSize size, std::stop_token stop = {},
                                            MapImageOptions options = {});

} // namespace fq
