// Where a route line's direction arrows go.
#include "map/arrowplacement.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;
using Mark = ArrowPlacement::Mark;

TEST(ArrowPlacement, OneMarkEverySpacingFromHalfASpacingOn)
{
    EXPECT_EQ(ArrowPlacement::marks({{0, 0}, {200, 0}}, 90), (QList<Mark>{{{45, 0}, 0}, {{135, 0}, 0}}));
    // Shorter than half a spacing: none.
    EXPECT_TRUE(ArrowPlacement::marks({{0, 0}, {40, 0}}, 90).isEmpty());
    EXPECT_TRUE(ArrowPlacement::marks({{0, 0}, {200, 0}}, 0).isEmpty());
    EXPECT_TRUE(ArrowPlacement::marks({{0, 0}, {200, 0}}, -5).isEmpty());
    EXPECT_TRUE(ArrowPlacement::marks({{0, 0}}, 90).isEmpty());
}

TEST(ArrowPlacement, RepeatedPointsNeitherMarkNorShiftAndVerticesBelongToTheirSegment)
{
    const QList<Mark> marks = ArrowPlacement::marks({{0, 0}, {0, 0}, {45, 0}, {45, 0}, {45, 90}}, 90);
    ASSERT_EQ(marks.size(), 2);
    // 45 along the line is the first segment's end: it takes that segment's direction.
    EXPECT_EQ(marks[0], (Mark{{45, 0}, 0}));
    EXPECT_EQ(marks[1].point, QPointF(45, 90));
    EXPECT_DOUBLE_EQ(marks[1].angle, M_PI / 2);
}

TEST(ArrowPlacement, MarksWithinAnAreaAreThoseOfTheWholeLineThere)
{
    // A winding line with repeated points; the marks near a window of it must be exactly the
    // whole line's marks that lie there, whatever the spacing.
    std::vector<QPointF> points;
    for (int i = 0; i < 400; ++i) {
        points.emplace_back(i * 7.0 + 30 * std::sin(i / 9.0), 50 * std::cos(i / 13.0));
        if (i % 37 == 0)
            points.push_back(points.back());
    }
    const std::vector<double> along = ArrowPlacement::lengthsAlong(points);
    const QRectF area(600, -40, 900, 70);
    for (double spacing : {0.0, 3.0, 45.0, 90.0, 1000.0}) {
        QList<Mark> expected;
        for (const Mark &m : ArrowPlacement::marks(points, spacing))
            if (area.contains(m.point))
                expected.append(m);
        QList<Mark> found;
        for (const Mark &m : ArrowPlacement::marksWithin(points, along, spacing, area))
            if (area.contains(m.point))
                found.append(m);
        ASSERT_EQ(found.size(), expected.size()) << spacing;
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(found[i].point.x(), expected[i].point.x(), 1e-6) << spacing;
            EXPECT_NEAR(found[i].point.y(), expected[i].point.y(), 1e-6) << spacing;
            EXPECT_DOUBLE_EQ(found[i].angle, expected[i].angle) << spacing;
        }
    }
    // A mark on a vertex belongs to the segment ending there.
    const QList<Mark> onVertex = ArrowPlacement::marksWithin({{0, 0}, {45, 0}, {45, 90}}, {0, 45, 135}, 90,
                                                             QRectF(-10, -10, 100, 200));
    ASSERT_EQ(onVertex.size(), 2);
    EXPECT_EQ(onVertex[0], (Mark{{45, 0}, 0}));
}

// A segment that runs far beyond the area (a point that a glitch put a world away, or beyond any
// number) makes only the marks the area shows, and those are the whole line's marks there.
TEST(ArrowPlacement, ASegmentFarBeyondTheAreaMakesOnlyTheMarksTheAreaShows)
{
    const QRectF area(0, 0, 100, 100);
    const struct
    {
        const char *what;
        std::vector<QPointF> points;
        qsizetype inside; // marks that lie in the area
    } cases[] = {
        {"ten million units on", {{50, 50}, {1e7, 50}}, 50},
        {"from ten million units before to ten million after", {{-1e7, 50}, {1e7, 50}}, 100},
        {"straight up out of the area", {{50, 50}, {50, -1e7}}, 50},
        {"out to 3.3e41 and back", {{10, 10}, {3.3e41, 60}, {90, 90}}, -1},
        {"out to infinity and back", {{10, 10}, {INFINITY, 60}, {90, 90}}, -1},
        {"a point that is no number", {{10, 10}, {NAN, NAN}, {90, 90}}, -1},
    };
    for (const auto &c : cases) {
        const QList<Mark> marks =
            ArrowPlacement::marksWithin(c.points, ArrowPlacement::lengthsAlong(c.points), 1.0, area);
        // The area is 100 spacings across: a few hundred marks at the very most.
        ASSERT_LE(marks.size(), 400) << c.what;
        if (c.inside >= 0) {
            qsizetype inside = 0;
            for (const Mark &m : marks)
                inside += area.contains(m.point);
            EXPECT_EQ(inside, c.inside) << c.what;
            EXPECT_LE(marks.size(), c.inside + 4) << c.what;
        }
    }
}
