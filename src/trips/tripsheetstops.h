#pragma once

// Stops of a trip sheet that only carry a label (Start, Stop 2, Finish) get the name of the place
// they lie in before the sheet is printed. Places are asked for one stop at a time, never in
// parallel: the public geocoder allows one request a second, which the shared request pacer keeps.

#include "places/placemark.h"
#include "trips/tripsheet.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace fq {

// The indexes of the stops to name: generic ones that have a coordinate at the same index.
QList<qsizetype> stopsToName(const TripSheet &sheet);

// A non-empty locality names the stop; without a locality a non-empty place name does. An empty
// locality, or nothing at all (a failed lookup), leaves the name as it was.
void nameStopAfterPlace(TripSheet::Stop &stop, const Placemark &placemark);

using PlacemarkLookup = std::function<QCoro::Task<Placemark>(double latitude, double longitude)>;

// The sheet with its generic stops named, looked up one after another.
QCoro::Task<TripSheet> nameGenericStops(TripSheet sheet, PlacemarkLookup lookup);

} // namespace fq
