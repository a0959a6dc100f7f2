#include "formats/unittext.h"

#include <charconv>
#include <cmath>

namespace fq {
namespace {

const QString placeholder = QStringLiteral("\u2014");

// The locale's time pattern with seconds: its short form gains ":ss" after the minutes when it
// has none, which is what a medium time looks like in the common locales.
QString timeWithSeconds(const QLocale &locale)
{
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    if (!pattern.contains(QLatin1Char('s'))) {
        const qsizetype minutes = pattern.indexOf(QLatin1String("mm"));
        if (minutes >= 0)
            pattern.insert(minutes + 2, QLatin1String(":ss"));
    }
    return pattern;
}

} // namespace

QString unittext::fixed(double value, int precision)
{
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (ec != std::errc())
        return QString::number(value, 'f', precision);
    return QString::fromLatin1(buffer, end - buffer);
}

QString formatDuration(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return placeholder;
    const qint64 s = qint64(std::round(std::fabs(*seconds)));
    auto pad = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    QString text;
    if (s < 3600)
        text = QString::number(s / 60) + QLatin1Char(':') + pad(s % 60);
    else
        text =
            QString::number(s / 3600) + QLatin1Char(':') + pad(s / 60 % 60) + QLatin1Char(':') + pad(s % 60);
    if (*seconds < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString formatSpeed(std::optional<double> metresPerSecond, bool imperial)
{
    if (!metresPerSecond)
        return placeholder;
    double speed = *metresPerSecond * 3.6;
    if (imperial)
        speed /= 1.609344;
    return unittext::fixed(speed, 1) + (imperial ? QLatin1String(" mph") : QLatin1String(" km/h"));
}

QString TrackPointDateFormatter::string(const std::optional<QDateTime> &time) const
{
    return time && time->isValid() ? string(*time) : placeholder;
}

const TrackPointDateFormatter &trackPointTimeFormatter()
{
    static const TrackPointDateFormatter formatter(QLocale(), timeWithSeconds(QLocale()));
    return formatter;
}

const TrackPointDateFormatter &trackPointDateTimeFormatter()
{
    static const TrackPointDateFormatter formatter(QLocale(), QLocale().dateFormat(QLocale::ShortFormat) +
                                                                  QLatin1Char(' ') +
                                                                  timeWithSeconds(QLocale()));
    return formatter;
}

} // namespace fq
