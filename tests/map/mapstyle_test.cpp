/*
 * Checks which map styles exist and when they can be used, and what switching between them does to
 * the content's base tiles, overlays, configuration and credits. The fixture joins a real
 * MapContent to a controller that asks for the API key through a callback, so a test changes the
 * key by assigning a member. Some tests also write tile templates to QSettings, which outlives a
 * single test, so those keys are cleared before use and removed again afterwards. A label or
 * template setting is followed by applyMapStyle before the resulting source is read.
 */
#include "map/mapcontent.h"
#include "map/mapstylecontroller.h"
#include "map/tilesource.h"
#include "map/topotileoverlay.h"
#include "state/mapstyleoption.h"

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
    // Asserted, not just expected, because the loop below indexes allCases() up to 3. The table is
    // in the same order as that list.
    ASSERT_EQ(MapStyleRules::allCases().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(MapStyleRules::allCases()[i], c.style);
        EXPECT_EQ(MapStyleRules::rawValue(c.style), c.raw);
        EXPECT_EQ(MapStyleRules::fromRawValue(c.raw), c.style);
        EXPECT_TRUE(MapStyleRules::isAvailable(c.style, true));
        // With a key every style is available; without one, only Standard is. The help text
        // follows the same split and is empty whenever the style can be used.
        EXPECT_EQ(MapStyleRules::isAvailable(c.style, false), !c.needsKey);
        EXPECT_EQ(MapStyleRules::disabledHelpText(c.style, false),
                  c.needsKey ? "Add a MapTiler key in Settings" : "");
        EXPECT_EQ(MapStyleRules::disabledHelpText(c.style, true), "");
    }
    // Matching is case-sensitive: "Topo" is a raw value, "topo" is not.
    EXPECT_FALSE(MapStyleRules::fromRawValue("topo"));
    EXPECT_FALSE(MapStyleRules::fromRawValue(""));
}

class MapStyleControllerTest : public ::testing::Test
{
protected:
    // The order of these members matters: the controller is given the content and a callback
    // reading key, so both are declared before it and destroyed after it.
    MapContent content;
    QString key = "abc";
    // The callback reads key each time it is called, so assigning to the member is enough to give
    // the controller a new key.
    MapStyleController controller{content, [this] { return key; }};

    void SetUp() override { controller.applyInitialConfiguration(); }
    int tileOverlays() const
    {
        int n = 0;
        // The cast gives null for overlays of other kinds, such as the polyline in the first test,
        // so they add nothing to the count.
        for (const auto &o : content.overlays())
            n += dynamic_cast<MapTileOverlay *>(o.get()) != nullptr;
        return n;
    }
};

TEST_F(MapStyleControllerTest, TopoLaysTheOutdoorMapUnderEveryLineAndLeavesCleanly)
{
    auto line = std::make_shared<MapPolyline>(std::vector<GeoCoordinate>{{46, 7}, {47, 8}});
    // The line is added before Topo is chosen, so the tile overlay has to be put in front of an
    // existing entry in this level's list, not appended after it.
    content.addOverlay(line, OverlayLevel::aboveRoads);
    EXPECT_EQ(content.baseTileSource()->id(), "standard");

    controller.applyMapStyle(MapStyleOption::topo);
    EXPECT_EQ(controller.currentConfig(),
              (MapConfiguration{MapConfigurationKind::imagery, MapElevationStyle::flat}));
    // Stops the test here if there is no overlay, as the checks that follow depend on it.
    ASSERT_TRUE(controller.currentTopoOverlay());
    EXPECT_EQ(content.overlays(OverlayLevel::aboveRoads).front(), controller.currentTopoOverlay());
    EXPECT_TRUE(content.isBaseReplaced());
    EXPECT_EQ(content.attribution().first().text, "© MapTiler");

    // Repeated passes add nothing.
    controller.applyMapStyle(MapStyleOption::topo);
    EXPECT_EQ(tileOverlays(), 1);

    // Leaving Topo has to undo everything: the overlay goes, the elevation returns from flat to
    // realistic, and the base source and credits are those of the standard map again.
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
    // Topo already uses imagery with flat elevation. Moving on to Satellite keeps that pair and
    // changes only what is drawn: the tile overlay goes and the satellite source is the base.
    controller.applyMapStyle(MapStyleOption::topo);
    controller.applyMapStyle(MapStyleOption::satellite);
    EXPECT_EQ(tileOverlays(), 0);
    EXPECT_EQ(controller.currentConfig(),
              (MapConfiguration{MapConfigurationKind::imagery, MapElevationStyle::flat}));
    EXPECT_EQ(content.baseTileSource()->id(), "maptiler-satellite-v2");
}

