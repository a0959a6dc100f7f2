/*
 * Converts between GPX text and the values the program keeps: doubles, and instants counted in
 * milliseconds since 1970. Both readers try a narrow, quick form first and pass whatever it
 * refuses to a general reader, so the quick form must never give a different value. Numbers end at
 * strtod_l in the C locale, times at a field-by-field check. The two date functions are inverses
 * of each other and carry all calendar arithmetic, with no time zone tables. The append functions
 * add to the end of the caller's buffer, and reading functions return nothing for text they
 * refuse.
 */
#include "formats/gpxvalues.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace fq::gpxvalues {
namespace {

// Built once, on first use, and kept for the life of the process, since creating a locale for each
// number would be costly.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // The year is counted from March, so the leap day falls at its end and month lengths follow
    // one formula. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 gives day 0.
    y -= m <= 2;
    // Division in C++ rounds toward zero, so negative years are shifted first to round down.
    // January of year 0 has y = -1, giving era -1 and yoe 399, which keeps yoe within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

struct Civil
{
    qint64 year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The corrections take out the leap days passed so far, so that dividing by 365 gives the
    // year. On the era's last day, 146096 - 100 + 4 - 1 = 145999, which yields 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so the calendar year is one
    // higher.
    return {y + (m <= 2), m, d};
}

// The month must already be known to lie in 1 to 12, as it indexes the table; callers test it
// earlier in the same condition.
unsigned daysInMonth(qint64 year, unsigned month)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

// Reads exactly n ASCII digits at text[pos].
bool digits(std::string_view text, size_t pos, size_t n, unsigned &value)
{
    // This bounds test lets callers ask for digits before they have checked the text's length.
    if (pos + n > text.size())
        return false;
    value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return true;
}

// The form nearly every GPX number takes, [-]digits.digits, with at most 15 digits in all: the
// digits as an integer are then exact in a double, and so is the power of ten they are divided
// by, and one correctly rounded division gives exactly the double that strtod reads. Anything
// else is left to the general readers.
bool readPlainDecimal(const char *p, const char *end, double &value)
{
    static constexpr double powersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    const char *integerStart = p;
    // A long run of digits may wrap this unsigned value around, which does no harm: the count of
    // digits below then rejects the text.
    quint64 digitsValue = 0;
    while (p != end && unsigned(*p - '0') < 10)
        digitsValue = digitsValue * 10 + unsigned(*p++ - '0');
    const ptrdiff_t integerDigits = p - integerStart;
    ptrdiff_t fractionDigits = 0;
    if (p != end && *p == '.') {
        const char *fractionStart = ++p;
        while (p != end && unsigned(*p - '0') < 10)
            digitsValue = digitsValue * 10 + unsigned(*p++ - '0');
        fractionDigits = p - fractionStart;
        if (fractionDigits == 0)
            return false;
    }
    if (p != end || integerDigits == 0 || integerDigits + fractionDigits > 15)
        return false;
    // "-47.25" gives 4725 / 100 = 47.25. The sign is applied last so that "-0.0" stays a negative
    // zero, which an integer could not hold.
    value = double(digitsValue) / powersOfTen[fractionDigits];
    if (negative)
        value = -value;
    return true;
}

// The width counts digits only, with any minus sign in front: -5 at width 4 gives -0005. A longer
// value is written whole.
void appendPadded(QByteArray &out, qint64 value, int width)
{
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -value : value);
    if (value < 0)
        out.append('-');
    for (int pad = width - int(end - buffer); pad > 0; --pad)
        out.append('0');
    out.append(buffer, end - buffer);
}

} // namespace

std::optional<double> readNumber(std::string_view text)
{
    // strtod would skip leading white space without complaint, so it has to be refused here.
    // Trailing white space is caught by the end-of-text tests.
    if (text.empty() || isAsciiSpace(text.front()))
        return std::nullopt;
    // std::from_chars reads the common forms quickly; signs, hexadecimal and out-of-range
    // exponents go through strtod so that the accepted language is exactly strtod's.
    double value = 0;
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (readPlainDecimal(begin, end, value))
        return value;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec == std::errc() && ptr == end)
        return value;
    // strtod needs a terminating zero, which a string_view does not promise. Comparing the stop
    // position with the full size also refuses text with a zero byte inside it.
    const std::string copy(text);
    char *stop = nullptr;
    value = strtod_l(copy.c_str(), &stop, cLocale());
    if (stop == copy.c_str() || stop != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

void appendNumber(QByteArray &out, double value)
{
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Between these bounds the fixed form stays short. Outside them it could run to hundreds of
    // digits, more than the buffer holds. Zero has no useful exponent and takes the fixed path.
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 9007199254740992.0)) {
        // The shortest digits and their power of ten, then the point put in place: GPX declares
        // its numbers xsd:decimal, which has no exponent form.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        const std::string_view text(buffer, size_t(end - buffer));
        const size_t e = text.find('e');
        std::string_view mantissa = text.substr(0, e);
        if (mantissa.front() == '-') {
            out.append('-');
            mantissa.remove_prefix(1);
        }
        int exponent = 0;
        // std::from_chars accepts a minus sign but no plus, so a plus is stepped over.
        std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
        char digits[24];
        size_t count = 0;
        for (const char c : mantissa) {
            if (c != '.')
                digits[count++] = c;
        }
        const int integerDigits = exponent + 1; // digits before the point
        // 1.5e-7 has the digits 15 and integerDigits -6, so six zeros follow "0." to give
        // 0.00000015. For 1e16, integerDigits is 17, so sixteen zeros follow the single digit.
        if (integerDigits <= 0) {
            out.append("0.");
            out.append(qsizetype(-integerDigits), '0');
            out.append(digits, qsizetype(count));
        } else if (size_t(integerDigits) >= count) {
            out.append(digits, qsizetype(count));
            out.append(qsizetype(integerDigits) - qsizetype(count), '0');
            out.append(".0");
        } else {
            out.append(digits, integerDigits);
            out.append('.');
            out.append(digits + integerDigits, qsizetype(count) - integerDigits);
        }
        return;
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, end - buffer);
    // The shortest fixed form of a whole number has no point: 8 becomes 8.0, and negative zero
    // becomes -0.0.
    if (std::string_view(buffer, end - buffer).find('.') == std::string_view::npos)
        out.append(".0");
}

