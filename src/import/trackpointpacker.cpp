#include "import/trackpointpacker.h"

#include "formats/gpxcoordinatecheck.h"
#include "library/referencedate.h"
#include "library/trackpointvalue.h"

namespace fq {
namespace {

// Enough batches in flight that the reader seldom waits when the packing thread is kept off a
// busy processor for a while (a batch is packed in a fraction of the time it takes to read), few
// enough to bound the memory: 16 batches of 4096 points are 2.5 MB.
constexpr size_t queuedBatches = 16;

} // namespace

TrackPointPacker::TrackPointPacker() : m_thread([this] { run(); }) {}

TrackPointPacker::~TrackPointPacker()
{
    if (m_thread.joinable())
        finish();
}

void TrackPointPacker::takePoints(qsizetype segment, QList<GPXTrackPoint> &batch)
{
    if (segment < 0 || batch.isEmpty())
        return;
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < queuedBatches; });
    m_queue.push_back({segment, std::move(batch)});
    batch = QList<GPXTrackPoint>();
    if (!m_spare.empty()) {
        batch = std::move(m_spare.back());
        m_spare.pop_back();
    }
    lock.unlock();
    m_changed.notify_all();
}

PackedTrackSegments TrackPointPacker::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return std::move(m_segments);
}

void TrackPointPacker::run()
{
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closed; });
            if (m_queue.empty())
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_changed.notify_all();
        pack(batch);
        batch.points.clear(); // keeps its block for the reader
        std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(batch.points));
    }
}

// Instants go from milliseconds to the stored seconds directly, the same arithmetic as
// TrackPointValue::setDateTime without building a QDateTime per point.
void TrackPointPacker::pack(const Batch &batch)
{
    if (size_t(batch.segment) >= m_segments.size())
        m_segments.resize(size_t(batch.segment) + 1);
    PackedTrackSegment &segment = m_segments[size_t(batch.segment)];
    TrackPointValue values[256];
    qsizetype filled = 0;
    for (const GPXTrackPoint &point : batch.points) {
        if (!GPXCoordinateCheck::isPossible(point.latitude, point.longitude)) {
            ++segment.impossiblePoints;
            continue;
        }
        TrackPointValue &value = values[filled++];
        value.latitude = point.latitude;
        value.longitude = point.longitude;
        value.elevation = OptionalDouble(point.elevation);
        value.time = point.time ? OptionalDouble(double(point.time.msecsSinceEpoch() - referencedate::epochOffsetMs) /
                                                 1000.0)
                                : OptionalDouble();
        if (filled == qsizetype(std::size(values))) {
            TrackPointValue::appendEncoded(segment.points, values, filled);
            filled = 0;
        }
    }
    TrackPointValue::appendEncoded(segment.points, values, filled);
}

PackedImportFile readPackedImportFile(const QString &path)
{
    PackedImportFile result;
    TrackPointPacker packer;
    result.file = readImportFile(path, &packer);
    result.segments = packer.finish();
    if (!result.file.document)
        result.segments.clear();
    return result;
}

} // namespace fq
