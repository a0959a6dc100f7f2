#include "formats/gpxparser.h"
#include "formats/gpxwriter.h"

#include "testsupport/printers.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>

#include <gtest/gtest.h>

namespace fq {
namespace {

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
}

// Every field the writer knows, with the numbers that used to come out in exponent form: points
// within metres of the equator and the prime meridian, heights of a hair above or below zero.
GPXDocument everyField()
{
    const QString gpxx = QLatin1String(gpxns::gpxExtensionsV3);
    GPXDocument document;
    document.metadata =
        GPXMetadata{QStringLiteral("Everything"), QStringLiteral("All fields"), utc("2024-05-01T08:30:00Z")};

    GPXWaypoint waypoint{0.00001, -0.00005, 9.22e-07, utc("2024-05-01T08:31:00Z")};
    waypoint.name = QStringLiteral("Null island");
    waypoint.comment = QStringLiteral("cmt");
    waypoint.description_ = QStringLiteral("desc");
    waypoint.symbol = QStringLiteral("Flag, Blue");
    waypoint.photoLink = QStringLiteral("file:///photos/a%20b.jpg");
    waypoint.extensions = {
        element(gpxx, QStringLiteral("WaypointExtension"), std::nullopt,
                {element(gpxx, QStringLiteral("DisplayMode"), QStringLiteral("SymbolAndName"))}),
        element(QStringLiteral("urn:example:other"), QStringLiteral("Note"), QStringLiteral("kept"))};
    // The antimeridian, given as 180 (as a KML point "180,-16.5" is) and as -180.
    document.waypoints = {waypoint, GPXWaypoint{-0.0, 0.0, -0.0}, GPXWaypoint{47.5, 8.25, -1.5e-7},
                          GPXWaypoint{-16.5, 180.0}, GPXWaypoint{-16.5, -180.0}};

    GPXRoute route;
    route.name = QStringLiteral("Route");
    route.comment = QStringLiteral("cmt");
    route.description_ = QStringLiteral("desc");
    route.transportationMode = QStringLiteral("Automotive");
    route.extensions = {
        element(QStringLiteral("urn:example:other"), QStringLiteral("Colour"), QStringLiteral("red"))};
    GPXRoutePoint start{0.00002, 0.00003, 0.00004, QStringLiteral("Start")};
    start.roadSnappedPoints = {{0.000025, 0.000035}, {0.00003, 0.00004, 0.00001}};
    start.extensions = {element(gpxx, QStringLiteral("RoutePointExtension"), std::nullopt,
                                {element(gpxx, QStringLiteral("Subclass"), QStringLiteral("000000000000"))})};
    GPXRoutePoint shaping{0.5, 0.5, std::nullopt, std::nullopt, GPXRoutePointType::shaping};
    GPXRoutePoint end{1.0, -1.0, -0.00001, QStringLiteral("End")};
    end.roadSnappedPoints = {{1.0, 180.0}};
    route.points = {start, shaping, end};
    document.routes = {route, GPXRoute{}};

    GPXTrack track;
    track.name = QStringLiteral("Track");
    track.comment = QStringLiteral("cmt");
    track.description_ = QStringLiteral("desc");
    track.displayColor = QStringLiteral("DarkGreen");
    track.extensions = {
        element(QStringLiteral("urn:example:other"), QStringLiteral("Activity"), QStringLiteral("hike"))};
    track.segments = {GPXTrackSegment{{{0.00001, 0.00001, 0.0, utc("2024-05-01T08:30:00Z")},
                                       {-0.00001, -0.00001, -1.2345678901234567e-7},
                                       {89.99999, 179.99999, 8848.86, utc("2024-05-01T08:30:01Z")},
                                       {-16.5, 180.0}}},
                      GPXTrackSegment{}};
    document.tracks = {track};
    return document;
}

// What xmllint says about the file against GPX 1.1's published schema: empty when it passes.
// No schema for Garmin's extension namespaces is at hand, so their elements are checked as the
// GPX schema's own "lax" wildcard does: skipped when no declaration is known.
std::string schemaProblems(const QByteArray &bytes)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        return "xmllint is missing: scripts/install-deps.sh installs libxml2-utils";
    const QString schema =
        qEnvironmentVariable("FQ_TEST_DATA", QStringLiteral("data")) + QStringLiteral("/gpx-1.1.xsd");
    if (!QFile::exists(schema))
        return "no schema at " + schema.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.gpx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return "cannot write " + path.toStdString();
    file.close();
    QProcess process;
    process.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                            schema, path});
    if (!process.waitForFinished(30000))
        return "xmllint did not finish";
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return process.readAllStandardError().toStdString();
}

