// Straight legs: the mark on the point where a leg starts, and routing that keeps marked legs
// straight, sends the rest in as few requests as possible, and routes leg by leg with only the
// areas to avoid near each leg.
#include "formats/gpxparser.h"
#include "formats/gpxwriter.h"
#include "import/gpximporter.h"
#include "import/librarytogpx.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"
#include "routing/routelegs.h"
#include "testsupport/fakeclock.h"
#include "testsupport/recordingservice.h"

#include <gtest/gtest.h>

using namespace fq;
using fq::test::RecordingService;

namespace {

// An absent namespace is kept apart from an empty one by the optional, so a test can build an
// element that has the right name but no namespace at all.
GPXExtensionElement legsElement(std::optional<QString> ns, QString name)
{
    GPXExtensionElement e;
    e.namespaceURI = std::move(ns);
    e.localName = std::move(name);
    return e;
}

// Widened to QString once here because the element's namespace field holds a QString, while the
// constants are Latin-1 text.
const QString legsGarminNs = QString::fromLatin1(gpxns::gpxExtensionsV3);
const QString legsOwnNs = QString::fromLatin1(routeLegNamespace);

// Runs the routing coroutine to its end and hands back the plain result. The check is an EXPECT
// because a fatal assertion cannot leave a function that returns a value; a run that yields
// nothing fails the test and comes back as cancelled. The flags list may be shorter than the
// number of legs, and legs without a flag count as ordinary.
RoutingResult legsRoute(std::shared_ptr<RecordingService> service, QList<GeoCoordinate> coords,
                        QList<bool> flags, RouteOptions options = {})
{
    auto result = fq::test::drive(
        routeRespectingDirectLegs(service, coords, flags, RouteProfile::cyclingRoad, options, RoutingRun{}));
    EXPECT_TRUE(result.has_value());
    return result.value_or(RoutingResult::cancelled());
}

// The arguments go latitude pair first, then longitude pair, each as minimum and maximum, not as
// two corners. Each area gets a fresh id.
AvoidArea legsArea(double minLat, double maxLat, double minLon, double maxLon)
{
    AvoidArea area;
    area.id = QUuid::createUuid();
    area.minLat = minLat;
    area.maxLat = maxLat;
    area.minLon = minLon;
    area.maxLon = maxLon;
    return area;
}

} // namespace

