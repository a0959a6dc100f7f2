#include "formats/gpxvalues.h"

#include "testsupport/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fq {
namespace {

TEST(GPXValues, readsNumbersStrictly)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"47.5", 47.5}, {"-0.5", -0.5},      {"+1.5", 1.5},  {"1e3", 1000}, {".5", 0.5},   {"0x1p3", 8},
        {"inf", inf},   {"-Infinity", -inf}, {"1e400", inf}, {" 1", {}},    {"1 ", {}},    {"1,5", {}},
        {"", {}},       {"abc", {}},         {"1e", {}},     {"--1", {}},   {"1.2.3", {}}, {"0x", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gpxvalues::readNumber(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isnan(gpxvalues::readNumber("nan").value_or(0)));
}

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
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {0.0001, "0.0001"},
        {0.1, "0.1"},
        {47.123456789, "47.123456789"},
        {-122.4194, "-122.4194"},
        {123456.5, "123456.5"},
        {1e16, "1e+16"},
        {1.0 / 3, "0.3333333333333333"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gpxvalues::numberText(c.value), QByteArray(c.text)) << c.text;
        EXPECT_EQ(gpxvalues::readNumber(c.text), c.value) << c.text;
    }
}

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
        EXPECT_EQ(time ? std::optional<qint64>(time->toMSecsSinceEpoch()) : std::nullopt, c.msecs) << c.text;
        EXPECT_EQ(gpxvalues::readTimeMSecs(c.text), c.msecs) << c.text;
    }
}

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
        QByteArray out;
        gpxvalues::appendTime(out, QDateTime::fromMSecsSinceEpoch(c.msecs, Qt::UTC));
        EXPECT_EQ(out, QByteArray(c.text));
    }
    QByteArray out;
    gpxvalues::appendTime(out, QDateTime(QDate(2024, 5, 1), QTime(10, 30), Qt::OffsetFromUTC, 7200));
    EXPECT_EQ(out, QByteArray("2024-05-01T08:30:00Z"));
}

} // namespace
} // namespace fq
