#pragma once

// The selected points of one track, with where the selection came from; a fresh token marks
// every new selection.

#include "library/librarymodel.h"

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
};

} // namespace fq