TEST_F(MapStyleControllerTest, TopoWithoutAKeyChangesNothing)
{
    // Starting from Hybrid makes the check meaningful, since a fallback to Standard would show up
    // as a changed configuration.
    controller.applyMapStyle(MapStyleOption::hybrid);
    const auto before = controller.currentConfig();
    const auto base = content.baseTileSource();
    // Qt tells a null string from an empty one, so both forms of a missing key are tried.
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
    // Applying Topo while it is already shown keeps the existing overlay, and with it the old key.
    // Only leaving and entering again gives an overlay with the new key.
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
    // Unlike Topo, Satellite without a key still switches the configuration. It just has no tile
    // source, and so nothing to credit.
    EXPECT_EQ(controller.currentConfig()->kind, MapConfigurationKind::imagery);
    EXPECT_FALSE(content.baseTileSource());
    EXPECT_TRUE(content.attribution().isEmpty());
}

TEST_F(MapStyleControllerTest, HiddenLabelsDrawHybridAsSatelliteAndUseTheLabelFreeTemplate)
{
    QSettings().remove(QStringLiteral("mapTileURLTemplateNoLabels"));
    // This server has no label-free twin, so hiding labels has nothing to switch to on the
    // standard map until a separate template is set further down.
    QSettings().setValue(QLatin1String(TileSources::standardTemplateKey),
                         QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
    // SetUp ran before the settings were changed, so the configuration is applied again.
    controller.applyInitialConfiguration();
    controller.setHideLabels(true);
    // Standard without a label-free template stays as it is.
    controller.applyMapStyle(MapStyleOption::standard);
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("standard"));
    controller.applyMapStyle(MapStyleOption::hybrid);
    // With labels hidden, Hybrid takes Satellite's source, and the configuration chosen by the
    // user need not change for that.
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("maptiler-satellite-v2"));
    controller.setHideLabels(false);
    controller.applyMapStyle(MapStyleOption::hybrid);
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("maptiler-hybrid"));

    QSettings().setValue(QStringLiteral("mapTileURLTemplateNoLabels"),
                         QStringLiteral("http://127.0.0.1:9/nl/{z}/{x}/{y}.png"));
    controller.setHideLabels(true);
    controller.applyMapStyle(MapStyleOption::standard);
    // The same style now gives the label-free template, because the setting written just above
    // supplies one.
    EXPECT_EQ(content.baseTileSource()->urlTemplate(),
              QStringLiteral("http://127.0.0.1:9/nl/{z}/{x}/{y}.png"));
    controller.setHideLabels(false);
    controller.applyMapStyle(MapStyleOption::standard);
    // The label-free template is still stored here, so it is the switch alone that decides whether
    // it is used.
    EXPECT_EQ(content.baseTileSource()->id(), QStringLiteral("standard"));
    QSettings().remove(QStringLiteral("mapTileURLTemplateNoLabels"));
    QSettings().remove(QLatin1String(TileSources::standardTemplateKey));
}

// Without a server of the user's own, the standard map's tiles come with a label-free twin and
// credit both the map data and the tiles' maker, with and without labels.
TEST_F(MapStyleControllerTest, TheDefaultStandardMapCanHideItsLabels)
{
    // With neither template set, the controller falls back on its default source, which is what
    // this test is about.
    QSettings().remove(QStringLiteral("mapTileURLTemplateNoLabels"));
    QSettings().remove(QLatin1String(TileSources::standardTemplateKey));
    controller.applyInitialConfiguration();
    // No value means that the labels can be hidden; otherwise the result is the text explaining
    // why not.
    EXPECT_EQ(MapStyleController::labelsFixedReason(MapStyleOption::standard), std::nullopt);
    const QList<AttributionLink> credits{
        {"© OpenStreetMap contributors", QUrl("https://www.openstreetmap.org/copyright")},
        {"© CARTO", QUrl("https://carto.com/attributions")}};
    // The last step repeats the first to show that hiding labels can be undone. The two templates
    // differ in one path segment, voyager against voyager_nolabels.
    const struct
    {
        bool hide;
        const char *urlTemplate;
    } steps[] = {{false, "https://a.basemaps.cartocdn.com/rastertiles/voyager/{z}/{x}/{y}.png"},
                 {true, "https://a.basemaps.cartocdn.com/rastertiles/voyager_nolabels/{z}/{x}/{y}.png"},
                 {false, "https://a.basemaps.cartocdn.com/rastertiles/voyager/{z}/{x}/{y}.png"}};
    for (const auto &step : steps) {
        controller.setHideLabels(step.hide);
        controller.applyMapStyle(MapStyleOption::standard);
        ASSERT_TRUE(content.baseTileSource());
        EXPECT_EQ(content.baseTileSource()->urlTemplate(), step.urlTemplate);
        EXPECT_EQ(content.attribution(), credits) << step.hide;
    }
    // A server of the user's own other than CARTO's credits only the map data.
    EXPECT_EQ(TileSources::standardAttribution("http://127.0.0.1:9/rastertiles/voyager/{z}/{x}/{y}.png"),
              TileSources::openStreetMapAttribution());
}

