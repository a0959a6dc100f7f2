/*
 * Tests the label a waypoint marker shows under the pointer, and how marker and label follow the
 * size setting. Size and route mode are static and so shared by the views, which is why each test
 * holds a SizeSetting to put them back.
 */
#include "map/waypointannotationview.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {
// Sets the size and, when it goes out of scope, restores both static settings, even if an ASSERT
// leaves the test early.
struct SizeSetting
{
    explicit SizeSetting(WaypointSize size) { WaypointAnnotationView::setSizeSetting(size); }
    ~SizeSetting()
    {
        WaypointAnnotationView::setSizeSetting(WaypointSize::medium);
        WaypointAnnotationView::setRouteMode(false);
    }
};
} // namespace

TEST(WaypointAnnotationView, HoverLabelReadsTheNameOrRouteToIt)
{
    struct Case
    {
        const char *title;
        bool routeMode;
        // None for an empty title: route mode must not show a bare "Route to". The hover state
        // itself is still set.
        std::optional<QString> label;
    };
    const Case cases[] = {
        {"Hut", false, QStringLiteral("Hut")},
        {"Hut", true, QStringLiteral("Route to Hut")},
        {"", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SizeSetting setting(WaypointSize::medium);
        WaypointAnnotationView::setRouteMode(c.routeMode);
        MapAnnotation waypoint({46, 8}, QString::fromUtf8(c.title));
        WaypointAnnotationView view(&waypoint);
        view.hoverChanged(true);
        EXPECT_TRUE(view.isSnapHover());
        ASSERT_EQ(view.labelField().has_value(), c.label.has_value()) << c.title;
        if (c.label) {
            EXPECT_EQ(view.labelField()->text, *c.label);
            EXPECT_EQ(view.labelField()->frame.left(), 22);
        }
        view.hoverChanged(false);
        EXPECT_FALSE(view.isSnapHover());
        EXPECT_FALSE(view.labelField());
    }
}

TEST(WaypointAnnotationView, SizeChangeResizesAndRecentresTheLabel)
{
    SizeSetting setting(WaypointSize::small);
    MapAnnotation waypoint({46, 8}, QStringLiteral("Hut"));
    WaypointAnnotationView view(&waypoint);
    EXPECT_EQ(view.size(), QSizeF(12, 12));
    view.mouseEntered();
    ASSERT_TRUE(view.labelField());
    const double height = view.labelField()->frame.height();
    // The label starts 4 past the marker (12 + 4 = 16) and is centred on its height. A label 16
    // high would start at -2.
    EXPECT_EQ(view.labelField()->frame.topLeft(), QPointF(16, (12 - height) / 2));

    WaypointAnnotationView::setSizeSetting(WaypointSize::large);
    // The pointer does not enter again, so the label already showing has to be moved in place.
    view.sizeChanged();
    EXPECT_EQ(view.size(), QSizeF(24, 24));
    EXPECT_EQ(view.labelField()->frame.topLeft(), QPointF(28, (24 - height) / 2));
    EXPECT_EQ(view.labelField()->frame.height(), height);
}
