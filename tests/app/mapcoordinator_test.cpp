/*
 * Drives a map coordinator through a hidden canvas and checks what changes of state, library
 * edits, bus commands and mouse gestures do to the map. State setters only note a change; the
 * coordinator answers in a later pass of the event loop, so tests change state, call settle() and
 * then read the canvas. Bus commands and finishAvoidArea() take effect at once and are checked
 * without settling. The fixture holds one waypoint, one track and one route at known coordinates,
 * and the tests use these numbers. Application-wide settings and the static waypoint view state
 * outlive a fixture, so tests that change them put them back.
 */
#include "map/mapcoordinator.h"

#include "state/commandbus.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "map/mapitemcontent.h"
#include "map/mapzoom.h"
#include "map/tilestore.h"
#include "map/viewporttracking.h"
#include "map/waypointannotationview.h"
#include "routing/avoidareas.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// A window's map without a window: the canvas is never shown, so nothing is painted or fetched.
struct Window
{
    QTemporaryDir dir;
    // Private settings in a temporary folder, so a last map position exists only when a test
    // passes one in. The directory is declared first because the file path comes from it.
    QSettings settings{dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat};
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    Waypoint *hut = context.create<Waypoint>(QStringLiteral("Hut"), 46.5, 7.9);
    Track *walk = context.create<Track>(QStringLiteral("Walk"));
    Route *tour = context.create<Route>(QStringLiteral("Tour"));
    AppState state;
    TileStore tiles{QString()};
    MapCanvas canvas{nullptr, &tiles};
    // Declared last and so destroyed first, while the state, canvas and settings it was given
    // still exist.
    std::unique_ptr<MapCoordinator> coordinator;

    explicit Window(std::optional<ViewportTracking::LastMapPosition> last = {})
    {
        // Nothing in these tests is painted; should anything be, no tile leaves the machine.
        QSettings().setValue(QStringLiteral("mapTileURLTemplate"),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        // Tests compute view positions from this size, and its 4:3 shape is why they compare the
        // smaller of the two spans.
        canvas.resize(800, 600);
        // A hidden widget hears of its size only when shown: tell it now.
        QResizeEvent resized(canvas.size(), QSize());
        QCoreApplication::sendEvent(&canvas, &resized);
        if (last) {
            // Must be written before the coordinator is built, because the coordinator already
            // knows right after construction whether a first fit is due.
            settings.setValue(ViewportTracking::lastMapPositionKey,
                              QVariantMap{{QStringLiteral("lat"), last->latitude},
                                          {QStringLiteral("lon"), last->longitude},
                                          {QStringLiteral("span"), last->span}});
        }
        auto *segment = context.create<TrackSegment>(0);
        segment->setPoints({{46.40, 7.80, {}, {}}, {46.45, 7.85, {}, {}}});
        walk->addSegment(segment);
        // Three points on longitude 8.0 at latitudes 46.60, 46.61 and 46.62, in order 0 to 2. The
        // middle one is shaping, the ends are via points.
        for (int i = 0; i < 3; ++i)
            tour->addPoint(
                context.create<RoutePoint>(46.6 + 0.01 * i, 8.0, std::nullopt, std::nullopt, i,
                                           i == 1 ? RoutePointType::shaping : RoutePointType::via));
        context.save(); // edits of stored models are what the library announces
        // Flushes the changes made by this set-up while no coordinator is listening yet, so they
        // do not mix with the edits a test makes.
        context.flushChanges();
        MapCoordinator::Options options;
        options.settings = &settings;
        options.keyProvider = [] { return QString(); };
        coordinator = std::make_unique<MapCoordinator>(state, canvas, std::move(options));
    }
    // An item is drawn only when it is in the library items and its identifier is among the
    // visible ones, so both are set before the pass runs.
    void showLibrary()
    {
        state.setLibraryItems({hut, walk, tour});
        state.setVisibleItems({hut->objectId(), walk->objectId(), tour->objectId()});
        settle();
    }
    // Runs what is queued, which includes a scheduled pass. A library edit needs two calls: one
    // for the notice, one for the pass that the notice schedules.
    void settle() { QCoreApplication::processEvents(); }
    QPointF centreOf(GeoCoordinate c) const { return canvas.viewPointForCoordinate(c); }
};

// Compares each axis on its own, by default within half a point, which absorbs rounding in the
// projection.
bool near(QPointF a, QPointF b, double tolerance = 0.5)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

} // namespace

