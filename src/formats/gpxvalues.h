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

// The shortest text that reads back as exactly the same double, always with a digit after the
// point (8.0, -0.0) and in exponent form below 0.0001 (1e-05) or from 2^53 on (1e+16).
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
