// Route transforms: forgetting geometry, the guessed activity, file names, distances along the
// line, reversing with the straight-leg marks, and splitting into one route per day.
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/testsupport/librarytesting.h"
#include "routing/routelegs.h"
#include "routing/routetransforms.h"

#include <gtest/gtest.h>

using namespace fq;
namespace RT = fq::RouteTransforms;

namespace {

// A new in-memory library for each test. The container must stay declared before the context,
// which is taken from it.
class RouteTransformsTest : public ::testing::Test
{
public:
    std::unique_ptr<ModelContainer> container = fq::testing::makeMemoryContainer();
    ModelContext &context = container->mainContext();

    // Points get orders from 0 in the sequence given, as via points without elevation, road data
    // or marks, so a fresh route is a chain of straight lines.
    Route *makeRoute(const QString &name, const QList<GeoCoordinate> &positions)
    {
        Route *route = context.create<Route>(name);
        for (qsizetype i = 0; i < positions.size(); ++i)
            route->addPoint(context.create<RoutePoint>(positions[i].latitude, positions[i].longitude,
                                                       std::nullopt, std::nullopt, i, RoutePointType::via));
        return route;
    }
};

// Each record differs from the others in position and elevation (100, 101, ...), so a reversed or
// shortened list can be recognised record by record.
QList<RptPointValue> transformRecords(int n, double lat0)
{
    QList<RptPointValue> records;
    for (int i = 0; i < n; ++i)
        records.append({lat0 + i * 0.01, 7.0 + i * 0.01, OptionalDouble(100.0 + i)});
    return records;
}

// No stored data reads as an empty list, so callers can compare lists without checking first.
QList<RptPointValue> transformStored(const RoutePoint *point)
{
    return point->roadSnappedPoints() ? RptPointValue::decode(*point->roadSnappedPoints())
                                      : QList<RptPointValue>();
}

} // namespace

TEST_F(RouteTransformsTest, InferProfileFileNamesAndClearing)
{
    // A known stored profile wins over the activity mode. Unknown profile text is passed over in
    // favour of the mode, and an empty or absent mode ends at hiking.
    const struct
    {
        std::optional<QString> profile, mode;
        RouteProfile expected;
    } cases[] = {
        {"cycling-mountain", "Motorcycling", RouteProfile::mountainBiking},
        {"not-a-profile", "Motorcycling", RouteProfile::motorcycle},
        {std::nullopt, "Bicycling", RouteProfile::cyclingRoad},
        {std::nullopt, "Automotive", RouteProfile::drivingCar},
        {std::nullopt, "Walking", RouteProfile::footHiking},
        {std::nullopt, "", RouteProfile::footHiking},
        {std::nullopt, std::nullopt, RouteProfile::footHiking},
    };
    for (const auto &c : cases) {
        Route route(QStringLiteral("r"), std::nullopt, c.mode);
        route.setRoutingProfile(c.profile);
        EXPECT_EQ(RT::inferProfile(route), c.expected) << c.mode.value_or("-").toStdString();
    }

    Route slash(QStringLiteral("A/B")), empty{QString()}, third(QStringLiteral("C"));
    // The slash would split the name into a folder and a file, so it is replaced.
    EXPECT_EQ(RT::trackExportFileName({&slash}), QStringLiteral("A_B (track).gpx"));
    EXPECT_EQ(RT::trackExportFileName({&empty}), QStringLiteral("Untitled (track).gpx"));
    // From two routes on, the name gives the count and no route's name. An empty list takes the
    // same form with 0.
    EXPECT_EQ(RT::trackExportFileName({&slash, &empty, &third}), QStringLiteral("Tracks (3 routes).gpx"));
    EXPECT_EQ(RT::trackExportFileName({}), QStringLiteral("Tracks (0 routes).gpx"));

    Route *routed = makeRoute(QStringLiteral("R"), {{46, 7}, {46.1, 7}});
    routed->sortedPoints()[0]->setRoadSnappedPoints(RptPointValue::encode(transformRecords(3, 46)));
    routed->setOrsAscentMeters(10);
    routed->setOrsDescentMeters(20);
    routed->setRoutingProfile(QStringLiteral("driving-car"));
    // What came from routing goes, road data and both climb totals, while the chosen profile stays
    // with the route.
    RT::clearRoutedGeometry(*routed);
    EXPECT_FALSE(routed->sortedPoints()[0]->roadSnappedPoints().has_value());
    EXPECT_FALSE(routed->orsAscentMeters() || routed->orsDescentMeters());
    EXPECT_EQ(routed->routingProfile(), QStringLiteral("driving-car"));
}

