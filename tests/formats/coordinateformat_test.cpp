#include "formats/coordinateformat.h"

#include "testsupport/printers.h"

#include <QSettings>
#include <QStandardPaths>

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace fq {
namespace {

TEST(CoordinateFormat, formatsOnePositionInEveryFormat)
{
    const struct
    {
        CoordinateFormat format;
        double latitude, longitude;
        const char *text;
    } cases[] = {
        {CoordinateFormat::decimal, 47.26, 11.39, "47.26000, 11.39000"},
        {CoordinateFormat::decimal, -0.000001, 180, "-0.00000, 180.00000"},
        {CoordinateFormat::dms, 47.26, 11.39, "47°15'36.0\"N 11°23'24.0\"E"},
        {CoordinateFormat::dms, 10.99999, -0.5, "11°00'00.0\"N 0°30'00.0\"W"},
        {CoordinateFormat::dms, -0.5, 0, "0°30'00.0\"S 0°00'00.0\"E"},
        {CoordinateFormat::ddm, 47.26, 11.39, "47°15.600'N 11°23.400'E"},
        {CoordinateFormat::ddm, -33.99999999, -151.2, "34°00.000'S 151°12.000'W"},
        {CoordinateFormat::utm, 47.26, 11.39, "32T 680813 5236828"},
        {CoordinateFormat::utm, 0, 0, "31N 166021 0"},
        {CoordinateFormat::utm, 78, 15, "33X 500000 8658369"},
        {CoordinateFormat::utm, 84.0001, 0, "Outside UTM"},
        {CoordinateFormat::utm, -80.0001, 0, "Outside UTM"},
        {CoordinateFormat::utm, std::nan(""), 0, "Outside UTM"},
        {CoordinateFormat::mgrs, 47.26, 11.39, "32TPT 80813 36828"},
        {CoordinateFormat::mgrs, 0, 0, "31NAA 66021 00000"},
        {CoordinateFormat::mgrs, -33.8688, 151.2093, "56HLH 34368 50948"},
        {CoordinateFormat::mgrs, 84.0001, 0, "Outside MGRS"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.format.format(c.latitude, c.longitude), QString::fromUtf8(c.text)) << c.text;
}

TEST(CoordinateFormat, showsAPlaceholderForAnglesNoPositionHas)
{
    const QString dash = QStringLiteral("\u2014");
    for (const double value :
         {std::nan(""), HUGE_VAL, -HUGE_VAL, 9.2e18, -9.3e18, 1e300, std::numeric_limits<double>::max()}) {
        EXPECT_EQ(dmsText(value, u"N", u"S"), dash) << value;
        EXPECT_EQ(ddmText(value, u"N", u"S"), dash) << value;
    }
    EXPECT_EQ(dmsText(1e15, u"E", u"W"), QString::fromUtf8("1000000000000000°00'00.0\"E"));
    EXPECT_EQ(ddmText(-1e15, u"E", u"W"), QString::fromUtf8("1000000000000000°00.000'W"));
}

TEST(CoordinateFormat, appliesZoneExceptionsAndBandLimits)
{
    const struct
    {
        double latitude, longitude;
        int zone;
        const char *band;
    } cases[] = {{60, 5, 32, "V"},    {55.99, 5, 31, "U"}, {64, 5, 31, "W"},  {78, 15, 33, "X"},
                 {72, 8.99, 31, "X"}, {72, 9, 33, "X"},    {75, 21, 35, "X"}, {75, 33, 37, "X"},
                 {75, 42, 38, "X"},   {84, 0, 31, "X"},    {-80, 0, 31, "C"}, {0, 180, 60, "N"},
                 {0, -180, 1, "N"},   {-0.1, 0, 31, "M"}};
    for (const auto &c : cases) {
        const std::optional<UTM> utm = utmFromLatLon(c.latitude, c.longitude);
        ASSERT_TRUE(utm) << c.latitude << " " << c.longitude;
        EXPECT_EQ(utm->zone, c.zone) << c.latitude << " " << c.longitude;
        EXPECT_EQ(utm->band, QLatin1String(c.band)) << c.latitude << " " << c.longitude;
    }
    EXPECT_EQ(utmFromLatLon(78, 15)->easting, 500000);
}

// The series of the grid texts against GeographicLib's exact transverse Mercator.
TEST(CoordinateFormat, agreesWithGeographicLibOnRandomPoints)
{
    std::mt19937 random(20240501);
    std::uniform_real_distribution<double> latitudes(-80, 84);
    std::uniform_real_distribution<double> longitudes(-180, 180);
    std::vector<std::pair<double, double>> points{{83.999, 10},      {-79.999, -170}, {72, 8.999},
                                                  {63.999, 3},       {56, 11.999},    {0.0001, 0.0001},
                                                  {-0.0001, 179.999}};
    for (int i = 0; i < 3000; ++i)
        points.emplace_back(latitudes(random), longitudes(random));

    double worst = 0;
    for (const auto &[latitude, longitude] : points) {
        int zone = 0;
        bool northern = false;
        double x = 0, y = 0;
        GeographicLib::UTMUPS::Forward(latitude, longitude, zone, northern, x, y);
        const std::optional<UTM> utm = utmFromLatLon(latitude, longitude);
        ASSERT_TRUE(utm);
        ASSERT_EQ(utm->zone, zone) << latitude << " " << longitude;
        worst = std::max({worst, std::fabs(utm->easting - x), std::fabs(utm->northing - y)});
        ASSERT_NEAR(utm->easting, x, 0.01) << latitude << " " << longitude;
        ASSERT_NEAR(utm->northing, y, 0.01) << latitude << " " << longitude;

        std::string mgrs;
        GeographicLib::MGRS::Forward(zone, northern, x, y, latitude, 5, mgrs);
        if (mgrs.front() == '0')
            mgrs.erase(0, 1); // GeographicLib writes zones below 10 with two digits
        const QString ours = mgrsText(*utm).remove(QLatin1Char(' '));
        // Letters must agree unless the point lies within the series' error of a square's edge.
        const bool nearEdge = std::fmod(x, 100000) < 0.1 || std::fmod(x, 100000) > 99999.9 ||
                              std::fmod(y, 100000) < 0.1 || std::fmod(y, 100000) > 99999.9;
        if (!nearEdge) {
            ASSERT_EQ(ours.left(ours.size() - 10), QString::fromStdString(mgrs.substr(0, mgrs.size() - 10)))
                << latitude << " " << longitude;
        }
    }
    EXPECT_LT(worst, 0.01);
    RecordProperty("worstMetres", QString::number(worst).toStdString());
}

TEST(CoordinateFormat, readsThePreferenceAndItsRawValues)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings settings;
    const struct
    {
        const char *stored;
        CoordinateFormat expected;
    } cases[] = {{nullptr, CoordinateFormat::decimal},
                 {"mgrs", CoordinateFormat::mgrs},
                 {"ddm", CoordinateFormat::ddm},
                 {"MGRS", CoordinateFormat::decimal},
                 {"", CoordinateFormat::decimal}};
    for (const auto &c : cases) {
        if (c.stored)
            settings.setValue(QStringLiteral("coordinateFormat"), QString::fromLatin1(c.stored));
        else
            settings.remove(QStringLiteral("coordinateFormat"));
        settings.sync();
        EXPECT_EQ(CoordinateFormat::current(), c.expected) << (c.stored ? c.stored : "(none)");
    }
    settings.remove(QStringLiteral("coordinateFormat"));
    QStringList raw;
    for (CoordinateFormat format : CoordinateFormat::allCases())
        raw.append(format.rawValue());
    EXPECT_EQ(raw, QStringList({"decimal", "dms", "ddm", "utm", "mgrs"}));
}

TEST(UnitTexts, formatDistancesHeightsAndSpeeds)
{
    using enum MeasurementSystem;
    const struct
    {
        UnitText text;
        const char *number, *unit;
    } cases[] = {
        {formatDistance(metric, 999), "999", "m"},     {formatDistance(metric, 1000), "1.0", "km"},
        {formatDistance(metric, 12345), "12.3", "km"}, {formatDistance(imperial, 150), "492", "ft"},
        {formatDistance(imperial, 161), "0.1", "mi"},  {formatDistance(imperial, 16093.44), "10.0", "mi"},
        {formatElevation(metric, 574.4), "574", "m"},  {formatElevation(imperial, -5), "-16", "ft"},
        {formatSpeedKmh(metric, 36.4), "36", "km/h"},  {formatSpeedKmh(imperial, 100), "62", "mph"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.text.first, QLatin1String(c.number));
        EXPECT_EQ(c.text.second, QLatin1String(c.unit));
    }
}

} // namespace
} // namespace fq
