// The mouse on the main window's map: clicks by tool, drags, the context menus and "What's
// here?", driven through a real MainWindow off-screen with QTest mouse events, watching what is
// posted on the command bus. Items are placed by view points of a fixed region, so distances in
// the tests are the distances on screen.
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/mylocationmodel.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/persistentidentifier.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/rptpointvalue.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "map/mapclicks.h"
#include "map/mapcontent.h"
#include "map/mapitemcontent.h"
#include "map/tilesource.h"
#include "map/viewporttracking.h"
#include "preferences/preferences.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace fq;

namespace {

struct Posted
{
    QString name;
    QVariantMap info;
    MapTool toolAtPost;
};

// The map starts where it was last left, so it does not fit itself to the first items the tests
// place by view points.
struct LastPosition
{
    LastPosition()
    {
        Preferences::store().setValue(ViewportTracking::lastMapPositionKey,
                                      QVariantMap{{"lat", 46.5}, {"lon", 8.0}, {"span", 0.2}});
    }
};

// A main window whose map shows a fixed region; items are made at view points.
struct MapWindow : LastPosition
{
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    ModelContext &context = library->mainContext();
    MainWindow window{{}, context};
    AppState &state = *window.appState();
    MapCanvas &canvas = *window.content()->defaultMapCanvas();
    MapCanvasView &view = *window.content()->mapCanvasView();
    MapMouse &mouse = view.mouse();
    QList<LibraryItem> items;
    QList<Posted> posted;
    QMetaObject::Connection spy;

    MapWindow()
    {
        // No tile leaves the machine.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        // The items of these tests are made by hand and never filed in a list: a placeholder
        // stands in for the sidebar, which would list the library's own.
        window.setSidebarWidget(new QLabel(QStringLiteral("Library")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.resize(1280, 800);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        canvas.setRegion({{46.5, 8.0}, {0.2, 0.2}});
        flush();
        spy = QObject::connect(&CommandBus::shared(), &CommandBus::posted,
                               [this](const QString &name, const QVariantMap &info, const QVariant &) {
                                   // What the map posts; the route editor's own announcement of a
                                   // point it made in answer is not the mouse's doing.
                                   if (name != QStringLiteral("FernquarryRouteShapingPointCreated"))
                                       posted.append({name, info, state.tool()});
                               });
    }
    ~MapWindow()
    {
        QObject::disconnect(spy);
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }

    GeoCoordinate at(QPointF p) const { return canvas.coordinateForViewPoint(p); }
    void flush()
    {
        view.coordinator().updateMapView();
        QCoreApplication::processEvents();
    }
    void add(LibraryModel *model)
    {
        if (auto *w = dynamic_cast<Waypoint *>(model))
            items.append(LibraryItem(w));
        else if (auto *t = dynamic_cast<Track *>(model))
            items.append(LibraryItem(t));
        else if (auto *r = dynamic_cast<Route *>(model))
            items.append(LibraryItem(r));
        state.setLibraryItems(items);
        QSet<ObjectId> visible = state.visibleItems();
        visible.insert(model->objectId());
        state.setVisibleItems(visible);
        flush();
    }
    Waypoint *waypoint(const QString &name, QPointF p)
    {
        const GeoCoordinate c = at(p);
        auto *w = context.create<Waypoint>(name, c.latitude, c.longitude);
        add(w);
        return w;
    }
    Track *track(const QList<QPointF> &points)
    {
        auto *t = context.create<Track>(QStringLiteral("Walk"));
        auto *segment = context.create<TrackSegment>(0);
        QList<TrackPointValue> values;
        for (QPointF p : points) {
            const GeoCoordinate c = at(p);
            values.append({c.latitude, c.longitude, {}, {}});
        }
        segment->setPoints(values);
        t->addSegment(segment);
        add(t);
        return t;
    }
    // Points in order 0, 1, 2 …; the middle ones shaping unless `via` says otherwise.
    Route *route(const QString &name, const QList<QPointF> &points, bool middleVia = false)
    {
        auto *r = context.create<Route>(name);
        for (qsizetype i = 0; i < points.size(); ++i) {
            const GeoCoordinate c = at(points[i]);
            const bool end = i == 0 || i == points.size() - 1;
            r->addPoint(context.create<RoutePoint>(
                c.latitude, c.longitude, std::nullopt, std::optional(QStringLiteral("P%1").arg(i)), i,
                end || middleVia ? RoutePointType::via : RoutePointType::shaping));
        }
        add(r);
        return r;
    }
    void select(LibraryModel *model)
    {
        state.setSelectedItems({model->objectId()});
        flush();
    }
    void click(QPointF p, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(&canvas, Qt::LeftButton, modifiers, p.toPoint());
        flush();
    }
    void drag(QPointF from, QPointF to)
    {
        QTest::mousePress(&canvas, Qt::LeftButton, {}, from.toPoint());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(&canvas, (from + (to - from) * step / 4.0).toPoint());
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, to.toPoint());
        flush();
    }
    QMenu *rightClick(QPointF p)
    {
        QTest::mouseClick(&canvas, Qt::RightButton, {}, p.toPoint());
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    QStringList names() const
    {
        QStringList list;
        for (const Posted &p : posted)
            list << p.name;
        return list;
    }
    const Posted *last(const QString &name) const
    {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it) {
            if (it->name == name)
                return &*it;
        }
        return nullptr;
    }
};

void saveShot(QWidget *widget, const QString &name)
{
    const QString path = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
    EXPECT_TRUE(widget->grab().save(path));
}

QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

TEST(MapMouse, ClicksPickAnnotationsBeforeLinesAndLinesWithinTwelvePoints)
{
    MapWindow w;
    Track *track = w.track({{100, 300}, {600, 300}});
    Waypoint *hut = w.waypoint(QStringLiteral("Hut"), {300, 287});

    // The marker 11 points away wins over the line 2 points away.
    w.click({300, 298});
    EXPECT_EQ(w.state.selectedItems(), QSet<ObjectId>{hut->objectId()});
    // The line alone: 10 points selects it, 12 does not (and clears the selection).
    w.click({450, 310});
    EXPECT_EQ(w.state.selectedItems(), QSet<ObjectId>{track->objectId()});
    w.click({450, 312});
    EXPECT_TRUE(w.state.selectedItems().isEmpty());
    EXPECT_TRUE(w.names().isEmpty());
}

TEST(MapMouse, ClicksOnTheEditedRouteInsertOnLegsAndNotBesidePoints)
{
    MapWindow w;
    Route *route = w.route(QStringLiteral("Tour"), {{150, 400}, {350, 400}, {550, 400}});
    w.select(route);

    // 6 points from the second leg: a via point after order 1.
    w.click({450, 406});
    const Posted *insert = w.last(QStringLiteral("FernquarryInsertRouteViaPoint"));
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->info.value("afterOrder").toInt(), 1);
    EXPECT_NEAR(insert->info.value("lat").toDouble(), w.at({450, 406}).latitude, 1e-9);
    EXPECT_EQ(w.state.selectedItems(), QSet<ObjectId>{route->objectId()});

