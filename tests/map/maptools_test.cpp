#include "map/camera3d.h"
#include "map/garmincolors.h"
#include "map/gridlines.h"
#include "map/mapcanvas.h"
#include "map/mapcoordinator.h"
#include "map/maptoolscontroller.h"
#include "map/measure.h"
#include "map/overlayrenderer.h"
#include "map/pitchprojection.h"
#include "map/tilestore.h"
#include "routing/avoidareas.h"
#include "preferences/preferences.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QSettings>

#include <cmath>

#include <gtest/gtest.h>

using namespace fq;

namespace {

std::vector<double> meridiansOf(const QList<GridLines::Line> &lines)
{
    std::vector<double> out;
    for (const auto &line : lines)
        if (line.from.lon == line.to.lon)
            out.push_back(line.from.lon);
    return out;
}

std::vector<double> parallelsOf(const QList<GridLines::Line> &lines)
{
    std::vector<double> out;
    for (const auto &line : lines)
        if (line.from.lat == line.to.lat && line.from.lon != line.to.lon)
            out.push_back(line.from.lat);
    return out;
}

} // namespace

TEST(GridLines, SpacingAndLines)
{
    // 14.4° at (0, 0): spacing 2, meridians −6…6 then parallels −6…6.
    const auto lines = GridLines::lines(0, 0, 14.4, 14.4);
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(meridiansOf(lines), (std::vector<double>{-6, -4, -2, 0, 2, 4, 6}));
    EXPECT_EQ(parallelsOf(lines), (std::vector<double>{-6, -4, -2, 0, 2, 4, 6}));
    EXPECT_EQ(lines.first(), (GridLines::Line{{-7.2, -6}, {7.2, -6}}));
    EXPECT_EQ(lines[7], (GridLines::Line{{-6, -7.2}, {-6, 7.2}}));

    const struct
    {
        double span, spacing;
    } spacings[] = {{120, 30}, {200, 30}, {40, 10}, {79.9, 10}, {1, 0.25}, {0.001 * 3.9, 0.001}, {0, 0.001}};
    for (const auto &c : spacings)
        EXPECT_EQ(GridLines::spacingFor(c.span), c.spacing) << c.span;

    // Centred at 80 with a latitude span of 20: cut at 85.
    const auto polar = GridLines::lines(80, 0, 20, 20);
    EXPECT_EQ(polar.first().from.lat, 70);
    EXPECT_EQ(polar.first().to.lat, 85);
    EXPECT_EQ(parallelsOf(polar).back(), 85);

    // s = 0.1: the third line lies at exactly 0.3.
    const auto fine = GridLines::lines(0.2, 0.2, 0.4, 0.4);
    EXPECT_EQ(GridLines::spacingFor(0.4), 0.1);
    const auto m = meridiansOf(fine);
    EXPECT_NE(std::find(m.begin(), m.end(), 0.3), m.end());

    // Too many lines at the finest spacing: none at all.
    const auto wide = GridLines::lines(0, 0, 0.0001, 10000);
    EXPECT_TRUE(meridiansOf(wide).empty());
    EXPECT_EQ(parallelsOf(wide), std::vector<double>{0});
}

TEST(Measure, LegsAndCompassPoints)
{
    EXPECT_TRUE(Measure::legs({{0, 0}}).isEmpty());
    EXPECT_TRUE(Measure::legs({}).isEmpty());
    const auto east = Measure::legs({{0, 0}, {0, 1}});
    ASSERT_EQ(east.size(), 1);
    EXPECT_NEAR(east[0].meters, 111195, 1);
    EXPECT_NEAR(east[0].bearing, 90, 1e-9);
    EXPECT_NEAR(Measure::legs({{0, 0}, {1, 0}})[0].bearing, 0, 1e-9);
    EXPECT_NEAR(Measure::legs({{1, 0}, {0, 0}})[0].bearing, 180, 1e-9);
    EXPECT_EQ(Measure::legs({{0, 0}, {0, 1}, {1, 1}}).size(), 2);

    const struct
    {
        double bearing;
        const char *name;
    } points[] = {{0, "N"},     {45, "NE"},   {22.4, "N"}, {22.5, "NE"}, {202.5, "SW"},
                  {315, "NW"},  {337.5, "N"}, {359, "N"},  {90, "E"},    {180, "S"}};
    for (const auto &c : points)
        EXPECT_EQ(Measure::compassPoint(c.bearing), QLatin1String(c.name)) << c.bearing;
}

