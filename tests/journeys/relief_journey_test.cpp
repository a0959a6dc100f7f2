// The 3D view over the relief of the land, through the real window: a synthetic ridge served by
// the fake terrain server rises when 3D is switched on, a track across it follows it, the pointer
// picks, reads and hides on it; with the server refusing, the flat tilted map and the map's notice
// show. The real heights above Burrard Inlet are shown in Light and Dark to be looked at.
#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/sharedmodelcontainer.h"
#include "common/faketerrain.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/sqlitedatabase.h"
#include "library/waypoint.h"
#include "map/libraryitemcontent.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "map/mapchrome.h"
#include "map/mapcoordinator.h"
#include "map/mapitemcontent.h"
#include "map/mapreadout.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/libraryitem.h"

#include <QMouseEvent>
#include <QTest>
#include <QUndoStack>

#include <cmath>

using namespace fq;
using namespace fq::journey;

namespace {

class ReliefJourney : public Journey
{
protected:
    void TearDown() override
    {
        Journey::TearDown();
        Preferences::remove(QStringLiteral("appAppearance"));
        applyAppAppearance(AppAppearance::system);
    }

    MapCanvas &canvas() const { return content()->mapCanvasView()->canvas(); }

    // Looks north over `centre` from `distance` metres, pitched as 3D leaves the camera.
    void lookNorth(GeoCoordinate centre, double distance)
    {
        canvas().setCamera(MapCamera{centre, distance, 0, 60});
        ASSERT_TRUE(waitFor([&] { return !canvas().isAnimating(); }));
    }

    // 3D on from the View menu, the camera tilted.
    void switchTo3D()
    {
        ASSERT_TRUE(choose(QStringLiteral("View"), QStringLiteral("3D")));
        ASSERT_TRUE(waitFor([&] { return canvas().camera().pitch >= 59 && !canvas().isAnimating(); }, 8000));
    }

    // Draws until the relief no longer changes: its tiles have all arrived.
    bool reliefSettles(GeoCoordinate watched)
    {
        std::optional<QPointF> last;
        int still = 0;
        return waitFor(
            [&] {
                canvas().grab();
                const auto raised = canvas().showsRelief()
                                        ? canvas().relief().place(geo::mapPointForCoordinate(watched))
                                        : std::nullopt;
                const std::optional<QPointF> now = raised ? std::optional(raised->screen) : std::nullopt;
                still = now && last && QLineF(*now, *last).length() < 0.01 ? still + 1 : 0;
                last = now;
                QTest::qWait(30);
                return still >= 3;
            },
            10000);
    }

    // Where the flat tilted map (no relief) shows a coordinate.
    QPointF flatTilted(GeoCoordinate c) const
    {
        return canvas().projection().screenPoint(canvas().viewport().viewPointForCoordinate(c));
    }

    QString notice() const { return content()->mapChrome()->tileNotice()->text(); }

    // The left button on the map, as the window hands it on: once pressed, the map gets the moves
    // and the release wherever the pointer goes (over the sidebar, above the window).
    void mouse(QEvent::Type type, QPointF at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, canvas().mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas(), &event);
        QCoreApplication::processEvents();
    }

    // Where the marker of the waypoint `title` can be grabbed: from its point upwards.
    std::optional<QPointF> markerOf(const QString &title, GeoCoordinate at) const
    {
        for (int dy = 0; dy <= 30; ++dy) {
            const QPointF p = canvas().viewPointForCoordinate(at) - QPointF(0, dy);
            if (const MapAnnotationView *view = canvas().annotationViewAt(p);
                view && view->annotation()->title() == title)
                return p;
        }
        return std::nullopt;
    }

    // The dot of the route's point with that order, as the map draws it.
    const MapAnnotation *routePointDot(const Route &route, qint64 order) const
    {
        const auto &drawn = content()->mapCanvasView()->coordinator().itemContent().drawnAnnotations();
        for (const auto &annotation : drawn.value(route.objectId())) {
            if (const auto *dot = dynamic_cast<const RoutePointAnnotation *>(annotation.get());
                dot && dot->order() == order)
                return dot;
        }
        return nullptr;
    }