    // 10 points from a point (and off the legs): nothing at all.
    w.posted.clear();
    w.click({350, 390});
    EXPECT_TRUE(w.names().isEmpty());
    EXPECT_EQ(w.state.selectedItems(), QSet<ObjectId>{route->objectId()});

    // While drawing it, the same leg click inserts a shaping point.
    w.state.setIsCreatingRoute(true);
    w.state.setDraftRouteID(route->objectId());
    w.posted.clear();
    w.click({250, 406}); // the via point inserted above now sits on the second leg
    EXPECT_EQ(w.names(), QStringList{"FernquarryInsertRouteShapingPoint"});

    // Far from the route the hand selects again (nothing here) and inserts nothing.
    w.state.setIsCreatingRoute(false);
    w.state.setDraftRouteID(std::nullopt);
    w.posted.clear();
    w.click({450, 600});
    EXPECT_TRUE(w.state.selectedItems().isEmpty());
    EXPECT_TRUE(w.names().isEmpty());
}

TEST(MapMouse, LegsOfOnePointRoutesAndRoadSnappedLegs)
{
    MapWindow w;
    Route *single = w.route(QStringLiteral("Single"), {{300, 300}});
    w.select(single);
    const maphit::Scene scene{w.canvas, w.view.coordinator().itemContent(), w.state};
    EXPECT_FALSE(maphit::nearestLeg(scene, {300, 300}));

    // The first leg follows a road that bends down through (250, 500); the straight line is not hit.
    Route *snapped = w.route(QStringLiteral("Snapped"), {{100, 400}, {400, 400}, {600, 400}});
    QList<RptPointValue> road;
    for (QPointF p : {QPointF(100, 400), QPointF(250, 500), QPointF(400, 400)}) {
        const GeoCoordinate c = w.at(p);
        road.append({c.latitude, c.longitude, {}});
    }
    snapped->sortedPoints()[0]->setRoadSnappedPoints(RptPointValue::encode(road));
    w.select(snapped);
    const auto onRoad = maphit::nearestLeg(scene, {250, 497});
    ASSERT_TRUE(onRoad);
    EXPECT_EQ(onRoad->afterOrder, 0);
    EXPECT_FALSE(maphit::nearestLeg(scene, {250, 400}));
    // The leg after it is straight.
    EXPECT_EQ(maphit::nearestLeg(scene, {500, 404})->afterOrder, 1);
}

TEST(MapMouse, DrawingSnapsToWaypointsAndAltMakesTheLegDirect)
{
    MapWindow w;
    Waypoint *spring = w.waypoint(QStringLiteral("Spring"), {400, 300});
    w.state.setIsCreatingRoute(true);
    w.state.setTool(MapTool::route);
    w.flush();

    // 14 points from the marker: the waypoint's own coordinate and title.
    w.click({400, 314});
    const Posted *via = w.last(QStringLiteral("FernquarryAddRouteViaPoint"));
    ASSERT_NE(via, nullptr);
    EXPECT_DOUBLE_EQ(via->info.value("lat").toDouble(), spring->latitude());
    EXPECT_DOUBLE_EQ(via->info.value("lon").toDouble(), spring->longitude());
    EXPECT_EQ(via->info.value("name").toString(), QStringLiteral("Spring"));
    EXPECT_FALSE(via->info.value("direct").toBool());

    // Empty map with Alt: direct, no name.
    w.posted.clear();
    w.click({200, 500}, Qt::AltModifier);
    via = w.last(QStringLiteral("FernquarryAddRouteViaPoint"));
    ASSERT_NE(via, nullptr);
    EXPECT_TRUE(via->info.value("direct").toBool());
    EXPECT_FALSE(via->info.contains("name"));
    EXPECT_NEAR(via->info.value("lon").toDouble(), w.at({200, 500}).longitude, 1e-9);
}

TEST(MapMouse, ToolsSelectorMeasureWaypointAndTheLocationDot)
{
    MapWindow w;
    Waypoint *hut = w.waypoint(QStringLiteral("Hut"), {300, 300});
    Route *route = w.route(QStringLiteral("Tour"), {{150, 500}, {550, 500}});

    // The selector while drawing edits the route instead of selecting.
    w.state.setTool(MapTool::selector);
    w.state.setIsCreatingRoute(true);
    w.state.setDraftRouteID(route->objectId());
    w.flush();
    w.click({350, 504});
    EXPECT_EQ(w.names(), QStringList{"FernquarryInsertRouteShapingPoint"});
    w.state.setIsCreatingRoute(false);
    w.state.setDraftRouteID(std::nullopt);

    // Measure appends one point per click, whatever is selected.
    w.select(hut);
    w.state.setTool(MapTool::measure);
    w.click({100, 100});
    w.click({200, 120});
    ASSERT_EQ(w.state.measurePoints().size(), 2);
    EXPECT_NEAR(w.state.measurePoints()[1].longitude, w.at({200, 120}).longitude, 1e-9);

    // The waypoint tool adds a waypoint on empty map, none on a marker.
    w.state.setTool(MapTool::waypoint);
    w.posted.clear();
    const QRectF marker =
        w.canvas.content()
            .viewFor(
                w.view.coordinator().itemContent().drawnAnnotations().value(hut->objectId()).front().get())
            ->frameAt(w.canvas.viewPointForCoordinate(hut->coordinate()));
    w.click(marker.center());
    EXPECT_TRUE(w.names().isEmpty());
    w.click({420, 200});
    EXPECT_EQ(w.names(), QStringList{"FernquarryAddWaypointAtCoordinate"});

    // The location dot opens the card and stays unselected.
    w.state.setTool(MapTool::hand);
    MyLocationModel *location = w.state.myLocation();
    const GeoCoordinate here = w.at({500, 250});
    location->setLocation(LocationFix{here.latitude, here.longitude, 20.0});
    location->setShowsDot(true);
    w.flush();
    w.click({500, 250});
    EXPECT_TRUE(location->showCard());
    EXPECT_TRUE(w.canvas.content().selectedAnnotations().empty());
}

TEST(MapMouse, DraggingRoutePointsAndWaypoints)
{
    MapWindow w;
    Route *route = w.route(QStringLiteral("Tour"), {{150, 400}, {350, 400}, {550, 400}});
    Waypoint *hut = w.waypoint(QStringLiteral("Hut"), {400, 200});
    w.select(route);
    const MapCamera camera = w.canvas.camera();

    // 17 points below the middle point: that point moves.
    w.drag({350, 417}, {360, 480});
    const Posted *moved = w.last(QStringLiteral("FernquarryRoutePointMoved"));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->info.value("order").toInt(), 1);
    EXPECT_FALSE(moved->info.value("inserted").toBool());
    EXPECT_NEAR(moved->info.value("lat").toDouble(), w.at({360, 480}).latitude, 1e-9);
    EXPECT_FALSE(w.names().contains("FernquarryInsertRouteShapingPoint"));
    EXPECT_EQ(w.canvas.camera(), camera);

