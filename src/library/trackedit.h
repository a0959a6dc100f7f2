#pragma once

// Edits that change a track's points as a whole: join, reverse, split, trim and convert to a route.
// Each edit changes the models at once, registers one undo step (no redo) when an undo registrar is
// given, and leaves saving to the caller. An edited track ends with exactly one segment.

#include "library/trackpointvalue.h"

#include <QByteArray>
#include <QList>

namespace fq {

class ModelContext;
class Route;
class Track;
class UndoRegistrar;

// One segment as it was: its order and packed points, byte for byte.
struct SegBlob
{
    qint64 order = 0;
    QByteArray data;
};

QList<SegBlob> snapshotSegments(const Track &track);
void restoreSegments(Track &track, const QList<SegBlob> &segments, ModelContext &context);
void replaceSegments(Track &track, const QList<TrackPointValue> &points, ModelContext &context);
// Whether a starts earlier than b, by the first time of each one's lowest-order segment; a track
// without that time starts in the distant past.
bool trackStartsBefore(const Track &a, const Track &b);

// Null when fewer than two tracks are given.
Track *joinTracks(const QList<Track *> &tracks, ModelContext &context, UndoRegistrar *undo);
void reverseTrack(Track &track, ModelContext &context, UndoRegistrar *undo);
// Null unless 0 < index < n - 1; the point at `index` ends the track and starts the new one.
Track *splitTrack(Track &track, qsizetype index, ModelContext &context, UndoRegistrar *undo);
// Keeps points start..end (both included); does nothing unless 0 <= start < end < n.
void trimTrack(Track &track, qsizetype start, qsizetype end, ModelContext &context, UndoRegistrar *undo);
// A new route of via points along the track, thinned to at most `maxPoints`.
Route *convertTrackToRoute(Track &track, qsizetype maxPoints, ModelContext &context, UndoRegistrar *undo);

// The track's length in metres over all its points, segment gaps included.
double trackTotalDistance(const Track &track);

} // namespace fq
