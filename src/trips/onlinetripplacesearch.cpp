/*
 * Passes the trip planner's two place queries to the online find service. Each search is both
 * started and awaited inside a try block, so an exception from either step ends as an empty list
 * and does not reach the caller.
 */
#include "trips/onlinetripplacesearch.h"

#include "places/poicategory.h"
#include "places/poisearch.h"

#include <qcoro/qcorotask.h>

namespace fq {

OnlineTripPlaceSearch::OnlineTripPlaceSearch() : m_service(std::make_unique<OnlineFindService>()) {}

// Defined here because the header only forward-declares OnlineFindService, and the unique_ptr
// needs the complete type to delete it.
OnlineTripPlaceSearch::~OnlineTripPlaceSearch() = default;

QCoro::Task<QList<FindResult>> OnlineTripPlaceSearch::searchPointsOfInterest(TripPOICategory category,
                                                                             bool includeCharging,
                                                                             CoordinateRegion region)
{
    // Two kinds only: whatever is not camping is searched as lodging.
    const POICategory kind = category == TripPOICategory::camping ? POICategory::camping : POICategory::lodging;
    QList<FindResult> found;
    try {
        QCoro::Task<QList<FindResult>> search = m_service->searchPointsOfInterest(kind, includeCharging, region, {});
        found = co_await search;
    } catch (...) {
        found.clear();
    }
    co_return found;
}

QCoro::Task<QList<FindResult>> OnlineTripPlaceSearch::searchTowns(CoordinateRegion region)
{
    QList<FindResult> found;
    try {
        QCoro::Task<QList<FindResult>> search = m_service->searchTowns(region, {});
        found = co_await search;
    } catch (...) {
        found.clear();
    }
    co_return found;
}

} // namespace fq
