#include "formats/coordinateformat.h"
#include "formats/coordinateparser.h"

#include "testsupport/printers.h"

#include <GeographicLib/MGRS.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <map>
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
    for (const Expected &c : cases) {
        expectParses(CoordinateParser::parse(QString::fromUtf8(c.text)), c, 1e-9);
        // The screens' chain reads every degree text just the same.
        expectParses(parsePositionText(QString::fromUtf8(c.text)), c, 1e-9);
    }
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

double groundMetres(const GeoCoordinate &a, const GeoCoordinate &b)
{
    constexpr double metresPerDegree = 111320;
    const double north = (a.latitude - b.latitude) * metresPerDegree;
    const double east = std::remainder(a.longitude - b.longitude, 360.0) * metresPerDegree *
                        std::cos(a.latitude * M_PI / 180);
    return std::hypot(north, east);
}

GeoCoordinate fromGeographicLibUtm(int zone, bool northern, double easting, double northing)
{
    GeoCoordinate position;
    GeographicLib::UTMUPS::Reverse(zone, northern, easting, northing, position.latitude, position.longitude);
    return position;
}

GeoCoordinate fromGeographicLibMgrs(const std::string &text)
{
    int zone = 0, precision = 0;
    bool northern = false;
    double x = 0, y = 0;
    GeographicLib::MGRS::Reverse(text, zone, northern, x, y, precision, false);
    return fromGeographicLibUtm(zone, northern, x, y);
}

std::string gridText(CoordinateFormat format, double latitude, double longitude)
{
    return format.format(latitude, longitude).toStdString();
}

// Pasted texts through the chain the screens use: grid references whose letters look like
// hemispheres, hemisphere letters where a band belongs, and grid texts at the antimeridian.
TEST(PositionText, readsPastedGridReferencesWhereTheyCameFrom)
{
    const GeoCoordinate sydney = fromGeographicLibUtm(56, false, 334416, 6251925);
    // Band S's southern edge (32°N) on zone 33's central meridian, cut down to the whole metre.
    const int bandSEdge = [] {
        int zone = 0;
        bool northern = false;
        double x = 0, y = 0;
        GeographicLib::UTMUPS::Forward(32, 15, zone, northern, x, y, 33);
        return int(std::floor(y));
    }();
    const auto bandSText = [](int northing) { return "33S 500000 " + std::to_string(northing); };
    const struct
    {
        std::string text;
        std::optional<GeoCoordinate> position;
    } cases[] = {
        // MGRS texts whose letters a degree parser would take for hemispheres.
        {"33TWP 00042 00017", fromGeographicLibMgrs("33TWP0004200017")},
        {"18SUJ 00029 00007", fromGeographicLibMgrs("18SUJ0002900007")},
        {"54CWV 00000 00000", fromGeographicLibMgrs("54CWV0000000000")},
        {"33twp 00042 00017", fromGeographicLibMgrs("33TWP0004200017")},
        // A hemisphere letter where the band belongs.
        {"56s 334416 6251925", sydney},
        {"56S 334416 6251925", sydney},
        {"56H 334416 6251925", sydney},
        {"33N 500000 5000000", fromGeographicLibUtm(33, true, 500000, 5000000)},
        {"33N 500000 500000", fromGeographicLibUtm(33, true, 500000, 500000)},
        {"33S 500000 4000000", fromGeographicLibUtm(33, true, 500000, 4000000)},
        // Within a kilometre of band S, but not in it: only the southern reading holds.
        {"03S 478188 4428660", fromGeographicLibUtm(3, false, 478188, 4428660)},
        {"33S 500000 4428312", fromGeographicLibUtm(33, false, 500000, 4428312)},
        {"33S 500000 3539881", fromGeographicLibUtm(33, false, 500000, 3539881)},
        // Band S reaches a metre past its edge, for texts cut to the metre, and no further.
        {bandSText(bandSEdge), fromGeographicLibUtm(33, true, 500000, bandSEdge)},
        {bandSText(bandSEdge - 3), fromGeographicLibUtm(33, false, 500000, bandSEdge - 3)},
        // Bands that fit neither the northing nor, as a hemisphere, its half of the world.
        {"33T 500000 3000000", std::nullopt},
        {"56C 334416 6251925", std::nullopt},
        {"33S 500000 1000000", std::nullopt},
        {"33N 500000 9500000", std::nullopt},
        // The antimeridian, in both zones that meet there.
        {gridText(CoordinateFormat::utm, 0, -180), GeoCoordinate{0, -180}},
        {gridText(CoordinateFormat::mgrs, 0, -180), GeoCoordinate{0, -180}},
        {gridText(CoordinateFormat::utm, 10, -179.9999999), GeoCoordinate{10, -179.9999999}},
        {gridText(CoordinateFormat::mgrs, 10, -179.9999999), GeoCoordinate{10, -179.9999999}},
        {gridText(CoordinateFormat::utm, -72.6478, 180), GeoCoordinate{-72.6478, 180}},
        {gridText(CoordinateFormat::mgrs, -72.6478, 180), GeoCoordinate{-72.6478, 180}},
    };
    for (const auto &c : cases) {
        const std::optional<GeoCoordinate> read = parsePositionText(QString::fromStdString(c.text));
        ASSERT_EQ(read.has_value(), c.position.has_value()) << c.text;
        if (read) {
            EXPECT_LT(groundMetres(*read, *c.position), 1.5) << c.text;
        }
    }

    // Zone 1 and zone 60 both reach longitude 180 (GeographicLib writes them on request).
    for (const int zone : {1, 60}) {
        for (const double latitude : {0.0, 45.5, -60.25}) {
            int z = 0;
            bool northern = false;
            double x = 0, y = 0;
            GeographicLib::UTMUPS::Forward(latitude, 180, z, northern, x, y, zone);
            const std::optional<GeoCoordinate> read = latLonFromUTM(zone, northern, x, y);
            ASSERT_TRUE(read) << zone << " " << latitude;
            EXPECT_LT(groundMetres(*read, GeoCoordinate{latitude, 180}), 0.05) << zone << " " << latitude;
            EXPECT_LE(std::fabs(read->longitude), 180);
        }
    }
}