TEST(MapCoordinator, ChangesOfOneTurnMakeOnePass)
{
    Window w;
    w.settle();
    // Read after settling, so the pass that follows construction is not counted.
    const int passes = w.coordinator->passCount();
    w.state.setLibraryItems({w.hut, w.walk, w.tour});
    w.state.setVisibleItems({w.hut->objectId()});
    w.state.setSelectedItems({w.hut->objectId()});
    w.state.setIsCreatingRoute(true);
    // Four setters have run and the count has not moved: none of them makes a pass directly.
    EXPECT_EQ(w.coordinator->passCount(), passes);
    w.settle();
    EXPECT_EQ(w.coordinator->passCount(), passes + 1);
    // Three items are in the library, but only the hut is visible, so one annotation is drawn.
    EXPECT_EQ(w.canvas.content().annotations().size(), 1u);
    EXPECT_TRUE(WaypointAnnotationView::routeMode());
    // Route mode is static and shared by all waypoint views, so it is switched off, and the pass
    // run, before this window goes away.
    w.state.setIsCreatingRoute(false);
    w.settle();
}

TEST(MapCoordinator, FirstFitHappensOnceAndOnlyWithoutALastPosition)
{
    Window fresh;
    EXPECT_TRUE(fresh.coordinator->needsFirstFit());
    fresh.settle(); // nothing to show yet: the flag waits
    EXPECT_TRUE(fresh.coordinator->needsFirstFit());
    // A searched place far away is on the map, but fitting shows the library only.
    fresh.state.setPlacePin(PlacePin{QUuid::createUuid(), "Far", {}, -33.9, 18.4});
    fresh.showLibrary();
    EXPECT_FALSE(fresh.coordinator->needsFirstFit());
    // The two corners of the library's extent: the route's last point and the track's first.
    EXPECT_TRUE(fresh.canvas.visibleMapRect().contains(geo::mapPointForCoordinate({46.62, 8.0})));
    EXPECT_TRUE(fresh.canvas.visibleMapRect().contains(geo::mapPointForCoordinate({46.40, 7.80})));
    EXPECT_FALSE(fresh.canvas.visibleMapRect().contains(geo::mapPointForCoordinate({-33.9, 18.4})));
    // The library spans 0.22 degrees of latitude. Taking in the pin at -33.9 would need more than
    // 80, so a small span shows that it was left out.
    EXPECT_LT(fresh.canvas.region().span.latitudeDelta, 2);
    // Moves the map far from the library, so that a second fit would be noticed.
    fresh.canvas.setRegion({{10, 10}, {1, 1}});
    fresh.state.setSelectedItems({fresh.hut->objectId()});
    fresh.settle();
    EXPECT_NEAR(fresh.canvas.region().center.latitude, 10, 1e-6) << "later passes do not refit";

    Window restored(ViewportTracking::LastMapPosition{47.0, 9.0, 0.5});
    EXPECT_FALSE(restored.coordinator->needsFirstFit());
    restored.showLibrary();
    EXPECT_NEAR(restored.canvas.region().center.latitude, 47.0, 1e-6);
    EXPECT_NEAR(restored.canvas.region().center.longitude, 9.0, 1e-6);
}

TEST(MapCoordinator, OneShotRequestsActOncePerNewValue)
{
    // Starts at 0, 0, far from the library, so that seeing the hut proves a fit took place.
    Window w(ViewportTracking::LastMapPosition{0, 0, 1});
    w.showLibrary();
    const GeoCoordinate hut{46.5, 7.9};

    // A fresh fit token fits; going back to none fits once more.
    w.state.setZoomToFitTrigger(QUuid::createUuid());
    w.settle();
    EXPECT_TRUE(w.canvas.visibleMapRect().contains(geo::mapPointForCoordinate(hut)));
    // The first round changes the token from a value to none, which counts as new and fits. The
    // second sets none again, so nothing changes and the map stays at 0, 0.
    for (int i = 0; i < 2; ++i) {
        w.canvas.setRegion({{0, 0}, {1, 1}});
        w.state.setZoomToFitTrigger(std::nullopt);
        w.settle();
        EXPECT_EQ(w.canvas.visibleMapRect().contains(geo::mapPointForCoordinate(hut)), i == 0);
    }

    // A place: the same coordinate with another span moves the map only the first time.
    w.state.setZoomToPlace(AppState::PlaceCoordinate{45.0, 6.0, 0.1});
    w.settle();
    EXPECT_NEAR(w.canvas.region().center.latitude, 45.0, 1e-6);
    w.canvas.setRegion({{0, 0}, {1, 1}});
    // Only the coordinate decides whether a place is new, so a different span alone leaves the map
    // where it was put.
    w.state.setZoomToPlace(AppState::PlaceCoordinate{45.0, 6.0, 0.5});
    w.settle();
    EXPECT_NEAR(w.canvas.region().center.latitude, 0, 1e-6);
}

