#include "map/routehash.h"

#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"

#include <QHashFunctions>

namespace fq {
namespace {

// A running hash; the seed is the process's, which is fine for keys that never leave the run.
class Hasher
{
public:
    template <class T> void add(const T &value) { addBytes(&value, sizeof value); }
    void addBytes(const void *data, qsizetype size)
    {
        m_state = qHashBits(data, size_t(size), m_state ^ 0x9e3779b97f4a7c15ull);
    }
    quint64 result() const { return m_state; }

private:
    quint64 m_state = quint64(qGlobalQHashSeed()) + 0x51ed27;
};

} // namespace

quint64 computeRouteGeometryHash(const Route &route)
{
    Hasher hasher;
    for (const RoutePoint *point : route.sortedPoints()) {
        hasher.add(qint64(point->order()));
        hasher.add(point->latitude());
        hasher.add(point->longitude());
        const auto &snapped = point->roadSnappedPoints();
        hasher.add(qint64(snapped ? snapped->size() : 0));
        const char *type = point->pointType() == RoutePointType::via ? "via" : "shaping";
        hasher.addBytes(type, qsizetype(qstrlen(type)));
    }
    if (const auto &extensions = route.extensions()) {
        hasher.add(qint64(1));
        hasher.addBytes(extensions->constData(), extensions->size());
    } else {
        hasher.add(qint64(0));
    }
    return hasher.result();
}

TrackGeometryKey TrackGeometryKeys::keyFor(const Track &track)
{
    TrackGeometryKey key;
    const QList<TrackSegment *> segments = track.sortedSegments();
    key.segmentCount = segments.size();
    key.byteLengths.reserve(segments.size());
    Hasher combined;
    for (const TrackSegment *segment : segments) {
        const QByteArray &data = segment->pointsData();
        key.byteLengths.push_back(data.size());
        SegmentHash &cached = m_segments[segment->objectId()];
        // Packed points are replaced, never changed in place, so an unchanged buffer address and
        // size are taken as unchanged points. Segments the library reports as changed are
        // forgotten first, which covers a new buffer that lands where a freed one was.
        if (cached.data != data.constData() || cached.size != data.size() || cached.hash == 0) {
            Hasher own;
            own.addBytes(data.constData(), data.size());
            cached = {data.constData(), data.size(), own.result() | 1};
        }
        combined.add(cached.hash);
    }
    key.pointsHash = combined.result();
    return key;
}

void TrackGeometryKeys::invalidate(const QSet<ObjectId> &ids)
{
    for (ObjectId id : ids)
        m_segments.remove(id);
}

} // namespace fq
