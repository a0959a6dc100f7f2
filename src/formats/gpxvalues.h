#pragma once

// Numbers and times as GPX files spell them. None of this follows the user's locale: a German
// desktop must read and write 47.5, never 47,5.

#include <QByteArray>
#include <QDateTime>

#include <optional>
#include <string_view>

namespace fq::gpxvalues {

// The whole text must be one number as C's strtod reads it in the C locale (sign, digits, point,
// exponent, also inf, nan and hexadecimal forms): no white space, nothing before or after it.
std::optional<double> readNumber(std::string_view text);

// The shortest digits that read back as exactly the same double, always as a plain decimal with a
// digit after the point (8.0, -0.0, 0.00001, 10000000000000000.0), never in exponent form, which
// GPX's xsd:decimal does not allow. NaN and infinity give "nan", "inf" and "-inf"; callers that
// write GPX leave such values out.
void appendNumber(QByteArray &out, double value);
QByteArray numberText(double value);

// ISO 8601 internet date-time, strictly: yyyy-MM-ddTHH:mm:ss, an optional fraction of a second,
// then Z or a signed offset ±HH:MM. A bare date yyyy-MM-dd reads as midnight UTC. Anything
// looser (a blank instead of T, no zone) is refused. Instants keep millisecond precision.
std::optional<QDateTime> readTime(std::string_view text);
// The same instant as milliseconds since 1970-01-01T00:00:00Z, without building a QDateTime.
std::optional<qint64> readTimeMSecs(std::string_view text);

// In UTC and whole seconds (a fraction is cut off): 2024-05-01T08:30:00Z.
void appendTime(QByteArray &out, const QDateTime &time);

} // namespace fq::gpxvalues
