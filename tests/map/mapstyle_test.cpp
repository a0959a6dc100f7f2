#include "state/mapstyleoption.h"
#include "map/mapcontent.h"
#include "map/mapstylecontroller.h"
#include "map/topotileoverlay.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace fq;

TEST(MapStyleRules, RawValuesAndAvailability)
{
    const struct
    {
        MapStyleOption style;
        const char *raw;
        bool needsKey;
    } cases[] = {{MapStyleOption::standard, "Standard", false},
                 {MapStyleOption::satellite, "Satellite", true},
                 {MapStyleOption::hybrid, "Hybrid", true},
                 {MapStyleOption::topo, "Topo", true}};
    ASSERT_EQ(MapStyleRules::allCases().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(MapStyleRules::allCases()[i], c.style);
        EXPECT_EQ(MapStyleRules::rawValue(c.style), c.raw);
        EXPECT_EQ(MapStyleRules::fromRawValue(c.raw), c.style);
        EXPECT_TRUE(MapStyleRules::isAvailable(c.style, true));
        EXPECT_EQ(MapStyleRules::isAvailable(c.style, false), !c.needsKey);
        EXPECT_EQ(MapStyleRules::disabledHelpText(c.style, false),
                  c.needsKey ? "Add a MapTiler key in Settings" : "");
        EXPECT_EQ(MapStyleRules::disabledHelpText(c.style, true), "");
    }
    EXPECT_FALSE(MapStyleRules::fromRawValue("topo"));
    EXPECT_FALSE(MapStyleRules::fromRawValue(""));
}

class MapStyleControllerTest : public ::testing::Test
{
protected:
    MapContent content;
    QString key = "abc";
    MapStyleController controller{content, [this] { return key; }};

    void SetUp() override { controller.applyInitialConfiguration(); }
    int tileOverlays() const
    {
        int n = 0;
        for (const auto &o : content.overlays())
            n += dynamic_cast<MapTileOverlay *>(o.get()) != nullptr;
        return n;
    }
};

TEST_F(MapStyleControllerTest, TopoLaysTheOutdoorMapUnderEveryLineAndLeavesCleanly)
{
    auto line = std::make_shared<MapPolyline>(std::vector<GeoCoordinate>{{46, 7}, {47, 8}});
    content.addOverlay(line, OverlayLevel::aboveRoads);
    EXPECT_EQ(content.baseTileSource()->id(), "standard");

    controller.applyMapStyle(MapStyleOption::topo);
    EXPECT_EQ(controller.currentConfig(),
              (MapConfiguration{MapConfigurationKind::imagery, MapElevationStyle::flat}));
    ASSERT_TRUE(controller.currentTopoOverlay());
    EXPECT_EQ(content.overlays(OverlayLevel::aboveRoads).front(), controller.currentTopoOverlay());
    EXPECT_TRUE(content.isBaseReplaced());
    EXPECT_EQ(content.attribution().first().text, "© MapTiler");

    // Repeated passes add nothing.
    controller.applyMapStyle(MapStyleOption::topo);
    EXPECT_EQ(tileOverlays(), 1);

    controller.applyMapStyle(MapStyleOption::standard);
    EXPECT_FALSE(controller.currentTopoOverlay());
    EXPECT_EQ(tileOverlays(), 0);
    EXPECT_EQ(controller.currentConfig(),
              (MapConfiguration{MapConfigurationKind::standard, MapElevationStyle::realistic}));
    EXPECT_EQ(content.baseTileSource()->id(), "standard");
    EXPECT_EQ(content.attribution().first().text, "© OpenStreetMap contributors");
}

TEST_F(MapStyleControllerTest, LeavingTopoForSatelliteKeepsTheFlatImagery)
{
    controller.applyMapStyle(MapStyleOption::topo);
    controller.applyMapStyle(MapStyleOption::satellite);
    EXPECT_EQ(tileOverlays(), 0);
    EXPECT_EQ(controller.currentConfig(),
              (MapConfiguration{MapConfigurationKind::imagery, MapElevationStyle::flat}));
    EXPECT_EQ(content.baseTileSource()->id(), "maptiler-satellite-v2");
}

TEST_F(MapStyleControllerTest, TopoWithoutAKeyChangesNothing)
{
    controller.applyMapStyle(MapStyleOption::hybrid);
    const auto before = controller.currentConfig();
    const auto base = content.baseTileSource();
    for (const QString &missing : {QString(), QString("")}) {
        key = missing;
        controller.applyMapStyle(MapStyleOption::topo);
        EXPECT_EQ(controller.currentConfig(), before);
        EXPECT_EQ(content.baseTileSource(), base);
        EXPECT_EQ(tileOverlays(), 0);
    }
}

TEST_F(MapStyleControllerTest, AKeyChangedWhileInTopoTakesEffectOnTheNextEntry)
{
    controller.applyMapStyle(MapStyleOption::topo);
    key = "new";
    controller.applyMapStyle(MapStyleOption::topo);
    EXPECT_EQ(controller.currentTopoOverlay()->apiKey(), "abc");
    controller.applyMapStyle(MapStyleOption::standard);
    controller.applyMapStyle(MapStyleOption::topo);
    EXPECT_EQ(controller.currentTopoOverlay()->apiKey(), "new");
}

TEST_F(MapStyleControllerTest, ImageryWithoutAKeyShowsOnlyTheBackground)
{
    key.clear();
    controller.applyMapStyle(MapStyleOption::satellite);
    EXPECT_EQ(controller.currentConfig()->kind, MapConfigurationKind::imagery);
    EXPECT_FALSE(content.baseTileSource());
    EXPECT_TRUE(content.attribution().isEmpty());
}

TEST_F(MapStyleControllerTest, HiddenLabelsDrawHybridAsSatelliteAndUseTheLabelFreeTemplate)
{
    QSettings().remove(QStringLiteral("mapTileURLTemplateNoLabels"));
    controller.applyInitialConfiguration();
    controller.setHideLabels(true);
    // Standard without a label-free template stays as it is.
    controller.applyMapStyle(MapStyleOption::standard);
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("standard"));
    controller.applyMapStyle(MapStyleOption::hybrid);
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("maptiler-satellite-v2"));
    controller.setHideLabels(false);
    controller.applyMapStyle(MapStyleOption::hybrid);
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("maptiler-hybrid"));

    QSettings().setValue(QStringLiteral("mapTileURLTemplateNoLabels"), QStringLiteral("http://127.0.0.1:9/nl/{z}/{x}/{y}.png"));
    controller.setHideLabels(true);
    controller.applyMapStyle(MapStyleOption::standard);
    EXPECT_EQ(content.baseTileSource()->urlTemplate(), QStringLiteral("http://127.0.0.1:9/nl/{z}/{x}/{y}.png"));
    controller.setHideLabels(false);
    controller.applyMapStyle(MapStyleOption::standard);
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("standard"));
    QSettings().remove(QStringLiteral("mapTileURLTemplateNoLabels"));
}
