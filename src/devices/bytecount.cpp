#include "devices/bytecount.h"

#include <cmath>

namespace fq {

namespace {

// A decimal number with at most `decimals` places, trailing zeros dropped; never the locale's comma.
QString trimmed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

} // namespace

QString formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    const double magnitude = std::abs(double(bytes));
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000)
        return sign + QString::number(qint64(magnitude)) + (magnitude == 1 ? u" byte" : u" bytes");

    // Whole kilobytes, one decimal for megabytes, two beyond; a value that rounds up to 1,000
    // moves on to the next unit.
    static const struct
    {
        const char *unit;
        int decimals;
    } units[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    double value = magnitude / 1000.0;
    for (size_t i = 0; i < std::size(units); ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(value * scale) / scale;
        if (rounded < 1000 || i + 1 == std::size(units))
            return sign + trimmed(rounded, units[i].decimals) + u' ' + QString::fromLatin1(units[i].unit);
        value /= 1000.0;
    }
    return {};
}

} // namespace fq
