#include "library/referencedate.h"

#include <QTimeZone>

#include <cmath>

namespace fq::referencedate {

double secondsFromDateTime(const QDateTime &dateTime)
{
    return double(dateTime.toMSecsSinceEpoch() - epochOffsetMs) / 1000.0;
}

QDateTime dateTimeFromSeconds(double seconds)
{
    const double ms = std::round(seconds * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms) + epochOffsetMs, Qt::UTC);
}

} // namespace fq::referencedate
