#pragma once

// Number texts shared by the coordinate, distance, height, speed and duration texts, and the
// texts of the track point tables: a point's time, a leg's duration and a leg's speed.

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace fq {

namespace unittext {
// printf's "%.<precision>f", but never with the locale's decimal comma.
QString fixed(double value, int precision);
} // namespace unittext

// "—" for no value, infinity or NaN; else m:ss below an hour and h:mm:ss from an hour on (hours
// not limited to 24), rounded to whole seconds with halves away from zero, "-" in front of
// negative values: 59.5 gives 1:00, -75 gives -1:15, -0.3 gives -0:00.
QString formatDuration(std::optional<double> seconds);

// "—" for no value; else "%.1f" of km/h (or mph when imperial) and the unit: 36.0 km/h.
QString formatSpeed(std::optional<double> metresPerSecond, bool imperial);

// Formats instants in the user's locale and time zone with one pattern fixed when it is made.
class TrackPointDateFormatter
{
public:
    TrackPointDateFormatter(const QLocale &locale, const QString &pattern) : locale(locale), pattern(pattern)
    {
    }
    QString string(const QDateTime &time) const { return locale.toString(time.toLocalTime(), pattern); }
    QString string(const std::optional<QDateTime> &time) const;
    const QString &format() const { return pattern; }

private:
    QLocale locale;
    QString pattern;
};

// Made on first use and shared for the rest of the process: the locale's time with seconds
// (for the narrow point table), and its short date with that time (for the wide one).
const TrackPointDateFormatter &trackPointTimeFormatter();
const TrackPointDateFormatter &trackPointDateTimeFormatter();

} // namespace fq
