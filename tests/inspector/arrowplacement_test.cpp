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
