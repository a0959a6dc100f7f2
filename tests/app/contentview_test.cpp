/*
 * Runs ContentView on an in-memory library and checks its effect on the window's state, columns,
 * undo stack, key flag and elevation notes. A test makes the view on a library context, changes
 * AppState or posts a command, and reads the result back; the elevation tests add a local HTTP
 * server that hands out one generated terrain tile. Preferences, the key file and the shared
 * command bus belong to the whole process, so tests that depend on a key set or remove it first.
 */
#include "app/contentview.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "common/fakehttpserver.h"
#include "library/deleteundo.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/waypoint.h"
#include "map/elevationnotes.h"
#include "map/mapcanvas.h"
#include "map/terrainrgb.h"
#include "map/terraintilecache.h"
#include "map/tilesource.h"
#include "preferences/apikeyfile.h"
#include "preferences/preferences.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

// Every main window of these tests makes a map canvas, and a shown canvas asks for tiles: point
// the maps at a closed port on this machine, so that no test reaches a real tile server. A window
// also looks for BaseCamp's database under the home folder: give it an empty one.
class IsolatedFromTheUser : public ::testing::Environment
{
public:
    // GoogleTest calls this once, before the first test of the program, so the settings hold for
    // tests in other files of the same program too.
    void SetUp() override
    {
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        Preferences::setText(QLatin1String(mapTilerBaseURLKey), QStringLiteral("http://127.0.0.1:9"));
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toUtf8());
    }
    // A member, because QTemporaryDir deletes its folder when destroyed and HOME must point at an
    // existing folder until the last test is done.
    std::unique_ptr<QTemporaryDir> home;
};
// The initialiser registers the environment during static initialisation, before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here; the variable itself is
// never read.
[[maybe_unused]] const auto *const isolatedFromTheUser =
    ::testing::AddGlobalTestEnvironment(new IsolatedFromTheUser);

struct ContentLibrary
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    // Must stay declared after container: members are initialised in this order, and the reference
    // points into the container.
    ModelContext &context = container->mainContext();

    // Makes a route whose points follow the list, with orders 0, 1, 2 and so on. One elevation
    // goes to every point; nullopt leaves them all without a height. Nothing is saved, so a test
    // that later checks hasChanges() has to save first.
    Route *route(const QString &name, const QList<std::pair<double, double>> &points,
                 std::optional<double> elevation = std::nullopt)
    {
        auto *route = context.create<Route>(name);
        qint64 order = 0;
        for (const auto &[lat, lon] : points)
            route->addPoint(
                context.create<RoutePoint>(lat, lon, elevation, std::nullopt, order++, RoutePointType::via));
        return route;
    }
};

} // namespace

TEST(ContentView, FocusedValuesFollowTheSelection)
{
    // Declared before the view here and in the other tests, so that the view is destroyed first
    // and never outlives the context it uses.
    ContentLibrary lib;
    ContentView content(lib.context, nullptr);
    AppState &state = *content.appState();
    Route *r1 = lib.route("r1", {{46.5, 7.8}, {46.6, 7.9}});
    Route *r2 = lib.route("r2", {{46.5, 7.8}, {46.6, 7.9}});
    Waypoint *w = lib.context.create<Waypoint>(QStringLiteral("w"), 46.5, 8.0);
    state.setLibraryItems({LibraryItem(r1), LibraryItem(r2), LibraryItem(w)});
    const ObjectId gone = 999'999'999;

    struct Case
    {
        const char *name;
        QSet<ObjectId> selected;
        // hasSelection needs only a non-empty set. hasRouteSelection needs exactly one selected
        // item, and that a route; hasAnyRouteSelection needs at least one route. Route and
        // waypoint together therefore give true, false, true.
        bool hasSelection, hasRouteSelection, hasAnyRouteSelection;
    };
    const Case cases[] = {
        {"nothing", {}, false, false, false},
        {"one route", {r1->objectId()}, true, true, true},
        {"route and waypoint", {r1->objectId(), w->objectId()}, true, false, true},
        {"two routes", {r1->objectId(), r2->objectId()}, true, false, true},
        {"waypoint", {w->objectId()}, true, false, false},
        {"an identity no item has", {gone}, true, false, false},
    };
    for (const Case &c : cases) {
        state.setSelectedItems(c.selected);
        const FocusedValues values = content.focusedValues();
        EXPECT_EQ(values.hasSelection, c.hasSelection) << c.name;
        EXPECT_EQ(values.hasRouteSelection, c.hasRouteSelection) << c.name;
        EXPECT_EQ(content.isSingleRouteSelected(), c.hasRouteSelection) << c.name;
        EXPECT_EQ(values.hasAnyRouteSelection, c.hasAnyRouteSelection) << c.name;
        EXPECT_EQ(values.appState, &state);
    }

    // The show-only-selected binding reads and writes the window's switch.
    const FocusedValues values = content.focusedValues();
    ASSERT_TRUE(values.hasShowOnlySelected());
    // Flips whatever value is there, since the starting value may come from a stored preference.
    // Setting it must reach both AppState and the preference.
    values.setShowOnlySelected(!state.showOnlySelected());
    EXPECT_EQ(values.showOnlySelected(), state.showOnlySelected());
    EXPECT_EQ(Preferences::boolean("showOnlySelected"), state.showOnlySelected());
}

