// The user's position: the location model against a fake provider, its way onto a map, and the
// pointer readout and overview map over the map.
#include "state/appstate.h"
#include "state/mylocationmodel.h"
#include "formats/coordinateformat.h"
#include "map/mapcanvas.h"
#include "map/mapreadout.h"
#include "map/mylocationcard.h"
#include "map/mylocationmapsync.h"
#include "map/tilestore.h"
#include "preferences/preferences.h"
#include "terrainfixture_test.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;

namespace {

// Drives a location request from a provider through the model to a map, then checks the readout,
// overview map and route button that sit over the map. The provider here is scripted: a test
// presets its answers, fires the model's callbacks with grant and fix, and counts the calls the
// model makes back. The model turns those events into a dot, a following flag and a centre token
// that rises with each centring, and the map sync acts on them against a real canvas. The readout
// test runs a real tile cache against a fake server, so it depends on timing.
struct FakeProvider : LocationProvider
{
    LocationAuthorization status = LocationAuthorization::notDetermined;
    bool enabled = true;
    // These count calls rather than hold a state, so a second start without a stop would show up
    // as 2.
    int asked = 0, started = 0, stopped = 0;
    LocationAuthorization authorization() const override { return status; }
    bool servicesEnabled() const override { return enabled; }
    void requestAuthorization() override { ++asked; }
    void startUpdating() override { ++started; }
    void stopUpdating() override { ++stopped; }
    // The status changes before the callback runs, so anything reading authorization() from inside
    // the callback already gets the new value.
    void grant(LocationAuthorization s)
    {
        status = s;
        if (onAuthorizationChange)
            onAuthorizationChange(s);
    }
    // Delivers the fix whatever the status, the services switch or the start count say; a test has
    // to bring the model into the right state first.
    void fix(const LocationFix &f)
    {
        if (onUpdate)
            onUpdate(f);
    }
};

using Problem = MyLocationModel::Problem;

} // namespace

TEST(MyLocationModel, SequencesOfRequestsPermissionsAndFixes)
{
    // Not determined: permission asked, waiting; then granted and a fix: centred and zoomed.
    {
        FakeProvider provider;
        MyLocationModel model;
        model.setProvider(&provider);
        model.showMyLocation();
        EXPECT_EQ(provider.asked, 1);
        EXPECT_TRUE(model.wantsCenter());
        EXPECT_FALSE(model.showsDot());
        provider.grant(LocationAuthorization::authorized);
        EXPECT_TRUE(model.showsDot());
        EXPECT_TRUE(model.isFollowing());
        EXPECT_EQ(provider.started, 1);
        // Permission alone centres nothing, because there is no position yet. The request stays
        // pending until the first fix.
        EXPECT_EQ(model.centerToken(), 0);
        provider.fix({46.5, 7.25, 50.0});
        EXPECT_EQ(model.centerToken(), 1);
        EXPECT_TRUE(model.centerZooms());
        // The first fix uses up the pending request, which is why the next one moves the map
        // without changing its zoom.
        EXPECT_FALSE(model.wantsCenter());
        // An equal fix while following re-centres without zooming.
        provider.fix({46.5, 7.25, 50.0});
        // The token rises although the coordinates are the same, so a reader comparing tokens
        // still sees a new request.
        EXPECT_EQ(model.centerToken(), 2);
        EXPECT_FALSE(model.centerZooms());
        // Asked again: the known position at once, zooming.
        model.showMyLocation();
        EXPECT_EQ(model.centerToken(), 3);
        EXPECT_TRUE(model.centerZooms());
        // A refusal while not waiting: no alert, dot and card gone, updates stopped.
        model.setShowCard(true);
        provider.grant(LocationAuthorization::denied);
        EXPECT_FALSE(model.problem());
        EXPECT_FALSE(model.showsDot());
        EXPECT_FALSE(model.showCard());
        EXPECT_FALSE(model.isFollowing());
        EXPECT_FALSE(model.location());
        EXPECT_EQ(provider.stopped, 1);
    }
    // The problems and their alert texts.
    const struct
    {
        bool enabled;
        LocationAuthorization status;
        Problem problem;
        const char *message;
    } cases[] = {
        {false, LocationAuthorization::authorized, Problem::servicesOff,
         "Location Services are turned off. You can turn them on in System Settings."},
        {true, LocationAuthorization::denied, Problem::denied,
         "Fernquarry does not have permission to use your location. You can turn it on in System Settings."},
        {true, LocationAuthorization::restricted, Problem::restricted,
         "Location access is restricted on this computer, for example by a parental or company setting."},
    };
    // Each case gets a fresh provider and model, so no problem carries over from the one before.
    // The first case is authorized but has services off, which shows that permission alone is not
    // enough.
    for (const auto &c : cases) {
        FakeProvider provider;
        provider.enabled = c.enabled;
        provider.status = c.status;
        MyLocationModel model;
        model.setProvider(&provider);
        model.showMyLocation();
        // The problem is an optional, so this must stop the test before the lines below
        // dereference it.
        ASSERT_TRUE(model.problem());
        EXPECT_EQ(*model.problem(), c.problem);
        EXPECT_EQ(MyLocationModel::problemMessage(*model.problem()), QString::fromUtf8(c.message));
        EXPECT_EQ(provider.started, 0);
    }
    // A refusal while the user waits gives the alert.
    FakeProvider provider;
    MyLocationModel model;
    model.setProvider(&provider);
    model.showMyLocation();
    provider.grant(LocationAuthorization::restricted);
    ASSERT_TRUE(model.problem());
    EXPECT_EQ(*model.problem(), Problem::restricted);
    // The refusal also ends the wait, so a later fix does not answer a request the user has
    // already seen fail.
    EXPECT_FALSE(model.wantsCenter());
}