    // The route's points as they stand, a line each: identity, order, place, kind and road geometry.
    static std::string pointsOf(const Route &route)
    {
        QStringList points;
        for (const RoutePoint *p : route.sortedPoints()) {
            const std::optional<QByteArray> road = p->roadSnappedPoints();
            points << QStringLiteral("%1 #%2 %3,%4 type %5 road %6")
                          .arg(p->objectId())
                          .arg(p->order())
                          .arg(p->latitude(), 0, 'g', 17)
                          .arg(p->longitude(), 0, 'g', 17)
                          .arg(int(p->pointType()))
                          .arg(road ? QString::number(road->size()) + u':' + QString::number(qHash(*road), 16)
                                    : QStringLiteral("none"));
        }
        return points.join(u'\n').toStdString();
    }

    // The route points the library's store holds, a line for each row.
    static std::string storedRoutePoints()
    {
        SqliteDatabase db;
        if (!db.open(LibraryStore().storePath(), SqliteDatabase::Mode::readOnly))
            return "the store does not open";
        SqliteStatement q = db.prepare("SELECT id, route_id, latitude, longitude, \"order\", point_type, "
                                       "quote(road_snapped_points) FROM route_point ORDER BY id");
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1 in %2: %3,%4 #%5 %6 %7")
                        .arg(q.int64(0))
                        .arg(q.int64(1))
                        .arg(q.real(2), 0, 'g', 17)
                        .arg(q.real(3), 0, 'g', 17)
                        .arg(q.int64(4))
                        .arg(q.text(5), q.text(6));
        return rows.join(u'\n').toStdString();
    }

    // Drags the waypoint's marker and the route's middle point, each first over ground (where it
    // follows) and then to `waypointDrop` and `pointDrop`, where the map shows no ground, and lets
    // them go there: both stay where they were, nothing tells of a move and no undo step is made.
    // Then a drag from halfway along the route's first leg, which puts a point in there, is let go
    // at `legDrop`: the point leaves again, and the route, the store and the undo stack are as
    // they were.
    void dropWhereThereIsNoGround(Waypoint &cairn, Route &route, QPointF waypointDrop, QPointF pointDrop,
                                  QPointF legDrop)
    {
        QStringList moves;
        const QMetaObject::Connection spy =
            QObject::connect(&CommandBus::shared(), &CommandBus::posted,
                             [&](const QString &name, const QVariantMap &, const QVariant &) {
                                 if (name.endsWith(QLatin1String("Moved")) ||
                                     name.startsWith(QLatin1String("FernquarryInsert")))
                                     moves << name;
                             });
        const qsizetype steps = window()->undoStack()->count();
        const GeoCoordinate cairnAt = cairn.coordinate();
        ASSERT_FALSE(canvas().groundCoordinate(waypointDrop));
        ASSERT_FALSE(canvas().groundCoordinate(pointDrop));

        const std::optional<QPointF> grab = markerOf(QStringLiteral("Cairn"), cairnAt);
        ASSERT_TRUE(grab) << "no marker of the cairn";
        const MapAnnotationView *marker = canvas().annotationViewAt(*grab);
        mouse(QEvent::MouseButtonPress, *grab);
        mouse(QEvent::MouseMove, *grab + QPointF(25, 15));
        EXPECT_NE(marker->annotation()->coordinate(), cairnAt) << "the marker did not follow over ground";
        mouse(QEvent::MouseMove, (*grab + waypointDrop) / 2);
        mouse(QEvent::MouseMove, waypointDrop);
        mouse(QEvent::MouseButtonRelease, waypointDrop);
        EXPECT_EQ(cairn.coordinate(), cairnAt);
        EXPECT_EQ(marker->annotation()->coordinate(), cairnAt) << "the marker did not go back";

        ASSERT_TRUE(clickSidebarRow(QStringLiteral("Up the ridge")));
        const RoutePoint *shoulder = route.sortedPoints().value(1);
        ASSERT_TRUE(shoulder);
        const GeoCoordinate shoulderAt = shoulder->coordinate();
        ASSERT_TRUE(waitFor([&] { return routePointDot(route, 1) != nullptr; }))
            << "the route shows no points";
        const MapAnnotation *dot = routePointDot(route, 1);
        const QPointF press = canvas().viewPointForCoordinate(shoulderAt);
        mouse(QEvent::MouseButtonPress, press);
        mouse(QEvent::MouseMove, press + QPointF(-20, -20));
        EXPECT_NE(dot->coordinate(), shoulderAt) << "the dot did not follow over ground";
        mouse(QEvent::MouseMove, (press + pointDrop) / 2);
        mouse(QEvent::MouseMove, pointDrop);
        mouse(QEvent::MouseButtonRelease, pointDrop);
        QTest::qWait(30);
        EXPECT_EQ(shoulder->coordinate(), shoulderAt);
        EXPECT_EQ(dot->coordinate(), shoulderAt) << "the dot did not go back";

        EXPECT_TRUE(moves.isEmpty()) << moves.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(window()->undoStack()->count(), steps);
        QObject::disconnect(spy);

        ASSERT_FALSE(canvas().groundCoordinate(legDrop));
        ASSERT_EQ(route.points().size(), 3);
        const std::string points = pointsOf(route);
        const std::string stored = storedRoutePoints();
        const QUndoStack &undo = *window()->undoStack();
        const QString newestStep = undo.undoText();
        const GeoCoordinate footAt = route.sortedPoints().value(0)->coordinate();
        const QPointF onLeg = canvas().viewPointForCoordinate(
            {(footAt.latitude + shoulderAt.latitude) / 2, (footAt.longitude + shoulderAt.longitude) / 2});
        mouse(QEvent::MouseButtonPress, onLeg);
        mouse(QEvent::MouseMove, onLeg + QPointF(20, -10));
        ASSERT_EQ(route.points().size(), 4) << "the drag from the leg put no point in";
        mouse(QEvent::MouseMove, (onLeg + legDrop) / 2);
        mouse(QEvent::MouseMove, legDrop);
        mouse(QEvent::MouseButtonRelease, legDrop);
        // Long enough for the router's answer to the insert, were it still to be written.
        QTest::qWait(300);
        EXPECT_EQ(pointsOf(route), points);
        EXPECT_EQ(storedRoutePoints(), stored);
        EXPECT_EQ(undo.count(), steps);
        EXPECT_EQ(undo.index(), steps);
        EXPECT_EQ(undo.undoText().toStdString(), newestStep.toStdString());
        EXPECT_FALSE(undo.canRedo());
    }
};

