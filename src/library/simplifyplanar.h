#pragma once

#include "library/trackpointvalue.h"

#include <QList>

namespace fq {

// Douglas-Peucker on latitude and longitude taken as plane coordinates in degrees (no scaling to
// metres): keeps the first and last point and every point farther than `tolerance` degrees from
// the simplified line. Works with an explicit stack, so a long track cannot exhaust the call stack.
QList<TrackPointValue> simplifyPlanar(const QList<TrackPointValue> &points, double tolerance);

// Thins `points` to `target` points where some tolerance gives exactly that many, by bisecting the
// tolerance forty times between 0 and 10 degrees; otherwise the result of the last upper bound.
QList<TrackPointValue> simplifyToCount(const QList<TrackPointValue> &points, qsizetype target);

} // namespace fq