    // On the line 19 points from the first point: a shaping point is inserted and moved.
    w.posted.clear();
    w.drag({169, 400}, {200, 350});
    EXPECT_EQ(w.names(), (QStringList{"FernquarryInsertRouteShapingPoint", "FernquarryRoutePointMoved"}));
    EXPECT_EQ(w.posted[0].info.value("afterOrder").toInt(), 0);
    EXPECT_EQ(w.posted[1].info.value("order").toInt(), 1);
    EXPECT_TRUE(w.posted[1].info.value("inserted").toBool());
    EXPECT_EQ(w.canvas.camera(), camera);

    // A waypoint dragged by its marker: one move with its identifier and the drop point.
    w.posted.clear();
    const std::shared_ptr<MapAnnotation> annotation =
        w.view.coordinator().itemContent().drawnAnnotations().value(hut->objectId()).front();
    const QPointF grab = w.canvas.content()
                             .viewFor(annotation.get())
                             ->frameAt(w.canvas.viewPointForCoordinate(hut->coordinate()))
                             .center();
    // The move is carried out at once, so the drop point is measured from where the hut stood.
    const QPointF hutBefore = w.canvas.viewPointForCoordinate(hut->coordinate());
    w.drag(grab, grab + QPointF(60, 40));
    EXPECT_EQ(w.names(), QStringList{"FernquarryWaypointMoved"});
    EXPECT_EQ(w.posted[0].info.value("id").value<PersistentIdentifier>(), hut->persistentIdentifier());
    const GeoCoordinate dropped = w.at(hutBefore + QPointF(60, 40));
    EXPECT_NEAR(w.posted[0].info.value("lat").toDouble(), dropped.latitude, 1e-9);
    EXPECT_NEAR(w.posted[0].info.value("lon").toDouble(), dropped.longitude, 1e-9);
    EXPECT_EQ(w.canvas.camera(), camera);
}

