/*
 * Checks the gpxvalues conversions between text and numbers or times with tables of literal cases
 * and with generated values. The reading tests expect an empty optional for refused text. Plain
 * decimals are held against std::from_chars, and common timestamps against Qt and against the same
 * instant spelled in longer forms. The number-writing tests compare the exact text and then read
 * it back, so numberText and readNumber must stay inverse to each other. The tests share no state
 * and can run in any order.
 */
#include "formats/gpxvalues.h"

#include "testsupport/printers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace fq {
namespace {

// Strict means that the whole text must be a number: a space at either end, a decimal comma or an
// exponent without digits refuses it. Hexadecimal floats count as numbers, so "0x1p3" is 1 × 2^3 =
// 8, and "1e400", too large for a double, reads as infinity instead of being refused.
TEST(GPXValues, readsNumbersStrictly)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *text;
        // Empty where the text must be refused.
        std::optional<double> value;
    } cases[] = {
        {"47.5", 47.5}, {"-0.5", -0.5},      {"+1.5", 1.5},  {"1e3", 1000}, {".5", 0.5},   {"0x1p3", 8},
        {"inf", inf},   {"-Infinity", -inf}, {"1e400", inf}, {" 1", {}},    {"1 ", {}},    {"1,5", {}},
        {"", {}},       {"abc", {}},         {"1e", {}},     {"--1", {}},   {"1.2.3", {}}, {"0x", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gpxvalues::readNumber(c.text), c.value) << c.text;
    // NaN equals nothing, itself included, so it can't be a row in the table. The fallback of 0
    // makes a refusal fail here too.
    EXPECT_TRUE(std::isnan(gpxvalues::readNumber("nan").value_or(0)));
}

// Plain decimals take a shorter way than other numbers; wherever that way ends, at 15 digits, at
// leading zeros or signs, every text must still give the very double a correctly rounding reader
// gives, to the bit. (The tests run in a German locale, so the reference is std::from_chars.)
TEST(GPXValues, readsPlainDecimalsExactly)
{
    const auto same = [](const char *text) {
        double expected = 0;
        const char *end = text + std::strlen(text);
        // The reference has to consume the entire text; otherwise expected would hold the value of
        // a mere prefix.
        ASSERT_EQ(std::from_chars(text, end, expected).ptr, end) << text;
        const std::optional<double> value = gpxvalues::readNumber(text);
        ASSERT_TRUE(value.has_value()) << text;
        // Compared as bits because == takes 0.0 and -0.0 for equal, which would hide a lost sign
        // in "-0".
        EXPECT_EQ(std::bit_cast<quint64>(*value), std::bit_cast<quint64>(expected)) << text;
    };
    // Several texts come in pairs on both sides of 15 digits, such as 999999999999999 and
    // 9999999999999999. 9007199254740993 is 2^53 + 1, which no double can hold, so it tests the
    // rounding.
    const char *const texts[] = {
        "0",
        "-0",
        "-0.0",
        "0.000",
        "5.",
        "-.5",
        "00047.5",
        "0.1",
        "0.3",
        "-179.123456789",
        "47.000000001",
        "180.999999999",
        "999999999999999",
        "9999999999999999",
        "0.999999999999999",
        "0.9999999999999999",
        "123456789012345",
        "1234567890123456",
        "0.123456789012345",
        "12345678901234.5",
        "9007199254740993",
        "0.000000000000001",
        "0.0000000000000001",
        "47.12345678901234567890",
        "1e-3",
        "-1.5E+2",
    };
    for (const char *text : texts)
        same(text);
    // Coordinates and heights as loggers write them, with 1 to 15 digits.
    char text[40];
    // A fixed seed gives the same 20,000 texts in each run, so a failure can be repeated. It must
    // not be zero, since the shifts and XORs below would then yield zero forever.
    quint64 state = 88172645463325252u;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        const int fraction = int(state % 13);
        const unsigned long long whole = (state >> 8) % 100000;
        const unsigned long long part = (state >> 24) % 1000000000000ull;
        // Built from integers: printf's %f would follow the German locale.
        std::snprintf(text, sizeof text, "%s%llu.%012llu", state & 1 ? "-" : "", whole, part);
        // The text ends in 12 fraction digits, so length minus 12 is the index of the first one.
        // With fraction = 3, "47.123456789012" is cut to "47.123"; with 0 it becomes "47.", and
        // the "5" added next makes it "47.5".
        text[std::strlen(text) - 12 + fraction] = '\0';
        if (fraction == 0)
            std::strcat(text, "5");
        same(text);
    }
}

