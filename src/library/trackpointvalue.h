#pragma once

#include "library/optionaldouble.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <optional>

namespace fq {

// One recorded track point. Its layout is exactly a packed record (four doubles), so unpacking a
// segment is one copy and an unpacked track costs no more memory than its packed form.
struct TrackPointValue
{
    double latitude = 0;      // degrees, WGS 84
    double longitude = 0;     // degrees, WGS 84
    OptionalDouble elevation; // metres
    OptionalDouble time;      // seconds since 2001-01-01 00:00:00 UTC (see referencedate.h)

    std::optional<QDateTime> dateTime() const;
    void setDateTime(const std::optional<QDateTime> &dateTime);

    // A blob: byte 0x01, then 32 bytes a point (latitude, longitude, elevation, time), little-endian.
    static QByteArray encode(const QList<TrackPointValue> &points);
    // Appends points to a blob of this form (an empty blob gets its format byte first), so that a
    // long track can be packed a piece at a time. The blob grows as QByteArray::append does.
    static void appendEncoded(QByteArray &blob, const TrackPointValue *points, qsizetype count);
    // Never fails: a blob that is not a whole number of records (current or legacy form) gives
    // an empty list, and a record whose position is no place on earth is left out.
    static QList<TrackPointValue> decode(QByteArrayView blob);
    // The blob as it is when every record is a place on earth; otherwise packed anew without the
    // records that are not (what decode gives stays the same).
    static QByteArray withPlacesOnly(const QByteArray &blob);

    friend bool operator==(const TrackPointValue &, const TrackPointValue &) = default;
};

static_assert(sizeof(TrackPointValue) == 32);

} // namespace fq