TEST(MapMouse, ContextMenusByWhatIsUnderThePointer)
{
    MapWindow w;
    Track *track = w.track({{100, 150}, {600, 150}});
    Route *other = w.route(QStringLiteral("Other"), {{100, 600}, {300, 600}});
    Route *route = w.route(QStringLiteral("Tour"), {{150, 400}, {350, 400}, {550, 400}}, true);
    (void)track;

    // Empty map.
    QMenu *menu = w.rightClick({400, 270});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(menu), (QStringList{"Add waypoint here", "What's here?"}));
    menu->close();
    // Over a track line: no delete item. Over a route line: "Delete Route…" first.
    menu = w.rightClick({300, 155});
    EXPECT_EQ(menuTexts(menu), (QStringList{"Add waypoint here", "What's here?"}));
    menu->close();
    menu = w.rightClick({250, 405});
    EXPECT_EQ(menuTexts(menu),
              (QStringList{QString::fromUtf8("Delete Route…"), "---", "Add waypoint here", "What's here?"}));
    saveShot(menu, "fernquarry-map-menu.png");
    menu->close();

    // The selected route's endpoint and middle via point.
    w.select(route);
    menu = w.rightClick({155, 405});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(menu), (QStringList{"Delete point", QString::fromUtf8("Delete Route…")}));
    menu->close();
    menu = w.rightClick({350, 410});
    ASSERT_EQ(menuTexts(menu), (QStringList{"Delete point", QString::fromUtf8("Delete Route…"), "---",
                                            "Announce on device", "Don't announce"}));
    saveShot(menu, "fernquarry-route-point-menu.png");
    QAction *announce = menuAction(menu, "Announce on device");
    QAction *silent = menuAction(menu, "Don't announce");
    EXPECT_TRUE(announce->isChecked());
    EXPECT_FALSE(announce->isEnabled());
    EXPECT_FALSE(silent->isChecked());
    EXPECT_TRUE(silent->isEnabled());
    w.posted.clear();
    silent->trigger();
    ASSERT_EQ(w.names(), QStringList{"FernquarryToggleRoutePointType"});
    EXPECT_EQ(w.posted[0].info.value("order").toInt(), 1);
    menu->close();

    // Another route's point, with this route selected: the map menu, deleting that route.
    menu = w.rightClick({300, 605});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(menu),
              (QStringList{QString::fromUtf8("Delete Route…"), "---", "Add waypoint here", "What's here?"}));
    w.posted.clear();
    menuAction(menu, QString::fromUtf8("Delete Route…"))->trigger();
    EXPECT_EQ(w.state.selectedItems(), QSet<ObjectId>{other->objectId()});
    EXPECT_EQ(w.names(), QStringList{"FernquarryDeleteSelection"});
    if (QMessageBox *confirm = w.window.content()->deleteConfirmation())
        confirm->reject();
}