// Whole numbers keep a ".0", and small ones are spelled out, so 9.22e-07 becomes "0.000000922".
// The text comparison is what checks the sign of -0.0, as the numeric one can't see it.
TEST(GPXValues, writesShortestRoundTripNumbers)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {
        {47, "47.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.00001, "0.00001"},
        {-0.00005, "-0.00005"},
        {9.22e-07, "0.000000922"},
        {1.5e-7, "0.00000015"},
        {-1.2345678901234568e-5, "-0.000012345678901234568"},
        {0.0001, "0.0001"},
        {0.1, "0.1"},
        {8.0, "8.0"},
        {180.0, "180.0"},
        {123.456, "123.456"},
        {47.123456789, "47.123456789"},
        {-122.4194, "-122.4194"},
        {123456.5, "123456.5"},
        {1e16, "10000000000000000.0"},
        {-1.5e17, "-150000000000000000.0"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gpxvalues::numberText(c.value), QByteArray(c.text)) << c.text;
        EXPECT_EQ(gpxvalues::readNumber(c.text), c.value) << c.text;
    }
}

// The extremes in plain decimals: hundreds of digits, never an exponent, and the same double back.
TEST(GPXValues, writesExtremeNumbersAsPlainDecimals)
{
    // Holds 299 zeros: with the "1" after them, that digit lands in the 300th decimal place, which
    // is 1e-300.
    const QByteArray zeros300(299, '0');
    const struct
    {
        double value;
        QByteArray text;
    } cases[] = {
        {1e-300, "0." + zeros300 + "1"},
        {std::numeric_limits<double>::max(), "17976931348623157" + QByteArray(292, '0') + ".0"},
        {std::numeric_limits<double>::lowest(), "-17976931348623157" + QByteArray(292, '0') + ".0"},
        {std::numeric_limits<double>::min(), "0." + QByteArray(307, '0') + "22250738585072014"},
        {std::numeric_limits<double>::denorm_min(), "0." + QByteArray(323, '0') + "5"},
    };
    for (const auto &c : cases) {
        const QByteArray text = gpxvalues::numberText(c.value);
        EXPECT_EQ(text, c.text) << c.value;
        EXPECT_EQ(gpxvalues::readNumber(std::string_view(text.constData(), size_t(text.size()))), c.value)
            << c.value;
    }
}

