// The map tools through the real main window, off-screen: the zoom box and the box of an area to
// avoid drawn with the mouse, tracks drawn click by click, the window's zoom and Escape keys,
// the measure panel, the grid and the tilted camera. Pictures go to $FQ_SCREENSHOT_DIR (else the
// temporary folder) to be looked at.
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "common/fakehttpserver.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "map/maptoolscontroller.h"
#include "map/maptoolsmodifier.h"
#include "map/measurepanel.h"
#include "map/tilesource.h"
#include "map/tilestore.h"
#include "routing/avoidareas.h"
#include "preferences/appsettings.h"
#include "preferences/preferences.h"

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

QByteArray toolsTilePNG(const QColor &fill)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(fill);
    {
        QPainter painter(&image);
        painter.setPen(fill.darker(115));
        painter.drawRect(0, 0, 255, 255);
        painter.setPen(fill.darker(140));
        painter.drawLine(0, 128, 255, 128);
        painter.drawLine(128, 0, 128, 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct ToolsTileServer
{
    QByteArray light = toolsTilePNG(QColor(214, 226, 204));
    QByteArray dark = toolsTilePNG(QColor(196, 214, 188));
    FakeHttpServer server{[this](const FakeHttpRequest &request) {
        const QList<QByteArray> parts = request.path().split('/');
        if (parts.size() != 5)
            return FakeHttpResponse{404, "text/plain", "no such tile"};
        const int parity = (parts[3].toInt() + parts[4].split('.').first().toInt()) % 2;
        return FakeHttpResponse{200, "image/png", parity ? dark : light};
    }};
    ToolsTileServer()
    {
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             server.baseUrl().toString() + "/tiles/{z}/{x}/{y}.png");
    }
};

QString toolsScreenshot(const QImage &image, const QString &name)
{
    const QString path = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
    image.save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
    return path;
}

void toolsWaitForTiles(MapCanvas &canvas)
{
    canvas.grab();
    QTest::qWait(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.tileStore().pendingCount() == 0; }, 10000));
    QTest::qWait(30);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            canvas.grab();
            return canvas.isDrawingComplete();
        },
        10000));
}