// Grid numbers outside a zone's range are refused before the series runs: beyond them it places a
// text thousands of kilometres from where it belongs (these two read as 32.76°N, 1.73°W), and a
// wrapped longitude would hide that. GeographicLib reads the first as a southern hemisphere text
// and refuses the second ("Northing 9900km not in UTM range").
TEST(PositionText, refusesGridNumbersOutsideTheZone)
{
    const struct
    {
        std::string text;
        std::optional<GeoCoordinate> position;
    } texts[] = {
        {"22s 817775 9900000", fromGeographicLibUtm(22, false, 817775, 9900000)},
        {"22S 817775 9900000", fromGeographicLibUtm(22, false, 817775, 9900000)},
        {"22N 817775 9900000", std::nullopt},
        {"22W 817775 9900000", std::nullopt},
        // A row letter that cycles above 9,500 km, where band X ends long before.
        {"33XWS 00000 00000", std::nullopt},
        // Far outside its zone near the pole (82.8°N, 30° west of the zone's meridian), yet on its
        // grid: read where it lies, where a power series in the distance from the meridian strays
        // by 1.9 km.
        {"33X 100000 9300000", fromGeographicLibUtm(33, true, 100000, 9300000)},
    };
    for (const auto &c : texts) {
        const std::optional<GeoCoordinate> read = parsePositionText(QString::fromStdString(c.text));
        ASSERT_EQ(read.has_value(), c.position.has_value()) << c.text;
        if (read) {
            EXPECT_LT(groundMetres(*read, *c.position), 0.05) << c.text;
        }
    }

    // The edges of the range, a hair inside and outside, in zone 33.
    const double hair = 0.01;
    const struct
    {
        bool northern;
        double easting, northing;
        bool read;
    } edges[] = {
        {true, 100000, 5000000, true},           {true, 100000 - hair, 5000000, false},
        {true, 900000, 5000000, true},           {true, 900000 + hair, 5000000, false},
        {true, 500000, 0, true},                 {true, 500000, -hair, false},
        {true, 500000, 9500000, true},           {true, 500000, 9500000 + hair, false},
        {false, 500000, 1000000, true},          {false, 500000, 1000000 - hair, false},
        {false, 500000, 10000000, true},         {false, 500000, 10000000 + hair, false},
        {false, 100000, 5000000, true},          {false, 900000 + hair, 5000000, false},
        {true, std::nan(""), 5000000, false},    {true, 500000, INFINITY, false},
    };
    for (const auto &e : edges) {
        const std::optional<GeoCoordinate> read = latLonFromUTM(33, e.northern, e.easting, e.northing);
        ASSERT_EQ(read.has_value(), e.read) << (e.northern ? "north " : "south ") << e.easting << " " << e.northing;
        if (read) {
            EXPECT_LT(groundMetres(*read, fromGeographicLibUtm(33, e.northern, e.easting, e.northing)), 0.05)
                << e.easting << " " << e.northing;
        }
    }
    EXPECT_FALSE(latLonFromUTM(0, true, 500000, 5000000));
    EXPECT_FALSE(latLonFromUTM(61, true, 500000, 5000000));
}

