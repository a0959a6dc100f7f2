/*
 * Picks the stops that need a place name, asks the lookup about them one by one, and writes the
 * names into its own copy of the sheet.
 */
#include "trips/tripsheetstops.h"

namespace fq {

QList<qsizetype> stopsToName(const TripSheet &sheet)
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < sheet.stops.size(); ++i) {
        if (sheet.stops[i].isGeneric && i < sheet.stopCoordinates.size())
            indexes.append(i);
    }
    return indexes;
}

void nameStopAfterPlace(TripSheet::Stop &stop, const Placemark &placemark)
{
    if (placemark.locality) {
        if (!placemark.locality->isEmpty())
            stop.name = *placemark.locality;
        return;
    }
    if (placemark.name && !placemark.name->isEmpty())
        stop.name = *placemark.name;
}

// Both parameters are taken by value: the coroutine may resume after the caller's own objects are
// gone.
QCoro::Task<TripSheet> nameGenericStops(TripSheet sheet, PlacemarkLookup lookup)
{
    if (!lookup)
        co_return sheet;
    for (const qsizetype index : stopsToName(sheet)) {
        const LatLon at = sheet.stopCoordinates[index];
        const Placemark placemark = co_await lookup(at.lat, at.lon);
        nameStopAfterPlace(sheet.stops[index], placemark);
    }
    co_return sheet;
}

} // namespace fq