void sendMouse(QWidget *widget, QEvent::Type type, QPointF point, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, point, widget->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Presses at `from`, drags through the middle to `to`; releases unless told to hold.
void dragBox(MapCanvas *canvas, QPointF from, QPointF to, bool release = true)
{
    sendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    sendMouse(canvas, QEvent::MouseMove, to, Qt::LeftButton);
    if (release)
        sendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

struct ToolsWindow
{
    ToolsTileServer tiles;
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    MainWindow window{{}, library->mainContext()};
    ContentView *content = window.content();
    AppState &state = *content->appState();
    MapCanvas *canvas = content->defaultMapCanvas();

    ToolsWindow()
    {
        AvoidAreas::shared().setAreas({});
        window.resize(1280, 800);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        canvas->setRegion({{0, 0}, {0.5, 0.5}});
        QTest::qWait(20);
    }
    ~ToolsWindow()
    {
        AvoidAreas::shared().setAreas({});
        Preferences::remove(QLatin1String(AvoidAreas::preferenceKey));
    }
    void settle()
    {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    MapCanvasView *mapView() const { return content->findChild<MapCanvasView *>(); }
    // The corners of a box `degrees` wide and high around (0, 0).
    std::pair<QPointF, QPointF> box(double degrees) const
    {
        return {canvas->viewPointForCoordinate({degrees / 2, -degrees / 2}),
                canvas->viewPointForCoordinate({-degrees / 2, degrees / 2})};
    }
};

QList<Track *> newTracks(ModelContext &context)
{
    QList<Track *> tracks;
    for (Track *track : context.fetch<Track>())
        if (track->name() == QLatin1String("New Track"))
            tracks.append(track);
    return tracks;
}

} // namespace

TEST(MapToolsWindow, ZoomBoxAndAreasToAvoid)
{
    ToolsWindow w;
    w.state.setTool(MapTool::zoom);
    w.settle();
    EXPECT_FALSE(w.canvas->isScrollEnabled());
    const CoordinateRegion before = w.canvas->region();

    // An 8-point box is a slip: nothing happens.
    dragBox(w.canvas, {300, 200}, {308, 400});
    w.settle();
    EXPECT_EQ(w.canvas->region(), before);

    // Mid-drag the box shows in the accent colour.
    dragBox(w.canvas, {250, 180}, {520, 380}, false);
    w.settle();
    ASSERT_TRUE(w.canvas->toolBox());
    toolsWaitForTiles(*w.canvas);
    const QImage midDrag = w.window.grab().toImage();
    toolsScreenshot(midDrag, "fernquarry-maptools-zoombox.png");
    // Escape cancels the drag: no zoom.
    QTest::keyClick(w.canvas, Qt::Key_Escape);
    EXPECT_FALSE(w.canvas->toolBox());
    sendMouse(w.canvas, QEvent::MouseButtonRelease, {520, 380}, Qt::NoButton);
    w.settle();
    EXPECT_EQ(w.canvas->region(), before);

    // A real box zooms in on it.
    dragBox(w.canvas, {250, 180}, {520, 380});
    QTest::qWait(400); // the animation
    EXPECT_LT(w.canvas->region().span.longitudeDelta, before.span.longitudeDelta / 2);

    // Areas to avoid: 0.128° at the equator is over 200 km² and refused; 0.127° is taken.
    w.state.setTool(MapTool::hand);
    w.canvas->setRegion({{0, 0}, {0.5, 0.5}});
    w.state.setIsDrawingAvoidArea(true);
    w.settle();
    EXPECT_FALSE(w.canvas->isScrollEnabled());
    auto [a, b] = w.box(0.128);
    dragBox(w.canvas, a, b);
    w.settle();
    EXPECT_EQ(w.state.routingError(), AvoidAreas::tooBigMessage());
    EXPECT_TRUE(AvoidAreas::shared().areas().isEmpty());
    EXPECT_FALSE(w.state.isDrawingAvoidArea());

    w.state.setRoutingError(std::nullopt);
    w.state.setIsDrawingAvoidArea(true);
    w.settle();
    std::tie(a, b) = w.box(0.127);
    dragBox(w.canvas, a, b);
    w.settle();
    EXPECT_EQ(w.state.routingError(), std::nullopt);
    ASSERT_EQ(AvoidAreas::shared().areas().size(), 1);
    const AvoidArea area = AvoidAreas::shared().areas().first();
    EXPECT_EQ(area.name, QStringLiteral("Area to avoid 1"));
    EXPECT_NEAR(area.maxLat - area.minLat, 0.127, 0.002);
    w.settle();
    const auto &drawn = w.mapView()->tools().avoidOverlays();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->style().strokeColor.red(), 255);
    EXPECT_EQ(drawn[0]->style().dashPattern, (QList<double>{6, 4}));

    // The avoid box is drawn red while it is dragged.
    w.state.setIsDrawingAvoidArea(true);
    w.settle();
    std::tie(a, b) = w.box(0.06);
    dragBox(w.canvas, a, b, false);
    w.settle();
    toolsWaitForTiles(*w.canvas);
    toolsScreenshot(w.window.grab().toImage(), "fernquarry-maptools-avoid.png");
    QTest::keyClick(w.canvas, Qt::Key_Escape);
    sendMouse(w.canvas, QEvent::MouseButtonRelease, b, Qt::NoButton);
    EXPECT_EQ(AvoidAreas::shared().areas().size(), 1);
    // Focus loss cancels too, and the drawing mode stays on for another try.
    EXPECT_TRUE(w.state.isDrawingAvoidArea());
}

TEST(MapToolsWindow, TrackClicksMakeNewTracks)
{
    ToolsWindow w;
    ModelContext &context = w.library->mainContext();
    w.state.setTool(MapTool::track);
    w.settle();
    auto click = [&](double lat, double lon) {
        CommandBus::shared().postScoped(QStringLiteral("FernquarryAddTrackPoint"), &w.state,
                                        {{QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}});
    };
    click(0.01, 0.01);
    click(0.02, 0.03);
    click(0.04, 0.02);
    ASSERT_EQ(newTracks(context).size(), 1);
    Track *first = newTracks(context).first();
    EXPECT_EQ(first->points().size(), 3);
    EXPECT_EQ(first->sortedSegments().size(), 1);
    EXPECT_TRUE(w.state.visibleItems().contains(first->objectId()));
    EXPECT_EQ(w.state.draftTrackID(), first->objectId());
    ASSERT_FALSE(first->lists().isEmpty());
    EXPECT_EQ(first->lists().first()->name(), QStringLiteral("Unlisted Data"));

    // Another window's click changes nothing here.
    AppState other;
    CommandBus::shared().postScoped(QStringLiteral("FernquarryAddTrackPoint"), &other,
                                    {{QStringLiteral("lat"), 1.0}, {QStringLiteral("lon"), 1.0}});
    EXPECT_EQ(first->points().size(), 3);

    // A tool change ends the track: the next click starts a second one.
    w.state.setTool(MapTool::hand);
    w.state.setTool(MapTool::track);
    click(0.05, 0.05);
    EXPECT_EQ(newTracks(context).size(), 2);
    EXPECT_EQ(first->points().size(), 3);
}

TEST(MapToolsWindow, KeysZoomAndClearButPassWhileTyping)
{
    ToolsWindow w;
    w.canvas->setFocus();
    w.settle();
    const qint64 token = w.state.mapCommandToken();
    QTest::keyClick(w.canvas, '=');
    EXPECT_EQ(w.state.mapCommandToken(), token + 1);
    EXPECT_EQ(w.state.mapCommand(), MapCommand::of(MapCommand::Kind::zoomIn));
    QTest::keyClick(w.canvas, '-');
    EXPECT_EQ(w.state.mapCommand(), MapCommand::of(MapCommand::Kind::zoomOut));
    QTest::keyClick(w.canvas, '+', Qt::ShiftModifier); // Shift does not matter
    EXPECT_EQ(w.state.mapCommandToken(), token + 3);
    // With Alt held the key goes on untouched; with Control it reaches the menu's own shortcut.
    QTest::keyClick(w.canvas, '=', Qt::AltModifier);
    EXPECT_EQ(w.state.mapCommandToken(), token + 3);
    QTest::keyClick(w.canvas, '=', Qt::ControlModifier);
    EXPECT_EQ(w.state.mapCommand(), MapCommand::of(MapCommand::Kind::maxZoomIn));
    EXPECT_EQ(w.state.mapCommandToken(), token + 4);

    // Typed into the library search, "=" is text.
    QLineEdit *search = nullptr;
    for (QLineEdit *edit : w.window.findChildren<QLineEdit *>())
        if (edit->placeholderText() == QLatin1String("Search library"))
            search = edit;
    ASSERT_NE(search, nullptr);
    search->setFocus();
    w.settle();
    QTest::keyClick(search, '=');
    EXPECT_EQ(search->text(), QStringLiteral("="));
    EXPECT_EQ(w.state.mapCommandToken(), token + 4);
    search->clear();

    // Escape clears a measurement with the measure tool, and only then.
    w.canvas->setFocus();
    w.state.setMeasurePoints({{0, 0}, {0.1, 0.1}});
    QTest::keyClick(w.canvas, Qt::Key_Escape);
    EXPECT_EQ(w.state.measurePoints().size(), 2);
    w.state.setTool(MapTool::measure);
    QTest::keyClick(w.canvas, Qt::Key_Escape);
    EXPECT_TRUE(w.state.measurePoints().isEmpty());
    // Leaving the measure tool clears the points too.
    w.state.setMeasurePoints({{0, 0}});
    w.state.setTool(MapTool::hand);
    EXPECT_TRUE(w.state.measurePoints().isEmpty());

    // Hidden content watches no keys.
    w.window.hide();
    w.settle();
    EXPECT_FALSE(w.content->mapTools()->hasKeyMonitor());
}

TEST(MapToolsWindow, MeasurePanelGridAndScreenshots)
{
    ToolsWindow w;
    MeasurePanel *panel = w.mapView()->measurePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    w.state.setTool(MapTool::measure);
    w.settle();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->hintText(), QStringLiteral("Click the map to start measuring."));
    EXPECT_FALSE(panel->offersClear());
    // Top right over the map.
    const QPoint corner = panel->mapTo(w.mapView(), QPoint(0, 0));
    EXPECT_GT(corner.x(), w.mapView()->width() / 2);
    EXPECT_LT(corner.y(), 40);

    w.state.setMeasurePoints({{0, 0}});
    EXPECT_EQ(panel->hintText(), QStringLiteral("Click another point."));
    EXPECT_TRUE(panel->offersClear());

    w.state.setMeasurePoints({{0, 0}, {1, 1}});
    EXPECT_EQ(panel->totalText(), QStringLiteral("157.2 km"));
    EXPECT_EQ(panel->lastLegText(), panel->totalText());
    EXPECT_EQ(panel->bearingText(), QStringLiteral("45° NE"));
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
    EXPECT_EQ(panel->totalText(), QStringLiteral("97.7 mi"));
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
    w.state.setMeasurePoints({{0, 0}, {1, 1}, {2, 0.993}});
    EXPECT_EQ(panel->bearingText(), QStringLiteral("360° N"));
    EXPECT_NE(panel->totalText(), panel->lastLegText());
    EXPECT_EQ(MeasurePanel::bearingText(22.4), QStringLiteral("22° N"));
    EXPECT_EQ(MeasurePanel::bearingText(22.6), QStringLiteral("23° NE"));
    EXPECT_EQ(MeasurePanel::bearingText(90), QStringLiteral("90° E"));

    // The picture: grid, a measured line with its pins and the panel, an area to avoid.
    w.canvas->setRegion({{0.5, 0.5}, {3, 3}});
    AvoidAreas::shared().add(1.2, 1.3, -0.2, -0.1);
    w.state.setMeasurePoints({{0, 0}, {0.6, 1.1}, {1.4, 0.9}});
    w.state.setShowGrid(true);
    w.settle();
    EXPECT_FALSE(w.mapView()->tools().gridOverlays().empty());
    toolsWaitForTiles(*w.canvas);
    // The empty library's card sits over the map's middle, where the line runs: set it aside.
    if (auto *card = w.window.findChild<QWidget *>(QStringLiteral("emptyMapCard")))
        card->hide();
    QImage shot = w.window.grab().toImage();
    toolsScreenshot(shot, "fernquarry-maptools-measure-grid.png");
    const QPoint mapOrigin = w.canvas->mapTo(&w.window, QPoint(0, 0));
    // The panel is drawn where it says it is, over the map.
    EXPECT_TRUE(panel->geometry().intersects(w.canvas->geometry()));
    // The measured line is drawn in the accent colour between the first two pins.
    const QPointF mid = (w.canvas->viewPointForCoordinate({0, 0}) + w.canvas->viewPointForCoordinate({0.6, 1.1})) / 2;
    bool lineFound = false;
    for (int dy = -3; dy <= 3 && !lineFound; ++dy)
        for (int dx = -3; dx <= 3 && !lineFound; ++dx) {
            const QColor c = shot.pixelColor(mapOrigin + mid.toPoint() + QPoint(dx, dy));
            lineFound = c.green() > 180 && c.blue() < 120 && c.red() > 120;
        }
    EXPECT_TRUE(lineFound);

    // "Clear" empties the points.
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("measureClear")), Qt::LeftButton);
    EXPECT_TRUE(w.state.measurePoints().isEmpty());

    // 3D: the camera tilts at once here; the ground is drawn in perspective.
    w.state.setShowGrid(true);
    w.state.setIs3D(true);
    w.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.canvas->camera().pitch >= 59; }, 2000));
    QTest::qWait(300);
    toolsWaitForTiles(*w.canvas);
    shot = w.window.grab().toImage();
    toolsScreenshot(shot, "fernquarry-maptools-3d.png");
    // A point of the map and the view point it is drawn at agree both ways.
    const QPointF onScreen = w.canvas->viewPointForCoordinate({0.5, 0.6});
    const GeoCoordinate back = w.canvas->coordinateForViewPoint(onScreen);
    EXPECT_NEAR(back.latitude, 0.5, 1e-6);
    EXPECT_NEAR(back.longitude, 0.6, 1e-6);
    w.state.setIs3D(false);
    w.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.canvas->camera().pitch == 0; }, 2000));
}

