#include "formats/gpxparser.h"

#include "testsupport/printers.h"

#include <QBuffer>
#include <QMap>

#include <gtest/gtest.h>

#include <cmath>

namespace fq {
namespace {

const QString gpxx = QLatin1String(gpxns::gpxExtensionsV3);
const QString gpx11 = QLatin1String(gpxns::gpx11);

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs);
}

TEST(GPXParser, readsGarminRoutesTracksAndKeptExtensions)
{
    GPXParseError error;
    const std::optional<GPXDocument> document = GPXParser::parse(testData("garmin_route.gpx"), &error);
    ASSERT_TRUE(document) << error.description().toStdString();

    GPXDocument expected;
    GPXRoute route;
    route.name = QStringLiteral("Alpine loop");
    route.transportationMode = QStringLiteral("Motorcycling");
    route.extensions = {element(gpxx, QStringLiteral("RouteExtension"), std::nullopt,
                                {element(gpxx, QStringLiteral("IsAutoNamed"), QStringLiteral("false")),
                                 element(gpxx, QStringLiteral("DisplayColor"), QStringLiteral("Magenta"))})};
    GPXRoutePoint start{47.26, 11.39, 574.5, QStringLiteral("Start")};
    start.roadSnappedPoints = {{47.261, 11.392}, {47.262, 11.394}, {47.263, 11.396}};
    start.extensions = {element(gpxx, QStringLiteral("RoutePointExtension"), std::nullopt,
                                {element(gpxx, QStringLiteral("Subclass"),
                                         QStringLiteral("000000000000FFFFFFFFFFFFFFFFFFFFFFFF"))}),
                        element(QStringLiteral("http://www.garmin.com/xmlschemas/CreationTimeExtension/v1"),
                                QStringLiteral("CreationTime"), QStringLiteral("2024-04-30T10:00:00Z"))};
    GPXRoutePoint bend{47.3, 11.5, std::nullopt, QStringLiteral("Bend"), GPXRoutePointType::shaping};
    bend.roadSnappedPoints = {{47.31, 11.51}};
    route.points = {start, bend};
    expected.routes = {route};

    GPXTrack track;
    // The track point's own name and heart-rate extension stay off the track.
    track.name = QStringLiteral("Morning ride");
    track.displayColor = QStringLiteral("DarkRed");
    const QString other = QStringLiteral("urn:example:other");
    track.extensions = {element(other, QStringLiteral("Other"), QStringLiteral("tail"),
                                {element(other, QStringLiteral("Leaf"), QStringLiteral("1"))},
                                {{QStringLiteral("{urn:example:other}kind"), QStringLiteral("a")},
                                 {QStringLiteral("plain"), QStringLiteral("b")}})};
    track.segments = {GPXTrackSegment{{GPXTrackPoint{47.1, 11.1, 600.0, utc("2024-05-01T08:30:00.250Z")},
                                       GPXTrackPoint{47.2, 11.2}}},
                      GPXTrackSegment{}};
    expected.tracks = {track};
    EXPECT_EQ(*document, expected);
}

TEST(GPXParser, readsCDataSkipsPointsWithoutCoordinatesAndKeepsStackBalanced)
{
    const std::optional<GPXDocument> document = GPXParser::parse(testData("quirks.gpx"));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->metadata);
    EXPECT_TRUE(document->tracks.isEmpty());
    EXPECT_TRUE(document->routes.isEmpty());
    ASSERT_EQ(document->waypoints.size(), 2);

    GPXWaypoint hut{46.5, 8.25};
    hut.name = QStringLiteral("Hütte & Co");
    hut.description_ = QStringLiteral("<b>Open</b> in summer");
    hut.comment = QString();
    hut.symbol = QStringLiteral("Lodge");
    hut.photoLink = QStringLiteral("file:///photos/hut.jpg");
    // The gpx element inside the block is not kept; its child moves up one level.
    hut.extensions = {
        element(gpxx, QStringLiteral("WaypointExtension"), std::nullopt,
                {element(gpxx, QStringLiteral("Proximity"), QStringLiteral("50")),
                 element(gpxx, QStringLiteral("DisplayMode"), QStringLiteral("SymbolAndName"))}),
        element(gpx11, QStringLiteral("note"), QStringLiteral("Hallo"), {},
                {{QStringLiteral("xml:lang"), QStringLiteral("de")}})};
    EXPECT_EQ(document->waypoints[0], hut);

    const GPXWaypoint &notANumber = document->waypoints[1];
    EXPECT_TRUE(std::isnan(notANumber.latitude));
    EXPECT_EQ(notANumber.longitude, 8.3);
    EXPECT_FALSE(notANumber.name);
    EXPECT_EQ(notANumber.time, utc("2024-05-01T00:00:00Z"));
}