TEST(MyLocationMapSync, CentresZoomsAndStopsFollowingWhenTheMapMovesAway)
{
    // The expected spans fit six times the accuracy with a floor of 800 m: 6 × 50 = 300 is raised
    // to 800, while 6 × 200 = 1200 stands. A missing accuracy gets the floor. NaN needs its own
    // check because every ordering comparison with it is false, so it can slip through a plain
    // minimum or maximum.
    EXPECT_DOUBLE_EQ(MyLocationMapSync::centeringSpanMetres(50.0), 800);
    EXPECT_DOUBLE_EQ(MyLocationMapSync::centeringSpanMetres(200.0), 1200);
    EXPECT_DOUBLE_EQ(MyLocationMapSync::centeringSpanMetres(std::nullopt), 800);
    EXPECT_DOUBLE_EQ(MyLocationMapSync::centeringSpanMetres(NAN), 800);

    TileStore tiles{QString()};
    MapCanvas canvas(nullptr, &tiles);
    canvas.resize(800, 600);
    // Qt holds back the resize event of a widget that is not shown, and this canvas never is.
    // Sending it by hand lets the canvas learn its size before a region is set.
    QResizeEvent resized(canvas.size(), QSize());
    QCoreApplication::sendEvent(&canvas, &resized);
    canvas.setRegion({{47.0, 8.0}, {1.0, 1.0}});
    FakeProvider provider;
    provider.status = LocationAuthorization::authorized;
    MyLocationModel model;
    model.setProvider(&provider);
    MyLocationMapSync sync;

    model.showMyLocation();
    provider.fix({46.5, 7.25, 50.0});
    sync.sync(canvas, &model);
    EXPECT_TRUE(canvas.content().isUserLocationVisible());
    EXPECT_EQ(sync.lastToken(), 1);
    // The map goes there (animated): its final region is 800 m high around the fix.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas.isAnimating(); }, 3000));
    EXPECT_NEAR(canvas.region().center.latitude, 46.5, 1e-6);
    // A degree of latitude is about 111,320 m, so 800 m is a span of roughly 0.0072 degrees. The
    // tolerance is a tenth of the span.
    EXPECT_NEAR(canvas.region().span.latitudeDelta * 111320.0, 800, 80);

    // 10 % of the span away keeps following; 30 % stops it.
    const CoordinateRegion region = canvas.region();
    // Both offsets are measured from the fix at 46.5 and use the span saved above, so they do not
    // add up: about 80 m here and about 240 m for the second move.
    canvas.setCenterCoordinate({46.5 + 0.1 * region.span.latitudeDelta, 7.25});
    sync.follow(canvas, &model);
    EXPECT_TRUE(model.isFollowing());
    canvas.setCenterCoordinate({46.5 + 0.3 * region.span.latitudeDelta, 7.25});
    sync.follow(canvas, &model);
    EXPECT_FALSE(model.isFollowing());
    // The next fix only updates the position.
    provider.fix({46.51, 7.26, 20.0});
    // Still 1, since following has ended and no new request was made.
    EXPECT_EQ(model.centerToken(), 1);

    // A fix without accuracy: the dot without a circle, no NaN anywhere.
    model.showMyLocation();
    provider.fix({46.52, 7.27, std::nullopt});
    sync.sync(canvas, &model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas.isAnimating(); }, 3000));
    EXPECT_FALSE(canvas.content().userLocation()->accuracy());
    EXPECT_TRUE(std::isfinite(canvas.region().span.latitudeDelta));
    EXPECT_EQ(MyLocationCard::accuracyText({46.52, 7.27, std::nullopt}), QString());
    // The half is rounded up: 12.5 becomes 13, where rounding to even would give 12.
    EXPECT_EQ(MyLocationCard::accuracyText({46.52, 7.27, 12.5}), QStringLiteral("Accurate to about 13 m"));
}

