#pragma once

#include "library/optionaldouble.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <iterator>
#include <optional>

namespace fq {

// One road-snapped shape point of a route leg; packed like track points in 24-byte records.
struct RptPointValue
{
    double latitude = 0;      // degrees, WGS 84
    double longitude = 0;     // degrees, WGS 84
    OptionalDouble elevation; // metres

    static QByteArray encode(const QList<RptPointValue> &points);
    // Packs the road-snapped points of a GPX route point; any point type with `latitude`,
    // `longitude` and an optional `elevation` will do (their times are dropped).
    template <class GPXPoints> static QByteArray encodeTrackPoints(const GPXPoints &points)
    {
        QList<RptPointValue> values;
        values.reserve(qsizetype(std::size(points)));
        for (const auto &point : points)
            values.append(
                {point.latitude, point.longitude, OptionalDouble(std::optional<double>(point.elevation))});
        return encode(values);
    }
    // Never fails: a blob that is not a whole number of records gives an empty list, and a record
    // whose position is no place on earth is left out.
    static QList<RptPointValue> decode(QByteArrayView blob);
    // The blob as it is when every record is a place on earth; otherwise packed anew without the
    // records that are not (what decode gives stays the same).
    static QByteArray withPlacesOnly(const QByteArray &blob);

    friend bool operator==(const RptPointValue &, const RptPointValue &) = default;
};

static_assert(sizeof(RptPointValue) == 24);

} // namespace fq