// Every text the formats write for a point reads back through the chain within what the text
// carries, with the seams sampled on purpose: corners of 100 km squares, zone and band edges,
// the Norway and Svalbard zones, the antimeridian and the poles.
TEST(PositionText, everyDisplayedTextPastesBack)
{
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_real_distribution<double> hair(-2e-6, 2e-6);
    auto between = [&](double low, double high) { return low + (high - low) * unit(random); };

    std::vector<GeoCoordinate> points;
    for (int i = 0; i < 1500; ++i)
        points.push_back({between(-90, 90), between(-180, 180)});
    for (int i = 0; i < 1500; ++i) {
        // Within a metre or so of a 100 km square's corner.
        const int zone = 1 + int(between(0, 60));
        const bool northern = unit(random) < 0.5;
        const double easting = 100000.0 * (2 + int(between(0, 7))) + between(-1, 1);
        const double northing =
            100000.0 * int(between(northern ? 0 : 21, northern ? 93 : 100)) + between(-1, 1);
        const GeoCoordinate p = fromGeographicLibUtm(zone, northern, easting, northing);
        if (p.latitude >= -80 && p.latitude <= 84)
            points.push_back(p);
    }
    for (int zone = 0; zone <= 60; ++zone) {
        for (int i = 0; i < 10; ++i)
            points.push_back({between(-80, 84), zone * 6.0 - 180 + hair(random)});
    }
    for (int band = 0; band <= 20; ++band) {
        for (int i = 0; i < 20; ++i)
            points.push_back({band * 8.0 - 80 + hair(random), between(-180, 180)});
    }
    for (const double latitude : {56.0, 64.0, 72.0, 84.0, -80.0, 0.0}) {
        for (const double longitude : {0.0, 3.0, 9.0, 12.0, 21.0, 33.0, 42.0, 180.0, -180.0}) {
            for (int i = 0; i < 4; ++i)
                points.push_back({std::clamp(latitude + hair(random), -90.0, 90.0),
                                  std::clamp(longitude + hair(random), -180.0, 180.0)});
        }
    }
    for (int i = 0; i < 50; ++i) {
        points.push_back({between(-80, 84), 180 - between(0, 1e-5)});
        points.push_back({between(-80, 84), -180 + between(0, 1e-5)});
        points.push_back({90 - between(0, 1e-6), between(-180, 180)});
        points.push_back({-90 + between(0, 1e-6), between(-180, 180)});
    }

    const struct
    {
        CoordinateFormat format;
        double metres; // what the text carries, plus the grid series' centimetres
    } formats[] = {{CoordinateFormat::decimal, 0.8},
                   {CoordinateFormat::dms, 2.2},
                   {CoordinateFormat::ddm, 1.3},
                   {CoordinateFormat::utm, 1.5},
                   {CoordinateFormat::mgrs, 1.5}};
    for (const GeoCoordinate &point : points) {
        for (const auto &f : formats) {
            const QString text = f.format.format(point.latitude, point.longitude);
            if (text.startsWith(QLatin1String("Outside")))
                continue; // beyond 84°N and 80°S there is no grid text to paste
            const std::optional<GeoCoordinate> read = parsePositionText(text);
            ASSERT_TRUE(read) << "point " << point.latitude << ", " << point.longitude << ": "
                              << text.toStdString();
            // Near the poles a degree text's longitude counts for nothing on the ground.
            ASSERT_LT(groundMetres(*read, point), f.metres)
                << "point " << point.latitude << ", " << point.longitude << ": " << text.toStdString();
        }
    }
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

QString mgrsFixture(const char *name)
{
    return qEnvironmentVariable("FQ_TEST_DATA", QStringLiteral("data")) + QStringLiteral("/formats/") +
           QLatin1String(name);
}

// The lines of a fixture, comments left out.
QList<QByteArray> fixtureLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            lines.append(line);
    }
    return lines;
}

