#include "library/track.h"

#include "library/trackpointcache.h"
#include "library/tracksegment.h"

#include <algorithm>

namespace fq {

Track::Track(QString name, std::optional<QString> comment, std::optional<QString> displayColor)
    : LibraryModel(staticKind), m_name(std::move(name)), m_comment(std::move(comment)),
      m_displayColor(std::move(displayColor))
{
}

QList<TrackSegment *> Track::sortedSegments() const
{
    return sortedByOrder(m_segments);
}

void Track::addSegment(TrackSegment *segment)
{
    if (segment->m_track == this)
        return;
    if (segment->m_track)
        segment->m_track->removeSegment(segment);
    segment->m_track = this;
    m_segments.append(segment);
    // The owner is stored on the segment's record; the track changes for whoever shows it.
    segment->didChange();
    didChange();
}

void Track::removeSegment(TrackSegment *segment)
{
    if (segment->m_track != this)
        return;
    removeFrom(m_segments, segment);
    segment->m_track = nullptr;
    segment->didChange();
    didChange();
}

QList<TrackPointValue> Track::points() const
{
    return TrackPointCache::lookup(*this).points;
}

namespace {

std::optional<QDateTime> extremeTime(const Track &track, bool earliest)
{
    const QList<TrackPointValue> points = track.points();
    std::optional<double> best;
    for (const TrackPointValue &point : points) {
        if (!point.time)
            continue;
        if (!best || (earliest ? *point.time < *best : *point.time > *best))
            best = *point.time;
    }
    if (!best)
        return std::nullopt;
    return TrackPointValue{0, 0, {}, *best}.dateTime();
}

} // namespace

std::optional<QDateTime> Track::startTime() const
{
    return extremeTime(*this, true);
}

std::optional<QDateTime> Track::endTime() const
{
    return extremeTime(*this, false);
}

} // namespace fq
