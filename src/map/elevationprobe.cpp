#include "map/elevationprobe.h"

namespace fq {

ElevationProbe::ElevationProbe(QObject *parent) : QObject(parent) {}

ElevationProbe::~ElevationProbe()
{
    m_pending.cancel();
}

quint64 ElevationProbe::request(const std::shared_ptr<TerrainTileCache> &cache, const GeoCoordinate &at)
{
    cancel();
    const quint64 generation = m_generation;
    if (!cache) {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation)
                    Q_EMIT elevationReady(generation, std::nullopt);
            },
            Qt::QueuedConnection);
        return generation;
    }
    m_pending = ElevationLookup(cache).elevations({at});
    deliverOn(this, m_pending, [this, generation](const ElevationLookup::Heights &heights) {
        if (generation != m_generation)
            return; // a newer request has taken over
        Q_EMIT elevationReady(generation, heights.isEmpty() ? std::nullopt : heights.first());
    });
    return generation;
}

void ElevationProbe::cancel()
{
    ++m_generation;
    m_pending.cancel();
    m_pending = {};
}

} // namespace fq