TEST(GarminColors, Table)
{
    EXPECT_EQ(garminDisplayColor(std::nullopt), systemcolor::blue());
    EXPECT_EQ(garminDisplayColor(QString()), systemcolor::blue());
    EXPECT_EQ(garminDisplayColor(QStringLiteral("red")), systemcolor::blue()); // exact case only
    EXPECT_EQ(garminDisplayColor(QStringLiteral("Purple")), systemcolor::blue());
    EXPECT_EQ(garminDisplayColor(QStringLiteral(" Red")), systemcolor::blue());
    EXPECT_EQ(garminDisplayColor(QStringLiteral("Red")), systemcolor::red());
    EXPECT_EQ(garminDisplayColor(QStringLiteral("Orange")), systemcolor::orange());
    const QColor transparent = garminDisplayColor(QStringLiteral("Transparent"));
    EXPECT_NEAR(transparent.alphaF(), 0.35, 0.01);
    EXPECT_NEAR(transparent.redF(), 0.5, 0.01);
    const QColor lightGreen = garminDisplayColor(QStringLiteral("LightGreen"));
    EXPECT_NEAR(lightGreen.greenF(), 0.93, 0.01);
    EXPECT_EQ(garminDisplayColor(QStringLiteral("DarkOrange")), QColor::fromRgbF(0.8f, 0.4f, 0, 1));
    for (const char *name : {"Red", "DarkRed", "Green", "LightGreen", "DarkGreen", "Blue", "DarkBlue", "Yellow",
                             "DarkYellow", "Cyan", "DarkCyan", "Magenta", "DarkMagenta", "Orange", "DarkOrange",
                             "White", "LightGray", "DarkGray", "Black"})
        EXPECT_EQ(garminDisplayColor(QString::fromLatin1(name)).alphaF(), 1.0) << name;
}

TEST(MapToolTexts, RawValuesAndHints)
{
    EXPECT_EQ(mapToolFromRawValue(QStringLiteral("hand")), MapTool::hand);
    EXPECT_EQ(mapToolFromRawValue(QStringLiteral("Hand")), std::nullopt);
    EXPECT_EQ(mapToolFromRawValue(QString()), std::nullopt);
    for (MapTool tool : allMapTools())
        EXPECT_EQ(mapToolFromRawValue(mapToolRawValue(tool)), tool);
    EXPECT_EQ(mapToolHint(MapTool::hand), std::nullopt);
    EXPECT_EQ(mapToolHint(MapTool::zoom),
              QStringLiteral("Drag a box to zoom in. Alt+Shift+H goes back to the Hand tool."));
    EXPECT_EQ(mapToolHint(MapTool::route),
              QStringLiteral("Click to add points · Click a waypoint to route to it · Alt-click for a straight "
                             "line · Click Done when finished"));
    EXPECT_EQ(mapToolHint(MapTool::measure), QStringLiteral("Click points to measure. Esc clears them."));
    EXPECT_EQ(mapToolHint(MapTool::track), QStringLiteral("Click to draw a track. Each click adds a point."));
}

// 3D ---------------------------------------------------------------------------------------------

