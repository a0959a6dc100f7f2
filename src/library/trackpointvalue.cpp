#include "library/trackpointvalue.h"

#include "library/packedpoints.h"
#include "library/referencedate.h"

#include <type_traits>

namespace fq {

static_assert(std::is_trivially_copyable_v<TrackPointValue>);

std::optional<QDateTime> TrackPointValue::dateTime() const
{
    if (!time)
        return std::nullopt;
    return referencedate::dateTimeFromSeconds(*time);
}

void TrackPointValue::setDateTime(const std::optional<QDateTime> &dateTime)
{
    time = dateTime && dateTime->isValid() ? OptionalDouble(referencedate::secondsFromDateTime(*dateTime))
                                           : OptionalDouble();
}

QByteArray TrackPointValue::encode(const QList<TrackPointValue> &points)
{
    return packedpoints::pack<TrackPointValue, 4, 2>(points);
}

QList<TrackPointValue> TrackPointValue::decode(QByteArrayView blob)
{
    QList<TrackPointValue> points;
    const auto body = packedpoints::locateRecords(blob, sizeof(TrackPointValue));
    if (body.count > 0)
        packedpoints::unpack<TrackPointValue, 4, 2>(blob.data() + body.offset, body.count, points);
    return points;
}

} // namespace fq
