#pragma once

// Garmin devices take a limited number of points per track: tracks above the user's limit are
// thinned segment by segment with the smallest Douglas-Peucker tolerance found that brings each
// segment within it.

#include "formats/gpxdocument.h"

#include <QList>

#include <limits>

namespace fq {

class Track;

inline constexpr qint64 defaultDeviceMaxPoints = 10'000;
// A cap that thins nothing.
inline constexpr qint64 unlimitedDevicePoints = std::numeric_limits<qint64>::max();

struct TrackSimplificationReport
{
    qint64 originalPoints = 0;
    qint64 simplifiedPoints = 0;
    friend bool operator==(const TrackSimplificationReport &, const TrackSimplificationReport &) = default;
};

// The point cap of "deviceSendMaxPoints", read at each use: a stored 0 sends every point (as the
// Settings caption promises); missing, negative or not a whole number means 10,000.
qint64 deviceSendMaxPoints();
// The same rule on a stored value (an invalid QVariant when absent).
qint64 deviceSendMaxPointsFromStored(const QVariant &stored);

// Thins one segment's points in place to at most `cap` (a cap below 1 means 10,000). Segments of
// fewer than 3 points or within the cap are left as they are.
void thinSegment(QList<GPXTrackPoint> &points, qint64 cap);

namespace DeviceTransfer {
// The tracks as a document (no waypoints or routes) with every segment thinned, and the points
// before and after.
std::pair<GPXDocument, TrackSimplificationReport> simplifyTracks(const QList<Track *> &tracks, qint64 cap);
} // namespace DeviceTransfer

} // namespace fq
