#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxdocument.h"

#include "testsupport/printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace fq {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(GPXExtensionElement, encodesAndDecodesTheJsonForm)
{
    EXPECT_EQ(element(std::nullopt, QStringLiteral("a")).toJson(),
              QByteArray(R"({"attributes":{},"children":[],"localName":"a"})"));

    const QList<GPXExtensionElement> trees{
        element(QStringLiteral("urn:x"), QStringLiteral("a"), QStringLiteral("t"),
                {element(std::nullopt, QStringLiteral("b"), std::nullopt, {},
                         {{QStringLiteral("k"), QStringLiteral("v")}})}),
        element(std::nullopt, QStringLiteral("c"), QString())};
    EXPECT_EQ(GPXExtensionElement::decodeList(GPXExtensionElement::encodeList(trees)), trees);

    const auto decoded = GPXExtensionElement::decodeList(
        R"([{"namespace":null,"localName":"a","attributes":{},"children":[],"extra":1}])");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, QList<GPXExtensionElement>{element(std::nullopt, QStringLiteral("a"))});

    const char *refused[] = {
        R"([{"localName":"a","attributes":{}}])",
        R"([{"localName":"a","children":[]}])",
        R"([{"attributes":{},"children":[]}])",
        R"([{"localName":"a","attributes":{"k":1},"children":[]}])",
        R"([{"localName":"a","attributes":{},"children":[{"localName":"b"}]}])",
        R"([{"localName":"a","attributes":{},"children":[],"text":5}])",
        R"({"localName":"a","attributes":{},"children":[]})",
        "not json",
    };
    for (const char *json : refused)
        EXPECT_FALSE(GPXExtensionElement::decodeList(json)) << json;
}

TEST(GPXDocument, comparesFieldsAsNumbersAndTexts)
{
    EXPECT_EQ(gpxRoutePointTypeFromRawValue(u"via"), GPXRoutePointType::via);
    EXPECT_EQ(gpxRoutePointTypeFromRawValue(u"shaping"), GPXRoutePointType::shaping);
    EXPECT_FALSE(gpxRoutePointTypeFromRawValue(u"Via"));
    EXPECT_EQ(rawValue(GPXRoutePointType::shaping), QStringLiteral("shaping"));

    const GPXWaypoint broken{nan, 1};
    EXPECT_FALSE(broken == broken);
    GPXWaypoint named{1, 2};
    GPXWaypoint emptyName{1, 2};
    emptyName.name = QString();
    EXPECT_NE(named, emptyName);
    EXPECT_EQ(GPXRoutePoint{}.pointType, GPXRoutePointType::via);
}

