#pragma once

// MapTiler's outdoor raster map as a tile layer that replaces the base map: 256-point tiles from
// zoom 0 to 18, loaded with the program's User-Agent through the shared tile store. The key it
// was made with never changes; a new key takes a new overlay.

#include "map/mapoverlay.h"

namespace fq {

class TopoTileOverlay : public MapTileOverlay
{
public:
    // origin: the MapTiler API origin (the "maptilerBaseURL" preference by default).
    explicit TopoTileOverlay(QString apiKey, const QString &origin = TileSources::mapTilerOrigin());
    const QString &apiKey() const { return m_apiKey; }

private:
    QString m_apiKey;
};

} // namespace fq