// GPX 1.1's published schema accepts what the writer writes, and the reader reads it back equal.
TEST(GPXSchema, writtenFilesPassTheGpx11Schema)
{
    const GPXDocument document = everyField();
    const QByteArray bytes = GPXWriter::write(document, QStringLiteral("Fernquarry"));
    EXPECT_FALSE(bytes.contains("e-")) << "no number in exponent form";
    EXPECT_EQ(schemaProblems(bytes), "") << bytes.toStdString();

    GPXParseError error;
    const std::optional<GPXDocument> back = GPXParser::parse(bytes, &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    GPXDocument expected = document;
    // The reader keeps no metadata, and reads road-snapped points without their heights.
    expected.metadata.reset();
    for (GPXTrackPoint &snapped : expected.routes[0].points[0].roadSnappedPoints)
        snapped.elevation.reset();
    // A height of a ten-millionth of a metre keeps 16 digits after the point, a cut at 1e-16 m.
    expected.tracks[0].segments[0].points[1].elevation = -1.23456789e-7;
    // Longitude 180 comes back as -180, the same meridian.
    expected.waypoints[3].longitude = -180;
    expected.routes[0].points[2].roadSnappedPoints[0].longitude = -180;
    expected.tracks[0].segments[0].points[3].longitude = -180;
    EXPECT_EQ(*back, expected);
}

// Numbers of every size, as a waypoint's, a track point's, a route point's and a road-snapped
// point's: each file passes the schema, each number is written in a few digits that keep it well
// within a millimetre, and a height that nothing on Earth has is left out.
TEST(GPXSchema, numbersOfEverySizeAreWrittenInBoundedDigits)
{
    const struct
    {
        double latitude;
        double longitude;
        std::optional<double> height;
        const char *position;   // the lat and lon attributes as written
        const char *heightText; // nothing: the height is left out
    } cases[] = {
        {5e-324, -5e-324, 1.5e-24, R"(lat="0.0" lon="-0.0")", "0.0"},
        {1e-17, 1e-5, 1.23e23, R"(lat="0.0" lon="0.00001")", nullptr},
        {-89.5, 179.5, -1.23e23, R"(lat="-89.5" lon="179.5")", nullptr},
        {47.123456789012344, 8.000000000000002, 8848.86,
         R"(lat="47.123456789012344" lon="8.000000000000002")", "8848.86"},
        {0.12345678901234568, -0.00012345678901234568, 1234.5678901234567,
         R"(lat="0.1234567890123457" lon="-0.0001234567890123")", "1234.5678901234567"},
        {10, 20, 100000, R"(lat="10.0" lon="20.0")", "100000.0"},
        {10, 20, 100000.5, R"(lat="10.0" lon="20.0")", nullptr},
        {10, 20, -12000, R"(lat="10.0" lon="20.0")", "-12000.0"},
        {10, 20, -12000.5, R"(lat="10.0" lon="20.0")", nullptr},
    };
    for (const auto &c : cases) {
        GPXDocument document;
        document.waypoints = {GPXWaypoint{c.latitude, c.longitude, c.height}};
        document.tracks = {GPXTrack{}};
        document.tracks[0].segments = {GPXTrackSegment{{{c.latitude, c.longitude, c.height}}}};
        GPXRoutePoint point{c.latitude, c.longitude, c.height};
        point.roadSnappedPoints = {{c.latitude, c.longitude, c.height}};
        document.routes = {GPXRoute{}};
        document.routes[0].points = {point};
        const QByteArray bytes = GPXWriter::write(document, QStringLiteral("Fernquarry"));
        const std::string what = c.position;

        EXPECT_EQ(schemaProblems(bytes), "") << what << "\n" << bytes.toStdString();
        EXPECT_EQ(bytes.count(c.position), 4) << what << "\n" << bytes.toStdString();
        if (c.heightText) {
            const QByteArray element = "<ele>" + QByteArray(c.heightText) + "</ele>";
            const QByteArray attribute = " ele=\"" + QByteArray(c.heightText) + "\"";
            EXPECT_EQ(bytes.count(element), 3) << what;
            EXPECT_EQ(bytes.count(attribute), 1) << what;
        } else {
            EXPECT_FALSE(bytes.contains("<ele>") || bytes.contains(" ele=")) << what << "\n"
                                                                             << bytes.toStdString();
        }

        // Read back, every number is within a hair of what was written.
        GPXParseError error;
        const std::optional<GPXDocument> back = GPXParser::parse(bytes, &error);
        ASSERT_TRUE(back) << what << ": " << error.description().toStdString();
        ASSERT_EQ(back->waypoints.size(), 1) << what;
        EXPECT_NEAR(back->waypoints[0].latitude, c.latitude, 1e-15) << what;
        EXPECT_NEAR(back->waypoints[0].longitude, c.longitude, 1e-15) << what;
        EXPECT_EQ(back->waypoints[0].elevation.has_value(), c.heightText != nullptr) << what;
        if (back->waypoints[0].elevation) {
            EXPECT_NEAR(*back->waypoints[0].elevation, *c.height, 1e-12) << what;
        }
    }
}

// The files xmllint names as valid against the schema, of those given.
QStringList schemaValid(const QString &xmllint, const QString &schema, const QStringList &paths)
{
    QProcess process;
    process.start(xmllint, QStringList{QStringLiteral("--noout"), QStringLiteral("--nonet"),
                                       QStringLiteral("--schema"), schema} +
                               paths);
    if (!process.waitForFinished(30000))
        return {};
    QStringList valid;
    for (const QByteArray &line : process.readAllStandardError().split('\n')) {
        if (line.endsWith(" validates"))
            valid.append(QString::fromLocal8Bit(line.chopped(int(sizeof " validates") - 1)));
    }
    return valid;
}

// Every GPX file among the test data that is valid against the schema comes out of the reader and
// the writer valid still: what users import from other programs must leave as a file those
// programs can read.
TEST(GPXSchema, validFixturesStayValidThroughReadAndWrite)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint is missing: scripts/install-deps.sh installs libxml2-utils";
    const QString data = qEnvironmentVariable("FQ_TEST_DATA", QStringLiteral("data"));
    const QString schema = data + QStringLiteral("/gpx-1.1.xsd");
    ASSERT_TRUE(QFile::exists(schema)) << schema.toStdString();

    QStringList fixtures;
    QDirIterator found(data, {QStringLiteral("*.gpx")}, QDir::Files, QDirIterator::Subdirectories);
    while (found.hasNext())
        fixtures.append(found.next());
    const QStringList valid = schemaValid(xmllint, schema, fixtures);
    ASSERT_FALSE(valid.isEmpty()) << "no valid GPX fixtures under " << data.toStdString();

    QTemporaryDir dir;
    QStringList written;
    for (const QString &path : valid) {
        QFile fixture(path);
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << path.toStdString();
        GPXParseError error;
        const std::optional<GPXDocument> document = GPXParser::parse(fixture, &error);
        ASSERT_TRUE(document) << path.toStdString() << ": " << error.description().toStdString();
        // Named after the fixture, so that a failure says which one.
        QFile out(dir.filePath(QDir(data).relativeFilePath(path).replace(u'/', u'_')));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(GPXWriter::write(*document, QStringLiteral("Fernquarry")));
        written.append(out.fileName());
    }
    EXPECT_EQ(schemaValid(xmllint, schema, written), written);
}

