#pragma once

// Instants in packed points are seconds (fractional) since 2001-01-01 00:00:00 UTC, the reference
// date of the stored data. These helpers convert between that count and QDateTime (which keeps
// milliseconds; keep the raw seconds where full precision matters).

#include <QDateTime>

namespace fq::referencedate {

// 2001-01-01T00:00:00Z as milliseconds since the Unix epoch.
inline constexpr qint64 epochOffsetMs = 978307200000LL;

double secondsFromDateTime(const QDateTime &dateTime);
QDateTime dateTimeFromSeconds(double seconds);

} // namespace fq::referencedate