TEST(GPXParser, survivesGpxElementsThatUnbalanceExtensionBlocks)
{
    const QByteArray cases[] = {
        "<gpx><trk><extensions><gpx></gpx></extensions><name>T</name></trk></gpx>",
        "<gpx><trk><extensions><a><gpx><b/></gpx></a></extensions><name>T</name></trk></gpx>",
        "<gpx><trk><extensions><gpx><extensions/></gpx></extensions><name>T</name></trk></gpx>",
        "<gpx><trk><extensions><extensions><gpx/></extensions><c/></extensions><name>T</name></trk></gpx>",
    };
    for (const QByteArray &bytes : cases) {
        const std::optional<GPXDocument> document = GPXParser::parse(bytes);
        ASSERT_TRUE(document) << bytes.toStdString();
        ASSERT_EQ(document->tracks.size(), 1);
        EXPECT_EQ(document->tracks[0].name, QStringLiteral("T")) << bytes.toStdString();
    }
    const std::optional<GPXDocument> nested = GPXParser::parse(cases[1]);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->tracks[0].extensions,
              QList<GPXExtensionElement>{element(std::nullopt, QStringLiteral("a"), std::nullopt,
                                                 {element(std::nullopt, QStringLiteral("b"))})});
}

TEST(GPXParser, keepsExtensionTreesOfBoundedDepth)
{
    const int depth = 200000;
    const QByteArray bytes = "<gpx><wpt lat=\"1\" lon=\"2\"><extensions>" +
                             QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth) +
                             "<b/></extensions></wpt></gpx>";
    const std::optional<GPXDocument> document = GPXParser::parse(bytes);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->waypoints.size(), 1);
    const QList<GPXExtensionElement> &extensions = document->waypoints[0].extensions;
    ASSERT_EQ(extensions.size(), 2);
    int kept = 1;
    for (const GPXExtensionElement *e = &extensions[0]; !e->children.isEmpty(); e = &e->children[0])
        ++kept;
    EXPECT_EQ(kept, 256);
    EXPECT_EQ(extensions[1].localName, QStringLiteral("b"));
}

TEST(GPXParser, assignsValuesToTheOpenItems)
{
    const QByteArray bytes = R"(<gpx xmlns="urn:any">
        <rte><rtept lat="1" lon="2"><time>2024-01-01T00:00:00Z</time><cmt>route comment</cmt>
             <desc>route desc</desc><ele>  1e3 </ele></rtept></rte>
        <trk><cmt>track comment</cmt><trkseg><trkpt lat="1" lon="2"><name>point</name><cmt>point comment</cmt>
             <desc>point desc</desc></trkpt></trkseg></trk>
        <wpt lat="+1.5" lon="0x1p3"><name>first</name><name>second</name><ele>12,5</ele><link href="a"/></wpt>
        <link href="lost"/>
        <e>text<child/>after</e>
    </gpx>)";
    const std::optional<GPXDocument> document = GPXParser::parse(bytes);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->routes.size(), 1);
    const GPXRoute &route = document->routes[0];
    EXPECT_EQ(route.comment, QStringLiteral("route comment"));
    EXPECT_EQ(route.description_, QStringLiteral("route desc"));
    ASSERT_EQ(route.points.size(), 1);
    EXPECT_EQ(route.points[0].elevation, 1000.0);
    ASSERT_EQ(document->tracks.size(), 1);
    // A track point's own texts stay off the track.
    EXPECT_EQ(document->tracks[0].comment, QStringLiteral("track comment"));
    EXPECT_FALSE(document->tracks[0].name);
    EXPECT_FALSE(document->tracks[0].description_);
    ASSERT_EQ(document->waypoints.size(), 1);
    const GPXWaypoint &waypoint = document->waypoints[0];
    EXPECT_EQ(waypoint.latitude, 1.5);
    EXPECT_EQ(waypoint.longitude, 8.0);
    EXPECT_EQ(waypoint.name, QStringLiteral("second"));
    EXPECT_FALSE(waypoint.elevation);
    EXPECT_EQ(waypoint.photoLink, QStringLiteral("a"));
}