TEST(MapMouse, AddWaypointHereAndWhatsHere)
{
    MapWindow w;
    // Where the click lands, to the last decimal the test chooses.
    QList<std::function<void(PlaceLookupAnswer)>> pending;
    w.mouse.setReverseGeocoder([&](double, double, std::function<void(PlaceLookupAnswer)> done) {
        pending.append(std::move(done));
    });
    QMenu *menu = w.rightClick({400, 300});
    ASSERT_NE(menu, nullptr);
    const GeoCoordinate c = *w.mouse.pendingAddCoordinate();
    menuAction(menu, "Add waypoint here")->trigger();
    const Posted *added = w.last(QStringLiteral("FernquarryAddWaypointAtCoordinate"));
    ASSERT_NE(added, nullptr);
    EXPECT_DOUBLE_EQ(added->info.value("lat").toDouble(), c.latitude);
    EXPECT_FALSE(w.mouse.pendingAddCoordinate());
    menu->close();

    menu = w.rightClick({400, 300});
    menuAction(menu, "What's here?")->trigger();
    const QString text = MapMouse::coordinateText(c.latitude, c.longitude);
    ASSERT_TRUE(w.state.placePin());
    EXPECT_EQ(w.state.placePin()->name, QString::fromUtf8("Looking up…"));
    EXPECT_EQ(w.state.placePin()->subtitle, text);
    ASSERT_EQ(pending.size(), 1);
    pending[0]({QStringLiteral("Zürich"), QStringLiteral("Zürich"), QStringLiteral("Switzerland")});
    EXPECT_EQ(w.state.placePin()->name, QStringLiteral("Zürich"));
    EXPECT_EQ(w.state.placePin()->subtitle, QStringLiteral("Switzerland · ") + text);
    menu->close();

    // The texts themselves, under the German locale of the tests.
    EXPECT_EQ(MapMouse::coordinateText(47.123456, 8.5), QStringLiteral("47.12346, 8.50000"));
    const auto [name, subtitle] = MapMouse::placeTexts({}, QStringLiteral("47.12346, 8.50000"));
    EXPECT_EQ(name, QStringLiteral("Unnamed place"));
    EXPECT_EQ(subtitle, QStringLiteral("47.12346, 8.50000"));
    // The stand-in geocoder answers nothing, later.
    w.mouse.setReverseGeocoder(MapMouse::sharedReverseGeocoder());
    menu = w.rightClick({420, 320});
    menuAction(menu, "What's here?")->trigger();
    menu->close();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.state.placePin()->name == QStringLiteral("Unnamed place"); }, 2000));
}

TEST(MapMouse, DeleteRouteWhileDrawingSwitchesToTheHandFirst)
{
    MapWindow w;
    Route *route = w.route(QStringLiteral("Tour"), {{150, 400}, {550, 400}});
    w.state.setTool(MapTool::route);
    w.state.setIsCreatingRoute(true);
    w.flush();
    QMenu *menu = w.rightClick({350, 404});
    ASSERT_NE(menu, nullptr);
    menuAction(menu, QString::fromUtf8("Delete Route…"))->trigger();
    const Posted *deletion = w.last(QStringLiteral("FernquarryDeleteSelection"));
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(deletion->toolAtPost, MapTool::hand);
    EXPECT_EQ(w.state.selectedItems(), QSet<ObjectId>{route->objectId()});
    menu->close();
    if (QMessageBox *confirm = w.window.content()->deleteConfirmation())
        confirm->reject();
}