TEST(MapCoordinator, ZoomToItemShowsASmallItemInAFixedRegion)
{
    Window w(ViewportTracking::LastMapPosition{0, 0, 1});
    w.showLibrary();
    struct Case
    {
        const char *what;
        bool visible;
    };
    for (const Case c : {Case{"drawn", true}, Case{"hidden: its own position", false}}) {
        // The second case hides every item, so no drawn annotation is left to take the position
        // from and the waypoint's own coordinate must serve.
        if (!c.visible)
            w.state.setVisibleItems({});
        // Both cases ask for the same identifier, and a repeated value is not a new request.
        // Clearing it and letting a pass see that makes the next one count.
        w.state.setZoomToSelectionItemID(std::nullopt);
        w.settle();
        w.state.setZoomToSelectionItemID(w.hut->objectId());
        w.settle();
        const CoordinateRegion region = w.canvas.region();
        EXPECT_NEAR(region.center.latitude, 46.5, 1e-4) << c.what;
        EXPECT_NEAR(region.center.longitude, 7.9, 1e-4) << c.what;
        // The canvas is wider than high, so a region fitted into it grows along one axis. The
        // smaller span is the one that keeps the requested 0.02.
        EXPECT_NEAR(std::min(region.span.latitudeDelta, region.span.longitudeDelta), 0.02, 1e-3) << c.what;
    }
}

TEST(MapCoordinator, FittingTheSelectionKeepsItClearOfTheMapControls)
{
    Window w(ViewportTracking::LastMapPosition{0, 0, 1});
    w.showLibrary();
    w.state.setSelectedItems({w.hut->objectId()});
    // A panel floating over the left of the 800 × 600 map, as the search box and cards do.
    w.canvas.setCoveredAreas([] { return QList<QRectF>{QRectF(0, 0, 200, 600)}; });
    w.state.sendMapCommand(MapCommand::of(MapCommand::Kind::fitSelection));
    w.settle();
    // A single waypoint: 1 × 1 grown by 2,000 map points a side, centred in the free part right of
    // the panel, with room for the markers at its edges.
    const double room = mapzoom::markerRoom;
    // The panel leaves 200 to 800 across and 0 to 600 down, whose centre is (500, 300), not the
    // canvas centre (400, 300).
    EXPECT_TRUE(near(w.centreOf({46.5, 7.9}), QPointF(200 + 600 / 2.0, 600 / 2.0)));
    // The scale is view points per map point: the box is 1 + 2 × 2,000 = 4,001 map points wide and
    // must fit in 600 less the marker room on both sides.
    EXPECT_NEAR(w.canvas.viewport().scale(), (600 - 2 * room) / 4001.0, 1e-9);
}

TEST(MapCoordinator, FocusingARoutePointCentresAndSelectsIt)
{
    Window w(ViewportTracking::LastMapPosition{0, 0, 1});
    w.showLibrary();
    w.state.setSelectedItems({w.tour->objectId()});
    w.settle();
    // Order, latitude and longitude of the route's last point, 46.6 + 0.01 × 2.
    w.state.setFocusedRoutePoint(AppState::FocusedRoutePoint{2, 46.62, 8.0});
    w.settle();
    EXPECT_NEAR(w.canvas.region().center.latitude, 46.62, 1e-6);
    const auto selected = w.canvas.content().selectedAnnotations();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(static_cast<RoutePointAnnotation *>(selected.front())->order(), 2);
}

