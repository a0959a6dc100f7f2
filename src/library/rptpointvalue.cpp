#include "library/rptpointvalue.h"

#include "library/packedpoints.h"

#include <type_traits>

namespace fq {

static_assert(std::is_trivially_copyable_v<RptPointValue>);

QByteArray RptPointValue::encode(const QList<RptPointValue> &points)
{
    return packedpoints::pack<RptPointValue, 3, 2>(points);
}

QList<RptPointValue> RptPointValue::decode(QByteArrayView blob)
{
    QList<RptPointValue> points;
    const auto body = packedpoints::locateRecords(blob, sizeof(RptPointValue));
    if (body.count > 0)
        packedpoints::unpack<RptPointValue, 3, 2>(blob.data() + body.offset, body.count, points);
    return points;
}

QByteArray RptPointValue::withPlacesOnly(const QByteArray &blob)
{
    return packedpoints::withPlacesOnly<RptPointValue, 3, 2>(blob);
}

} // namespace fq
