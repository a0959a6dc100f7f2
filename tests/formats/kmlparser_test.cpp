#include "formats/kmlparser.h"

#include "testsupport/printers.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace fq {
namespace {

QDateTime kmlUtc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs);
}

GPXDocument parsedKml(const QByteArray &kml)
{
    KMLParser::KMLParseError error;
    const std::optional<GPXDocument> document = KMLParser::parse(kml, &error);
    EXPECT_TRUE(document) << error.description().toStdString();
    return document.value_or(GPXDocument{});
}

QByteArray placemark(const QByteArray &body)
{
    return QByteArray(
               "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
               "<Placemark>") +
           body + QByteArray("</Placemark></kml>");
}

TEST(KMLParser, readsPlacemarksOfAGoogleEarthFile)
{
    const GPXDocument document = parsedKml(testData("import/earth.kml"));

    GPXWaypoint hut{46.49, 7.8, 2840.0};
    hut.name = QStringLiteral("Blüemlisalp hut");
    hut.description_ = QStringLiteral("<b>Open</b> June to October");
    GPXWaypoint nameless{47.3, 8.5};

    GPXTrack ridge;
    ridge.name = QStringLiteral("Ridge walk");
    ridge.segments = {GPXTrackSegment{{GPXTrackPoint{47.3, 8.5, 400.0}, GPXTrackPoint{47.4, 8.6}}}};
    // The half second is kept, so each later time stays on its own point.
    GPXTrack recorded;
    recorded.name = QStringLiteral("Recorded");
    recorded.segments = {
        GPXTrackSegment{{GPXTrackPoint{47.1, 8.1, 500.0, kmlUtc("2021-06-01T07:30:00Z")},
                         GPXTrackPoint{47.2, 8.2, 510.0, kmlUtc("2021-06-01T07:30:01.500Z")},
                         GPXTrackPoint{47.3, 8.3, std::nullopt, kmlUtc("2021-06-01T07:30:02Z")}}}};
    // The placemark's name goes to its first track only.
    GPXTrack second;
    second.segments = {GPXTrackSegment{{GPXTrackPoint{46.1, 9.1, 900.0}}}};

    GPXDocument expected;
    expected.waypoints = {hut, nameless};
    expected.tracks = {ridge, recorded, second};
    EXPECT_EQ(document, expected);

    // Streamed from a device, the file reads the same.
    QByteArray bytes = testData("import/earth.kml");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_EQ(KMLParser::parse(buffer), expected);
    QBuffer empty;
    ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
    KMLParser::KMLParseError error;
    EXPECT_FALSE(KMLParser::parse(empty, &error));
    EXPECT_EQ(error.description(), QStringLiteral("KML data is empty or unreadable."));
}

TEST(KMLParser, readsPointCoordinates)
{
    struct Case
    {
        const char *coordinates;
        std::optional<GPXWaypoint> waypoint;
    };
    const Case cases[] = {
        {"8.5,47.3,400", GPXWaypoint{47.3, 8.5, 400.0}},
        {"8.5,47.3", GPXWaypoint{47.3, 8.5}},
        {" 8.5 ,\t47.3 ", GPXWaypoint{47.3, 8.5}},
        {"8.5,,47.3", GPXWaypoint{47.3, 8.5}},     // empty pieces are dropped
        {"8.5,x,47.3", GPXWaypoint{47.3, 8.5}},    // so are pieces that are not numbers
        {"8,5,47,3", GPXWaypoint{5.0, 8.0, 47.0}}, // a decimal comma is no decimal point
        {"8.5", std::nullopt},
        {"", std::nullopt},
        {"east,north", std::nullopt},
    };
    for (const Case &c : cases) {
        const GPXDocument document = parsedKml(placemark(
            QByteArray(QByteArray("<Point><coordinates>") + c.coordinates + "</coordinates></Point>")));
        if (c.waypoint) {
            ASSERT_EQ(document.waypoints.size(), 1) << c.coordinates;
            EXPECT_EQ(document.waypoints[0], *c.waypoint) << c.coordinates;
        } else {
            EXPECT_TRUE(document.waypoints.isEmpty()) << c.coordinates;
        }
    }
}

TEST(KMLParser, namesOnlyWhatThePlacemarkHolds)
{
    // A line string and a point in one placemark: the track takes the name, the waypoint is
    // made when the placemark ends and has none left.
    const GPXDocument both =
        parsedKml(placemark("<name>A</name><MultiGeometry>"
                         "<LineString><coordinates>1,2 3,4</coordinates></LineString>"
                         "<Point><coordinates>5,6</coordinates></Point></MultiGeometry>"));
    ASSERT_EQ(both.tracks.size(), 1);
    ASSERT_EQ(both.waypoints.size(), 1);
    EXPECT_EQ(both.tracks[0].name, QStringLiteral("A"));
    EXPECT_FALSE(both.waypoints[0].name);

    // Names of styles and empty names name nothing.
    const GPXDocument styled = parsedKml(placemark("<Style><name>S</name></Style><name>  </name>"
                                                "<Point><coordinates>5,6</coordinates></Point>"));
    ASSERT_EQ(styled.waypoints.size(), 1);
    EXPECT_FALSE(styled.waypoints[0].name);
}