TEST(ContentView, ColumnsKeepTheirWidthsAndTheInspectorToggles)
{
    ContentLibrary lib;
    ContentView content(lib.context, nullptr);
    // True exactly when the larger of hint and minimum is at least 1000 wide and 650 high. A hint
    // of 900x700 with a minimum of 1000x650 expands to 1000x700 and is then cut to 1000x650, which
    // passes.
    EXPECT_EQ(content.minimumSizeHint().expandedTo(content.minimumSize()).boundedTo(QSize(1000, 650)),
              QSize(1000, 650));
    EXPECT_EQ(content.minimumSize(), QSize(1000, 650));
    content.resize(1280, 800);
    content.show();
    // The column widths and visibility below are only meaningful once the window has been shown
    // and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    EXPECT_EQ(content.sidebarColumn()->width(), 280);
    EXPECT_EQ(content.inspectorColumn()->width(), 300);
    EXPECT_TRUE(content.showInspector());
    EXPECT_TRUE(content.inspectorColumn()->isVisible()) << "the inspector shows when the window opens";
    EXPECT_NE(content.defaultMapCanvas(), nullptr);
    EXPECT_EQ(content.banner(), nullptr) << "no banner, and no space kept for it";
    EXPECT_EQ(content.columns()->geometry().top(), 0);

    // Dragging the dividers never takes a column past its limits.
    content.columns()->setSizes({900, 100, 100});
    // 900 is cut to the sidebar's maximum of 400. The inspector is only checked against its
    // minimum, because the splitter shares out the width that is left over.
    EXPECT_EQ(content.sidebarColumn()->width(), 400);
    EXPECT_GE(content.inspectorColumn()->width(), 280);
    content.columns()->setSizes({10, 1000, 10});
    // Both side columns were asked to be 10 wide and stop at their minimums, 240 and 280; the map
    // column takes the rest.
    EXPECT_EQ(content.sidebarColumn()->width(), 240);
    EXPECT_EQ(content.inspectorColumn()->width(), 280);
    // At the narrowest window the side columns still get their minimum widths.
    content.resize(1000, 650);
    EXPECT_GE(content.sidebarColumn()->width(), 240);
    EXPECT_GE(content.inspectorColumn()->width(), 280);

    // The menu's command hides the inspector and shows it again.
    QSignalSpy toggled(&content, &ContentView::showInspectorChanged);
    // Posted on the shared bus, where the view listens. Delivery is synchronous, so the checks can
    // follow without running the event loop. Each post flips the state and emits one signal, two
    // in all.
    CommandBus::shared().post(QStringLiteral("FernquarryShowInspector"));
    EXPECT_FALSE(content.showInspector());
    EXPECT_FALSE(content.inspectorColumn()->isVisible());
    CommandBus::shared().post(QStringLiteral("FernquarryShowInspector"));
    EXPECT_TRUE(content.showInspector());
    EXPECT_TRUE(content.inspectorColumn()->isVisible());
    EXPECT_EQ(toggled.size(), 2);
}

