#include "state/trackpointselection.h"

#include <algorithm>

namespace fq {

QList<int> TrackPointSelection::sortedIndices(const QSet<int> &indices, qsizetype count)
{
    QList<int> valid;
    valid.reserve(std::min<qsizetype>(indices.size(), markedLimit + 1));
    for (int i : indices) {
        if (i >= 0 && i < count)
            valid.append(i);
    }
    // Only the lowest are wanted: a partial sort, not a sort of the whole set.
    if (valid.size() > markedLimit) {
        std::nth_element(valid.begin(), valid.begin() + markedLimit, valid.end());
        valid.resize(markedLimit);
    }
    std::sort(valid.begin(), valid.end());
    return valid;
}

} // namespace fq
