#pragma once

namespace fq {

class ModelContext;

// Gives list members that have never been ordered a first order. For every list, each kind of
// member (waypoints, tracks, routes) with two or more members that all hold sortIndex 0 is sorted
// by name as a file manager sorts names ("Track 2" before "Track 10") and numbered 0, 1, 2, ...
// A kind with any other index was ordered before and is left alone, so a second call changes
// nothing. Saves once when it numbered anything; a failed save leaves the numbers in memory.
// Returns whether it numbered anything.
bool backfillListSortIndexes(ModelContext &context);

} // namespace fq