TEST(MapToolsWindow, HideAllOnMapUndoneOffersNoRedoAndGroupsKeepWhatIsDrawn)
{
    ToolsWindow w;
    ModelContext &context = w.library->mainContext();
    auto *folderTrack = context.create<Track>(QStringLiteral("In folder"));
    auto *other = context.create<Track>(QStringLiteral("Other"));
    w.state.setLibraryItems({LibraryItem(folderTrack), LibraryItem(other)});
    w.state.setVisibleItems({folderTrack->objectId(), other->objectId()});
    QUndoStack *undo = w.window.undoStack();
    registerVisibilityUndo(w.state, QStringLiteral("Hide All on Map"), undo);
    w.state.setVisibleItems({});
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(w.state.visibleItems(), (QSet<ObjectId>{folderTrack->objectId(), other->objectId()}));
    EXPECT_FALSE(undo->canRedo());

    // Show-only-selected on: hiding one item keeps the others drawn now, then turns it off.
    w.state.setSelectedItems({folderTrack->objectId()});
    w.state.setShowOnlySelected(true);
    w.state.setItemsVisible({other->objectId()}, false);
    EXPECT_FALSE(w.state.showOnlySelected());
    EXPECT_EQ(w.state.visibleItems(), QSet<ObjectId>{folderTrack->objectId()});
    w.state.setItemsVisible({other->objectId()}, true);
    EXPECT_EQ(w.state.visibleItems(), (QSet<ObjectId>{folderTrack->objectId(), other->objectId()}));
}

