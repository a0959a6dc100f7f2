#pragma once

// Reading a picked file for import with its track points already in the library's packed form.
// The calling thread parses; a second thread takes each batch of track points the reader hands
// over through a short queue, leaves out the impossible positions and packs the rest into the
// segment's blob. Packing then costs no time after the reading, a long track never sits in memory
// as a list of points, and the queue's few batches are all the memory the two threads share.

#include "formats/gpxparser.h"
#include "formats/importfile.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace fq {

// One track segment's points as the library stores them.
struct PackedTrackSegment
{
    QByteArray points; // empty when no possible point was left
    qsizetype impossiblePoints = 0; // left out: not finite or outside the earth's ranges
};

// A segment's packed points, by the number the reader gave the segment (GPXTrackSegment::sinkSegment).
using PackedTrackSegments = std::vector<PackedTrackSegment>;

class TrackPointPacker final : public GPXTrackPointSink
{
public:
    TrackPointPacker();
    ~TrackPointPacker() override;
    TrackPointPacker(const TrackPointPacker &) = delete;
    TrackPointPacker &operator=(const TrackPointPacker &) = delete;

    // Called by the reading thread; waits while the queue is full.
    void takePoints(qsizetype segment, QList<GPXTrackPoint> &batch) override;

    // Waits until every batch handed over is packed, and gives the segments.
    PackedTrackSegments finish();

private:
    struct Batch
    {
        qsizetype segment = -1;
        QList<GPXTrackPoint> points;
    };

    void run();
    void pack(const Batch &batch);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_queue;
    std::vector<QList<GPXTrackPoint>> m_spare; // emptied lists, handed back to the reader
    bool m_closed = false;
    PackedTrackSegments m_segments; // the packing thread's own until finish()
    std::thread m_thread;
};

// A file read for import. For a GPX file the document's track segments hold no points: each names
// its packed points in `segments`. Other kinds of file come as readImportFile gives them.
struct PackedImportFile
{
    ImportFile file;
    PackedTrackSegments segments;
};

PackedImportFile readPackedImportFile(const QString &path);

} // namespace fq
