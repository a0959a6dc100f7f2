#pragma once

#include "library/trackpointvalue.h"

#include <QList>

namespace fq {

// Line simplification used to bring a track under a device's point limit. Sets the keep flags of
// the interior points of [first, last] that lie farther than `tolerance` metres from the simplified
// line; never clears a flag and never touches the flags of `first` and `last`. The caller flags the
// first and last point of the whole list and keeps the flagged points in order.
void douglasPeucker(const QList<TrackPointValue> &points, qsizetype first, qsizetype last, QList<bool> &keep,
                    double tolerance);

} // namespace fq
