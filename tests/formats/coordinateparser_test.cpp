#include "formats/coordinateformat.h"
#include "formats/coordinateparser.h"

#include "testsupport/printers.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace fq {
namespace {

struct Expected
{
    const char *text;
    std::optional<GeoCoordinate> position;
};

void expectParses(const std::optional<GeoCoordinate> &actual, const Expected &c, double tolerance)
{
    ASSERT_EQ(actual.has_value(), c.position.has_value()) << c.text;
    if (actual) {
        EXPECT_NEAR(actual->latitude, c.position->latitude, tolerance) << c.text;
        EXPECT_NEAR(actual->longitude, c.position->longitude, tolerance) << c.text;
    }
}

TEST(CoordinateParser, readsDecimalAndLetteredForms)
{
    const Expected cases[] = {
        {"47.26, 11.39", GeoCoordinate{47.26, 11.39}},
        {"47.26 11.39", GeoCoordinate{47.26, 11.39}},
        {"  47.26;11.39\n", GeoCoordinate{47.26, 11.39}},
        {"-33.5,+151", GeoCoordinate{-33.5, 151}},
        {"N 47 15 36 E 11 23 24", GeoCoordinate{47.26, 11.39}},
        {"47.26N 11.39E", GeoCoordinate{47.26, 11.39}},
        {"33 52.1 S 151 12.5 E", GeoCoordinate{-33.868333333, 151.208333333}},
        {"11 23 24 E, 47 15 36 N", GeoCoordinate{47.26, 11.39}},
        {"W 11.39 N 47.26", GeoCoordinate{47.26, -11.39}},
        {"lat 47.26 lon 11.39", GeoCoordinate{47.26, 11.39}},
        {"-47.5 S, 11 E", GeoCoordinate{47.5, 11}},
        {"47°15'36.0\"N 11°23'24.0\"E", GeoCoordinate{47.26, 11.39}},
        {"47°15.600'N 11°23.400'E", GeoCoordinate{47.26, 11.39}},
        {"91, 11", std::nullopt},
        {"47.26, 11.39, 5", std::nullopt},
        {"47 61 N 11 E", std::nullopt},
        {"47 15 60 N 11 E", std::nullopt},
        {"N 47 N 11", std::nullopt},
        {"E 47 W 11", std::nullopt},
        {"47.26\t11.39", std::nullopt},
        {"47,5 11,5", std::nullopt},
        {"N E", std::nullopt},
        {"   ", std::nullopt},
        {"hello", std::nullopt},
    };
    for (const Expected &c : cases)
        expectParses(CoordinateParser::parse(QString::fromUtf8(c.text)), c, 1e-9);
}

TEST(CoordinateParser, readsBackEveryDisplayedText)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitudes(-89.9, 89.9);
    std::uniform_real_distribution<double> longitudes(-179.9, 179.9);
    for (int i = 0; i < 500; ++i) {
        const double latitude = latitudes(random);
        const double longitude = longitudes(random);
        const struct
        {
            CoordinateFormat format;
            double tolerance;
        } formats[] = {{CoordinateFormat::decimal, 0.5e-5},
                       {CoordinateFormat::dms, 0.06 / 3600},
                       {CoordinateFormat::ddm, 0.0006 / 60}};
        for (const auto &f : formats) {
            const QString text = f.format.format(latitude, longitude);
            const std::optional<GeoCoordinate> back = CoordinateParser::parse(text);
            ASSERT_TRUE(back) << text.toStdString();
            EXPECT_NEAR(back->latitude, latitude, f.tolerance) << text.toStdString();
            EXPECT_NEAR(back->longitude, longitude, f.tolerance) << text.toStdString();
        }
    }
}

TEST(GridReferenceParser, readsUtmAndMgrsReferences)
{
    const double metre = 1.0 / 111000; // about one metre of latitude in degrees
    const Expected utm[] = {
        {"32T 680813 5236828", GeoCoordinate{47.26, 11.39}},
        {"32 T 680813E 5236828N", GeoCoordinate{47.26, 11.39}},
        {"32T 680813.7 5236828.1", GeoCoordinate{47.26, 11.39}},
        {"56H 334368 6250948", GeoCoordinate{-33.8688, 151.2093}},
        {"32T680813 5236828", std::nullopt},
        {"0T 680813 5236828", std::nullopt},
        {"61T 680813 5236828", std::nullopt},
        {"32I 680813 5236828", std::nullopt},
        {"32T 680813", std::nullopt},
    };
    for (const Expected &c : utm)
        expectParses(GridReferenceParser::parseUTM(QString::fromUtf8(c.text)), c, 2 * metre);

    const Expected mgrs[] = {
        {"32TPT 80813 36828", GeoCoordinate{47.26, 11.39}},
        {"32TPT8081336828", GeoCoordinate{47.26, 11.39}},
        {"56HLH 34368 50948", GeoCoordinate{-33.8688, 151.2093}},
        {"31NAA 66021 00000", GeoCoordinate{0, 0}},
        {"33XWG 00000 58369", GeoCoordinate{78, 15}},
        {"32TPT808", std::nullopt},
        {"32TPT808133682812", std::nullopt},
        {"32TAT 80813 36828", std::nullopt},
        {"61TPT 80813 36828", std::nullopt},
        {"32TPW 80813 36828", std::nullopt},
    };
    for (const Expected &c : mgrs)
        expectParses(GridReferenceParser::parseMGRS(QString::fromUtf8(c.text)), c, 2 * metre);
}

// The inverse series and the MGRS square, precision and cycle rules against GeographicLib.
TEST(GridReferenceParser, agreesWithGeographicLibOnRandomPoints)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<double> latitudes(-80, 84);
    std::uniform_real_distribution<double> longitudes(-180, 180);
    for (int i = 0; i < 3000; ++i) {
        const double latitude = latitudes(random);
        const double longitude = longitudes(random);
        int zone = 0;
        bool northern = false;
        double x = 0, y = 0;
        GeographicLib::UTMUPS::Forward(latitude, longitude, zone, northern, x, y);
        const std::optional<GeoCoordinate> inverse = latLonFromUTM(zone, northern, x, y);
        ASSERT_TRUE(inverse);
        // Within five centimetres on the ground.
        const double metresPerDegree = 111320;
        const double east = metresPerDegree * std::cos(latitude * M_PI / 180);
        ASSERT_NEAR(inverse->latitude * metresPerDegree, latitude * metresPerDegree, 0.05)
            << latitude << " " << longitude;
        ASSERT_NEAR(inverse->longitude * east, longitude * east, 0.05) << latitude << " " << longitude;

        std::string text;
        // Every precision from the bare square (its south-west corner) to one metre; a corner can
        // lie outside the zone, where the series drifts by a few centimetres more.
        GeographicLib::MGRS::Forward(zone, northern, x, y, latitude, i % 6, text);
        double cornerLatitude = 0, cornerLongitude = 0;
        int prec = 0;
        GeographicLib::MGRS::Reverse(text, zone, northern, x, y, prec, false);
        GeographicLib::UTMUPS::Reverse(zone, northern, x, y, cornerLatitude, cornerLongitude);
        const std::optional<GeoCoordinate> parsed =
            GridReferenceParser::parseMGRS(QString::fromStdString(text));
        ASSERT_TRUE(parsed) << text;
        ASSERT_NEAR(parsed->latitude * metresPerDegree, cornerLatitude * metresPerDegree, 0.25) << text;
        ASSERT_NEAR(parsed->longitude * east, cornerLongitude * east, 0.25) << text;
    }
}

} // namespace
} // namespace fq
