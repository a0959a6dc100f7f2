#include "formats/unittext.h"

#include "testsupport/printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace fq {
namespace {

TEST(UnitTexts, formatDurations)
{
    const struct
    {
        std::optional<double> seconds;
        const char *text;
    } cases[] = {
        {7, "0:07"},         {59.5, "1:00"},      {3599.4, "59:59"},
        {3599.5, "1:00:00"}, {90061, "25:01:01"}, {93789, "26:03:09"},
        {-75, "-1:15"},      {-0.3, "-0:00"},     {0, "0:00"},
        {std::nullopt, "—"}, {std::nan(""), "—"}, {std::numeric_limits<double>::infinity(), "—"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDuration(c.seconds), QString::fromUtf8(c.text)) << c.text;
}

TEST(UnitTexts, formatSpeeds)
{
    EXPECT_EQ(formatSpeed(10, false), QStringLiteral("36.0 km/h"));
    EXPECT_EQ(formatSpeed(10, true), QStringLiteral("22.4 mph"));
    EXPECT_EQ(formatSpeed(0, false), QStringLiteral("0.0 km/h"));
    EXPECT_EQ(formatSpeed(std::nullopt, true), QStringLiteral("—"));
}

TEST(UnitTexts, formatPointTimesInTheUsersLocaleWithSeconds)
{
    // The tests run under a German locale.
    const QDateTime time = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 15), Qt::LocalTime);
    EXPECT_EQ(trackPointTimeFormatter().string(time), QStringLiteral("08:30:15"));
    EXPECT_TRUE(trackPointDateTimeFormatter().string(time).endsWith(QStringLiteral(" 08:30:15")));
    EXPECT_TRUE(trackPointDateTimeFormatter().string(time).startsWith(QStringLiteral("01.05.")));
    EXPECT_EQ(trackPointTimeFormatter().string(std::optional<QDateTime>()), QStringLiteral("—"));
    EXPECT_EQ(&trackPointTimeFormatter(), &trackPointTimeFormatter());
}

} // namespace
} // namespace fq