TEST(ContentView, ReplacingTheMapColumnDropsTheDefaultCanvas)
{
    ContentLibrary lib;
    ContentView content(lib.context, nullptr);
    // QPointer turns null when the canvas is destroyed, so the test can see that without touching
    // a dead object.
    QPointer<MapCanvas> canvas = content.defaultMapCanvas();
    auto *map = new QWidget;
    // The view takes the parentless widget and puts it under its map column; from then on that Qt
    // parent deletes it, not the test.
    content.setMapWidget(map);
    EXPECT_EQ(content.defaultMapCanvas(), nullptr);
    EXPECT_EQ(map->parentWidget(), content.mapColumn());
    QTest::qWait(0);
    // The test body runs outside a main event loop, where a deleteLater() could stay pending.
    // Sending the DeferredDelete events by hand carries it out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(canvas.isNull());
    // The style no longer drives a canvas that is gone.
    content.appState()->setMapStyle(MapStyleOption::satellite);
}

// A delete made through the content's own undo plumbing lands on the window's stack, and its undo
// gives the window back a selected, visible route.
TEST(ContentView, LibraryEditsUndoThroughTheWindowsStack)
{
    ContentLibrary lib;
    // Declared before the view, so the stack outlives the view that is given a pointer to it.
    QUndoStack stack;
    ContentView content(lib.context, &stack);
    Route *route = lib.route(QStringLiteral("Ridge"), {{47.0, 8.0}, {47.1, 8.1}});
    lib.context.save();
    content.appState()->setVisibleItems({route->objectId()});
    content.appState()->setSelectedItems({route->objectId()});

    ASSERT_NE(content.undoRegistrar(), nullptr);
    DeleteUndo::deleteItems({route}, {route->objectId()}, lib.context, content.undoWindowState(),
                            content.undoRegistrar());
    EXPECT_TRUE(content.appState()->selectedItems().isEmpty());
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Delete"));

    stack.undo();
    // Fetched again instead of using the old pointer: after the delete and its undo, neither route
    // nor its earlier identity is relied on.
    const QList<Route *> routes = lib.context.fetch<Route>();
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes.front()->name(), QStringLiteral("Ridge"));
    EXPECT_TRUE(content.appState()->visibleItems().contains(routes.front()->objectId()));

    ContentView withoutStack(lib.context, nullptr);
    // A view made without a stack has no registrar, so callers have to allow for null.
    EXPECT_EQ(withoutStack.undoRegistrar(), nullptr);
}

TEST(ContentView, MapTilerKeyFileRules)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        std::optional<QByteArray> bytes; // none: no file
        bool set;
    };
    // Only a JSON object whose entries are all text counts. Blanks pass, because just the empty
    // text is refused, and an empty ors_api_key does no harm, but the number in n fails the whole
    // file although its MapTiler entry is good.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"not JSON", QByteArray("maptiler_api_key=abc"), false},
        {"a JSON list", QByteArray(R"(["maptiler_api_key"])"), false},
        {"no entry", QByteArray(R"({"ors_api_key":"abc"})"), false},
        {"empty entry", QByteArray(R"({"maptiler_api_key":""})"), false},
        {"blanks", QByteArray(R"({"maptiler_api_key":"   "})"), true},
        {"a key", QByteArray(R"({"maptiler_api_key":"abc","ors_api_key":""})"), true},
        {"an entry that is no text", QByteArray(R"({"maptiler_api_key":"abc","n":1})"), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case has its own file name, 0.json, 1.json and so on, so the case without a file
        // can't find one left by another case.
        const QString path = dir.filePath(QString::number(n++) + ".json");
        if (c.bytes) {
            // Local to this block: its destructor closes the file and flushes the bytes before the
            // check below reads them.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.bytes);
        }
        EXPECT_EQ(ContentView::keyFileHasMapTilerKey(path), c.set) << c.name;
    }
}

TEST(ContentView, KeySetIsReadEachTimeTheContentComesOnScreen)
{
    ContentLibrary lib;
    // Key and preference both outlive a test, so they are cleared before the view is made;
    // otherwise the first expectation would depend on what ran earlier.
    APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QString());
    Preferences::remove("maptilerKeySet");
    ContentView content(lib.context, nullptr);
    QSignalSpy changed(&content, &ContentView::mapTilerKeySetChanged);
    content.show();
    EXPECT_FALSE(content.mapTilerKeySet());
    EXPECT_EQ(Preferences::boolean("maptilerKeySet"), false);

    APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QStringLiteral("abc"));
    EXPECT_FALSE(content.mapTilerKeySet()) << "read when the content comes on screen, not before";
    // Hiding and showing again makes the view read the key file anew; saving a key alone leaves
    // the flag as it was.
    content.hide();
    content.show();
    EXPECT_TRUE(content.mapTilerKeySet());
    EXPECT_EQ(Preferences::boolean("maptilerKeySet"), true);

    APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
    content.hide();
    content.show();
    EXPECT_FALSE(content.mapTilerKeySet());
    // Matches the three showings, which gave false, true and false.
    EXPECT_EQ(changed.size(), 3);
}