TEST(MapToolsWindow, FittingShowsTheLibraryNotTheGridMeasureOrAreasToAvoid)
{
    ToolsWindow w;
    ModelContext &context = w.library->mainContext();
    auto *list = context.create<GPXList>(QStringLiteral("Imported"), QDateTime::currentDateTimeUtc());
    auto *camp = context.create<Waypoint>(QStringLiteral("Camp"), 46.5, 8.5);
    list->addWaypoint(camp);
    context.save();
    w.settle();
    w.state.setLibraryItems({LibraryItem(list), LibraryItem(camp)});
    w.state.setVisibleItems({camp->objectId()});
    w.settle();
    ASSERT_EQ(w.canvas->content().annotations().size(), 1u);
    // From a wide view elsewhere, as after an import, to the one waypoint.
    const auto fit = [&w] {
        w.canvas->setRegion({{30, -20}, {8, 8}});
        w.state.setZoomToFitTrigger(QUuid::createUuid());
        w.settle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.canvas->isAnimating(); }, 3000));
        return w.canvas->region();
    };
    const CoordinateRegion alone = fit();
    ASSERT_LT(alone.span.longitudeDelta, 0.01);

    // The grid (drawn wider than the view), an area to avoid some 300 km away and a measured line.
    w.state.setShowGrid(true);
    ASSERT_TRUE(AvoidAreas::shared().add(49.2, 49.3, 8.4, 8.6));
    w.state.setMeasurePoints({{46.5, 8.5}, {45.0, 6.0}});
    w.settle();
    ASSERT_FALSE(w.mapView()->tools().gridOverlays().empty());
    ASSERT_EQ(w.mapView()->tools().avoidOverlays().size(), 1u);
    ASSERT_TRUE(w.mapView()->tools().measureOverlay());

    const CoordinateRegion withTools = fit();
    EXPECT_NEAR(withTools.span.longitudeDelta, alone.span.longitudeDelta, alone.span.longitudeDelta * 1e-6);
    EXPECT_NEAR(withTools.center.latitude, 46.5, 1e-3);
    EXPECT_NEAR(withTools.center.longitude, 8.5, 1e-3);
    // Fitting again does not creep outwards with the grid redrawn for the new view.
    EXPECT_NEAR(fit().span.longitudeDelta, alone.span.longitudeDelta, alone.span.longitudeDelta * 1e-6);
}