// Every pair of column and row letters of every zone and band, each at its square's south-west
// corner: the squares GeoConvert refuses ("not in zone/band") are refused, and the others are read
// in the 2,000 km cycle of row letters where GeoConvert puts them.
TEST(GridReferenceParser, readsExactlyTheSquaresThatExistInTheirZoneAndBand)
{
    const QList<QByteArray> lines = fixtureLines(mgrsFixture("mgrs-squares.txt"));
    ASSERT_EQ(lines.size(), 60 * 20);
    const char *const columnSets[] = {"ABCDEFGH", "JKLMNPQR", "STUVWXYZ"};
    const QByteArray rowLetters = "ABCDEFGHJKLMNPQRSTUV";
    int squares = 0, existing = 0;
    QStringList wrong;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        const QByteArray zoneBand = fields[0];
        const int zone = zoneBand.chopped(1).toInt();
        const char band = zoneBand.back();
        const bool northern = band >= 'N';
        // Per column letter: the northing of its first square in 100 km, and its row letters.
        std::map<char, std::pair<int, QByteArray>> columns;
        for (qsizetype g = 1; g < fields.size(); ++g) {
            const QList<QByteArray> group = fields[g].split(':');
            ASSERT_EQ(group.size(), 3) << line.toStdString();
            for (const char column : group[0])
                columns[column] = {group[1].toInt(), group[2]};
        }
        const QByteArray zoneColumns = columnSets[(zone - 1) % 3];
        ASSERT_EQ(columns.size(), 8u) << line.toStdString();
        for (const auto &[column, rows] : columns) {
            ASSERT_TRUE(zoneColumns.contains(column)) << line.toStdString();
            const double easting = 100000.0 * double(zoneColumns.indexOf(column) + 1);
            for (const char row : rowLetters) {
                const QString text = QString::fromLatin1(zoneBand) + QLatin1Char(column) + QLatin1Char(row);
                const std::optional<GeoCoordinate> read = GridReferenceParser::parseMGRS(text);
                ++squares;
                const qsizetype k = rows.second.indexOf(row);
                if (k < 0) {
                    if (read)
                        wrong.append(
                            text +
                            QStringLiteral(" read as %1, %2").arg(read->latitude).arg(read->longitude));
                    continue;
                }
                ++existing;
                const double northing = 100000.0 * double(rows.first + k);
                const std::optional<GeoCoordinate> there = latLonFromUTM(zone, northern, easting, northing);
                if (!there)
                    wrong.append(text + QStringLiteral(": no place for %1 %2").arg(easting).arg(northing));
                else if (!read)
                    wrong.append(text + QStringLiteral(" refused"));
                else if (!(groundMetres(*read, *there) < 1))
                    wrong.append(text + QStringLiteral(" read %1 m away").arg(groundMetres(*read, *there)));
            }
        }
    }
    EXPECT_EQ(squares, 192000);
    EXPECT_GT(existing, 90000);
    EXPECT_EQ(wrong.size(), 0) << wrong.mid(0, 12).join(QStringLiteral("; ")).toStdString();
}

// Where texts of existing squares lie, against GeoConvert's places (tests/data/formats/
// mgrs-points.txt: every zone, every band at both of its edges, the squares that exist in some
// columns only), and texts whose squares are not in their band.
TEST(GridReferenceParser, placesMgrsTextsWhereGeoConvertDoes)
{
    const QList<QByteArray> lines = fixtureLines(mgrsFixture("mgrs-points.txt"));
    ASSERT_GT(lines.size(), 240);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        const QString text = QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2]);
        const GeoCoordinate expected{fields[3].toDouble(), fields[4].toDouble()};
        const std::optional<GeoCoordinate> read = GridReferenceParser::parseMGRS(text);
        ASSERT_TRUE(read) << text.toStdString();
        EXPECT_LT(groundMetres(*read, expected), 1) << text.toStdString();
    }

    const struct
    {
        const char *text;
        std::optional<GeoCoordinate> position;
    } cases[] = {
        {"18TSE 00000 00000", std::nullopt}, // wholly in band U
        {"9NWV 00090 00059", std::nullopt},  // in band Q
        {"18UWL 00000 00000", std::nullopt}, // a square of band T
        {"1CAL 00000 00000", GeoCoordinate{-80.37572040, 161.06493147}},
        {"31UEP 00000 00000", GeoCoordinate{47.85334195, 3}}, // U's edge crosses the square
        {"31TEP 00000 99999", GeoCoordinate{48.75300401, 3}},
    };
    for (const auto &c : cases) {
        const std::optional<GeoCoordinate> read = GridReferenceParser::parseMGRS(QLatin1String(c.text));
        ASSERT_EQ(read.has_value(), c.position.has_value()) << c.text;
        if (read) {
            EXPECT_LT(groundMetres(*read, *c.position), 1) << c.text;
        }
    }
}

} // namespace
} // namespace fq
