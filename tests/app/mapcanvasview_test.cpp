#include "map/mapcanvasview.h"

#include "state/commandbus.h"
#include "common/fakehttpserver.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routecolor.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "map/mapitemcontent.h"
#include "map/overlayrenderer.h"
#include "map/tilestore.h"
#include "map/waypointannotationview.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace fq;
using namespace fq::test;

namespace {

// Pale land with faint tile edges, enough to judge the items against.
FakeHttpResponse landTile(const FakeHttpRequest &)
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(238, 234, 224));
    QPainter painter(&tile);
    painter.setPen(QColor(222, 218, 206));
    painter.drawRect(0, 0, 255, 255);
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    FakeHttpResponse response;
    response.contentType = "image/png";
    response.body = buffer.data();
    return response;
}

bool near(const QColor &a, const QColor &b, int tolerance = 16)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A day in the Bernese Oberland: three coloured tracks, a route with via and shaping points
// (routed along its first legs only) and a few waypoints.
struct Outing
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    QList<LibraryItem> items;
    QList<Waypoint *> waypoints;
    Route *route = context.create<Route>(QStringLiteral("Panorama"));

    Outing()
    {
        const std::pair<const char *, double> tracks[] = {
            {"Red", 0.0}, {"DarkBlue", 0.045}, {"Magenta", 0.09}};
        for (const auto &[color, offset] : tracks) {
            auto *track =
                context.create<Track>(QString::fromUtf8(color), std::nullopt, QString::fromUtf8(color));
            auto *segment = context.create<TrackSegment>(0);
            QList<TrackPointValue> points;
            for (int i = 0; i <= 60; ++i) {
                const double t = i / 60.0;
                points.append({46.54 + offset + 0.012 * std::sin(t * 6.0), 7.88 + 0.16 * t, {}, {}});
            }
            segment->setPoints(points);
            track->addSegment(segment);
            items.append(track);
        }
        const struct
        {
            double lat, lon;
            RoutePointType type;
            const char *name;
        } points[] = {
            {46.52, 7.90, RoutePointType::via, "Start"},
            {46.515, 7.93, RoutePointType::shaping, nullptr},
            {46.505, 7.95, RoutePointType::shaping, nullptr},
            {46.50, 7.98, RoutePointType::via, "Pass"},
            {46.505, 8.01, RoutePointType::shaping, nullptr},
            {46.515, 8.03, RoutePointType::shaping, nullptr},
            {46.52, 8.06, RoutePointType::via, "Hut"},
        };
        qint64 order = 0;
        for (const auto &p : points) {
            auto *point = context.create<RoutePoint>(
                p.lat, p.lon, std::nullopt, p.name ? std::optional(QString::fromUtf8(p.name)) : std::nullopt,
                order++, p.type);
            route->addPoint(point);
        }
        // The first leg follows a road; the rest are straight.
        route->sortedPoints()[0]->setRoadSnappedPoints(RptPointValue::encode(
            {{46.52, 7.90, {}}, {46.524, 7.91, {}}, {46.519, 7.92, {}}, {46.515, 7.93, {}}}));
        setRouteDisplayColor(*route, QStringLiteral("DarkGreen"));
        items.append(route);
        const std::tuple<const char *, double, double> places[] = {{"Bachalpsee", 46.67, 8.02},
                                                                   {"Faulhorn", 46.675, 8.0},
                                                                   {"First", 46.66, 8.055},
                                                                   {"Spring", 46.56, 7.99}};
        for (const auto &[name, lat, lon] : places) {
            waypoints.append(context.create<Waypoint>(QString::fromUtf8(name), lat, lon));
            items.append(waypoints.last());
        }
    }
    QSet<ObjectId> ids() const
    {
        QSet<ObjectId> out;
        for (const LibraryItem &item : items)
            out.insert(item.id());
        return out;
    }
};

} // namespace

