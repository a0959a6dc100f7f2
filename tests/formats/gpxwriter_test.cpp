/*
 * Feeds documents to GPXWriter and checks the bytes it returns, once against a complete literal
 * and otherwise by parsing them again with GPXParser. Hand-built documents carry the edge cases of
 * escaping, coordinates, times and extensions, while parsed sample files show what a full read,
 * write and read cycle keeps. The round trips go through readBack, which turns a parse failure
 * into a test failure that shows the written text. Comparing whole documents means a lost or added
 * field fails too.
 */
#include "formats/gpxparser.h"
#include "formats/gpxwriter.h"

#include "testsupport/printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace fq {
namespace {

// The writer's root element binds the prefix gpxx to this namespace, so elements built with it are
// expected in prefixed form, without an xmlns of their own.
const QString gpxx = QLatin1String(gpxns::gpxExtensionsV3);

// Milliseconds are parsed as well, so a test can hand in a fraction of a second and see what the
// writer does with it.
QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs);
}

// A failed parse is recorded but does not end the test: the caller then gets an empty document,
// and its comparison fails instead of dereferencing an empty optional.
GPXDocument readBack(const QByteArray &bytes)
{
    GPXParseError error;
    const std::optional<GPXDocument> document = GPXParser::parse(bytes, &error);
    EXPECT_TRUE(document) << error.description().toStdString() << "\n" << bytes.toStdString();
    return document.value_or(GPXDocument{});
}