// The n-th <when> of a gx:Track belongs to its n-th <gx:coord>, whether the two are listed apart
// or in pairs: a coordinate without a position takes its time with it, a time that cannot be read
// leaves its point without one, and every other time stays on its own point.
TEST(KMLParser, pairsEachTrackTimeWithItsOwnCoordinate)
{
    const QDateTime t0 = kmlUtc("2021-06-01T07:30:00Z"), t1 = kmlUtc("2021-06-01T07:31:00Z"),
                    t2 = kmlUtc("2021-06-01T07:32:00Z"), t3 = kmlUtc("2021-06-01T07:33:00Z");
    const struct
    {
        const char *what;
        QByteArray track;
        QList<GPXTrackPoint> points; // empty: no track at all
    } cases[] = {
        {"an empty when",
         "<when>2021-06-01T07:30:00Z</when><when/><when>2021-06-01T07:32:00Z</when>"
         "<when>2021-06-01T07:33:00Z</when>"
         "<gx:coord>8 46 400</gx:coord><gx:coord>8 47</gx:coord><gx:coord>8 48</gx:coord><gx:coord>8 "
         "49</gx:coord>",
         {{46, 8, 400.0, t0}, {47, 8}, {48, 8, std::nullopt, t2}, {49, 8, std::nullopt, t3}}},
        {"an empty gx:coord",
         "<when>2021-06-01T07:30:00Z</when><when>2021-06-01T07:31:00Z</when><when>2021-06-01T07:32:00Z</when>"
         "<when>2021-06-01T07:33:00Z</when>"
         "<gx:coord>8 46</gx:coord><gx:coord/><gx:coord>8 48</gx:coord><gx:coord>8 49</gx:coord>",
         {{46, 8, std::nullopt, t0}, {48, 8, std::nullopt, t2}, {49, 8, std::nullopt, t3}}},
        {"an empty gx:coord in when and gx:coord pairs",
         "<when>2021-06-01T07:30:00Z</when><gx:coord/><when>2021-06-01T07:31:00Z</when><gx:coord>8 "
         "47</gx:coord>"
         "<when>2021-06-01T07:32:00Z</when><gx:coord>8 48</gx:coord>",
         {{47, 8, std::nullopt, t1}, {48, 8, std::nullopt, t2}}},
        {"unreadable times and coordinates, and fewer times than coordinates",
         "<when>2021-06-01T07:30:00Z</when><when>yesterday</when><when>2021-06-01T07:32:00Z</when>"
         "<gx:coord>1 2 3</gx:coord><gx:coord>1 2</gx:coord><gx:coord>1</gx:coord><gx:coord>1\t2</gx:coord>"
         "<gx:coord>4 5</gx:coord>",
         {{2, 1, 3.0, t0}, {2, 1}, {5, 4}}},
        {"no coordinate with a position",
         "<when>2021-06-01T07:30:00Z</when><gx:coord/><gx:coord>1</gx:coord>",
         {}},
    };
    for (const auto &c : cases) {
        const GPXDocument document = parsedKml(placemark("<gx:Track>" + c.track + "</gx:Track>"));
        if (c.points.isEmpty()) {
            EXPECT_TRUE(document.tracks.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(document.tracks.size(), 1) << c.what;
        EXPECT_EQ(document.tracks[0].segments.value(0).points, c.points) << c.what;
    }

    // A gx:MultiTrack whose first track has times but no position: the second keeps its own times.
    const GPXDocument multi =
        parsedKml(placemark("<gx:MultiTrack><gx:Track><when>2021-06-01T07:30:00Z</when><gx:coord/></gx:Track>"
                            "<gx:Track><when>2021-06-01T07:31:00Z</when><gx:coord>8 47</gx:coord></gx:Track>"
                            "</gx:MultiTrack>"));
    ASSERT_EQ(multi.tracks.size(), 1);
    EXPECT_EQ(multi.tracks[0].segments.value(0).points, (QList<GPXTrackPoint>{{47, 8, std::nullopt, t1}}));
}

TEST(KMLParser, reportsEmptyAndMalformedInput)
{
    KMLParser::KMLParseError error;
    EXPECT_FALSE(KMLParser::parse(QByteArray(), &error));
    EXPECT_EQ(error.description(), QStringLiteral("KML data is empty or unreadable."));

    EXPECT_FALSE(KMLParser::parse("<kml><Placemark><name>A</Placemark></kml>", &error));
    EXPECT_EQ(error.kind, KMLParser::KMLParseError::Kind::xmlError);
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("KML parse error: ")))
        << error.description().toStdString();

    // A gx prefix that the file forgot to declare does not cost the whole file.
    const std::optional<GPXDocument> undeclared = KMLParser::parse(
        "<kml><Placemark><gx:Track><gx:coord>1 2 3</gx:coord></gx:Track></Placemark></kml>", &error);
    ASSERT_TRUE(undeclared) << error.description().toStdString();
    EXPECT_EQ(undeclared->tracks.size(), 1);

    // Well-formed but without anything to import: an empty document, not an error.
    EXPECT_EQ(parsedKml("<kml><Document><name>Empty</name></Document></kml>"), GPXDocument{});
}

TEST(KMLParser, refusesExternalEntities)
{
    const QByteArray bytes =
        "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<kml><Placemark><name>&x;</name><Point><coordinates>1,2</coordinates></Point>"
        "</Placemark></kml>";
    KMLParser::KMLParseError error;
    const std::optional<GPXDocument> document = KMLParser::parse(bytes, &error);
    if (document) {
        ASSERT_EQ(document->waypoints.size(), 1);
        EXPECT_FALSE(document->waypoints[0].name.value_or(QString()).contains(QStringLiteral("root")));
    }
}

} // namespace
} // namespace fq