// --- elevation notes ---------------------------------------------------------------------------

namespace {

// Compared with the note word for word, so it has to change together with the text the view shows.
constexpr char keyNote[] = "Add a MapTiler key in Settings to show elevation.";

// Terrain tiles whose height rises 10 m a pixel from west to east, so a route along a row climbs.
QByteArray risingTile()
{
    QImage image(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            // Column 0 has code 100000, which is 0 m; column 1 has 100100, 10 m; column 511 has
            // 151100, 5110 m.
            const qint64 code = 100000 + qint64(x) * 100; // (code × 0.1 − 10000) m
            // The code is split into three bytes with red highest: 151100 becomes red 2, green 78,
            // blue 60, since 2 × 65536 + 78 × 256 + 60 = 151100.
            image.setPixel(x, y, qRgb(int((code >> 16) & 0xff), int((code >> 8) & 0xff), int(code & 0xff)));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    // Lossy compression would ruin the heights: one step of green is 25.6 m and one step of red
    // 6553.6 m.
    writer.setQuality(100); // lossless
    writer.write(image);
    return bytes;
}

// A view whose MapTiler address is a local server, starting without a key. The server is declared
// first and so destroyed last, after the view that sends it requests.
struct TerrainWindow
{
    FakeHttpServer server;
    ContentLibrary lib;
    std::unique_ptr<ContentView> content;
    QByteArray tile = risingTile();

    TerrainWindow()
    {
        server.setHandler([this](const FakeHttpRequest &request) {
            // Any zoom, column and row gets the same tile; every other path gets a 404.
            static const QRegularExpression tilePath("^/tiles/terrain-rgb-v2/\\d+/\\d+/\\d+\\.webp$");
            if (!tilePath.match(QString::fromUtf8(request.path())).hasMatch())
                return FakeHttpResponse{404, "text/plain", "no such tile"};
            return FakeHttpResponse{200, "image/webp", tile, {}, delayMs};
        });
        // Replaces the closed port set for the whole program. The server's address is known only
        // at run time, and it is stored before the view is made.
        Preferences::setText(QLatin1String(mapTilerBaseURLKey), server.baseUrl().toString());
        APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
        content = std::make_unique<ContentView>(lib.context, nullptr);
    }
    AppState &state() { return *content->appState(); }
    // Inside terrain tile 12/2137/1448.
    Route *straightRoute() { return lib.route("Ridge", {{46.52, 7.84}, {46.52, 7.88}}); }
    // Starts an update and waits for the fill to finish, or checks for 100 ms that none does.
    // wait() counts only signals that arrive while it runs, so the fill has to finish from the
    // event loop. A failed ASSERT leaves only this helper, and the calling test goes on.
    void update(Route *route, bool expectFill)
    {
        QSignalSpy finished(&content->elevationNotes(), &ElevationNotes::routeFillFinished);
        content->updateElevationNote(*route);
        if (expectFill)
            ASSERT_TRUE(finished.wait(20000));
        else
            EXPECT_FALSE(finished.wait(100));
    }
    // Read at each request, so a test can slow the tiles down after the fixture is built.
    std::atomic<int> delayMs = 0;
};

} // namespace

TEST(ContentViewElevation, NotesWithoutKeyAndForRoutesThatHaveHeights)
{
    TerrainWindow window;
    Route *straight = window.straightRoute();
    // Same line as the other route, but both points already have a height of 1200 m.
    Route *routed = window.lib.route("Routed", {{46.52, 7.84}, {46.52, 7.88}}, 1200.0);
    window.lib.context.save();

    window.update(straight, false);
    EXPECT_EQ(window.state().elevationNotes().value(straight->objectId()), keyNote);

    // A route with heights needs nothing: its note goes, even with no key.
    window.state().setElevationNotes({{routed->objectId(), "Elevation couldn't load."}});
    window.update(routed, false);
    EXPECT_FALSE(window.state().elevationNotes().contains(routed->objectId()));

    // With a key it still needs no tiles.
    APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QStringLiteral("k-123"));
    window.update(routed, false);
    // Counts since the fixture was built, so it covers all three updates, with and without a key.
    EXPECT_EQ(window.server.requestCount(), 0);
}