// The track's magenta, shaded darker or lighter by the slope it lies on.
bool magentaish(const QColor &c)
{
    return c.red() > 90 && c.blue() > 90 && c.green() < std::min(c.red(), c.blue()) / 2 &&
           std::abs(c.red() - c.blue()) < 40;
}

} // namespace

TEST_F(ReliefJourney, TheRidgeRisesInThreeDAndThePointerPicksReadsAndHidesOnIt)
{
    servers.setTerrain(test::TerrainAnswer::refuse);
    launch();
    ASSERT_NO_FATAL_FAILURE(importFile("terrain/ridge-walk.gpx", "ridge-walk"));
    const GeoCoordinate peak{test::ridgePeak.latitude, test::ridgePeak.longitude};
    const GeoCoordinate centre{46.478, 8.0};

    step("with the terrain server refusing, 3D is the flat tilted map and the notice says why");
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 9000));
    ASSERT_NO_FATAL_FAILURE(switchTo3D());
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 9000));
    EXPECT_TRUE(waitFor([&] {
        canvas().grab();
        return notice() == "The terrain server refused the heights (HTTP 503): the 3D map shows no relief.";
    })) << notice().toStdString();
    EXPECT_FALSE(canvas().showsRelief());
    EXPECT_FALSE(servers.terrainRequests().isEmpty());
    screenshot("relief-refused");

    step("once the server answers, 3D switched on anew stands on the ridge");
    servers.setTerrain(test::TerrainAnswer::ridge);
    ASSERT_TRUE(choose(QStringLiteral("View"), QStringLiteral("2D")));
    ASSERT_TRUE(waitFor([&] { return canvas().camera().pitch < 1 && !canvas().isAnimating(); }, 8000));
    ASSERT_NO_FATAL_FAILURE(switchTo3D());
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 9000));
    ASSERT_TRUE(reliefSettles(peak));
    EXPECT_TRUE(notice().isEmpty()) << notice().toStdString();

    // The peak stands far above where the flat tilted map has it.
    const QPointF top = canvas().viewPointForCoordinate(peak);
    EXPECT_LT(top.y(), flatTilted(peak).y() - 40) << top.y() << " vs " << flatTilted(peak).y();
    ASSERT_TRUE(canvas().rect().contains(top.toPoint()));

    // The track across the ridge climbs with it: on the slope facing the camera its line is drawn
    // where the relief lifts the ground, well above the flat tilted line.
    const QImage shot = canvas().grab().toImage();
    for (const double latitude : {46.486, 46.490, 46.494}) {
        const GeoCoordinate onTrack{latitude, 8.0};
        const QPointF at = canvas().viewPointForCoordinate(onTrack);
        EXPECT_LT(at.y(), flatTilted(onTrack).y() - 10) << latitude;
        const QPoint pixel = (at * shot.devicePixelRatio()).toPoint();
        bool drawn = false;
        for (int dx = -2; dx <= 2 && !drawn; ++dx)
            for (int dy = -2; dy <= 2 && !drawn; ++dy)
                drawn = magentaish(shot.pixelColor(pixel + QPoint(dx, dy)));
        EXPECT_TRUE(drawn) << "no track at " << latitude << ": " << qPrintable(shot.pixelColor(pixel).name());
    }
    screenshot("relief-ridge");

    step("the hut behind the ridge is hidden; the summit is picked by a click");
    const GeoCoordinate hut{46.53, 8.005};
    const MapPoint hutPoint = geo::mapPointForCoordinate(hut);
    ASSERT_TRUE(canvas().relief().place(hutPoint));
    EXPECT_TRUE(canvas().rect().contains(canvas().relief().place(hutPoint)->screen.toPoint()));
    EXPECT_FALSE(canvas().relief().placeVisible(hutPoint));
    const MapAnnotationView *atHut = canvas().annotationViewAt(canvas().relief().place(hutPoint)->screen);
    EXPECT_TRUE(!atHut || atHut->annotation()->title() != "Hut behind the ridge");

    // The summit's marker stands on the peak: a click on it selects the waypoint.
    std::optional<QPoint> onSummit;
    for (int dy = 0; dy <= 24 && !onSummit; ++dy) {
        const QPoint p = top.toPoint() - QPoint(0, dy);
        const MapAnnotationView *view = canvas().annotationViewAt(p);
        if (view && view->annotation()->title() == "Summit")
            onSummit = p;
    }
    ASSERT_TRUE(onSummit) << "no summit marker at the peak";
    QTest::mouseClick(&canvas(), Qt::LeftButton, Qt::NoModifier, *onSummit);
    EXPECT_TRUE(waitFor([&] {
        const auto selected = canvas().content().selectedAnnotations();
        return state()->selectedItems().size() == 1 && selected.size() == 1 &&
               selected.front()->title() == "Summit";
    }));

    step("the pointer on the peak reads the ground's height there within a metre");
    ASSERT_TRUE(choose(QStringLiteral("View"), QStringLiteral("Show Map Coordinates of Cursor")));
    {
        const QPointF at = top + QPointF(0, 3);
        QMouseEvent move(QEvent::MouseMove, at, canvas().mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas(), &move);
    }
    EXPECT_TRUE(waitFor(
        [&] {
            const auto cursor = state()->cursor();
            const auto height = state()->cursorElevation();
            return cursor && height &&
                   std::abs(*height - test::ridgeHeight(cursor->latitude, cursor->longitude)) < 1.0 &&
                   *height > 1900;
        },
        5000))
        << "cursor " << (state()->cursor() ? "at a coordinate" : "none") << ", height "
        << state()->cursorElevation().value_or(-1);
    const auto *readout = window()->findChild<CursorReadout *>();
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(readout->elevationText().endsWith(" m")) << readout->elevationText().toStdString();
    EXPECT_NE(readout->elevationText(), QStringLiteral("\u2014"));
}