TEST(MapCoordinator, TrackEditedInPlaceIsRedrawnFromTheLibrarysChanges)
{
    Window w;
    w.showLibrary();
    // Holds its own references to the old overlays. They stay alive through the redraw, so a new
    // overlay cannot take the same address and pass for the old one.
    const auto before = w.coordinator->itemContent().drawnOverlays().value(w.walk->objectId());
    ASSERT_EQ(before.size(), 2u);
    // Reversed by an edit that tells the window nothing: only the library's change notice.
    w.walk->sortedSegments().front()->setPoints({{46.45, 7.85, {}, {}}, {46.40, 7.80, {}, {}}});
    const int passes = w.coordinator->passCount();
    w.settle(); // the library's notice
    w.settle(); // the pass it scheduled
    EXPECT_GT(w.coordinator->passCount(), passes);
    const auto after = w.coordinator->itemContent().drawnOverlays().value(w.walk->objectId());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[1], before[1]);
    // The edit swapped the two points, so the line must now start where it used to end.
    EXPECT_EQ(static_cast<MapPolyline *>(after[1].get())->points().front(),
              geo::mapPointForCoordinate({46.45, 7.85}));
}

TEST(MapCoordinator, AreasToAvoidAboveTheLimitAreRefused)
{
    struct Case
    {
        double km;
        bool refused;
    };
    for (const Case c : {Case{15, true}, Case{14, false}}) {
        Window w;
        w.state.setIsDrawingAvoidArea(true);
        // The store is shared by the whole process and keeps boxes from earlier rounds, so the
        // test compares growth and not totals.
        const qsizetype stored = AvoidAreas::shared().areas().size();
        // About 111.32 km make one degree, and around the equator this holds for longitude too, so
        // the box is nearly square: 15 km gives 0.1347 degrees, 14 km gives 0.1258.
        const double d = c.km / 111.32;
        w.coordinator->finishAvoidArea(-d / 2, d / 2, 10, 10 + d);
        // Drawing ends whether the box is accepted or refused.
        EXPECT_FALSE(w.state.isDrawingAvoidArea());
        EXPECT_EQ(w.state.routingError().has_value(), c.refused) << c.km;
        // Without a hook the box goes to the shared store, which keeps what it accepts.
        EXPECT_EQ(AvoidAreas::shared().areas().size(), stored + (c.refused ? 0 : 1));
        if (c.refused) {
            EXPECT_EQ(*w.state.routingError(), MapCoordinator::avoidAreaTooBigMessage());
        } else {
            EXPECT_EQ(AvoidAreas::shared().areas().last().maxLon, 10 + d);
        }
    }
}

