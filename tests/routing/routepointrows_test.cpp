// A route's points as list rows, its ends, the points routing goes through, shifting orders and
// when the list starts open.
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "routing/routepointorders.h"
#include "routing/routepointrows.h"

#include <gtest/gtest.h>

using namespace fq;
using Kind = RoutePointRows::Kind;

namespace {

// A route in its own in-memory library. The members depend on their order: the context comes from
// the container and the route from the context, so moving one up would use a member before it is
// set.
struct RouteOfPoints
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    Route *route = context.create<Route>(QStringLiteral("R"));

    // The order also sets the latitude, 46 plus a hundredth of a degree per step, so a row can be
    // traced back to its point by position: order 5 lies at 46.05. Orders need not be consecutive
    // or added in sequence.
    RoutePoint *add(qint64 order, RoutePointType type = RoutePointType::via,
                    std::optional<QString> name = std::nullopt)
    {
        auto *p = context.create<RoutePoint>(46.0 + order * 0.01, 8.0, std::nullopt, std::move(name), order, type);
        route->addPoint(p);
        return p;
    }
};

} // namespace

TEST(RoutePointRows, NumbersTitlesAndKindsInRouteOrder)
{
    RouteOfPoints r;
    r.add(9, RoutePointType::shaping); // the end, whatever its type
    r.add(0, RoutePointType::shaping, QStringLiteral("  ")); // blank: titled by its number
    r.add(5, RoutePointType::shaping, QStringLiteral(" Pass \n"));
    r.add(7, RoutePointType::via);
    const QList<RoutePointRows::Row> rows = RoutePointRows::rows(r.route->points());
    ASSERT_EQ(rows.size(), 4);
    const struct
    {
        // The order is the stored value and may have gaps, while the number is the place in the
        // sorted list counted from 1. Order 7 is thus number 3, and a point without a usable name
        // is titled by that number, not by its order.
        qint64 order;
        int number;
        const char *title;
        // The ends get their kind from their place, so the first and last points read start and
        // end although both are stored as shaping points.
        Kind kind;
    } expected[] = {{0, 1, "Point 1", Kind::start},
                    {5, 2, "Pass", Kind::shaping},
                    {7, 3, "Point 3", Kind::via},
                    {9, 4, "Point 4", Kind::end}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].order, expected[i].order);
        EXPECT_EQ(rows[i].number, expected[i].number);
        EXPECT_EQ(rows[i].title, QString::fromUtf8(expected[i].title));
        EXPECT_EQ(rows[i].kind, expected[i].kind);
    }
    // Row 1 is the point of order 5, which was added third: 46.0 + 5 × 0.01.
    EXPECT_EQ(rows[1].latitude, 46.05);

    // One point: a start row only.
    RouteOfPoints one;
    // A lone point is first and last at once; start wins over end and over its own type.
    one.add(3, RoutePointType::shaping);
    ASSERT_EQ(RoutePointRows::rows(one.route->points()).size(), 1);
    EXPECT_EQ(RoutePointRows::rows(one.route->points()).front().kind, Kind::start);

    // Kinds and their texts.
    for (Kind kind : {Kind::start, Kind::end, Kind::via, Kind::shaping})
        EXPECT_EQ(RoutePointRows::kindFromRawValue(RoutePointRows::kindRawValue(kind)), kind);
    EXPECT_EQ(RoutePointRows::kindRawValue(Kind::shaping), "Shaping");
    // The stored texts are case-sensitive, so a lower-case spelling gives no kind.
    EXPECT_FALSE(RoutePointRows::kindFromRawValue(QStringLiteral("via")));
}

TEST(RoutePointRows, EqualOrdersKeepTheirOrderSoARowIsAlwaysItsOwnPoint)
{
    RouteOfPoints r;
    r.add(0);
    // Two inner points share order 4 but differ in type and name, so a swap shows in both title
    // and kind. The one added first must come first.
    RoutePoint *first = r.add(4, RoutePointType::shaping, QStringLiteral("First"));
    RoutePoint *second = r.add(4, RoutePointType::via, QStringLiteral("Second"));
    r.add(8);
    // The points and the rows are built by separate calls. A row's index is used to find its
    // point, so both must settle ties the same way.
    const QList<RoutePoint *> sorted = RoutePointRows::sortedPoints(r.route->points());
    const QList<RoutePointRows::Row> rows = RoutePointRows::rows(r.route->points());
    EXPECT_EQ(sorted[1], first);
    EXPECT_EQ(sorted[2], second);
    EXPECT_EQ(rows[1].title, "First");
    EXPECT_EQ(rows[1].kind, Kind::shaping);
    EXPECT_EQ(rows[2].title, "Second");
    EXPECT_EQ(rows[2].kind, Kind::via);
}

TEST(RoutePointRows, EndsRoutingPointsShiftingAndTheDefaultOpenState)
{
    RouteOfPoints r;
    RoutePoint *a = r.add(4);
    RoutePoint *b = r.add(7);
    r.add(9);
    EXPECT_TRUE(isEndpoint(*a, r.route->points()));
    EXPECT_FALSE(isEndpoint(*b, r.route->points()));
    // An empty list has no ends, so the answer is false, not a failure.
    EXPECT_FALSE(isEndpoint(*a, {}));

    // 50 points: all of them; 51 with 10 vias among the 49 in between: those and the ends.
    RouteOfPoints fifty;
    for (int i = 0; i < 50; ++i)
        fifty.add(i, RoutePointType::shaping);
    // Exactly 50 is still within the limit: shaping points are kept even though none of these is a
    // via point.
    EXPECT_EQ(routePointsForRouting(fifty.route->points()).size(), 50);
    RouteOfPoints long51;
    // Added from the last to the first, so the result is in route order just if the function
    // sorts. The ends are shaping points too, which shows that they are kept for their place and
    // not for their type.
    for (int i = 50; i >= 0; --i)
        long51.add(i, (i >= 2 && i <= 38 && (i - 2) % 4 == 0) ? RoutePointType::via : RoutePointType::shaping);
    const QList<RoutePoint *> routing = routePointsForRouting(long51.route->points());
    ASSERT_EQ(routing.size(), 12); // the 10 vias 2, 6, … 38 and the two ends
    EXPECT_EQ(routing.front()->order(), 0);
    EXPECT_EQ(routing.back()->order(), 50);
    EXPECT_TRUE(std::is_sorted(routing.cbegin(), routing.cend(),
                               [](const RoutePoint *x, const RoutePoint *y) { return x->order() < y->order(); }));

    RouteOfPoints shift;
    for (int i = 0; i < 3; ++i)
        shift.add(i);
    // The smallest possible order as the bound takes in all points, so 0, 1, 2 become 1, 2, 3.
    shiftRoutePointOrders(shift.route->points(), std::numeric_limits<qint64>::min(), 1);
    QList<qint64> orders;
    for (const RoutePoint *p : RoutePointRows::sortedPoints(shift.route->points()))
        orders.append(p->order());
    EXPECT_EQ(orders, (QList<qint64>{1, 2, 3}));

    // The rows sit on both sides of each edge: 2 is closed and 3 open, 7 is open and 8 closed
    // again.
    const struct
    {
        qsizetype points;
        bool open;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}, {7, true}, {8, false}};
    for (const auto &c : cases)
        EXPECT_EQ(RoutePointRows::isExpandedByDefault(c.points), c.open) << c.points;
}