TEST_F(RouteTransformsTest, DistancesAlongTheLine)
{
    Route *route = makeRoute(QStringLiteral("R"), {{46.0, 7.0}, {46.1, 7.0}, {46.2, 7.0}});
    const QList<RoutePoint *> points = route->sortedPoints();
    const double leg = greatCircleDistanceAsin(46.0, 7.0, 46.1, 7.0);
    QList<double> d = RT::pointDistancesAlongRoute(*route);
    // One running total per point, measured from the start, so the first is 0 and the last is the
    // length of the route.
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d[0], 0);
    EXPECT_DOUBLE_EQ(d[1], leg);

    // A detour through 46.05/7.1 lengthens the first leg; 1–23 bytes of data count as the point.
    points[0]->setRoadSnappedPoints(RptPointValue::encode({{46.0, 7.0, {}}, {46.05, 7.1, {}}}));
    // Too short to hold a record. The second leg must still be measured from the point itself
    // instead of coming out as nothing.
    points[1]->setRoadSnappedPoints(QByteArray(10, 'x'));
    d = RT::pointDistancesAlongRoute(*route);
    EXPECT_DOUBLE_EQ(d[1], greatCircleDistanceAsin(46.0, 7.0, 46.05, 7.1) +
                               greatCircleDistanceAsin(46.05, 7.1, 46.1, 7.0));
    EXPECT_GT(d[2], d[1]);
    // A route without points gives an empty list, not a single 0.
    EXPECT_TRUE(RT::pointDistancesAlongRoute(*context.create<Route>(QStringLiteral("none"))).isEmpty());
}

TEST_F(RouteTransformsTest, ReverseMovesGeometryAndMarksWithTheirLegs)
{
    Route *two = makeRoute(QStringLiteral("Two"), {{46.0, 7.0}, {46.5, 7.5}});
    RoutePoint *first = two->sortedPoints()[0];
    RoutePoint *second = two->sortedPoints()[1];
    const QList<RptPointValue> g = transformRecords(5, 46.0);
    first->setRoadSnappedPoints(RptPointValue::encode(g));
    two->setOrsAscentMeters(120);
    RT::reverse(*two);
    EXPECT_EQ(second->order(), 0);
    EXPECT_EQ(first->order(), 1);
    // The data for a leg starts with the point it leaves and stops short of the point it reaches.
    // Turned round, the leg therefore starts with the second point's own position, without
    // elevation, followed by the records backwards; g[0] drops out because it is the first point,
    // now the far end.
    const QList<RptPointValue> expected{{46.5, 7.5, {}}, g[4], g[3], g[2], g[1]};
    EXPECT_EQ(transformStored(second), expected);
    // The old first point is now last, and no leg leaves it.
    EXPECT_FALSE(first->roadSnappedPoints().has_value());
    // The totals trade places, absent ones included: ascent 120 with no descent becomes descent
    // 120 with no ascent.
    EXPECT_FALSE(two->orsAscentMeters().has_value());
    EXPECT_EQ(two->orsDescentMeters(), 120.0);

    // Four points, the middle leg straight and a Garmin element on the first: the mark moves with
    // the leg, the other element stays; twice restores orders, climb and marks.
    Route *four = makeRoute(QStringLiteral("Four"), {{46.0, 7.0}, {46.1, 7.0}, {46.2, 7.0}, {46.3, 7.0}});
    const QList<RoutePoint *> p = four->sortedPoints();
    GPXExtensionElement garmin;
    garmin.namespaceURI = QString::fromLatin1(gpxns::gpxExtensionsV3);
    garmin.localName = QStringLiteral("RoutePointExtension");
    p[0]->setExtensions(GPXExtensionElement::encodeList({garmin}));
    // Marks the leg from p[1] to p[2].
    setDirectToNext(*p[1], true);
    four->setOrsAscentMeters(5);
    RT::reverse(*four);
    // The flags look the same, but the mark sits on another point. The order is now p[3], p[2],
    // p[1], p[0], and the straight leg leaves from p[2], at index 1.
    EXPECT_EQ(directFlags(four->sortedPoints()), (QList<bool>{false, true, false, false}));
    // Elements other than the mark belong to the point and not to a leg, so this one stays on
    // p[0], which is now last.
    EXPECT_EQ(routePointExtensionElements(*p[0]), QList<GPXExtensionElement>{garmin});
    RT::reverse(*four);
    // Compares pointers: reversing changes the orders of the existing points and makes no new
    // ones.
    EXPECT_EQ(four->sortedPoints(), p);
    EXPECT_EQ(directFlags(p), (QList<bool>{false, true, false, false}));
    EXPECT_EQ(four->orsAscentMeters(), 5.0);
    EXPECT_FALSE(four->orsDescentMeters().has_value());

    Route *one = makeRoute(QStringLiteral("One"), {{46, 7}});
    one->setOrsAscentMeters(3);
    // With a single point there is no leg to turn, so even the climb totals are not swapped.
    RT::reverse(*one);
    EXPECT_EQ(one->orsAscentMeters(), 3.0);
}