TEST(ContentViewElevation, FillRemovesTheNoteWritesHeightsAndRedrawsTheRoute)
{
    TerrainWindow window;
    Route *route = window.straightRoute();
    window.lib.context.save();
    window.state().setLibraryItems({LibraryItem(route)});
    window.update(route, false);
    ASSERT_EQ(window.state().elevationNotes().value(route->objectId()), keyNote);

    // A key is saved; the next update fills from the tile server.
    APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QStringLiteral("k-123"));
    // Made after setLibraryItems(), so the single signal expected below comes from the fill and
    // not from the setup.
    QSignalSpy redrawn(&window.state(), &AppState::libraryItemsChanged);
    window.update(route, true);
    EXPECT_FALSE(window.state().elevationNotes().contains(route->objectId()));
    EXPECT_GT(window.server.requestCount(), 0);
    for (RoutePoint *point : route->sortedPoints())
        EXPECT_TRUE(point->elevation().has_value());
    // The library's climb measure: the line rises to the east.
    ASSERT_TRUE(route->orsAscentMeters());
    // At zoom 12 the line spans about 233 of the tile's 512 pixels, or some 2330 m of climb, so
    // 100 leaves a wide margin. Heights never fall towards the east, hence a descent of exactly 0.
    EXPECT_GT(*route->orsAscentMeters(), 100.0);
    EXPECT_EQ(route->orsDescentMeters(), 0.0);
    EXPECT_FALSE(window.lib.context.hasChanges()) << "the filled route is saved";
    EXPECT_EQ(redrawn.size(), 1);
    // The test never calls setVisibleItems() itself.
    EXPECT_TRUE(window.state().visibleItems().contains(route->objectId()));

    // A waypoint placed on the map gets its height the same way, rounded to 0.1 m, and is saved.
    auto *waypoint = window.lib.context.create<Waypoint>(QStringLiteral("Camp"), 46.52, 7.86);
    window.lib.context.save();
    QSignalSpy waypointDone(&window.content->elevationNotes(), &ElevationNotes::waypointFillFinished);
    window.content->fillWaypointElevation(*waypoint, makeTerrainTileCache());
    ASSERT_TRUE(waypointDone.wait(20000));
    ASSERT_TRUE(waypoint->elevation());
    // A height already rounded to 0.1 m is unchanged by rounding again: 1234.6 stays 1234.6, while
    // 1234.56 would become 1234.6 and fail.
    EXPECT_DOUBLE_EQ(*waypoint->elevation(), std::round(*waypoint->elevation() * 10) / 10);
    EXPECT_FALSE(window.lib.context.hasChanges());
}

TEST(ContentViewElevation, AFillThatChangesNothingKeepsTheEarlierNote)
{
    TerrainWindow window;
    Route *route = window.straightRoute();
    window.lib.context.save();
    // Put there by hand, so that a note exists before the fill starts.
    window.state().setElevationNotes({{route->objectId(), keyNote}});
    APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QStringLiteral("k-456"));

    // The route is moved while its tiles are on their way: the fill writes nothing.
    window.delayMs = 400;
    QSignalSpy finished(&window.content->elevationNotes(), &ElevationNotes::routeFillFinished);
    window.content->updateElevationNote(*route);
    // Runs before the event loop turns again, while the delayed tiles are still awaited, so the
    // fill finds a last point at 7.89 instead of 7.88.
    route->sortedPoints().last()->setLongitude(7.89);
    ASSERT_TRUE(finished.wait(20000));
    // The signal's second argument carries the outcome.
    EXPECT_EQ(finished.first().at(1).value<ElevationFillOutcome>().kind,
              ElevationFillOutcome::Kind::routeChanged);
    EXPECT_EQ(window.state().elevationNotes().value(route->objectId()), keyNote);
    // The first point was not moved, yet it gets no height either: a changed route is left alone
    // as a whole, not filled in part.
    EXPECT_FALSE(route->sortedPoints().first()->elevation());
}
