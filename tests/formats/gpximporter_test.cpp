#include "import/gpximporter.h"
#include "import/librarytogpx.h"
#include "library/gpxlist.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/trackpointvalue.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include "testsupport/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "gpximporter_test.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fq {
namespace {

class GPXImporterTest : public ::testing::Test
{
protected:
    GPXImporterTest()
    {
        LibraryStoreError error;
        container = ModelContainer::open(QStringLiteral(":memory:"), &error);
        container->loadMainContext(&error);
        list = context().create<GPXList>(QStringLiteral("Alps"), QDateTime::currentDateTimeUtc());
    }

    ModelContext &context() { return container->mainContext(); }

    std::unique_ptr<ModelContainer> container;
    GPXList *list = nullptr;
};

GPXExtensionElement proximity()
{
    return element(QLatin1String(gpxns::gpxExtensionsV3), QStringLiteral("Proximity"), QStringLiteral("50"));
}

TEST_F(GPXImporterTest, importsEveryKindOfItemAndExportsItBack)
{
    GPXDocument document;
    GPXWaypoint hut{46.5, 8.25, 2840.0, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    hut.name = QStringLiteral("Hut");
    hut.comment = QStringLiteral("c");
    hut.description_ = QStringLiteral("d");
    hut.symbol = QStringLiteral("Lodge");
    hut.photoLink = QStringLiteral("file:///hut.jpg");
    hut.extensions = {proximity()};
    GPXTrack track;
    track.name = QStringLiteral("Walk");
    track.comment = QStringLiteral("comment");
    track.description_ = QStringLiteral("not carried over");
    track.displayColor = QStringLiteral("DarkRed");
    track.segments = {GPXTrackSegment{{{47.1, 8.1, 500.0, QDateTime::fromSecsSinceEpoch(1700000001, Qt::UTC)},
                                       {47.2, 8.2}}},
                      GPXTrackSegment{}};
    GPXRoute route;
    route.name = QStringLiteral("Loop");
    route.transportationMode = QStringLiteral("Motorcycling");
    GPXRoutePoint start{47.26, 11.39, 574.5, QStringLiteral("Start")};
    start.roadSnappedPoints = {{47.261, 11.392, 575.0}, {47.262, 11.394}};
    start.extensions = {proximity()};
    GPXRoutePoint bend{47.3, 11.5, std::nullopt, std::nullopt, GPXRoutePointType::shaping};
    GPXRoutePoint end{47.4, 11.6};
    route.points = {start, bend, end};
    document.waypoints = {hut};
    document.tracks = {track};
    document.routes = {route};

    const ImportResult result =
        GPXImporter::importDocument(document, *list, context(), QStringLiteral("Alps"));
    EXPECT_EQ(result, (ImportResult{1, 1, 1, {}, 0}));

    ASSERT_EQ(list->waypoints().size(), 1);
    ASSERT_EQ(list->tracks().size(), 1);
    ASSERT_EQ(list->routes().size(), 1);
    const Track &imported = *list->tracks()[0];
    ASSERT_EQ(imported.segments().size(), 2);
    EXPECT_TRUE(imported.sortedSegments()[1]->pointsData().isEmpty());
    const Route &importedRoute = *list->routes()[0];
    const QList<RoutePoint *> points = importedRoute.sortedPoints();
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[1]->pointType(), RoutePointType::shaping);
    EXPECT_FALSE(points[1]->name()); // route points get no default name
    EXPECT_FALSE(points[1]->roadSnappedPoints());
    EXPECT_FALSE(points[1]->extensions());
    EXPECT_FALSE(list->waypoints()[0]->lists().isEmpty());

    // Saved and exported again, everything but the track's description comes back.
    ASSERT_TRUE(context().save());
    track.description_.reset();
    GPXDocument expected = document;
    expected.tracks = {track};
    EXPECT_EQ(makeGPXDocument(list->waypoints(), list->tracks(), list->routes()), expected);
}

// Long segments are packed in slices; the blob must be the one the library's codec makes from the
// whole segment, whatever the points hold and wherever a slice ends.
TEST_F(GPXImporterTest, packsLongSegmentsAsTheLibraryCodecDoes)
{
    const qsizetype counts[] = {1, 8192, 8193, 20000};
    GPXTrack track;
    for (const qsizetype count : counts) {
        GPXTrackSegment segment;
        for (qsizetype i = 0; i < count; ++i) {
            GPXTrackPoint point{46.0 + double(i) * 1e-6, 7.0 - double(i) * 1e-6};
            if (i % 3 != 0)
                point.elevation = i % 7 == 0 ? std::nan("") : 400.5 + double(i % 100);
            if (i % 5 != 0) // before and after the stored data's reference date, with milliseconds
                point.time = QDateTime::fromMSecsSinceEpoch(900000000000 + i * 86400123, Qt::UTC);
            segment.points.append(point);
        }
        track.segments.append(segment);
    }
    GPXDocument document;
    document.tracks = {track};
    GPXImporter::importDocument(document, *list, context());

    ASSERT_EQ(list->tracks().size(), 1);
    const QList<TrackSegment *> segments = list->tracks()[0]->sortedSegments();
    ASSERT_EQ(segments.size(), qsizetype(std::size(counts)));
    for (qsizetype s = 0; s < segments.size(); ++s) {
        QList<TrackPointValue> values;
        for (const GPXTrackPoint &point : track.segments[s].points) {
            TrackPointValue value{point.latitude, point.longitude, OptionalDouble(point.elevation)};
            value.setDateTime(point.time);
            values.append(value);
        }
        EXPECT_EQ(segments[s]->pointsData(), TrackPointValue::encode(values)) << counts[s] << " points";
    }
}

TEST_F(GPXImporterTest, namesNamelessItemsAndNumbersAfterTheListsItems)
{
    GPXDocument document;
    document.waypoints = {GPXWaypoint{1, 1}, GPXWaypoint{2, 2}};
    document.waypoints[1].name = QString(); // an empty name is a name
    document.tracks = {GPXTrack{}};
    document.routes = {GPXRoute{}};

    GPXImporter::importDocument(document, *list, context(), QStringLiteral("Alps"));
    const ImportResult second = GPXImporter::importDocument(document, *list, context());
    EXPECT_EQ(second.waypoints, 2);

    QStringList names;
    QList<qint64> indexes;
    for (const Waypoint *waypoint : list->waypoints()) {
        names.append(waypoint->name());
        indexes.append(waypoint->sortIndex());
    }
    EXPECT_EQ(names, (QStringList{"Alps", "", "Unnamed waypoint", ""}));
    EXPECT_EQ(indexes, (QList<qint64>{0, 1, 2, 3}));
    EXPECT_EQ(list->tracks()[0]->name(), QStringLiteral("Alps"));
    EXPECT_EQ(list->tracks()[1]->name(), QStringLiteral("Unnamed track"));
    EXPECT_EQ(list->tracks()[1]->sortIndex(), 1);
    EXPECT_EQ(list->routes()[1]->name(), QStringLiteral("Unnamed route"));
    EXPECT_EQ(list->routes()[1]->sortIndex(), 1);
}

TEST_F(GPXImporterTest, leavesOutAndCountsImpossiblePositions)
{
    const double nan = std::nan("");
    struct Case
    {
        const char *what;
        GPXDocument document;
        ImportResult expected;
    };
    GPXDocument one;
    one.waypoints = {GPXWaypoint{95, 8}, GPXWaypoint{47, 8}};
    GPXDocument two;
    two.tracks = {GPXTrack{}};
    two.tracks[0].segments = {GPXTrackSegment{{{47, 8}, {nan, 8}, {47, 181}}}};
    const Case cases[] = {
        {"clean", GPXDocument{}, ImportResult{}},
        {"one", one, ImportResult{1, 0, 0, {"1 point with an impossible position"}, 1}},
        {"two", two, ImportResult{0, 1, 0, {"2 points with an impossible position"}, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GPXImporter::importDocument(c.document, *list, context()), c.expected) << c.what;
    ASSERT_EQ(list->waypoints().size(), 1);
    EXPECT_EQ(list->waypoints()[0]->latitude(), 47);
    EXPECT_EQ(list->tracks()[0]->points().size(), 1);
}

// The import's road packs track points on a second thread while the file is read; what it puts
// into the library must be what reading the whole document and importing it puts there, down to
// the bytes of each segment's blob and the words on left-out points.
TEST_F(GPXImporterTest, packedReadImportsWhatTheWholeDocumentImports)
{
    QByteArray gpx = "<gpx><wpt lat='95' lon='8'/><wpt lat='47' lon='8'><name>Hut</name></wpt>"
                     "<rte><rtept lat='47' lon='8'/><rtept lat='47' lon='190'/></rte>"
                     "<trk><name>Empty</name><trkseg/></trk><trk><trkseg/>";
    const int counts[] = {1, 4096, 4097, 9000};
    for (const int count : counts) {
        gpx += "<trkseg>";
        for (int i = 0; i < count; ++i) {
            // Now and then an impossible position, also at a batch's edges.
            const char *latitude = i % 4096 == 4095 ? "91" : (i % 1000 == 999 ? "NaN" : nullptr);
            gpx += "<trkpt lat='" + (latitude ? QByteArray(latitude) : QByteArray::number(46 + i * 1e-6, 'f', 7)) +
                   "' lon='" + QByteArray::number(7 - i * 1e-6, 'f', 7) + "'>";
            if (i % 3)
                gpx += "<ele>" + QByteArray::number(400.5 + i % 100) + "</ele>";
            if (i % 5)
                gpx += "<time>" + QDateTime::fromMSecsSinceEpoch(900000000000 + i * 86400123LL, Qt::UTC)
                                      .toString(Qt::ISODateWithMs)
                                      .toLatin1() +
                       "</time>";
            gpx += "</trkpt>";
        }
        gpx += "</trkseg>";
    }
    gpx += "</trk></gpx>";
    QTemporaryDir dir;
    const QString path = writeImportFile(dir, QStringLiteral("Ride.gpx"), gpx);

    const ImportFile whole = readImportFile(path);
    ASSERT_TRUE(whole.document);
    GPXList *wholeList = context().create<GPXList>(QStringLiteral("Whole"), QDateTime::currentDateTimeUtc());
    const ImportResult expected = GPXImporter::importDocument(*whole.document, *wholeList, context(), whole.defaultName);
    PackedImportFile packed = readPackedImportFile(path);
    ASSERT_TRUE(packed.file.document);
    const ImportResult result = GPXImporter::importDocument(packed, *list, context());
    ASSERT_TRUE(context().save());

    EXPECT_EQ(result, expected);
    EXPECT_GT(expected.brokenPointsSkipped, 3);
    EXPECT_EQ(makeGPXDocument(list->waypoints(), list->tracks(), list->routes()),
              makeGPXDocument(wholeList->waypoints(), wholeList->tracks(), wholeList->routes()));
    ASSERT_EQ(list->tracks().size(), 2);
    const QList<TrackSegment *> segments = list->tracks()[1]->sortedSegments();
    const QList<TrackSegment *> wholeSegments = wholeList->tracks()[1]->sortedSegments();
    ASSERT_EQ(segments.size(), qsizetype(std::size(counts)) + 1);
    ASSERT_EQ(wholeSegments.size(), segments.size());
    for (qsizetype s = 0; s < segments.size(); ++s)
        EXPECT_EQ(segments[s]->pointsData(), wholeSegments[s]->pointsData()) << "segment " << s;
    EXPECT_TRUE(segments[0]->pointsData().isEmpty());

    // A file broken after many points, and other kinds of file, read in the same words.
    const QString broken = writeImportFile(dir, QStringLiteral("Broken.gpx"), gpx.left(gpx.size() - 30));
    const QString kml = writeImportFile(dir, QStringLiteral("pins.kml"), testData("import/earth.kml"));
    for (const QString &other : {broken, kml}) {
        const PackedImportFile read = readPackedImportFile(other);
        const ImportFile plain = readImportFile(other);
        EXPECT_EQ(read.file.document, plain.document) << other.toStdString();
        EXPECT_EQ(read.file.error, plain.error) << other.toStdString();
        EXPECT_TRUE(read.segments.empty()) << other.toStdString();
    }
}

TEST(ImportFile, readsEachFormatAndWordsItsErrors)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        return writeImportFile(dir, name, bytes);
    };
    const ImportFile gpx =
        readImportFile(write(QStringLiteral("Alps.Tour.GPX"), "<gpx><wpt lat='1' lon='2'/></gpx>"));
    ASSERT_TRUE(gpx.document);
    EXPECT_EQ(gpx.defaultName, QStringLiteral("Alps.Tour"));
    EXPECT_EQ(gpx.document->waypoints.size(), 1);

    const ImportFile kml = readImportFile(write(QStringLiteral("pins.kml"), testData("import/earth.kml")));
    ASSERT_TRUE(kml.document);
    EXPECT_FALSE(kml.defaultName);

    struct Case
    {
        QString path;
        QString error;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.gpx")), QStringLiteral("Could not read missing.gpx.")},
        {write(QStringLiteral("bad.gpx"), "<kml/>"),
         QStringLiteral("Could not parse bad.gpx: File is not a valid GPX document.")},
        {write(QStringLiteral("ride.fit"), "not fit"),
         QStringLiteral("Could not parse ride.fit: This is not a Garmin FIT file.")},
        {write(QStringLiteral("empty.kml"), ""), QStringLiteral("KML data is empty or unreadable.")},
        {write(QStringLiteral("broken.kmz"), "PK"), QString()}, // libzip's own words follow the prefix
    };
    for (const Case &c : cases) {
        const ImportFile file = readImportFile(c.path);
        EXPECT_FALSE(file.document) << c.path.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(file.error.startsWith(QStringLiteral("KMZ extraction failed: ")))
                << file.error.toStdString();
        } else {
            EXPECT_EQ(file.error, c.error);
        }
    }
}

} // namespace
} // namespace fq