QByteArray numberText(double value)
{
    QByteArray text;
    appendNumber(text, value);
    return text;
}

namespace {

// The form devices write, 2024-05-01T08:30:00Z, checked and read in one pass. Whatever it does not
// take, an out-of-range field included, goes on to the general reader, which takes every text
// this one does, with the same value.
bool readCommonTime(std::string_view text, qint64 &msecs)
{
    // The length is tested first, which makes every index below valid; the field lambda has no
    // bounds check of its own.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return false;
    const auto field = [&text](size_t pos, size_t n, unsigned &value) {
        value = 0;
        for (size_t i = pos; i < pos + n; ++i) {
            // A character below '0' wraps to a large unsigned value, so one comparison rejects
            // both sides of the digit range.
            const unsigned digit = unsigned(text[i] - '0');
            if (digit > 9)
                return false;
            value = value * 10 + digit;
        }
        return true;
    };
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!field(0, 4, year) || !field(5, 2, month) || !field(8, 2, day) || !field(11, 2, hour) ||
        !field(14, 2, minute) || !field(17, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    msecs = (daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
    return true;
}

} // namespace

std::optional<qint64> readTimeMSecs(std::string_view text)
{
    if (qint64 msecs = 0; readCommonTime(text, msecs))
        return msecs;
    unsigned year = 0, month = 0, day = 0;
    // The order matters: each length test stands before the first index that relies on it.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    qint64 seconds = daysFromCivil(year, month, day) * 86400;
    if (text.size() == 10)
        return seconds * 1000;

    unsigned hour = 0, minute = 0, second = 0;
    if (text[10] != 'T' || !digits(text, 11, 2, hour) || text.size() < 19 || text[13] != ':' ||
        !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    size_t pos = 19;
    qint64 milliseconds = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const size_t first = pos;
        // The scale runs 100, 10, 1, then 0, so ".5" adds 500 and ".123456" adds 123; further
        // digits are still checked but add nothing.
        int scale = 100;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            milliseconds += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == first)
            return std::nullopt;
    }
    if (pos >= text.size())
        return std::nullopt;
    qint64 offset = 0;
    if (text[pos] == 'Z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        unsigned offsetHours = 0, offsetMinutes = 0;
        if (!digits(text, pos + 1, 2, offsetHours) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted below:
        // 08:30:00+02:00 becomes 06:30:00Z. Crossing midnight needs no care, as the sum is in
        // plain seconds.
        offset = (text[pos] == '-' ? -1 : 1) * qint64(offsetHours * 3600 + offsetMinutes * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    seconds += hour * 3600 + minute * 60 + second - offset;
    // The fraction counts forward even before 1970: 1969-12-31T23:59:59.5Z is -1 * 1000 + 500 =
    // -500.
    return seconds * 1000 + milliseconds;
}

std::optional<QDateTime> readTime(std::string_view text)
{
    const std::optional<qint64> msecs = readTimeMSecs(text);
    if (!msecs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC);
}

// Starts from the instant, not the QDateTime's own fields, so its time zone does not affect the
// UTC text.
void appendTime(QByteArray &out, const QDateTime &time)
{
    const qint64 milliseconds = time.toMSecsSinceEpoch();
    // Both divisions round down, not toward zero, so instants before 1970 land in the right second
    // and day. For -500 ms, seconds is -1, days is -1 and ofDay is 86399, which writes
    // 1969-12-31T23:59:59Z.
    const qint64 seconds = milliseconds >= 0 ? milliseconds / 1000 : -((-milliseconds + 999) / 1000);
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 ofDay = seconds - days * 86400;
    const Civil date = civilFromDays(days);
    appendPadded(out, date.year, 4);
    out.append('-');
    appendPadded(out, date.month, 2);
    out.append('-');
    appendPadded(out, date.day, 2);
    out.append('T');
    appendPadded(out, ofDay / 3600, 2);
    out.append(':');
    appendPadded(out, ofDay / 60 % 60, 2);
    out.append(':');
    appendPadded(out, ofDay % 60, 2);
    out.append('Z');
}

} // namespace fq::gpxvalues