TEST(MapCoordinator, AreasToAvoidGoThroughTheHook)
{
    Window w;
    QList<std::array<double, 4>> boxes;
    MapToolHooks hooks;
    hooks.addAvoidArea = [&](double minLat, double maxLat, double minLon, double maxLon) {
        boxes.push_back({minLat, maxLat, minLon, maxLon});
        // Accepts the first box and refuses the second. The result alone decides: the first box is
        // a whole degree a side, far above the limit of the test before, and still raises no
        // error.
        return boxes.size() == 1;
    };
    w.coordinator->setToolHooks(hooks);
    w.coordinator->finishAvoidArea(1, 2, 3, 4);
    EXPECT_FALSE(w.state.routingError());
    w.coordinator->finishAvoidArea(5, 6, 7, 8);
    EXPECT_EQ(w.state.routingError(), MapCoordinator::avoidAreaTooBigMessage());
    EXPECT_EQ(boxes, (QList<std::array<double, 4>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
}

TEST(MapCoordinator, ZoomCommandsAndTheWaypointSizeNotice)
{
    Window w(ViewportTracking::LastMapPosition{46, 8, 1});
    auto span = [&] {
        const CoordinateSpan s = w.canvas.region().span;
        return std::min(s.latitudeDelta, s.longitudeDelta);
    };
    const double before = span();
    CommandBus::shared().post(QStringLiteral("FernquarryMapZoomIn"));
    // No settle() here: the command acts before post() returns. The 1% tolerance covers the change
    // of latitude scale in the projection.
    EXPECT_NEAR(span(), before / 2, before * 0.01);
    CommandBus::shared().post(QStringLiteral("FernquarryMapZoomOut"));
    EXPECT_NEAR(span(), before, before * 0.01);

    w.showLibrary();
    auto *view = dynamic_cast<WaypointAnnotationView *>(w.canvas.content().viewFor(
        w.coordinator->itemContent().drawnAnnotations().value(w.hut->objectId()).front().get()));
    ASSERT_NE(view, nullptr);
    // The default settings, not the fixture's private ones: the marker size is read
    // application-wide.
    QSettings().setValue(QStringLiteral("waypointSize"), QStringLiteral("large"));
    CommandBus::shared().post(QStringLiteral("FernquarryWaypointSizeChanged"));
    EXPECT_EQ(view->size(), QSizeF(24, 24));
    // Without the notice the next pass catches up.
    QSettings().setValue(QStringLiteral("waypointSize"), QStringLiteral("small"));
    w.state.setSelectedItems({w.hut->objectId()});
    w.settle();
    EXPECT_EQ(view->size(), QSizeF(12, 12));
    QSettings().remove(QStringLiteral("waypointSize"));
    // The size is cached statically, so removing the setting is not enough; it must be read again
    // for later tests.
    WaypointAnnotationView::reloadSizeSetting();
}

// Clicks, drags and region changes reach the tools' hooks; a drag becomes the tools' box only with
// the zoom tool or while an area to avoid is drawn, and pans the map otherwise.
TEST(MapCoordinator, GesturesAndRegionChangesReachTheToolHooks)
{
    Window w;
    // Runs the first pass before the hooks are set, so its region changes are not recorded.
    w.settle();
    std::vector<std::string> seen;
    MapToolHooks hooks;
    hooks.leftClick = [&](MapCanvas &, QPointF p, Qt::KeyboardModifiers) {
        seen.push_back("left " + std::to_string(int(p.x())));
    };
    hooks.rightClick = [&](MapCanvas &, QPointF p, QPoint) {
        seen.push_back("right " + std::to_string(int(p.x())));
    };
    hooks.regionChanged = [&](MapCanvas &, AppState &) { seen.push_back("region"); };
    // These two rules divide the canvas for the drags below: a box may begin only above y = 500,
    // and the route takes drags that start left of x = 100.
    hooks.gestureShouldBegin = [](MapCanvas &, QPointF p) { return p.y() < 500; };
    hooks.routePanShouldBegin = [](MapCanvas &, QPointF p) { return p.x() < 100; };
    hooks.routePan = [&](MapCanvas &, MapGestureState s, QPointF) {
        seen.push_back("route " + std::to_string(int(s)));
    };
    hooks.zoomBox = [&](MapCanvas &, MapGestureState s, QPointF, bool avoid) {
        seen.push_back(std::string(avoid ? "avoid " : "box ") + std::to_string(int(s)));
    };
    w.coordinator->setToolHooks(std::move(hooks));

    // Drags 40 points to the right in two moves, then settles so that region changes reported late
    // are recorded as well.
    const auto dragFrom = [&](QPoint from) {
        QTest::mousePress(&w.canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(&w.canvas, from + QPoint(20, 0));
        QTest::mouseMove(&w.canvas, from + QPoint(40, 0));
        QTest::mouseRelease(&w.canvas, Qt::LeftButton, {}, from + QPoint(40, 0));
        w.settle();
    };
    QTest::mouseClick(&w.canvas, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseClick(&w.canvas, Qt::RightButton, {}, QPoint(310, 200));
    EXPECT_EQ(seen, (std::vector<std::string>{"left 300", "right 310"}));

    seen.clear();
    dragFrom({300, 200}); // hand tool: the map pans
    ASSERT_FALSE(seen.empty());
    // Every recorded entry is a region change, so with the hand tool neither the box nor the route
    // hook is called.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "region"), qsizetype(seen.size()));
    const auto began = std::to_string(int(MapGestureState::began)),
               ended = std::to_string(int(MapGestureState::ended));

    w.state.setTool(MapTool::zoom);
    seen.clear();
    dragFrom({300, 200});
    EXPECT_EQ(seen.front(), "box " + began);
    EXPECT_EQ(seen.back(), "box " + ended);
    seen.clear();
    // At (50, 200) both the route and the zoom box would accept the drag, so this checks which is
    // asked first.
    dragFrom({50, 200}); // the route takes the drag first
    EXPECT_EQ(seen.front(), "route " + began);
    seen.clear();
    dragFrom({300, 550}); // may not begin: the map pans
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "region"), qsizetype(seen.size()));

    w.state.setTool(MapTool::hand);
    // The hand tool is active again, so only the drawing flag can turn this drag into a box. The
    // hook learns of it through its last argument.
    w.state.setIsDrawingAvoidArea(true);
    seen.clear();
    dragFrom({300, 200});
    EXPECT_EQ(seen.front(), "avoid " + began);
}
