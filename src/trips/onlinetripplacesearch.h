#pragma once

// The trip views' nearby places on the online place services: campsites and lodging from the
// point-of-interest search, towns from the town search. A failed look-up finds nothing, so a hub
// shows "No places found nearby." instead of an error.

#include "trips/tripnearby.h"

#include <memory>

namespace fq {

class OnlineFindService;

class OnlineTripPlaceSearch final : public TripPlaceSearch
{
public:
    OnlineTripPlaceSearch();
    ~OnlineTripPlaceSearch() override;

    QCoro::Task<QList<FindResult>> searchPointsOfInterest(TripPOICategory category, bool includeCharging,
                                                          CoordinateRegion region) override;
    QCoro::Task<QList<FindResult>> searchTowns(CoordinateRegion region) override;

private:
    std::unique_ptr<OnlineFindService> m_service;
};

} // namespace fq
