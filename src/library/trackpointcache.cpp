#include "library/trackpointcache.h"

#include "library/track.h"
#include "library/tracksegment.h"

#include <QHash>

namespace fq {

namespace {

// Keyed by the track's object id, which is never reused, so an entry cannot be picked up by
// another track; the blob comparison still guards every hit.
QHash<ObjectId, TrackPointCache::Entry> &table()
{
    static QHash<ObjectId, TrackPointCache::Entry> entries;
    return entries;
}

bool sameBlobs(const QList<QByteArray> &a, const QList<QByteArray> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Shared data is equal without looking at the bytes; this is the usual hit.
        if (a[i].constData() == b[i].constData() && a[i].size() == b[i].size())
            continue;
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

TrackPointCache::Entry TrackPointCache::lookup(const Track &track)
{
    const QList<TrackSegment *> segments = track.sortedSegments();
    QList<QByteArray> blobs;
    blobs.reserve(segments.size());
    for (const TrackSegment *segment : segments)
        blobs.append(segment->pointsData());

    auto &entries = table();
    const auto found = entries.constFind(track.objectId());
    if (found != entries.cend() && sameBlobs(found->blobs, blobs))
        return *found;

    Entry entry;
    qsizetype total = 0;
    QList<QList<TrackPointValue>> decoded;
    decoded.reserve(blobs.size());
    for (const QByteArray &blob : blobs) {
        decoded.append(TrackPointValue::decode(blob));
        total += decoded.last().size();
    }
    if (decoded.size() == 1) {
        entry.points = decoded.first();
    } else {
        entry.points.reserve(total);
        for (const auto &points : decoded)
            entry.points.append(points);
    }
    entry.blobs = std::move(blobs);

    if (entries.size() >= capacity)
        entries.clear();
    entries.insert(track.objectId(), entry);
    return entry;
}

void TrackPointCache::storeRows(const Track &track, const Entry &entry)
{
    table().insert(track.objectId(), entry);
}

qsizetype TrackPointCache::size()
{
    return table().size();
}

void TrackPointCache::clear()
{
    table().clear();
}

bool TrackPointCache::contains(const Track &track)
{
    return table().contains(track.objectId());
}

} // namespace fq