// Renders the library with and without a selection and at each waypoint size, writes the pictures
// to $FQ_SCREENSHOT_DIR (or the temporary folder) to be looked at, and checks a few pixels.
TEST(MapCanvasView, DrawsTheLibraryWithItsSelection)
{
    FakeHttpServer server(landTile);
    QSettings().setValue(QStringLiteral("mapTileURLTemplate"),
                         QString(server.baseUrl().toString() + "/{z}/{x}/{y}.png"));
    QTemporaryDir dir;
    QSettings prefs(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    TileStore tiles(dir.filePath(QStringLiteral("tiles")));
    Outing outing;
    AppState state;
    MapCoordinator::Options options;
    options.settings = &prefs;
    options.keyProvider = [] { return QString(); };
    MapCanvasView view(state, nullptr, &tiles, options);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(900, 620);
    view.show();
    state.setLibraryItems(outing.items);
    state.setVisibleItems(outing.ids());
    const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath());

    auto setSize = [](const char *size) {
        QSettings().setValue(QStringLiteral("waypointSize"), QString::fromUtf8(size));
        CommandBus::shared().post(QStringLiteral("FernquarryWaypointSizeChanged"));
    };
    auto shoot = [&](const QString &name) {
        QCoreApplication::processEvents();
        // Pixels are looked up through the view's region afterwards: it must hold still.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.canvas().isAnimating(); }, 5000));
        view.canvas().grab();
        EXPECT_TRUE(QTest::qWaitFor([&] { return tiles.pendingCount() == 0; }, 5000));
        // A shown map spreads new lines over frames: draw until they are all there.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                view.canvas().grab();
                return view.canvas().isDrawingComplete();
            },
            5000));
        const QImage image = view.grab().toImage();
        image.save(shots + "/fernquarry-mapitems-" + name + ".png");
        return image;
    };
    auto at = [&](const QImage &image, GeoCoordinate c) {
        return image.pixelColor(view.canvas().viewPointForCoordinate(c).toPoint());
    };
    auto waypointView = [&](int i) {
        const auto &marks = view.coordinator().itemContent().drawnAnnotations();
        return dynamic_cast<WaypointAnnotationView *>(
            view.canvas().content().viewFor(marks.value(outing.waypoints[i]->objectId()).front().get()));
    };
    const QColor land(238, 234, 224);

    setSize("medium");
    const QImage plain = shoot("plain");
    const GeoCoordinate onRedTrack{46.54, 7.88};
    EXPECT_TRUE(near(at(plain, onRedTrack), garminDisplayColor(QStringLiteral("Red")), 40));
    EXPECT_TRUE(near(at(plain, {46.67, 8.02}), systemcolor::orange(), 10));
    EXPECT_TRUE(near(at(plain, {46.50, 7.98}), garminDisplayColor(QStringLiteral("DarkGreen")), 40))
        << "route points of an unselected route stay hidden: the line shows through";

    state.setSelectedItems({outing.route->objectId()});
    const QImage routeSelected = shoot("route-selected");
    EXPECT_TRUE(near(at(routeSelected, {46.50, 7.98}), Qt::white, 10)) << "a via point's white dot";
    EXPECT_FALSE(near(at(routeSelected, onRedTrack), garminDisplayColor(QStringLiteral("Red")), 40));

    setSize("small");
    state.setSelectedItems({outing.waypoints[0]->objectId()});
    const QImage small = shoot("waypoint-selected-small");
    EXPECT_TRUE(near(at(small, {46.67, 8.02}), limeColor(), 10));
    EXPECT_EQ(waypointView(0)->size(), QSizeF(12, 12));

    setSize("large");
    state.setIsCreatingRoute(true);
    QCoreApplication::processEvents();
    waypointView(1)->mouseEntered();
    const QImage large = shoot("waypoint-hover-large");
    EXPECT_EQ(waypointView(1)->labelField()->text, QStringLiteral("Route to Faulhorn"));
    const QColor o = systemcolor::orange();
    const QColor dimmedOrange(qRound(0.3 * o.red() + 0.7 * land.red()),
                              qRound(0.3 * o.green() + 0.7 * land.green()),
                              qRound(0.3 * o.blue() + 0.7 * land.blue()));
    EXPECT_TRUE(near(at(large, {46.675, 8.0}), dimmedOrange, 10)) << "not selected: dimmed";

    QSettings().remove(QStringLiteral("waypointSize"));
    WaypointAnnotationView::reloadSizeSetting();
    WaypointAnnotationView::setRouteMode(false);
}
