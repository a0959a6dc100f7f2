#pragma once

// The selected points of one track, with where the selection came from; a fresh token marks
// every new selection.

#include "library/librarymodel.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

namespace fq {

struct TrackPointSelection
{
    std::optional<ObjectId> trackID;
    QSet<int> indices;
    bool fromMap = false;
    QUuid token = QUuid::createUuid();
    friend bool operator==(const TrackPointSelection &, const TrackPointSelection &) = default;

    // The most points the map marks, however many rows are selected.
    static constexpr qsizetype markedLimit = 500;
    // The indices valid for a track of `count` points (0 ≤ i < count), ascending, the lowest
    // 500 at most.
    QList<int> sortedIndices(qsizetype count) const { return sortedIndices(indices, count); }
    static QList<int> sortedIndices(const QSet<int> &indices, qsizetype count);
};

} // namespace fq