namespace {

// A camera that never tilts, and a clock the test turns by hand.
struct FlatCamera
{
    MapCamera camera{{46.5, 7.9}, 40'000, 0, 0};
    std::vector<std::pair<MapCamera, bool>> sets;
    bool pitches = false;
    bool stuck = false; // the camera does not move at all
    bool wanted = true;
    bool gone = false;
    std::vector<std::function<void()>> pending;

    Camera3DHooks hooks()
    {
        Camera3DHooks h;
        h.camera = [this]() -> std::optional<MapCamera> {
            if (gone)
                return std::nullopt;
            return camera;
        };
        h.setCamera = [this](const MapCamera &c, bool animated) {
            sets.push_back({c, animated});
            if (stuck)
                return;
            camera = c;
            if (!pitches)
                camera.pitch = 0;
        };
        h.stillWanted = [this] { return wanted; };
        h.schedule = [this](int ms, std::function<void()> work) {
            EXPECT_EQ(ms, 1200);
            pending.push_back(std::move(work));
        };
        return h;
    }
    // Runs the checks due now; returns how many ran.
    int tick()
    {
        auto due = std::move(pending);
        pending.clear();
        for (auto &work : due)
            work();
        return int(due.size());
    }
};

} // namespace

TEST(Camera3D, RetryComesCloserUntilItStops)
{
    FlatCamera cam;
    camera3d::switchOn(cam.hooks());
    ASSERT_EQ(cam.sets.size(), 1u);
    EXPECT_EQ(cam.sets[0].first.centerCoordinateDistance, 15'000);
    EXPECT_EQ(cam.sets[0].first.pitch, 60);
    EXPECT_TRUE(cam.sets[0].second);

    std::vector<double> halved;
    int checks = 0;
    while (int ran = cam.tick()) {
        checks += ran;
        ASSERT_LE(checks, 10);
    }
    for (const auto &[c, animated] : cam.sets)
        if (!animated)
            halved.push_back(c.centerCoordinateDistance);
    EXPECT_EQ(halved, (std::vector<double>{7500, 3750, 1875, 937.5, 500}));
    EXPECT_EQ(checks, 6); // the last finds 500 m and stops
}

TEST(Camera3D, StopsAfterTheSixthCheckAndWhenUnwanted)
{
    // A camera that neither tilts nor comes closer: attempts 0…5 ask again, the check scheduled
    // after the sixth stops at once.
    FlatCamera stuck;
    stuck.stuck = true;
    stuck.camera.centerCoordinateDistance = 15'000;
    camera3d::switchOn(stuck.hooks());
    int checks = 0;
    while (int ran = stuck.tick()) {
        checks += ran;
        ASSERT_LE(checks, 20);
    }
    EXPECT_EQ(checks, 7);
    EXPECT_EQ(stuck.sets.size(), 1u + 6 * 2); // the first tilt, then a step closer and a tilt per check

    // 3D switched off before the first check: the check does nothing.
    FlatCamera off;
    camera3d::switchOn(off.hooks());
    off.wanted = false;
    camera3d::switchOff(off.hooks());
    EXPECT_EQ(off.sets.back().first.pitch, 0);
    const auto setsBefore = off.sets.size();
    off.tick();
    EXPECT_EQ(off.sets.size(), setsBefore);
    EXPECT_TRUE(off.pending.empty());

    // A camera that takes the tilt: one check, no coming closer.
    FlatCamera tilting;
    tilting.pitches = true;
    camera3d::switchOn(tilting.hooks());
    EXPECT_EQ(tilting.tick(), 1);
    EXPECT_TRUE(tilting.pending.empty());
    EXPECT_EQ(tilting.sets.size(), 1u);
}

TEST(PitchProjection, RoundTripAndHorizon)
{
    const PitchProjection flat(QSizeF(800, 600), 0);
    EXPECT_FALSE(flat.isTilted());
    EXPECT_EQ(flat.screenPoint(QPointF(10, 20)), QPointF(10, 20));

    const PitchProjection tilted(QSizeF(800, 600), 60);
    EXPECT_TRUE(tilted.isTilted());
    // The middle stays put; points above it move towards the horizon, points off to the side
    // come closer to the middle line higher up.
    EXPECT_NEAR(tilted.screenPoint(QPointF(400, 300)).x(), 400, 1e-9);
    EXPECT_NEAR(tilted.screenPoint(QPointF(400, 300)).y(), 300, 1e-9);
    const QPointF far = tilted.screenPoint(QPointF(600, 0));
    EXPECT_GT(far.y(), 0);
    EXPECT_LT(far.x(), 600);
    for (const QPointF p : {QPointF(0, 0), QPointF(800, 600), QPointF(123, 456)}) {
        const auto back = tilted.flatPoint(p);
        ASSERT_TRUE(back);
        const QPointF again = tilted.screenPoint(*back);
        EXPECT_NEAR(again.x(), p.x(), 1e-6);
        EXPECT_NEAR(again.y(), p.y(), 1e-6);
    }
    // 60° with a 30° field of view never shows the sky in a landscape view.
    EXPECT_LT(tilted.horizonY(), 0);
    EXPECT_FALSE(tilted.flatPoint(QPointF(400, tilted.horizonY() - 10)));
    const QRectF bounds = tilted.flatBounds();
    EXPECT_LT(bounds.top(), -600);
    EXPECT_GT(bounds.width(), 800);
}

// The controller over a real canvas ---------------------------------------------------------------

namespace {

// Areas stored by one test are not seen by the next.
struct ClearedAvoidAreas
{
    ClearedAvoidAreas() { Preferences::remove(QLatin1String(AvoidAreas::preferenceKey)); }
    ~ClearedAvoidAreas() { Preferences::remove(QLatin1String(AvoidAreas::preferenceKey)); }
};

struct ToolsMap
{
    ClearedAvoidAreas cleared;
    TileStore tiles{QString()};
    MapCanvas canvas{nullptr, &tiles};
    AppState state;
    AvoidAreas areas;
    MapToolsController tools{canvas};

    ToolsMap()
    {
        QSettings().setValue(QStringLiteral("mapTileURLTemplate"), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        canvas.resize(800, 600);
        QResizeEvent resized(canvas.size(), QSize());
        QCoreApplication::sendEvent(&canvas, &resized);
        tools.setAvoidAreas(&areas);
    }
    // Shows exactly lonSpan of longitude there (the latitude span as the view's shape asks).
    void goTo(double lat, double lon, double lonSpan)
    {
        for (int pass = 0; pass < 2; ++pass) {
            const CoordinateRegion r = canvas.region();
            canvas.setRegion({{lat, lon}, {lonSpan * r.span.latitudeDelta / r.span.longitudeDelta, lonSpan}});
        }
    }
    double level() const { return zoomLevelForLongitudeSpan(canvas.region().span.longitudeDelta); }
    void command(const MapCommand &c)
    {
        state.sendMapCommand(c);
        tools.runCommand(state);
    }
};

} // namespace

TEST(MapToolsController, ZoomCommandsStepByLevel)
{
    ToolsMap map;
    map.goTo(46, 8, 360.0 / 1024);
    EXPECT_NEAR(map.level(), 10, 1e-4);
    map.command(MapCommand::of(MapCommand::Kind::zoomIn));
    EXPECT_NEAR(map.level(), 11, 1e-4);
    map.command(MapCommand::of(MapCommand::Kind::zoomOut));
    map.command(MapCommand::of(MapCommand::Kind::zoomOut));
    EXPECT_NEAR(map.level(), 9, 1e-4);

    map.command(MapCommand::setZoomLevel(25));
    EXPECT_NEAR(map.level(), 19, 1e-4);
    map.command(MapCommand::of(MapCommand::Kind::zoomIn)); // held at the closest
    EXPECT_NEAR(map.canvas.region().span.longitudeDelta, 360.0 / std::exp2(19), 1e-9);
    map.command(MapCommand::setZoomLevel(0));
    EXPECT_NEAR(map.level(), 2, 1e-4);
    map.command(MapCommand::of(MapCommand::Kind::zoomOut));
    EXPECT_NEAR(map.level(), 2, 1e-4);

    // The token: a repeated command runs again; a new token without a command does nothing and
    // is not spent.
    map.goTo(46, 8, 360.0 / 1024);
    map.state.sendMapCommand(MapCommand::of(MapCommand::Kind::zoomIn));
    map.state.sendMapCommand(MapCommand::of(MapCommand::Kind::zoomIn));
    EXPECT_EQ(map.state.mapCommandToken(), 9);
    map.tools.runCommand(map.state);
    map.tools.runCommand(map.state); // the same token again: nothing
    EXPECT_NEAR(map.level(), 11, 1e-4);
    ToolsMap other;
    other.state.setMapCommandToken(5);
    other.tools.runCommand(other.state);
    EXPECT_EQ(other.tools.lastCommandToken(), 0);
}

TEST(MapToolsController, PanHeadingAnd3DZoom)
{
    ToolsMap map;
    map.goTo(60, 10, 4);
    const CoordinateRegion start = map.canvas.region();
    map.command(MapCommand::pan(0.5, 0.25));
    EXPECT_NEAR(map.canvas.region().center.latitude, start.center.latitude + start.span.latitudeDelta * 0.25, 1e-6);
    EXPECT_NEAR(map.canvas.region().center.longitude, 12, 0.01);
    // Far north the new centre stops at 85 (where the map itself stops too).
    map.goTo(84, 10, 40);
    map.command(MapCommand::pan(0, 0.25));
    EXPECT_LE(map.canvas.region().center.latitude, 85.0 + 1e-6);

    map.command(MapCommand::setHeading(45));
    EXPECT_NEAR(map.canvas.camera().heading, 45, 1e-9);
    map.command(MapCommand::of(MapCommand::Kind::northUp));
    EXPECT_NEAR(map.canvas.camera().heading, 0, 1e-9);

    // In 3D a zoom step doubles or halves the camera's distance and keeps the pitch.
    map.goTo(46, 8, 360.0 / 4096);
    map.state.setIs3D(true);
    MapCamera cam = map.canvas.camera();
    cam.pitch = 60;
    map.canvas.setCamera(cam);
    const double before = map.canvas.camera().centerCoordinateDistance;
    map.command(MapCommand::of(MapCommand::Kind::zoomOut));
    EXPECT_NEAR(map.canvas.camera().centerCoordinateDistance, before * 2, before * 1e-6);
    EXPECT_EQ(map.canvas.camera().pitch, 60);
}

TEST(MapToolsController, OverlaysFollowTheState)
{
    ToolsMap map;
    map.goTo(0, 0, 12);
    // Grid: on draws, an unchanged region does nothing, off removes every line at once.
    map.state.setShowGrid(true);
    map.tools.apply(map.state);
    const auto first = map.tools.gridOverlays();
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(map.canvas.content().containsOverlay(first.front().get()));
    map.tools.apply(map.state);
    EXPECT_EQ(map.tools.gridOverlays(), first);
    // A pan that stays within the lines keeps them; one past their ends, or a zoom that changes
    // their spacing, makes new ones.
    const CoordinateRegion region = map.canvas.region();
    map.goTo(region.center.latitude + region.span.latitudeDelta * 0.3, region.span.longitudeDelta * 0.3, 12);
    map.tools.apply(map.state);
    EXPECT_EQ(map.tools.gridOverlays(), first);
    map.goTo(0, region.span.longitudeDelta * 3, 12);
    map.tools.apply(map.state);
    const auto panned = map.tools.gridOverlays();
    EXPECT_NE(panned, first);
    EXPECT_EQ(std::count_if(panned.begin(), panned.end(), [&](const auto &line) { return map.canvas.content().containsOverlay(line.get()); }),
              qsizetype(panned.size()));
    EXPECT_FALSE(map.canvas.content().containsOverlay(first.front().get()));
    map.goTo(0, region.span.longitudeDelta * 3, 3);
    map.tools.apply(map.state);
    EXPECT_NE(map.tools.gridOverlays(), panned);
    map.goTo(0, 0, 12);
    map.tools.apply(map.state);
    const auto back = map.tools.gridOverlays();
    map.state.setShowGrid(false);
    map.tools.apply(map.state);
    EXPECT_TRUE(map.tools.gridOverlays().empty());
    EXPECT_FALSE(map.canvas.content().containsOverlay(first.front().get()));
    map.state.setShowGrid(true);
    map.tools.apply(map.state);
    EXPECT_EQ(map.tools.gridOverlays().size(), back.size());
    EXPECT_EQ(map.tools.gridOverlays().front()->style(), MapToolsController::gridStyle());

    // Measure: one point is a pin titled "Measure", two add the dashed line, none clear both.
    map.state.setMeasurePoints({{0, 0}});
    map.tools.apply(map.state);
    ASSERT_EQ(map.tools.measureAnnotations().size(), 1u);
    EXPECT_EQ(map.tools.measureAnnotations()[0]->title(), QStringLiteral("Measure"));
    EXPECT_FALSE(map.tools.measureOverlay());
    map.state.setMeasurePoints({{0, 0}, {1, 1}});
    map.tools.apply(map.state);
    ASSERT_TRUE(map.tools.measureOverlay());
    EXPECT_EQ(map.tools.measureOverlay()->style().dashPattern, (QList<double>{6, 4}));
    map.state.setMeasurePoints({});
    map.tools.apply(map.state);
    EXPECT_TRUE(map.tools.measureAnnotations().empty());
    EXPECT_FALSE(map.tools.measureOverlay());

    // Areas to avoid: the enabled ones, named, over the roads.
    ASSERT_TRUE(map.areas.add(0, 0.1, 0, 0.1));
    ASSERT_TRUE(map.areas.add(1, 1.1, 1, 1.1));
    AvoidArea off = map.areas.areas()[1];
    off.enabled = false;
    map.areas.setAreas({map.areas.areas()[0], off});
    map.tools.apply(map.state);
    ASSERT_EQ(map.tools.avoidOverlays().size(), 1u);
    EXPECT_EQ(map.tools.avoidOverlays()[0]->title(), QStringLiteral("Area to avoid 1"));
    EXPECT_EQ(map.canvas.content().overlays(OverlayLevel::aboveRoads).back(), map.tools.avoidOverlays()[0]);

    // Scrolling is off while a drag draws a box.
    map.state.setTool(MapTool::zoom);
    map.tools.apply(map.state);
    EXPECT_FALSE(map.canvas.isScrollEnabled());
    map.state.setTool(MapTool::hand);
    map.tools.apply(map.state);
    EXPECT_TRUE(map.canvas.isScrollEnabled());
    map.state.setIsDrawingAvoidArea(true);
    map.tools.apply(map.state);
    EXPECT_FALSE(map.canvas.isScrollEnabled());
}

TEST(MapToolsController, BoxDrag)
{
    ToolsMap map;
    map.goTo(46, 8, 1);
    const CoordinateRegion before = map.canvas.region();
    // 8 points wide: nothing, and an area to avoid may be drawn again.
    map.state.setIsDrawingAvoidArea(true);
    map.tools.handleBoxDrag(MapGestureState::began, {100, 100}, true, map.state);
    EXPECT_TRUE(map.canvas.toolBox());
    map.tools.handleBoxDrag(MapGestureState::changed, {108, 200}, true, map.state);
    EXPECT_EQ(*map.canvas.toolBox(), QRectF(100, 100, 8, 100));
    map.tools.handleBoxDrag(MapGestureState::ended, {108, 200}, true, map.state);
    EXPECT_FALSE(map.canvas.toolBox());
    EXPECT_TRUE(map.areas.areas().isEmpty());
    EXPECT_TRUE(map.state.isDrawingAvoidArea());

    // Cancelled: the box goes, nothing else happens.
    map.tools.handleBoxDrag(MapGestureState::began, {100, 100}, false, map.state);
    map.tools.handleBoxDrag(MapGestureState::cancelled, {300, 300}, false, map.state);
    EXPECT_FALSE(map.canvas.toolBox());
    EXPECT_FALSE(map.tools.isBoxDragging());
    EXPECT_EQ(map.canvas.region(), before);

    // A zoom box shows its region.
    map.tools.handleBoxDrag(MapGestureState::began, {200, 150}, false, map.state);
    map.tools.handleBoxDrag(MapGestureState::ended, {400, 300}, false, map.state);
    EXPECT_LT(map.canvas.region().span.longitudeDelta, before.span.longitudeDelta / 2);
}