TEST(GPXWriter, writesTheExactLayout)
{
    GPXDocument document;
    document.metadata = GPXMetadata{QStringLiteral("Trip"), std::nullopt, utc("2024-05-01T08:30:00Z")};
    // The small longitude must come out as 0.00001, not in exponent form, and the time is cut to
    // 08:30:00 rather than rounded up to 08:30:01.
    GPXWaypoint waypoint{47.0, 0.00001, 574.5, utc("2024-05-01T08:30:00.750Z")};
    waypoint.photoLink = QStringLiteral("a&b");
    // The text already contains an entity, whose ampersand must be escaped again as &amp;amp; or a
    // reader would turn it into a bare ampersand.
    waypoint.name = QStringLiteral("Tom's \"<Hut>\" &amp;");
    // A null string still fills the optional, so an empty cmt element is written; std::nullopt
    // would leave the element out.
    waypoint.comment = QString();
    waypoint.symbol = QStringLiteral("Flag, Blue");
    // No prefix is bound to urn:x, so both elements declare it themselves. Nested extension
    // children are indented by two spaces, unlike the rest of the layout.
    waypoint.extensions = {
        element(QStringLiteral("urn:x"), QStringLiteral("Outer"), std::nullopt,
                {element(QStringLiteral("urn:x"), QStringLiteral("Inner"), QStringLiteral("v"))})};
    // Latitude 95 lies outside the range of -90 to 90, so the second waypoint has no wpt in the
    // expected text.
    document.waypoints = {waypoint, GPXWaypoint{95, 0}};
    GPXRoute route;
    route.name = QStringLiteral("R");
    route.transportationMode = QStringLiteral("Automotive");
    GPXRoutePoint via{-3.25, 4, -0.5, QStringLiteral("Via")};
    via.roadSnappedPoints = {{1, 2}, {3, 4, 5.0}};
    // The first element is merged with the road-snapped points: its child follows the two rpt
    // elements and its own text is lost. The empty second RoutePointExtension adds nothing, and
    // the element without a namespace stays unprefixed.
    via.extensions = {element(gpxx, QStringLiteral("RoutePointExtension"), QStringLiteral("dropped"),
                              {element(gpxx, QStringLiteral("Subclass"), QStringLiteral("abc"))}),
                      element(std::nullopt, QStringLiteral("plain")),
                      element(gpxx, QStringLiteral("RoutePointExtension"))};
    route.points = {GPXRoutePoint{1.5, 2.5, std::nullopt, std::nullopt, GPXRoutePointType::shaping}, via};
    document.routes = {route};
    GPXTrack track;
    track.name = QStringLiteral("T");
    track.displayColor = QStringLiteral("Blue");
    // Longitude 181 is out of range, so the first segment keeps one of its two points. The empty
    // second segment is still written.
    track.segments = {GPXTrackSegment{{{1, 2, 3.0, utc("2024-05-01T08:30:00Z")}, {0, 181}}},
                      GPXTrackSegment{}};
    document.tracks = {track};

    const QByteArray expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="Fern &amp; quarry" xmlns="http://www.topografix.com/GPX/1/1" xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3" xmlns:trp="http://www.garmin.com/xmlschemas/TripExtensions/v1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd">
<metadata>
<name>Trip</name>
<time>2024-05-01T08:30:00Z</time>
</metadata>
<wpt lat="47.0" lon="0.00001">
<ele>574.5</ele>
<time>2024-05-01T08:30:00Z</time>
<name>Tom's &quot;&lt;Hut&gt;&quot; &amp;amp;</name>
<cmt></cmt>
<link href="a&amp;b"/>
<sym>Flag, Blue</sym>
<extensions>
<Outer xmlns="urn:x">
  <Inner xmlns="urn:x">v</Inner>
</Outer>
</extensions>
</wpt>
<rte>
<name>R</name>
<extensions>
<trp:Trip>
<trp:TransportationMode>Automotive</trp:TransportationMode>
</trp:Trip>
</extensions>
<rtept lat="1.5" lon="2.5">
<extensions>
<trp:ShapingPoint/>
</extensions>
</rtept>
<rtept lat="-3.25" lon="4.0">
<ele>-0.5</ele>
<name>Via</name>
<extensions>
<gpxx:RoutePointExtension>
<gpxx:rpt lat="1.0" lon="2.0"/>
<gpxx:rpt lat="3.0" lon="4.0" ele="5.0"/>
<gpxx:Subclass>abc</gpxx:Subclass>
</gpxx:RoutePointExtension>
<trp:ViaPoint/>
<plain/>
</extensions>
</rtept>
</rte>
<trk>
<name>T</name>
<extensions>
<gpxx:TrackExtension>
<gpxx:DisplayColor>Blue</gpxx:DisplayColor>
</gpxx:TrackExtension>
</extensions>
<trkseg>
<trkpt lat="1.0" lon="2.0">
<ele>3.0</ele>
<time>2024-05-01T08:30:00Z</time>
</trkpt>
</trkseg>
<trkseg>
</trkseg>
</trk>
</gpx>)";
    EXPECT_EQ(GPXWriter::write(document, QStringLiteral("Fern & quarry")), expected);
    // The two line breaks follow the XML declaration and the opening gpx tag; the closing tag ends
    // the output without one.
    EXPECT_EQ(GPXWriter::write(GPXDocument{}, QStringLiteral("Fernquarry")).count('\n'), 2);
}

TEST(GPXWriter, roundTripsWhatTheReaderReads)
{
    const std::optional<GPXDocument> original = GPXParser::parse(testData("garmin_route.gpx"));
    ASSERT_TRUE(original);
    GPXDocument expected = *original;
    // Text next to child elements is not written; the elevation-less rpt points stay as they are.
    expected.tracks[0].extensions[0].text.reset();
    // Times keep whole seconds only.
    expected.tracks[0].segments[0].points[0].time = utc("2024-05-01T08:30:00Z");

    const GPXDocument once = readBack(GPXWriter::write(*original, QStringLiteral("Fernquarry")));
    EXPECT_EQ(once, expected);
    // A second pass must change nothing, so whatever the writer drops is gone after the first.
    EXPECT_EQ(readBack(GPXWriter::write(once, QStringLiteral("Fernquarry"))), once);

    const std::optional<GPXDocument> quirks = GPXParser::parse(testData("quirks.gpx"));
    ASSERT_TRUE(quirks);
    GPXDocument cleaned = *quirks;
    cleaned.waypoints.removeLast(); // its latitude is NaN
    EXPECT_EQ(readBack(GPXWriter::write(*quirks, QStringLiteral("Fernquarry"))), cleaned);
}

