#include "map/topotileoverlay.h"

namespace fq {

TopoTileOverlay::TopoTileOverlay(QString apiKey, const QString &origin)
    : MapTileOverlay(TileSources::mapTilerOutdoor(apiKey, origin)), m_apiKey(std::move(apiKey))
{
    setCanReplaceMapContent(true);
}

} // namespace fq