TEST(DirectToNextMark, SetClearAndRecognise)
{
    auto container = fq::testing::makeMemoryContainer();
    ModelContext &context = container->mainContext();
    auto *point = context.create<RoutePoint>(46.0, 7.0, std::nullopt, std::nullopt, 0, RoutePointType::via);

    // Set twice on purpose: marking an already marked point must leave one mark, not two.
    setDirectToNext(*point, true);
    setDirectToNext(*point, true);
    ASSERT_EQ(routePointExtensionElements(*point).size(), 1);
    EXPECT_TRUE(isDirectToNext(*point));
    setDirectToNext(*point, false);
    EXPECT_FALSE(point->extensions().has_value()) << "a lone mark cleared leaves no data at all";

    // Other elements stay in their order around a set and a clear.
    const QList<GPXExtensionElement> others{legsElement(legsGarminNs, "RoutePointExtension"),
                                            legsElement(std::nullopt, "Other")};
    point->setExtensions(GPXExtensionElement::encodeList(others));
    // The mark goes behind the elements already there, so the first two entries still equal the
    // originals in content and order.
    setDirectToNext(*point, true);
    EXPECT_EQ(routePointExtensionElements(*point).mid(0, 2), others);
    setDirectToNext(*point, false);
    EXPECT_EQ(routePointExtensionElements(*point), others);

    // Unreadable data counts as no elements; setting then holds only the mark.
    point->setExtensions(QByteArray("{broken"));
    EXPECT_FALSE(isDirectToNext(*point));
    // Setting the mark replaces the unreadable bytes, since nothing in them can be carried over;
    // afterwards the list decodes to one element.
    setDirectToNext(*point, true);
    EXPECT_EQ(routePointExtensionElements(*point).size(), 1);

    // An element marks a leg when both namespace and local name match exactly. The rows vary one
    // thing at a time: no namespace, a foreign one, a lower-case first letter, a trailing slash,
    // and http in place of https.
    const struct
    {
        GPXExtensionElement element;
        bool marks;
    } cases[] = {
        {legsElement(legsOwnNs, "DirectToNext"), true},
        {legsElement(std::nullopt, "DirectToNext"), false},
        {legsElement(legsGarminNs, "DirectToNext"), false},
        {legsElement(legsOwnNs, "directToNext"), false},
        {legsElement(legsOwnNs + "/", "DirectToNext"), false},
        {legsElement(QStringLiteral("http://fernquarry.app/xmlschemas/RouteLeg/v1"), "DirectToNext"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hasDirectToNextLeg({c.element}), c.marks)
            << c.element.namespaceURI.value_or("-").toStdString();
}

TEST(DirectToNextMark, SurvivesAGPXRoundTripOnTheSamePoint)
{
    auto container = fq::testing::makeMemoryContainer();
    ModelContext &context = container->mainContext();
    auto *route = context.create<Route>(QStringLiteral("Ferry"));
    for (int i = 0; i < 3; ++i)
        route->addPoint(context.create<RoutePoint>(46.0 + i * 0.1, 7.0, std::nullopt, std::nullopt, i,
                                                   RoutePointType::via));
    // Marks the middle of three points, so a mark that slipped to a neighbour on the way through
    // the file would show up in the flags below.
    setDirectToNext(*route->sortedPoints()[1], true);

    // The whole path is covered: route to document, document to bytes, bytes parsed again, and the
    // parsed document imported as a new route in the same context.
    const QByteArray gpx = GPXWriter::write(routeExportDocument(*route), QStringLiteral("Fernquarry"));
    // The mark's element must declare its own namespace in the file, because reading it back
    // depends on that exact text.
    EXPECT_TRUE(gpx.contains("xmlns=\"https://fernquarry.app/xmlschemas/RouteLeg/v1\""));
    const std::optional<GPXDocument> parsed = GPXParser::parse(gpx);
    ASSERT_TRUE(parsed);
    auto *list = context.create<GPXList>(QStringLiteral("In"), QDateTime::currentDateTimeUtc());
    GPXImporter::importDocument(*parsed, *list, context);
    ASSERT_EQ(list->routes().size(), 1);
    // There is one flag per point here, so three points give three flags. The last is false
    // because no leg starts at the last point.
    EXPECT_EQ(directFlags(list->routes().first()->sortedPoints()), (QList<bool>{false, true, false}));
}

TEST(RouteRespectingDirectLegs, ChoosesTheModeAndJoinsTheParts)
{
    const QList<GeoCoordinate> p{{46.0, 7.0}, {46.1, 7.0}, {46.2, 7.1}, {46.3, 7.1}};
    // Worked out with the same great-circle function so that the sum below can be compared as
    // doubles without a loose tolerance.
    const double straight01 = greatCircleDistanceAsin(46.0, 7.0, 46.1, 7.0);

    { // All ordinary legs: one call, the service's answer unchanged.
        auto service = std::make_shared<RecordingService>();
        RoutedPath scripted = RecordingService::straightPath(p);
        // The note makes the comparison stricter: joining parts drops a part's note, so an equal
        // path shows that the single answer was passed on whole.
        scripted.note = QStringLiteral("from the service");
        service->script.push_back(scripted);
        const RoutingResult result = legsRoute(service, p, {false, false, false});
        ASSERT_EQ(service->calls.size(), 1);
        EXPECT_EQ(*result.path(), scripted);
    }
    { // [true, false, false]: a straight first leg, then one call with p1, p2, p3.
        auto service = std::make_shared<RecordingService>();
        const RoutingResult result = legsRoute(service, p, {true, false, false});
        ASSERT_EQ(service->calls.size(), 1);
        // The call starts at p1, the point where the straight leg ends, so the two parts meet at a
        // shared point.
        EXPECT_EQ(service->calls[0].via, p.mid(1));
        EXPECT_EQ(service->calls[0].profile, RouteProfile::cyclingRoad);
        const RoutedPath &path = *result.path();
        // The straight part has breaks 0 and 1. The service's part has 0, 1 and 2, which move up
        // by one to 1, 2 and 3, and the shared 1 is kept once. The same joint explains four
        // coordinates: 2 + 3 - 1.
        EXPECT_EQ(path.segmentBreaks, (QList<int>{0, 1, 2, 3}));
        EXPECT_EQ(path.coords.size(), 4);
        EXPECT_FALSE(path.coords[0].ele.has_value());
        // The scripted list is empty here, so the recording service gives its own straight answer,
        // which counts 2000 m for its two legs.
        EXPECT_DOUBLE_EQ(path.distanceMeters, straight01 + 2000.0);
    }
    { // All straight: no call; via points only, no elevation, no climb.
        auto service = std::make_shared<RecordingService>();
        const RoutingResult result = legsRoute(service, p, {true, true, true});
        EXPECT_TRUE(service->calls.isEmpty());
        EXPECT_EQ(result.path()->coords.size(), 4);
        EXPECT_EQ(result.path()->durationSeconds, 0);
        // Climb is absent rather than zero, because a straight leg has no elevation to add up; the
        // duration, by contrast, is a plain 0.
        EXPECT_FALSE(result.path()->ascentMeters.has_value());
    }
    { // Last leg straight: no trailing call; middle straight leg splits the calls in two.
        auto service = std::make_shared<RecordingService>();
        // The two ordinary legs p0 to p1 and p1 to p2 travel together in one request of three
        // points.
        legsRoute(service, p, {false, false, true});
        ASSERT_EQ(service->calls.size(), 1);
        EXPECT_EQ(service->calls[0].via, p.mid(0, 3));
        // Emptied so that the count below covers the second run alone.
        service->calls.clear();
        // Two flags for three legs: the last leg has none and counts as ordinary. The straight leg
        // p1 to p2 parts the run, so the first call is p0, p1 and the second p2, p3.
        legsRoute(service, p, {false, true});
        ASSERT_EQ(service->calls.size(), 2);
        EXPECT_EQ(service->calls[1].via, p.mid(2));
    }
    { // A failing call ends the run at once with its error.
        auto service = std::make_shared<RecordingService>();
        // Flags false, true, false would need two calls, so a count of one shows that the second
        // part was not tried after the first had failed.
        service->script.push_back(RoutingResult(RoutingError::noRoutablePoint()));
        const RoutingResult result = legsRoute(service, p, {false, true, false});
        EXPECT_EQ(service->calls.size(), 1);
        ASSERT_TRUE(result.error());
    }
}

TEST(RouteLegByLeg, SendsEachLegWithTheAreasNearIt)
{
    // The leg's box is 46.0–46.1 × 7.0–7.0; an area 0.15° east of it goes along, 0.25° does not.
    const QList<GeoCoordinate> p{{46.0, 7.0}, {46.1, 7.0}, {46.2, 7.0}};
    // Both areas cover the same latitudes, beside the first leg, and differ in longitude alone.
    // That makes the distance east of the leg the deciding factor.
    const AvoidArea near = legsArea(46.0, 46.05, 7.15, 7.2);
    const AvoidArea far = legsArea(46.0, 46.05, 7.25, 7.3);
    RouteOptions options;
    // Set to show that trimming the areas per leg leaves the other options as they were.
    options.avoidTolls = true;
    // The far area comes first, so taking just the head of the list would give the wrong answer.
    options.avoidAreas = {far, near};
    auto service = std::make_shared<RecordingService>();
    const RoutingResult result = legsRoute(service, p, {false, false}, options);
    // Without areas these two ordinary legs would share one request, as in the test above. Areas
    // to avoid make each leg its own request.
    ASSERT_EQ(service->calls.size(), 2) << "every ordinary leg alone";
    EXPECT_EQ(service->calls[0].options.avoidAreas, QList<AvoidArea>{near});
    EXPECT_TRUE(service->calls[0].options.avoidTolls);
    // The two answers are joined as usual: breaks 0, 1 and 0, 1 become 0, 1, 2, with the middle
    // point stored once.
    EXPECT_EQ(result.path()->segmentBreaks, (QList<int>{0, 1, 2}));
    // Each leg is about 11 km, far below the length at which areas are left out, so there is
    // nothing to report.
    EXPECT_FALSE(result.path()->note.has_value());

    // Legs over 140 km with an area near them go without, and the note counts them.
    const struct
    {
        // 1.5 degrees of latitude is about 167 km, above the limit. The second case goes up and
        // back again, so both of its legs are too long and both pass the area.
        QList<GeoCoordinate> coords;
        // The wording follows the count: "1 long leg" but "2 long legs".
        QString note;
    } longCases[] = {
        {{{46.0, 7.0}, {47.5, 7.0}},
         "Areas to avoid were not used on 1 long leg. They only work between points less than about 140 km "
         "apart. "
         "Add a point in between."},
        {{{46.0, 7.0}, {47.5, 7.0}, {46.0, 7.01}},
         "Areas to avoid were not used on 2 long legs. They only work between points less than about 140 km "
         "apart. "
         "Add a point in between."},
    };
    for (const auto &c : longCases) {
        auto s = std::make_shared<RecordingService>();
        RouteOptions o;
        // The area touches the line of the legs at longitude 7.0, so the length of the leg is what
        // keeps it from being sent, not its distance.
        o.avoidAreas = {legsArea(46.5, 46.6, 7.0, 7.1)};
        // With no flags at all, all legs are ordinary.
        const RoutingResult r = legsRoute(s, c.coords, {}, o);
        // The number of calls is left open here; what counts is that none of them carries an area.
        for (const auto &call : s->calls)
            EXPECT_TRUE(call.options.avoidAreas.isEmpty());
        // A missing note turns into an empty text, which fails the comparison instead of reading
        // an empty optional.
        EXPECT_EQ(r.path()->note.value_or(QString()), c.note);
    }
}

TEST(RoutedPathAppend, ShiftsBreaksAndAddsTotals)
{
    RoutedPath accumulated;
    // Latitudes run from 46 to 57 over indexes 0 to 11; the last one is the point where the part
    // begins.
    for (int i = 0; i < 12; ++i)
        accumulated.coords.append({46.0 + i, 7.0, std::nullopt});
    accumulated.segmentBreaks = {0, 11};
    accumulated.distanceMeters = 100;
    RoutedPath part;
    // Starts at latitude 57, the same position the path so far ends on. Appending relies on this
    // overlap and stores the joint once.
    for (int i = 0; i < 10; ++i)
        part.coords.append({57.0 + i, 7.0, std::nullopt});
    part.segmentBreaks = {0, 5, 9};
    part.distanceMeters = 50;
    part.ascentMeters = 30;
    part.note = QStringLiteral("dropped");
    accumulated.append(part);
    // The shift is the index of the old last point, 11: the part's 0 becomes 11, which is already
    // there, 5 becomes 16 and 9 becomes 20.
    EXPECT_EQ(accumulated.segmentBreaks, (QList<int>{0, 11, 16, 20}));
    // 12 + 10 points, less the shared one.
    EXPECT_EQ(accumulated.coords.size(), 21);
    EXPECT_EQ(accumulated.distanceMeters, 150);
    EXPECT_EQ(accumulated.ascentMeters, 30.0) << "absent plus 30 is 30";
    EXPECT_FALSE(accumulated.descentMeters.has_value()) << "both absent stays absent";
    // The part's note is lost when it is joined to an existing path, so a note for the whole has
    // to be set by the caller afterwards.
    EXPECT_FALSE(accumulated.note.has_value());

    RoutedPath empty;
    empty.append(part);
    EXPECT_EQ(empty, part) << "onto nothing the part comes whole, note included";
}

TEST(RouteRuns, ImportedRoadsAndRunsNeedingRouting)
{
    auto container = fq::testing::makeMemoryContainer();
    ModelContext &context = container->mainContext();
    auto *route = context.create<Route>(QStringLiteral("Imported"));
    for (int i = 0; i < 5; ++i) {
        auto *point = context.create<RoutePoint>(46.0 + i * 0.1, 7.0, std::nullopt, std::nullopt, i,
                                                 RoutePointType::via);
        // Each point gets road data for the leg it starts: its own position and one record halfway
        // to the next point. The last point gets some as well, though no leg leaves it.
        point->setRoadSnappedPoints(
            RptPointValue::encode({{46.0 + i * 0.1, 7.0, {}}, {46.05 + i * 0.1, 7.0, {}}}));
        route->addPoint(point);
    }
    EXPECT_TRUE(routeHasImportedRoads(*route));
    // With no point singled out, a run forms just where a leg lacks data, and here each leg has
    // some.
    EXPECT_TRUE(routeRunsNeedingRouting(route->points(), std::nullopt).isEmpty());
    // Naming point 2 asks for routing on both legs that touch it, despite their road data. Legs 1
    // to 2 and 2 to 3 are neighbours, so they form one run of points 1, 2 and 3.
    const QList<QList<RoutePoint *>> middle = routeRunsNeedingRouting(route->points(), 2);
    ASSERT_EQ(middle.size(), 1);
    const QList<RoutePoint *> sorted = route->sortedPoints();
    EXPECT_EQ(middle[0], sorted.mid(1, 3));

    // A straight leg without road data keeps; one without either needs routing.
    sorted[0]->setRoadSnappedPoints(std::nullopt);
    // Leg 0 now has no road data but is marked straight, so it needs no road and stays out of the
    // runs.
    setDirectToNext(*sorted[0], true);
    // Leg 3 to 4 loses its data without getting a mark, which leaves points 3 and 4 as the single
    // run.
    sorted[3]->setRoadSnappedPoints(std::nullopt);
    const QList<QList<RoutePoint *>> runs = routeRunsNeedingRouting(route->points(), std::nullopt);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0], sorted.mid(3, 2));

    // Road data counts as imported while the route has no routing profile. Once one is set, the
    // same data is taken as routed.
    route->setRoutingProfile(QStringLiteral("driving-car"));
    EXPECT_FALSE(routeHasImportedRoads(*route));
    auto *plain = context.create<Route>(QStringLiteral("Plain"));
    plain->addPoint(
        context.create<RoutePoint>(46.0, 7.0, std::nullopt, std::nullopt, 0, RoutePointType::via));
    EXPECT_FALSE(routeHasImportedRoads(*plain));
}