// An element's value is the text after its last child; texts are read again right after an
// extensions block, whether it was kept or skipped.
TEST(GPXParser, readsTheTextAfterTheLastChild)
{
    const QByteArray bytes = R"(<gpx xmlns="urn:any" xmlns:o="urn:o">
        <wpt lat="1" lon="2"><name>lost<o:x>inner</o:x>kept</name><ele>1<o:x/>2.5</ele>
            <extensions><o:a>one<o:b>two</o:b>three</o:a></extensions><cmt> after kept </cmt></wpt>
        <trk><trkseg><trkpt lat="1" lon="2"><extensions><o:hr>120</o:hr></extensions><ele>7</ele>
            <time>2024-01-01T00:00:00Z</time></trkpt></trkseg></trk>
    </gpx>)";
    const std::optional<GPXDocument> document = GPXParser::parse(bytes);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->waypoints.size(), 1);
    const GPXWaypoint &waypoint = document->waypoints[0];
    EXPECT_EQ(waypoint.name, QStringLiteral("kept"));
    EXPECT_EQ(waypoint.elevation, 2.5);
    EXPECT_EQ(waypoint.comment, QStringLiteral("after kept"));
    const QString o = QStringLiteral("urn:o");
    const QList<GPXExtensionElement> extensions = {
        element(o, QStringLiteral("a"), QStringLiteral("three"),
                {element(o, QStringLiteral("b"), QStringLiteral("two"))})};
    EXPECT_EQ(waypoint.extensions, extensions);
    ASSERT_EQ(document->tracks.size(), 1);
    ASSERT_EQ(document->tracks[0].segments.size(), 1);
    const QList<GPXTrackPoint> points = {GPXTrackPoint{1, 2, 7.0, utc("2024-01-01T00:00:00Z")}};
    EXPECT_EQ(document->tracks[0].segments[0].points, points);
}

TEST(GPXParser, errorsCarryTheirTexts)
{
    struct Case
    {
        QByteArray bytes;
        GPXParseError::Kind kind;
        const char *description;
    };
    const QByteArray whole = testData("garmin_route.gpx");
    const Case cases[] = {
        {"", GPXParseError::Kind::xmlError, "XML error: no element found"},
        {"<gpx><wpt lat=\"1\" lon=\"2\"></gpx>", GPXParseError::Kind::xmlError, "XML error: mismatched tag"},
        {whole.left(whole.size() / 2), GPXParseError::Kind::xmlError, "XML error: unclosed token"},
        {"<gpx>\x01</gpx>", GPXParseError::Kind::xmlError, "XML error: not well-formed (invalid token)"},
        {"<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>",
         GPXParseError::Kind::notGPX, "File is not a valid GPX document."},
    };
    for (const Case &c : cases) {
        GPXParseError error;
        EXPECT_FALSE(GPXParser::parse(c.bytes, &error)) << c.bytes.toStdString();
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.description(), QLatin1String(c.description)) << c.bytes.left(60).toStdString();
    }
    GPXParseError error;
    GPXParser::parse(QByteArray("<gpx>\n<wpt>\n</gpx>"), &error);
    EXPECT_EQ(error.line, 3);
}

TEST(GPXParser, neverLoadsExternalEntitiesAndStopsEntityBombs)
{
    const QByteArray external = R"(<?xml version="1.0"?>
<!DOCTYPE gpx [<!ENTITY secret SYSTEM "file:///etc/hostname">]>
<gpx><wpt lat="1" lon="2"><name>a&secret;b</name></wpt></gpx>)";
    const std::optional<GPXDocument> document = GPXParser::parse(external);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->waypoints.size(), 1);
    EXPECT_EQ(document->waypoints[0].name, QStringLiteral("ab"));

    QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 12; ++i)
        bomb += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">")
                    .arg(i)
                    .arg(i - 1)
                    .toLatin1();
    bomb += "]><gpx><wpt lat=\"1\" lon=\"2\"><name>&a11;</name></wpt></gpx>";
    GPXParseError error;
    EXPECT_FALSE(GPXParser::parse(bomb, &error));
    EXPECT_EQ(error.kind, GPXParseError::Kind::xmlError);
}

