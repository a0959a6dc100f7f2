#include "formats/gpxparser.h"
#include "formats/gpxwriter.h"

#include "testsupport/printers.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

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
    document.waypoints = {waypoint, GPXWaypoint{-0.0, 0.0, -0.0}, GPXWaypoint{47.5, 8.25, -1.5e-7}};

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
                                       {89.99999, 179.99999, 8848.86, utc("2024-05-01T08:30:01Z")}}},
                      GPXTrackSegment{}};
    document.tracks = {track};
    return document;
}

// GPX 1.1's published schema accepts what the writer writes, and the reader reads it back equal.
// No schema for Garmin's extension namespaces is at hand, so their elements are checked as the
// GPX schema's own "lax" wildcard does: skipped when no declaration is known.
TEST(GPXSchema, writtenFilesPassTheGpx11Schema)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint is missing: scripts/install-deps.sh installs libxml2-utils";
    const QString schema =
        qEnvironmentVariable("FQ_TEST_DATA", QStringLiteral("data")) + QStringLiteral("/gpx-1.1.xsd");
    ASSERT_TRUE(QFile::exists(schema)) << schema.toStdString();

    const GPXDocument document = everyField();
    const QByteArray bytes = GPXWriter::write(document, QStringLiteral("Fernquarry"));
    EXPECT_FALSE(bytes.contains("e-")) << "no number in exponent form";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("everything.gpx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    QProcess process;
    process.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                            schema, path});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString() << "\n"
                                     << bytes.toStdString();

    GPXParseError error;
    const std::optional<GPXDocument> back = GPXParser::parse(bytes, &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    GPXDocument expected = document;
    // The reader keeps no metadata, and reads road-snapped points without their heights.
    expected.metadata.reset();
    for (GPXTrackPoint &snapped : expected.routes[0].points[0].roadSnappedPoints)
        snapped.elevation.reset();
    EXPECT_EQ(*back, expected);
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

} // namespace
} // namespace fq