TEST_F(ReliefJourney, TheMountainsAboveBurrardInletInLightAndDark)
{
    servers.setTerrain(test::TerrainAnswer::burrard);
    launch();
    ASSERT_NO_FATAL_FAILURE(importFile("terrain/burrard-climb.gpx", "burrard-climb"));
    const GeoCoordinate centre{49.345, -123.17};
    const GeoCoordinate high{49.375, -123.185}; // near the top of the climb, some 900 m up
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 8000));
    ASSERT_NO_FATAL_FAILURE(switchTo3D());
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 8000));
    ASSERT_TRUE(reliefSettles(high));
    const auto height = canvas().relief().heightAt(geo::mapPointForCoordinate(high));
    ASSERT_TRUE(height);
    EXPECT_NEAR(*height, test::burrardHeight(high.latitude, high.longitude), 1.0);
    EXPECT_GT(*height, 600);
    EXPECT_LT(canvas().viewPointForCoordinate(high).y(), flatTilted(high).y() - 20);
    screenshot("relief-burrard-light");

    Preferences::setText(QStringLiteral("appAppearance"), QStringLiteral("dark"));
    applyAppAppearance(AppAppearance::dark);
    ASSERT_TRUE(reliefSettles(high));
    EXPECT_TRUE(canvas().showsRelief());
    screenshot("relief-burrard-dark");
}