TEST(GPXParser, readsFromADeviceInChunksAndOtherEncodings)
{
    QByteArray bytes =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><gpx><trk><name>Caf\xe9 \x80</name><trkseg>";
    for (int i = 0; i < 20000; ++i)
        bytes += "<trkpt lat=\"1.5\" lon=\"2.5\"><ele>3</ele></trkpt>";
    bytes += "</trkseg></trk></gpx>";
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const std::optional<GPXDocument> document = GPXParser::parse(buffer);
    ASSERT_TRUE(document);
    ASSERT_EQ(document->tracks.size(), 1);
    EXPECT_EQ(document->tracks[0].name, QStringLiteral("Café €"));
    ASSERT_EQ(document->tracks[0].segments.size(), 1);
    EXPECT_EQ(document->tracks[0].segments[0].points.size(), 20000);
}

// Keeps what the reader hands over, by segment number.
class CollectingSink final : public GPXTrackPointSink
{
public:
    QMap<qsizetype, QList<GPXTrackPoint>> segments;
    void takePoints(qsizetype segment, QList<GPXTrackPoint> &batch) override
    {
        segments[segment].append(batch);
        batch.clear();
    }
};

std::optional<GPXDocument> parseDevice(QByteArray bytes, GPXParseError *error, GPXTrackPointSink *sink)
{
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return GPXParser::parse(buffer, error, sink);
}

// Read through a sink, a file gives the document it gives without one once each kept segment takes
// back the points handed over under its number: the same segments kept or dropped, however the
// elements nest and wherever a batch ends; a broken file fails in the same words.
TEST(GPXParser, handsTrackPointsToASinkAsItWouldKeepThem)
{
    QByteArray longTrack = "<gpx><trk><trkseg>";
    for (int i = 0; i < 9000; ++i) {
        longTrack += "<trkpt lat=\"" + QByteArray::number(46 + i * 1e-5) + "\" lon=\"7\">";
        if (i % 3)
            longTrack += "<ele>" + QByteArray::number(i) + "</ele>";
        if (i % 5)
            longTrack += "<time>2024-05-01T08:30:00.250Z</time>";
        longTrack += "</trkpt>";
        if (i == 4096) // one more than a batch holds
            longTrack += "</trkseg><trkseg>";
    }
    longTrack += "</trkseg></trk></gpx>";
    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a device's file", testData("garmin_route.gpx")},
        {"segments without points and points without coordinates",
         "<gpx><trk><trkseg/><trkseg><trkpt lat='1'/><trkpt lat='1' lon='2'/></trkseg></trk></gpx>"},
        {"a segment outside a track and a track inside a track",
         "<gpx><trkseg><trkpt lat='1' lon='1'/></trkseg><trk><trkseg><trkpt lat='2' lon='2'/></trkseg>"
         "<trk><trkseg><trkpt lat='3' lon='3'/></trkseg></trk></trk></gpx>"},
        {"a segment inside a segment",
         "<gpx><trk><trkseg><trkpt lat='1' lon='1'/><trkseg><trkpt lat='2' lon='2'/></trkseg>"
         "<trkpt lat='3' lon='3'/></trkseg></trk></gpx>"},
        {"long segments", longTrack},
        {"broken after many points", longTrack.left(longTrack.size() - 20)},
    };
    for (const Case &c : cases) {
        GPXParseError expectedError, error;
        const std::optional<GPXDocument> expected = parseDevice(c.bytes, &expectedError, nullptr);
        CollectingSink sink;
        std::optional<GPXDocument> document = parseDevice(c.bytes, &error, &sink);
        EXPECT_EQ(error, expectedError) << c.what;
        ASSERT_EQ(document.has_value(), expected.has_value()) << c.what;
        if (!document)
            continue;
        qsizetype points = 0;
        for (GPXTrack &track : document->tracks) {
            for (GPXTrackSegment &segment : track.segments) {
                EXPECT_TRUE(segment.points.isEmpty()) << c.what;
                EXPECT_GE(segment.sinkSegment, 0) << c.what;
                segment.points = sink.segments.value(segment.sinkSegment);
                segment.sinkSegment = -1;
                points += segment.points.size();
            }
        }
        EXPECT_GT(points, 0) << c.what;
        EXPECT_EQ(*document, *expected) << c.what;
    }
}

} // namespace
} // namespace fq
