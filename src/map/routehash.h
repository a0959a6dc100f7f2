#pragma once

// Whether a drawn route or track still shows what the library holds. The map keeps the key of
// each route and track it drew and rebuilds the item's lines and points exactly when the key
// changes: a point moved, added, removed, retyped or re-routed, a track reversed, trimmed, split
// or joined, or any of that undone. Keys are compared within one run only and never stored.

#include "library/librarymodel.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace fq {

class Route;
class Track;

// Fed, for each point by ascending order: the order, latitude and longitude, the byte count of
// its road-snapped points (0 when absent) and its type; then the route's extension data when
// present (the colour lives there).
quint64 computeRouteGeometryHash(const Route &route);

struct TrackGeometryKey
{
    qsizetype segmentCount = 0;
    std::vector<qsizetype> byteLengths; // of each segment's packed points, in segment order
    quint64 pointsHash = 0;             // of all packed points, in segment order
    friend bool operator==(const TrackGeometryKey &, const TrackGeometryKey &) = default;
};

// Keys of tracks, hashing each segment's packed points only when they changed: a long track is
// hashed once, not on every update of the map.
class TrackGeometryKeys
{
public:
    TrackGeometryKey keyFor(const Track &track);
    // Forgets the hashes of these models (segments whose points may have been replaced).
    void invalidate(const QSet<ObjectId> &ids);
    void clear() { m_segments.clear(); }

private:
    struct SegmentHash
    {
        const char *data = nullptr;
        qsizetype size = 0;
        quint64 hash = 0;
    };
    QHash<ObjectId, SegmentHash> m_segments;
};

} // namespace fq