TEST(GPXWriter, alwaysWritesAFileThatReadsBack)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    GPXDocument document;
    GPXWaypoint waypoint{1, 2, nan};
    // The literal is split because a hex escape takes in every hex digit after it: joined, \x01
    // and b would be the single character 0x1B. XML forbids U+0001, U+FFFE and a lone surrogate,
    // while the tab and the paired surrogates of the emoji must survive.
    waypoint.name = QStringLiteral("a\x01"
                                   "b") +
                    QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("c\t\U0001F600");
    // Three of the seven attributes survive. The one in urn:y gets a generated prefix, and
    // xml:lang and gpxx:a stay. The undeclared prefix, the second spelling of gpxx:a, the name
    // with a space and the rebinding of gpxx would each make the XML invalid or change its
    // meaning, so they go, as does the element whose name starts with a digit.
    waypoint.extensions = {element(QStringLiteral("urn:x"), QStringLiteral("e"), QStringLiteral("t\x02"), {},
                                   {{QStringLiteral("{urn:y}k"), QStringLiteral("1")},
                                    {QStringLiteral("undeclared:k"), QStringLiteral("2")},
                                    {QStringLiteral("xml:lang"), QStringLiteral("en")},
                                    {QStringLiteral("gpxx:a"), QStringLiteral("3")},
                                    {QStringLiteral("{http://www.garmin.com/xmlschemas/GpxExtensions/v3}a"),
                                     QStringLiteral("duplicate")},
                                    {QStringLiteral("bad name"), QStringLiteral("4")},
                                    {QStringLiteral("xmlns:gpxx"), QStringLiteral("urn:rebinding")}}),
                           element(std::nullopt, QStringLiteral("1bad"))};
    GPXTrack track;
    // An infinite elevation costs the point just its height, but a latitude that is no number
    // costs the whole point.
    track.segments = {GPXTrackSegment{{{1, 2, inf}, {nan, 2}}}};
    GPXRoutePoint point{1, 2, -inf};
    point.roadSnappedPoints = {{1, 2, nan}};
    GPXRoute route;
    route.points = {point};
    document.waypoints = {waypoint};
    document.tracks = {track};
    document.routes = {route};

    const QByteArray bytes = GPXWriter::write(document, QStringLiteral("Fernquarry"));
    EXPECT_FALSE(bytes.contains("nan")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("inf")) << bytes.toStdString();
    EXPECT_TRUE(
        bytes.contains(R"(<e xmlns="urn:x" gpxx:a="3" xml:lang="en" xmlns:ns1="urn:y" ns1:k="1">t</e>)"))
        << bytes.toStdString();

    const GPXDocument back = readBack(bytes);
    ASSERT_EQ(back.waypoints.size(), 1);
    EXPECT_EQ(back.waypoints[0].name, QStringLiteral("abc\t\U0001F600"));
    EXPECT_FALSE(back.waypoints[0].elevation);
    // The generated prefix ns1 is resolved back to the {urn:y} form, so it does not leak into the
    // document that is read.
    EXPECT_EQ(back.waypoints[0].extensions,
              QList<GPXExtensionElement>{element(QStringLiteral("urn:x"), QStringLiteral("e"),
                                                 QStringLiteral("t"), {},
                                                 {{QStringLiteral("gpxx:a"), QStringLiteral("3")},
                                                  {QStringLiteral("xml:lang"), QStringLiteral("en")},
                                                  {QStringLiteral("{urn:y}k"), QStringLiteral("1")}})});
    ASSERT_EQ(back.tracks.size(), 1);
    const QList<GPXTrackSegment> segments{GPXTrackSegment{{{1, 2}}}};
    EXPECT_EQ(back.tracks[0].segments, segments);
    ASSERT_EQ(back.routes.size(), 1);
    const QList<GPXRoutePoint> points{GPXRoutePoint{1, 2, std::nullopt, {}, {}, {{1, 2}}}};
    EXPECT_EQ(back.routes[0].points, points);
}

} // namespace
} // namespace fq
