#include "library/trackpointvalue.h"

#include "library/packedpoints.h"
#include "library/referencedate.h"
#include "platform/hugepages.h"

#include <algorithm>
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

void TrackPointValue::appendEncoded(QByteArray &blob, const TrackPointValue *points, qsizetype count)
{
    if (count <= 0)
        return;
    if (blob.isEmpty())
        blob.append(packedpoints::formatVersion);
    const qsizetype start = blob.size();
    const qsizetype end = start + count * qsizetype(sizeof(TrackPointValue));
    if (end > blob.capacity()) {
        blob.reserve(std::max(end, blob.capacity() * 2)); // grows by doubling, however it is fed
        adviseHugePages(blob.constData(), size_t(blob.capacity()));
    }
    blob.resize(end);
    packedpoints::packRecords<TrackPointValue, 4, 2>(points, count, blob.data() + start);
}

QList<TrackPointValue> TrackPointValue::decode(QByteArrayView blob)
{
    QList<TrackPointValue> points;
    const auto body = packedpoints::locateRecords(blob, sizeof(TrackPointValue));
    if (body.count > 0)
        packedpoints::unpack<TrackPointValue, 4, 2>(blob.data() + body.offset, body.count, points);
    return points;
}

QByteArray TrackPointValue::withPlacesOnly(const QByteArray &blob)
{
    return packedpoints::withPlacesOnly<TrackPointValue, 4, 2>(blob);
}

} // namespace fq
