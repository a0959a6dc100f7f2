#pragma once

// One ground height at a time for a moving target (the pointer readout, a waypoint just placed):
// each request carries a generation number, and only the answer to the newest request is
// delivered. An answer that arrives late for an earlier cell or position is dropped, never shown.

#include "map/elevationlookup.h"

#include <QObject>

#include <optional>

namespace fq {

class ElevationProbe : public QObject
{
    Q_OBJECT
public:
    explicit ElevationProbe(QObject *parent = nullptr);
    ~ElevationProbe() override;

    // Looks up the height at `at` through the cache, cancelling the lookup before it. Returns the
    // request's generation; elevationReady carries it. A null cache answers "no height" at once.
    quint64 request(const std::shared_ptr<TerrainTileCache> &cache, const GeoCoordinate &at);
    // Drops the pending lookup: nothing more is delivered until the next request.
    void cancel();

    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    // Emitted on the object's thread, for the newest request only.
    void elevationReady(quint64 generation, std::optional<double> meters);

private:
    quint64 m_generation = 0;
    QFuture<ElevationLookup::Heights> m_pending;
};

} // namespace fq
