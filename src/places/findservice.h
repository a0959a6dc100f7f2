#pragma once

// What the Find sheet asks of the online services: points of interest of a category in an area,
// a place search by text, and a postal address. The searches never fail: a failure, a stop or
// an answer that can't be read gives an empty list. Tests put a fake in place of the online one.

#include "state/findresult.h"
#include "places/poicategory.h"
#include "platform/geo.h"

#include <QCoroTask>

#include <QList>
#include <QString>

#include <optional>
#include <stop_token>

namespace fq {

class FindService
{
public:
    virtual ~FindService() = default;

    virtual QCoro::Task<QList<FindResult>> searchPointsOfInterest(POICategory category, bool includeEV,
                                                                  CoordinateRegion region,
                                                                  std::stop_token stop) = 0;
    // Results carry the symbol "signpost.right".
    virtual QCoro::Task<QList<FindResult>> searchPlaces(QString query, std::optional<CoordinateRegion> region,
                                                        std::stop_token stop) = 0;
    // Street, city, postal code and country as typed.
    virtual QCoro::Task<QList<FindResult>> geocodeAddress(QString street, QString city, QString postcode,
                                                          QString country, std::stop_token stop) = 0;
};

} // namespace fq
