/*
 * Reads the user's point limit and thins track segments to fit it. A binary search tries
 * Douglas-Peucker tolerances and keeps the flags of the finest result that fits, from which the
 * segment is then compacted in place. Whole tracks are first turned into a document, so the
 * library's own points are not changed.
 */
#include "devices/trackthinning.h"

#include "import/librarytogpx.h"
#include "library/douglaspeucker.h"
#include "library/trackpointvalue.h"
#include "preferences/devicesendpreferences.h"

#include <QVariant>

namespace fq {

qint64 deviceSendMaxPointsFromStored(const QVariant &stored)
{
    const qint64 value = deviceSendMaxPointsValue(stored);
    return value == 0 ? unlimitedDevicePoints : value;
}

qint64 deviceSendMaxPoints()
{
    const qint64 value = storedDeviceSendMaxPoints();
    return value == 0 ? unlimitedDevicePoints : value;
}

// Each round halves the range, so from 1,000,000 it falls below 0.01 after 27 rounds; the limit of
// 40 is only a backstop. Too many points kept raises the lower bound, a fit lowers the upper one.
void thinSegment(QList<GPXTrackPoint> &points, qint64 cap)
{
    if (cap < 1)
        cap = defaultDeviceMaxPoints;
    const qsizetype n = points.size();
    if (cap == unlimitedDevicePoints || n < 3 || n <= cap)
        return;

    QList<TrackPointValue> values(n);
    for (qsizetype i = 0; i < n; ++i)
        values[i] = {points[i].latitude, points[i].longitude, {}, {}};

    // Search the smallest tolerance whose result fits; keep only the flags of the best so far.
    QList<bool> best;
    qsizetype bestCount = n;
    QList<bool> keep(n, false);
    double low = 0;
    double high = 1'000'000;
    for (int round = 0; round < 40 && high - low >= 0.01; ++round) {
        const double tolerance = (low + high) * 0.5;
        keep.fill(false);
        keep[0] = true;
        keep[n - 1] = true;
        douglasPeucker(values, 0, n - 1, keep, tolerance);
        const qsizetype kept = std::count(keep.cbegin(), keep.cend(), true);
        if (kept > cap) {
            low = tolerance;
        } else {
            high = tolerance;
            // Swapping saves a copy. The first swap leaves keep empty, hence the size check; later
            // ones trade two full buffers, which fill resets.
            best.swap(keep);
            bestCount = kept;
            if (keep.size() != n)
                keep = QList<bool>(n, false);
        }
    }
    if (best.isEmpty())
        return; // no tolerance tried fits: the segment keeps every point
    if (bestCount < 2) {
        points = {points.first(), points.last()};
        return;
    }
    // The write position never passes the read position, so no point is overwritten before it is
    // read.
    qsizetype out = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (best[i])
            points[out++] = points[i];
    }
    points.resize(out);
    points.squeeze();
}

namespace DeviceTransfer {

// The cap holds for each segment, not for the track: two segments of 8,000 points under a cap of
// 10,000 keep all 16,000.
std::pair<GPXDocument, TrackSimplificationReport> simplifyTracks(const QList<Track *> &tracks, qint64 cap)
{
    GPXDocument document = makeGPXDocument({}, tracks, {});
    TrackSimplificationReport report;
    for (GPXTrack &track : document.tracks) {
        for (GPXTrackSegment &segment : track.segments) {
            report.originalPoints += segment.points.size();
            thinSegment(segment.points, cap);
            report.simplifiedPoints += segment.points.size();
        }
    }
    return {std::move(document), report};
}

} // namespace DeviceTransfer

} // namespace fq
