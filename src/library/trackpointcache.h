#pragma once

#include "library/librarymodel.h"
#include "library/trackpointvalue.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

namespace fq {

class Track;

// The process-wide cache of tracks' unpacked points. Every reader of a track's points goes
// through it, so a long track is unpacked once, not once per view. An entry is handed out only
// while its packed data equals the track's current data byte for byte; the table holds at most 65
// entries and is simply emptied when a miss finds it full. Main thread only.
class TrackPointCache
{
public:
    struct Entry
    {
        QList<QByteArray> blobs;       // the segments' packed data, in segment order
        QList<TrackPointValue> points; // all points, segment after segment
        // Rows that the track point table computed from `points` (its own row type in a QVariant);
        // invalid until stored.
        QVariant rows;
    };

    static constexpr qsizetype capacity = 65;

    static Entry lookup(const Track &track);
    // Replaces the track's entry (normally lookup()'s entry with rows filled); never empties the
    // table.
    static void storeRows(const Track &track, const Entry &entry);

    // For tests and diagnostics.
    static qsizetype size();
    static void clear();
    static bool contains(const Track &track);
};

} // namespace fq