// Offsets are taken off to reach UTC: 03:00 at -05:30 is 08:30Z. A date alone means midnight UTC,
// and digits beyond milliseconds are cut, so .123456 counts as 123 ms.
TEST(GPXValues, readsOnlyStrictIsoTimes)
{
    const auto ms = [](const char *iso) {
        return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
    };
    const struct
    {
        const char *text;
        std::optional<qint64> msecs;
    } cases[] = {
        {"2024-05-01T08:30:00Z", ms("2024-05-01T08:30:00Z")},
        {"2024-05-01T08:30:00.5Z", ms("2024-05-01T08:30:00.500Z")},
        {"2024-05-01T08:30:00.123456Z", ms("2024-05-01T08:30:00.123Z")},
        {"2024-05-01T10:30:00+02:00", ms("2024-05-01T08:30:00Z")},
        {"2024-05-01T03:00:00-05:30", ms("2024-05-01T08:30:00Z")},
        {"2024-02-29", ms("2024-02-29T00:00:00Z")},
        {"1969-12-31T23:59:59Z", -1000},
        {"2024-05-01 08:30:00Z", {}},
        {"2024-05-01T08:30:00", {}},
        {"2024-05-01T08:30:00+0200", {}},
        {"2024-05-01T08:30:00.Z", {}},
        {"2023-02-29", {}},
        {"2024-05-01T24:00:00Z", {}},
        {"2024-5-1", {}},
        {"2024-05-01T08:30Z", {}},
        {"2024-05-01T08:30:00Zjunk", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        const std::optional<QDateTime> time = gpxvalues::readTime(c.text);
        // Compares instants, not QDateTime objects, and maps a refusal to an empty optional, so
        // that readTime and readTimeMSecs are held to the same expected value.
        EXPECT_EQ(time ? std::optional<qint64>(time->toMSecsSinceEpoch()) : std::nullopt, c.msecs) << c.text;
        EXPECT_EQ(gpxvalues::readTimeMSecs(c.text), c.msecs) << c.text;
    }
}

// Times in the exact form devices write take a shorter way; each must read as the same instant
// written with an offset or a fraction (the general way), and every near miss must be refused.
TEST(GPXValues, readsCommonTimesAsTheGeneralFormsDo)
{
    const auto check = [](const QDateTime &instant) {
        const QByteArray text = instant.toString(Qt::ISODate).toLatin1();
        // Guards the form under test, 19 characters and a "Z"; the two variants below are built by
        // replacing that last character.
        ASSERT_EQ(text.size(), 20) << text.constData();
        const std::optional<qint64> msecs = gpxvalues::readTimeMSecs(text.constData());
        EXPECT_EQ(msecs, instant.toMSecsSinceEpoch()) << text.constData();
        const QByteArray offset = text.left(19) + "+00:00";
        const QByteArray fraction = text.left(19) + ".000Z";
        EXPECT_EQ(gpxvalues::readTimeMSecs(offset.constData()), msecs) << offset.constData();
        EXPECT_EQ(gpxvalues::readTimeMSecs(fraction.constData()), msecs) << fraction.constData();
    };
    // Every month end and leap day from 1000 to 9999, at varying times of day.
    for (int year = 1000; year <= 9999; year += 7) {
        // Steps of 7 years share no factor with 400, so the 1,286 years visited reach every
        // position in the Gregorian leap cycle.
        for (int month = 1; month <= 12; ++month) {
            // Going to the first of the next month and back one day finds the month's length
            // without a table, across the year's end as well.
            const QDate last = QDate(year, month, 1).addMonths(1).addDays(-1);
            check(QDateTime(last, QTime(year % 24, month * 4 % 60, year % 60), Qt::UTC));
        }
        check(QDateTime(QDate(year, 3, 1).addDays(-1), QTime(23, 59, 59), Qt::UTC));
    }
    // The loop steps over 2000 and 1970. 2000 is a leap year because 400 divides it, and the epoch
    // checks that a result of 0 isn't mistaken for a refusal.
    check(QDateTime(QDate(2000, 2, 29), QTime(0, 0), Qt::UTC));
    check(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));

    // All but the last, with its trailing space, keep the usual 20 characters, so length alone
    // can't refuse them. 2100 is no leap year, being divisible by 100 but not by 400.
    for (const char *text :
         {"2023-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z",
          "2024-00-01T00:00:00Z", "2024-05-00T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T23:60:00Z",
          "2024-05-01T23:59:60Z", "2024-05-01t08:30:00Z", "2024-05-01T08:30:00z", "2024-05-01T08-30:00Z",
          "2024/05/01T08:30:00Z", "2024-05-01T08:3a:00Z", "+024-05-01T08:30:00Z", "2024-05-01T08:30:0 Z",
          "2024-05-01T08:30:00Z "})
        EXPECT_EQ(gpxvalues::readTimeMSecs(text), std::nullopt) << text;
}

// Fractions round down, towards the past: -500 ms is 23:59:59 on the day before the epoch, where
// cutting towards zero would give 00:00:00 on 1 January 1970.
TEST(GPXValues, writesUtcWholeSeconds)
{
    const struct
    {
        qint64 msecs;
        const char *text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {1714552200750, "2024-05-01T08:30:00Z"},
        {-500, "1969-12-31T23:59:59Z"},
        {951782400000, "2000-02-29T00:00:00Z"},
    };
    for (const auto &c : cases) {
        // A new buffer for each case, since appendTime adds to what is already there.
        QByteArray out;
        gpxvalues::appendTime(out, QDateTime::fromMSecsSinceEpoch(c.msecs, Qt::UTC));
        EXPECT_EQ(out, QByteArray(c.text));
    }
    QByteArray out;
    // 10:30 at an offset of 7200 seconds is 08:30 UTC, so the time must be converted before it
    // gets its "Z".
    gpxvalues::appendTime(out, QDateTime(QDate(2024, 5, 1), QTime(10, 30), Qt::OffsetFromUTC, 7200));
    EXPECT_EQ(out, QByteArray("2024-05-01T08:30:00Z"));
}

} // namespace
} // namespace fq