// The button needs four things at once: a route being created, no draft route yet, permission and
// a known position. Each is taken away in turn and put back before the next, so every refusal has
// a single cause.
TEST(MyLocationModel, FromMyLocationOnlyWhileStartingARouteWithAGrantedFix)
{
    AppState state;
    FakeProvider provider;
    provider.status = LocationAuthorization::authorized;
    MyLocationModel &model = *state.myLocation();
    model.setProvider(&provider);
    model.setLocation(LocationFix{46.5, 7.25, 10.0});
    state.setIsCreatingRoute(true);
    EXPECT_TRUE(RouteFromMyLocationButton::isWanted(state));
    state.setDraftRouteID(ObjectId(7));
    EXPECT_FALSE(RouteFromMyLocationButton::isWanted(state));
    state.setDraftRouteID(std::nullopt);
    state.setIsCreatingRoute(false);
    EXPECT_FALSE(RouteFromMyLocationButton::isWanted(state));
    state.setIsCreatingRoute(true);
    // Set directly instead of through grant, which would make the model drop its position as well
    // and hide whether the permission itself is checked.
    provider.status = LocationAuthorization::denied;
    EXPECT_FALSE(RouteFromMyLocationButton::isWanted(state));
    provider.status = LocationAuthorization::authorized;
    model.setLocation(std::nullopt);
    EXPECT_FALSE(RouteFromMyLocationButton::isWanted(state));
}

TEST(CursorReadout, OneLookupPerCellAndStaleAnswersDropped)
{
    // Sends Qt's standard paths to test locations, away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    test::FakeTerrainServer server;
    // The first cell's tile comes slowly; the second cell lies on another tile that answers at once.
    const GeoCoordinate first{46.52, 7.85}, second{46.60, 8.10};
    server.setAnswer(
        TerrainRGB::tileAndPixel(12, 512, first.latitude, first.longitude).key,
        {200,
         "image/webp",
         test::syntheticTile(TerrainRGB::tileAndPixel(12, 512, first.latitude, first.longitude).key),
         {},
         1200});
    auto cache = std::make_shared<TerrainTileCache>(QStringLiteral("k"), dir.path(),
                                                    TerrainTileCache::defaultFetch, server.baseUrl());
    // The lambda below captures this by reference, so clearing it later takes the cache away from
    // a readout that already exists.
    bool keySaved = true;
    AppState state;
    CursorReadout readout(state, nullptr,
                          [&]() -> std::shared_ptr<TerrainTileCache> { return keySaved ? cache : nullptr; });
    EXPECT_EQ(readout.coordinateText(), QString());
    // An unknown format name must fall back to decimal degrees, as the first coordinate text
    // shows.
    Preferences::setText(QStringLiteral("coordinateFormat"), QStringLiteral("no-such-format"));

    state.setCursor(first);
    EXPECT_EQ(readout.coordinateText(),
              CoordinateFormat(CoordinateFormat::decimal).format(first.latitude, first.longitude));
    EXPECT_EQ(readout.elevationText(), QString::fromUtf8("—"));
    // Moving inside the cell starts nothing new.
    state.setCursor(GeoCoordinate{first.latitude + 0.0001, first.longitude});
    // Lookups start only after a delay, so the test waits a little beyond it. Both cursor
    // positions then share one lookup.
    QTest::qWait(CursorReadout::lookupDelayMs + 100);
    EXPECT_EQ(readout.lookupCount(), 1);
    // Into another cell before the slow answer: that answer must not land.
    state.setCursor(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.cursorElevation().has_value(); }, 5000));
    EXPECT_EQ(readout.lookupCount(), 2);
    EXPECT_NEAR(*state.cursorElevation(), test::syntheticHeightAt(second.latitude, second.longitude), 0.05);
    // Longer than the 1200 by which the first answer is held back, so that answer has come in
    // before the height is compared again. The earlier comparison alone could pass before a stale
    // height overwrote the right one.
    QTest::qWait(1500); // the slow first tile arrives meanwhile
    EXPECT_NEAR(*state.cursorElevation(), test::syntheticHeightAt(second.latitude, second.longitude), 0.05);
    EXPECT_NE(readout.elevationText(), QString::fromUtf8("—"));

    // Without a key the height stays "—".
    keySaved = false;
    state.setCursor(first);
    QTest::qWait(CursorReadout::lookupDelayMs + 100);
    // The height of the second cell is cleared, not left standing beside the new coordinates, and
    // no lookup is counted without a cache.
    EXPECT_FALSE(state.cursorElevation());
    EXPECT_EQ(readout.lookupCount(), 2);
    state.setCursor(std::nullopt);
    EXPECT_EQ(readout.coordinateText(), QString());
    // Preferences outlive this test's objects, so the bad format name is removed for whatever runs
    // next.
    Preferences::remove(QStringLiteral("coordinateFormat"));
}

// Each axis is multiplied and capped on its own, so the proportions may change. For the tall view
// 8 × 30 = 240 is cut to 170 while 8 × 10 = 80 stays; for the wide one 8 × 50 = 400 is cut to 360
// while 8 × 1 = 8 stays.
TEST(OverviewMap, SpansAreEightTimesWithinTheWorld)
{
    const CoordinateRegion tall = OverviewMap::regionFor({46.5, 8.0, 30.0, 10.0, 0});
    EXPECT_DOUBLE_EQ(tall.span.latitudeDelta, 170);
    EXPECT_DOUBLE_EQ(tall.span.longitudeDelta, 80);
    const CoordinateRegion wide = OverviewMap::regionFor({46.5, 8.0, 1.0, 50.0, 0});
    EXPECT_DOUBLE_EQ(wide.span.longitudeDelta, 360);
    EXPECT_DOUBLE_EQ(wide.span.latitudeDelta, 8);
}