TEST(MapLabels, TheStandardMapsLabelFreeTwinComesFromItsOwnServer)
{
    // A stored template would win over the derived one in every row of the table, so it has to be
    // absent here.
    QSettings().remove(QStringLiteral("mapTileURLTemplateNoLabels"));
    // Only the style segment is swapped, for example light_all for light_nolabels; the host, the
    // @2x suffix and the query come through unchanged. The new name is not formed by one fixed
    // suffix: stamen_toner becomes stamen_toner_background.
    const struct
    {
        const char *standard;
        const char *withoutLabels; // "" when the server has none
    } cases[] = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", ""},
        {"https://a.basemaps.cartocdn.com/light_all/{z}/{x}/{y}.png",
         "https://a.basemaps.cartocdn.com/light_nolabels/{z}/{x}/{y}.png"},
        {"https://basemaps.cartocdn.com/rastertiles/voyager/{z}/{x}/{y}@2x.png",
         "https://basemaps.cartocdn.com/rastertiles/voyager_nolabels/{z}/{x}/{y}@2x.png"},
        {"https://tiles.stadiamaps.com/tiles/stamen_toner/{z}/{x}/{y}.png?api_key=voyager",
         "https://tiles.stadiamaps.com/tiles/stamen_toner_background/{z}/{x}/{y}.png?api_key=voyager"},
        // Only a whole path segment names a style; the host and the query never do.
        {"https://voyager.example.org/tiles/voyager.png/{z}/{x}/{y}", ""},
        {"https://dark_all/{z}/{x}/{y}.png", ""},
        {"not a url", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MapStyleController::noLabelsTemplate(QString::fromUtf8(c.standard)),
                  QString::fromUtf8(c.withoutLabels))
            << c.standard;

    // A template of the user's own wins; one that is the standard template again hides nothing.
    QSettings().setValue(QStringLiteral("mapTileURLTemplateNoLabels"),
                         QStringLiteral("http://127.0.0.1:9/nl/{z}/{x}/{y}.png"));
    // This standard template gave an empty result in the table, so the answer can only come from
    // the stored setting.
    EXPECT_EQ(MapStyleController::noLabelsTemplate(
                  QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png")),
              "http://127.0.0.1:9/nl/{z}/{x}/{y}.png");
    EXPECT_EQ(MapStyleController::noLabelsTemplate(QStringLiteral("http://127.0.0.1:9/nl/{z}/{x}/{y}.png")),
              "");
    QSettings().remove(QStringLiteral("mapTileURLTemplateNoLabels"));

    // Which styles can drop their labels at all (the standard map here on OpenStreetMap's tiles).
    QSettings().setValue(QLatin1String(TileSources::standardTemplateKey),
                         QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
    // The reason depends on the stored standard template. The user's label-free template was
    // removed just before, as it would otherwise offer a way to hide the labels.
    EXPECT_EQ(MapStyleController::labelsFixedReason(MapStyleOption::standard),
              "The Standard map's tile server has no version without labels.");
    QSettings().remove(QLatin1String(TileSources::standardTemplateKey));
    EXPECT_EQ(MapStyleController::labelsFixedReason(MapStyleOption::satellite),
              "Satellite imagery has no labels to hide.");
    // Hybrid can always drop its labels, since it is then drawn from Satellite's tiles.
    EXPECT_EQ(MapStyleController::labelsFixedReason(MapStyleOption::hybrid), std::nullopt);
    EXPECT_EQ(MapStyleController::labelsFixedReason(MapStyleOption::topo),
              "MapTiler's Topo map has no version without labels.");
}