TEST(OptionalDateTime, holdsInstantsAndTreatsInvalidTimesAsAbsent)
{
    const QDateTime inBerlin(QDate(2024, 5, 1), QTime(10, 30, 0, 250), Qt::OffsetFromUTC, 7200);
    const OptionalDateTime time(inBerlin);
    ASSERT_TRUE(time);
    EXPECT_EQ(time.msecsSinceEpoch(), inBerlin.toMSecsSinceEpoch());
    EXPECT_EQ(*time, inBerlin); // the same instant, handed out in UTC
    EXPECT_EQ(time->timeSpec(), Qt::UTC);
    EXPECT_EQ(time, OptionalDateTime::fromMSecsSinceEpoch(inBerlin.toMSecsSinceEpoch()));
    EXPECT_EQ(std::optional<QDateTime>(time), std::optional<QDateTime>(inBerlin));
    EXPECT_EQ(OptionalDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

    const OptionalDateTime absentOnes[] = {OptionalDateTime(), OptionalDateTime(std::nullopt),
                                           OptionalDateTime(QDateTime()),
                                           OptionalDateTime(QDateTime(QDate(2024, 13, 1), QTime(8, 0)))};
    for (const OptionalDateTime &absent : absentOnes) {
        EXPECT_FALSE(absent.has_value());
        EXPECT_EQ(absent, std::nullopt);
        EXPECT_EQ(absent, OptionalDateTime());
        EXPECT_NE(absent, QDateTime());
        EXPECT_EQ(std::optional<QDateTime>(absent), std::nullopt);
        EXPECT_THROW(absent.value(), std::bad_optional_access);
    }
}

TEST(GPXCoordinateCheck, decidesWhichPositionsArePossible)
{
    const struct
    {
        double latitude, longitude;
        bool possible;
    } cases[] = {{90, -180, true}, {-90, 180, true}, {90.000001, 0, false}, {0, 180.5, false},
                 {nan, 0, false},  {0, inf, false},  {-inf, 0, false},      {0, 0, true}};
    for (const auto &c : cases)
        EXPECT_EQ(GPXCoordinateCheck::isPossible(c.latitude, c.longitude), c.possible)
            << c.latitude << " " << c.longitude;
}

TEST(GPXCoordinateCheck, cleansCountsAndWordsImpossiblePoints)
{
    using Kind = GPXCoordinateCheck::BrokenItem::Kind;
    GPXDocument document;
    document.waypoints = {GPXWaypoint{95, 0}, GPXWaypoint{1, 1, nan}};
    document.waypoints[0].name.reset();
    GPXWaypoint lost{0, 200};
    lost.name = QStringLiteral("Hut");
    document.waypoints.append(lost);

    GPXTrack track; // unnamed, loses three points in two segments
    track.segments = {GPXTrackSegment{{{nan, 0}, {1, 1}, {100, 0}}}, GPXTrackSegment{{{0, -181}}}};
    GPXTrack lonely;
    lonely.name = QStringLiteral("One");
    lonely.segments = {GPXTrackSegment{{{91, 0}}}};
    document.tracks = {track, lonely};

    GPXRoute route;
    route.name = QString(); // an empty name is still a name
    GPXRoutePoint gone{99, 0};
    gone.roadSnappedPoints = {{99, 0}, {0, 999}};
    GPXRoutePoint kept{1, 1};
    kept.roadSnappedPoints = {{1, 1}, {inf, 1}};
    route.points = {gone, kept};
    document.routes = {route};

    const GPXCoordinateCheck::Cleaned cleaned = GPXCoordinateCheck::cleaned(document);
    EXPECT_EQ(cleaned.removedPoints, 2 + 3 + 1 + 1 + 1);
    ASSERT_EQ(cleaned.document.waypoints.size(), 1);
    EXPECT_EQ(cleaned.document.tracks[0].segments.size(), 2);
    EXPECT_EQ(cleaned.document.tracks[0].segments[0].points.size(), 1);
    EXPECT_TRUE(cleaned.document.tracks[1].segments[0].points.isEmpty());
    ASSERT_EQ(cleaned.document.routes[0].points.size(), 1);
    const QList<GPXTrackPoint> snapped{GPXTrackPoint{1, 1}};
    EXPECT_EQ(cleaned.document.routes[0].points[0].roadSnappedPoints, snapped);

    const QList<GPXCoordinateCheck::BrokenItem> expectedItems{{Kind::route, QString()},
                                                              {Kind::track, std::nullopt},
                                                              {Kind::track, QStringLiteral("One")},
                                                              {Kind::waypoint, std::nullopt},
                                                              {Kind::waypoint, QStringLiteral("Hut")}};
    EXPECT_EQ(GPXCoordinateCheck::brokenItems(document), expectedItems);
    EXPECT_EQ(
        GPXCoordinateCheck::problemMessages(document),
        QStringList({QStringLiteral("4 points in '' were left out because their position was impossible"),
                     QStringLiteral(
                         "3 points in an unnamed track were left out because their position was impossible"),
                     QStringLiteral("1 point in 'One' was left out because its position was impossible"),
                     QStringLiteral("Waypoint (unnamed) was left out because its position was impossible"),
                     QStringLiteral("Waypoint 'Hut' was left out because its position was impossible")}));

    const GPXCoordinateCheck::Cleaned clean = GPXCoordinateCheck::cleaned(cleaned.document);
    EXPECT_EQ(clean.removedPoints, 0);
    EXPECT_TRUE(GPXCoordinateCheck::brokenItems(cleaned.document).isEmpty());
    EXPECT_TRUE(GPXCoordinateCheck::problemMessages(cleaned.document).isEmpty());
}

} // namespace
} // namespace fq