int deepestElement(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    int depth = 0, deepest = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            deepest = std::max(deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return reader.hasError() ? -1 : deepest;
}

// A file whose extensions nest 100,000 deep (under a waypoint, a route, a route point and a track)
// is read with the levels the reader keeps and written no deeper than strict readers go: libxml2
// refuses a document nested deeper than 256 elements. Read back, it stays as written.
TEST(GPXSchema, deepExtensionsAreWrittenNoDeeperThanStrictReadersGo)
{
    const int levels = 100000;
    const QByteArray deep = QByteArray("<d:n xmlns:d=\"urn:example:deep\">").repeated(levels) +
                            QByteArray("</d:n>").repeated(levels);
    const QByteArray file =
        QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="deep" xmlns="http://www.topografix.com/GPX/1/1"
     xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3">
<wpt lat="47.1" lon="8.1"><name>W</name><extensions>)") +
        deep + R"(</extensions></wpt>
<rte><name>R</name><extensions>)" + deep + R"(</extensions>
<rtept lat="47.2" lon="8.2"><extensions><gpxx:RoutePointExtension>)" + deep +
        R"(</gpxx:RoutePointExtension>)" + deep + R"(</extensions></rtept></rte>
<trk><name>T</name><extensions>)" + deep + R"(</extensions><trkseg><trkpt lat="47.3" lon="8.3"/></trkseg></trk>
</gpx>)";
    GPXParseError error;
    const std::optional<GPXDocument> document = GPXParser::parse(file, &error);
    ASSERT_TRUE(document) << error.description().toStdString();

    const QByteArray written = GPXWriter::write(*document, QStringLiteral("Fernquarry"));
    EXPECT_EQ(deepestElement(written), 256);
    EXPECT_EQ(schemaProblems(written), "");

    const std::optional<GPXDocument> back = GPXParser::parse(written, &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    EXPECT_TRUE(GPXWriter::write(*back, QStringLiteral("Fernquarry")) == written);
}

} // namespace
} // namespace fq