TEST(DayCutDistances, Table)
{
    const struct
    {
        // A cut needs enough route left behind it. At 80 km a day, the cut at 240 km stands when
        // 10 km remain, but falls away when 5 km remain, and 88 km stays one day of its own. A day
        // of zero, a negative length or NaN gives no cuts.
        double total, day;
        QList<double> cuts;
    } cases[] = {
        {250000, 80000, {80000, 160000, 240000}},
        {245000, 80000, {80000, 160000}},
        {88000, 80000, {}},
        {250000, 0, {}},
        {250000, -5, {}},
        {250000, std::nan(""), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RT::dayCutDistances(c.total, c.day), c.cuts) << c.total << " " << c.day;
    // 10,010 km in days of 1 km would pass the limit. The result is then empty instead of a list
    // cut short.
    EXPECT_EQ(RT::dayCutDistances(10000.0 * 1001, 1000).size(), 0) << "10,000 cuts give none";
    // Cuts lie at 1 to 999 km; the one at 1000 km would be the end of the route and is not a cut.
    EXPECT_EQ(RT::dayCutDistances(1000.0 * 1000, 1000).size(), 999);
}

TEST_F(RouteTransformsTest, SplitIntoDaysPlacesJoinedDaysAfterTheSource)
{
    // About 200 km due north, straight: three days at 80 km.
    const double northOf200km = 46.0 + 200000.0 / (12742000.0 / 2) * 180.0 / 3.141592653589793;
    auto *list = context.create<GPXList>(QStringLiteral("L"), QDateTime::currentDateTimeUtc());
    Route *a = makeRoute(QStringLiteral("A"), {{40, 7}, {40.1, 7}});
    Route *b = makeRoute(QStringLiteral("B"), {{46.0, 7.0}, {northOf200km, 7.0}});
    Route *c = makeRoute(QStringLiteral("C"), {{41, 7}, {41.1, 7}});
    // The sort indexes become 0, 1 and 2, with B in the middle so that the routes before and after
    // it can both be checked.
    for (int i = 0; Route * r : {a, b, c}) {
        r->setSortIndex(i++);
        list->addRoute(r);
    }
    b->setRoutingProfile(QStringLiteral("cycling-road"));
    setDirectToNext(*b->sortedPoints()[0], true);

    // The cuts fall at 80 and 160 km, which leaves a third day of about 40 km.
    const QList<Route *> days = RT::splitIntoDays(*b, RT::DayTarget::kilometers(80), context);
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(days[0]->name(), QStringLiteral("B \u2013 Day 1"));
    EXPECT_EQ(days[2]->name(), QStringLiteral("B \u2013 Day 3"));
    EXPECT_EQ(a->sortIndex(), 0);
    EXPECT_EQ(b->sortIndex(), 1);
    for (int i = 0; i < 3; ++i) {
        // The new days take the places right behind the source: 2, 3 and 4.
        EXPECT_EQ(days[i]->sortIndex(), 2 + i);
        EXPECT_EQ(days[i]->lists(), QList<GPXList *>{list});
        EXPECT_EQ(days[i]->routingProfile(), QStringLiteral("cycling-road"));
        const QList<RoutePoint *> points = days[i]->sortedPoints();
        // The source has no points between its ends, so each day consists of two: the start or a
        // cut, and the next cut or the end.
        ASSERT_EQ(points.size(), 2);
        EXPECT_TRUE(isDirectToNext(*points[0])) << "a cut inside a straight leg keeps both halves straight";
        if (i > 0) {
            // Neighbouring days share the cut as a position, so no stretch is lost between them.
            EXPECT_EQ(points[0]->coordinate(), days[i - 1]->sortedPoints().last()->coordinate());
        }
    }
    EXPECT_NEAR(pathLength(*days[0]), 80000, 1);
    // C stood at 2 and moves up by the three days put in before it.
    EXPECT_EQ(c->sortIndex(), 5);
    EXPECT_EQ(b->points().size(), 2) << "the source is not changed";

    // A is about 11 km long, less than one day, so nothing is split off and the list is empty.
    EXPECT_TRUE(RT::splitIntoDays(*a, RT::DayTarget::kilometers(80), context).isEmpty());
    // A target in hours goes through the same split; this one reaches far beyond 200 km, so no cut
    // falls inside the route.
    EXPECT_TRUE(RT::splitIntoDays(*b, RT::DayTarget::hours(1, 1e9 / 1000), context).isEmpty());
}

TEST(InsertCutNodes, SplitsRoadGeometryAndInterpolatesElevation)
{
    // One leg with road geometry along a meridian: 0, 0.1, 0.2 degrees, elevations 100 and 300.
    RT::Node a;
    a.lat = 46.0;
    a.lon = 7.0;
    a.ele = 100;
    // The first record repeats the node's own position. The steep part lies between the first two
    // records, where the cut is placed, so interpolation changes the elevation.
    a.rpt = {{46.0, 7.0, OptionalDouble(100.0)},
             {46.1, 7.0, OptionalDouble(300.0)},
             {46.2, 7.0, OptionalDouble(300.0)}};
    RT::Node b;
    b.lat = 46.3;
    b.lon = 7.0;
    b.ele = 300;
    const double segment = greatCircleDistanceAsin(46.0, 7.0, 46.1, 7.0);
    // The cut is given as a distance from the start, here half of the first stretch between two
    // records.
    const RT::CutNodes cut = RT::insertCutNodes({a, b}, {segment / 2});
    ASSERT_EQ(cut.nodes.size(), 3);
    // The nodes are now a, the cut and b, and the index points at the cut in that new list.
    EXPECT_EQ(cut.cutIndexes, QList<int>{1});
    EXPECT_EQ(cut.nodes[0].rpt.size(), 1) << "the day ending at the cut keeps the records before it";
    EXPECT_NEAR(cut.nodes[1].lat, 46.05, 1e-9);
    // Halfway between 100 and 300. The fallback of 0 makes a missing elevation fail the check.
    EXPECT_NEAR(cut.nodes[1].ele.value_or(0), 200, 1e-9);
    EXPECT_EQ(cut.nodes[1].rpt.size(), 3) << "the cut starts the rest: itself, 46.1 and 46.2";
    EXPECT_EQ(cut.nodes[1].type, RoutePointType::via);

    // With no elevation at the start there is nothing to interpolate from, although b still has
    // one, so the cut gets none.
    RT::Node noEle = a;
    noEle.rpt.clear();
    noEle.ele.reset();
    const RT::CutNodes plain = RT::insertCutNodes({noEle, b}, {1000});
    EXPECT_FALSE(plain.nodes[1].ele.has_value());
    // A leg without road data is cut on the straight line and gets no records on the way.
    EXPECT_TRUE(plain.nodes[0].rpt.isEmpty());
    // No cuts leaves the two nodes as they were.
    EXPECT_EQ(RT::insertCutNodes({a, b}, {}).nodes.size(), 2);
}