// A waypoint's marker and a route's point dragged in 3D and let go where the map shows no ground,
// above the horizon, over the sidebar or off the map's edge, on the flat tilted map and on the
// relief: each stays where it was, no undo step is made, and the library's store holds no number
// that is no place. A drag from a leg, which puts a point in, leaves the route as it was.
TEST_F(ReliefJourney, APointLetGoWhereTheMapShowsNoGroundStaysWhereItWas)
{
    servers.setTerrain(test::TerrainAnswer::refuse);
    launch();
    ASSERT_NO_FATAL_FAILURE(importFile("terrain/ridge-route.gpx", "ridge-route"));
    Waypoint *cairn = nullptr;
    Route *route = nullptr;
    for (const LibraryItem &item : state()->libraryItems()) {
        if (item.waypoint() && item.name() == "Cairn")
            cairn = item.waypoint();
        if (item.route())
            route = item.route();
    }
    ASSERT_TRUE(cairn && route);
    const GeoCoordinate centre{46.478, 8.0};
    const GeoCoordinate cairnAt = cairn->coordinate(),
                        shoulderAt = route->sortedPoints().value(1)->coordinate();

    step("on the flat tilted map, both let go above its horizon, beyond the top of the view");
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 9000));
    ASSERT_NO_FATAL_FAILURE(switchTo3D());
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 9000));
    ASSERT_FALSE(canvas().showsRelief());
    const double aboveHorizon = canvas().projection().horizonY() - 20;
    ASSERT_NO_FATAL_FAILURE(dropWhereThereIsNoGround(*cairn, *route, {300, aboveHorizon}, {500, aboveHorizon},
                                                     {400, aboveHorizon}));

    step("on the relief, the marker let go over the sidebar and the point off the map's top edge");
    servers.setTerrain(test::TerrainAnswer::ridge);
    ASSERT_TRUE(choose(QStringLiteral("View"), QStringLiteral("2D")));
    ASSERT_TRUE(waitFor([&] { return canvas().camera().pitch < 1 && !canvas().isAnimating(); }, 8000));
    ASSERT_NO_FATAL_FAILURE(switchTo3D());
    ASSERT_NO_FATAL_FAILURE(lookNorth(centre, 9000));
    ASSERT_TRUE(reliefSettles(cairnAt));
    ASSERT_TRUE(canvas().showsRelief());
    QWidget *sidebar = window()->sidebarColumn();
    const QPointF overSidebar =
        canvas().mapFrom(window(), sidebar->mapTo(window(), sidebar->rect().center()));
    ASSERT_LT(overSidebar.x(), 0);
    // Off the map's top edge, above the route: the relief has no ground beyond what it draws.
    const QPointF offTheTop(canvas().viewPointForCoordinate(shoulderAt).x(), -30);
    ASSERT_NO_FATAL_FAILURE(
        dropWhereThereIsNoGround(*cairn, *route, overSidebar, offTheTop, offTheTop + QPointF(-40, 0)));
    screenshot("relief-drop-without-ground");

    step("the library's store holds the points where they were, and no number that is no place");
    ASSERT_TRUE(sharedModelContainer().mainContext().save());
    SqliteDatabase db;
    ASSERT_TRUE(db.open(LibraryStore().storePath(), SqliteDatabase::Mode::readOnly));
    for (const char *sql :
         {"SELECT count(*) FROM waypoint WHERE NOT (abs(latitude) <= 90 AND abs(longitude) <= 180)",
          "SELECT count(*) FROM route_point WHERE NOT (abs(latitude) <= 90 AND abs(longitude) <= 180)",
          "SELECT count(*) FROM waypoint WHERE latitude IS NULL OR longitude IS NULL"}) {
        SqliteStatement q = db.prepare(sql);
        ASSERT_TRUE(q.next()) << sql;
        EXPECT_EQ(q.int64(0), 0) << sql;
    }
    SqliteStatement stored = db.prepare("SELECT latitude, longitude FROM waypoint WHERE name = 'Cairn'");
    ASSERT_TRUE(stored.next());
    EXPECT_EQ((GeoCoordinate{stored.real(0), stored.real(1)}), cairnAt);
    SqliteStatement point = db.prepare("SELECT latitude, longitude FROM route_point WHERE name = 'Shoulder'");
    ASSERT_TRUE(point.next());
    EXPECT_EQ((GeoCoordinate{point.real(0), point.real(1)}), shoulderAt);
}
