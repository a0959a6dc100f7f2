#include "map/routepointannotationview.h"

#include "map/mapitemcontent.h"

#include <gtest/gtest.h>

using namespace fq;

TEST(RoutePointAnnotationView, SizeFollowsThePointType)
{
    RoutePointAnnotation shaping({46, 8}, QString(), false, 3);
    RoutePointAnnotation via({46, 8}, QStringLiteral("Pass"), true, 4);
    MapAnnotation other({46, 8});
    EXPECT_EQ(RoutePointAnnotationView(&shaping).size(), QSizeF(14, 14));
    EXPECT_EQ(RoutePointAnnotationView(&via).size(), QSizeF(36, 36));
    EXPECT_EQ(RoutePointAnnotationView(&other).size(), QSizeF(36, 36));
}

TEST(RoutePointAnnotationView, ADragPushesTheClosedHandOnceAndPopsItOnce)
{
    RoutePointAnnotation via({46, 8}, QString(), true, 0);
    RoutePointAnnotationView view(&via);
    EXPECT_EQ(view.cursor(), Qt::OpenHandCursor);
    struct Step
    {
        AnnotationDragState state;
        bool pushed;
        Qt::CursorShape cursor;
    };
    const Step steps[] = {
        {AnnotationDragState::starting, true, Qt::ClosedHandCursor},
        {AnnotationDragState::dragging, true, Qt::ClosedHandCursor},
        {AnnotationDragState::ending, false, Qt::OpenHandCursor},
        {AnnotationDragState::none, false, Qt::OpenHandCursor},
        {AnnotationDragState::dragging, true, Qt::ClosedHandCursor},
        {AnnotationDragState::canceling, false, Qt::OpenHandCursor},
    };
    for (const Step &step : steps) {
        view.dragStateChanged(step.state);
        EXPECT_EQ(view.cursorPushed(), step.pushed);
        EXPECT_EQ(view.cursor(), step.cursor);
    }
}

TEST(RoutePointAnnotationView, InvisiblePointsTakeClicksOnlyWhileEnabled)
{
    RoutePointAnnotation via({46, 8}, QString(), true, 0);
    RoutePointAnnotationView view(&via);
    EXPECT_TRUE(view.hitTest({18, 18}));
    view.setAlpha(0);
    view.setEnabled(false);
    EXPECT_FALSE(view.hitTest({18, 18})) << "a hidden route's points let clicks through";
    view.setEnabled(true); // a route is being created: its points can be picked
    EXPECT_TRUE(view.hitTest({18, 18}));
}
