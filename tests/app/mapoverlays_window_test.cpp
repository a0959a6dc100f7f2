// What floats over the main window's map, in the real window as the application builds it: at the
// default size, a large one and the smallest the window allows, in the light and the dark
// appearance, no two panels overlap; View > Hide Labels changes the tiles or says why it cannot;
// the scale speaks the user's units; and a tile server that refuses its tiles gets one quiet
// notice, gone once the tiles load again. Screenshots go to $FQ_SCREENSHOT_DIR (else the temporary
// folder) to be looked at.
#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/mylocationmodel.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "map/mapcanvas.h"
#include "map/mapchrome.h"
#include "map/mapcontrolbar.h"
#include "map/mapitemcontent.h"
#include "map/mapreadout.h"
#include "map/measurepanel.h"
#include "map/mylocationcard.h"
#include "map/tilesource.h"
#include "map/tilestore.h"
#include "places/ui/placepincard.h"
#include "places/ui/placesearchfield.h"
#include "platform/locationprovider.h"
#include "preferences/apikeyfile.h"
#include "preferences/appsettings.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "sidebar/sidebaralerthost.h"
#include "sidebar/sidebarimport.h"
#include "sidebar/sidebarview.h"

#include "common/fakehttpserver.h"
#include "common/textcontrast.h"

#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

using namespace fq;
using fq::test::FakeHttpRequest;
using fq::test::FakeHttpResponse;
using fq::test::FakeHttpServer;

namespace {

QString overlayShot(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// A plain tile, with a place name on it when one is given (as a tile with labels has).
QByteArray plainTile(const QColor &fill, const QString &label = {})
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(fill);
    QPainter painter(&image);
    painter.setPen(fill.darker(112));
    painter.drawRect(0, 0, 255, 255);
    if (!label.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(22);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor(60, 60, 70));
        painter.drawText(image.rect(), Qt::AlignCenter, label);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The share of the image's pixels that have this colour, give or take a little.
double shareOf(const QImage &image, const QColor &colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 near = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            near += std::abs(qRed(line[x]) - colour.red()) + std::abs(qGreen(line[x]) - colour.green()) +
                        std::abs(qBlue(line[x]) - colour.blue()) <=
                    6;
    }
    return double(near) / double(qMax<qint64>(1, qint64(rgb.width()) * rgb.height()));
}

struct GrantedLocation : LocationProvider
{
    LocationAuthorization authorization() const override { return LocationAuthorization::authorized; }
    bool servicesEnabled() const override { return true; }
    void requestAuthorization() override {}
    void startUpdating() override {}
    void stopUpdating() override {}
};

// The window as the application makes it, its tiles from a server that serves or refuses them.
struct OverlaysWindow
{
    std::atomic<bool> refusing{false};
    static inline const QColor labelledColour{226, 232, 214};
    static inline const QColor labelFreeColour{206, 222, 236};
    QByteArray tile = plainTile(labelledColour, QStringLiteral("Zermatt"));
    // What a style's label-free twin serves (CARTO names it "…_nolabels").
    QByteArray labelFreeTile = plainTile(labelFreeColour);
    FakeHttpServer server{[this](const FakeHttpRequest &request) {
        if (refusing)
            return FakeHttpResponse{503, "text/plain", "over capacity"};
        if (!request.path().endsWith(".png") && !request.path().endsWith(".jpg"))
            return FakeHttpResponse{404, "text/plain", "no such tile"};
        return FakeHttpResponse{200, "image/png",
                                request.path().contains("_nolabels/") ? labelFreeTile : tile};
    }};
    std::unique_ptr<ModelContainer> library;
    std::unique_ptr<MainWindow> window;
    AppState *state = nullptr;
    ContentView *content = nullptr;
    MapChrome *chrome = nullptr;
    GrantedLocation location;

    explicit OverlaysWindow(const QString &tilePath = QStringLiteral("/tiles/{z}/{x}/{y}.png"))
    {
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             server.baseUrl().toString() + tilePath);
        Preferences::remove(QStringLiteral("mapTileURLTemplateNoLabels"));
        Preferences::setText(QStringLiteral("maptilerBaseURL"), server.baseUrl().toString());
        APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
        library = makeInMemoryLibraryContainer();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, library->mainContext());
        state = window->appState();
        content = window->content();
        chrome = content->mapChrome();
        window->resize(1280, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    ~OverlaysWindow()
    {
        applyAppAppearance(AppAppearance::light);
        AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric);
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        chrome->overlays().relayout();
        QCoreApplication::processEvents();
    }
    MapCanvas &canvas() const { return *content->defaultMapCanvas(); }
    // The server refuses every tile from now on, and the map, looking at `centre`, asks it for
    // them until it shows the tiles' notice. The window may have opened where an earlier map left
    // off, and earlier maps kept their tiles: once the tiles it asked for are in, every tile must
    // come from the server again.
    bool refuseTilesUntilTheNoticeShows(GeoCoordinate centre)
    {
        TileStore &tiles = TileStore::shared();
        if (!QTest::qWaitFor([&] { return tiles.pendingCount() == 0; }, 5000))
            return false;
        refusing = true;
        tiles.clearMemory();
        if (!tiles.cacheDirectory().isEmpty())
            QDir(tiles.cacheDirectory() + "/standard").removeRecursively();
        canvas().setRegion({centre, {0.4, 0.6}});
        canvas().update();
        return QTest::qWaitFor([&] { return isShown(chrome->tileNotice()); }, 5000);
    }
    QWidget *mapHost() const { return canvas().parentWidget(); }
    // The panels over the map that show now, by name, in the map's own points.
    QList<QPair<QString, QRect>> floatingControls() const
    {
        QList<QPair<QString, QRect>> controls;
        for (QWidget *widget : chrome->overlays().placedWidgets()) {
            if (widget->isVisible())
                controls.append({widget->objectName(), rectOf(widget)});
        }
        return controls;
    }
    bool isShown(QWidget *widget) const
    {
        return widget && widget->isVisible() && chrome->overlays().isPlaced(widget);
    }
    QRect rectOf(const QWidget *widget) const
    {
        return {widget->mapTo(mapHost(), QPoint(0, 0)), widget->size()};
    }
};

} // namespace

TEST(MapOverlaysWindow, NoTwoFloatingControlsOverlapAtAnySizeInEitherAppearance)
{
    OverlaysWindow w;
    AppState &state = *w.state;
    // Everything that can float over the map at once: the overview, the measuring panel with a
    // line, the readout, the position card, a pinned place with its card, the empty-map card of an
    // empty library and the show-only-selected note.
    state.setViewport(AppState::Viewport{47.27, 11.39, 0.2, 0.3, 0});
    w.canvas().setRegion({{47.27, 11.39}, {0.2, 0.3}});
    state.setShowOverviewMap(true);
    state.setTool(MapTool::measure);
    state.setMeasurePoints({{47.25, 11.35}, {47.29, 11.43}});
    state.setShowCursorCoordinates(true);
    state.setCursor(GeoCoordinate{47.2611, 11.3923});
    MyLocationModel &location = *state.myLocation();
    location.setProvider(&w.location);
    location.setLocation(LocationFix{47.268, 11.40, 15.0});
    location.setShowCard(true);
    PlacePin pin;
    pin.name = QStringLiteral("Innsbruck");
    pin.subtitle = QStringLiteral("Tyrol, Austria");
    pin.latitude = 47.2692;
    pin.longitude = 11.4041;
    state.setPlacePin(pin);
    state.setShowOnlySelected(true);
    w.settle();

    const QSize minimum = w.window->minimumSizeHint().expandedTo(w.window->minimumSize());
    auto *columns = w.content->findChild<QSplitter *>(QStringLiteral("columns"));
    ASSERT_NE(columns, nullptr);
    const struct
    {
        QSize size;
        QString name;
        bool widestSidebar; // the map column at its narrowest
    } sizes[] = {{{1280, 800}, "1280x800", false},
                 {{1600, 1000}, "1600x1000", false},
                 {minimum, "minimum", false},
                 {minimum, "minimum-narrowest-map", true}};
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(appearance);
        const QString look = appearance == AppAppearance::dark ? "dark" : "light";
        for (const auto &s : sizes) {
            w.window->resize(s.size);
            w.settle();
            // The side columns as the window starts, or the sidebar at its widest.
            if (s.widestSidebar)
                columns->setSizes({ContentView::sidebarMaximumWidth, 1, ContentView::inspectorMinimumWidth});
            else
                columns->setSizes(
                    {ContentView::sidebarIdealWidth, s.size.width(), ContentView::inspectorIdealWidth});
            w.settle();
            const QString where = s.name + " " + look;
            const QList<QPair<QString, QRect>> controls = w.floatingControls();
            const QRect map = w.mapHost()->rect();
            if (qEnvironmentVariableIsSet("FQ_DEBUG_OVERLAYS"))
                qDebug() << where << map << controls;
            for (qsizetype i = 0; i < controls.size(); ++i) {
                EXPECT_TRUE(map.contains(controls[i].second))
                    << where.toStdString() << " " << controls[i].first.toStdString();
                for (qsizetype j = i + 1; j < controls.size(); ++j)
                    EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                        << where.toStdString() << ": " << controls[i].first.toStdString() << " "
                        << controls[j].first.toStdString();
            }
            // The search, the cards and the map's own controls keep their places at every size.
            for (QWidget *kept : {static_cast<QWidget *>(w.content->placeSearchField()),
                                  static_cast<QWidget *>(w.content->placePinCard()),
                                  static_cast<QWidget *>(w.chrome->myLocationCard()),
                                  static_cast<QWidget *>(w.chrome->controlsColumn()),
                                  static_cast<QWidget *>(w.chrome->attributionRow())})
                EXPECT_TRUE(w.isShown(kept))
                    << where.toStdString() << " " << kept->objectName().toStdString();
            if (s.widestSidebar) {
                EXPECT_LE(w.mapHost()->width(), 340) << where.toStdString();
                // The search field narrows to the map rather than run off its edge.
                EXPECT_LT(w.content->placeSearchField()->width(), PlaceSearchField::narrowWidth);
            }
            if (s.size.width() >= 1280) {
                // Where there is room, everything that was asked for shows.
                for (QWidget *shown : {static_cast<QWidget *>(w.chrome->overviewMap()),
                                       static_cast<QWidget *>(w.chrome->measurePanel()),
                                       static_cast<QWidget *>(w.chrome->cursorReadout()),
                                       static_cast<QWidget *>(w.chrome->controlBar()),
                                       static_cast<QWidget *>(w.chrome->emptyCard())})
                    EXPECT_TRUE(w.isShown(shown))
                        << where.toStdString() << " " << shown->objectName().toStdString();
                // The measuring panel sits below the overview.
                EXPECT_GT(w.rectOf(w.chrome->measurePanel()).top(),
                          w.rectOf(w.chrome->overviewMap()).bottom())
                    << where.toStdString();
            }
            // The empty-map card leaves the pinned place in sight.
            if (w.isShown(w.chrome->emptyCard())) {
                const QPointF at = w.canvas().viewPointForCoordinate({pin.latitude, pin.longitude});
                EXPECT_FALSE(
                    w.rectOf(w.chrome->emptyCard()).contains(w.canvas().mapTo(w.mapHost(), at.toPoint())))
                    << where.toStdString();
            }
            const QImage shot = w.window->grab().toImage();
            // The empty-map card's title reads on the card's own paper in either appearance.
            if (w.isShown(w.chrome->emptyCard())) {
                const auto labels = w.chrome->emptyCard()->findChildren<QLabel *>();
                const auto title = std::find_if(labels.begin(), labels.end(), [](const QLabel *label) {
                    return label->text() == QLatin1String("No items on map");
                });
                ASSERT_NE(title, labels.end());
                const QRect box((*title)->mapTo(w.window.get(), QPoint(0, 0)), (*title)->size());
                const fq::test::TextSample sample = fq::test::sampleText(shot, box);
                EXPECT_GE(sample.ratio, 4.5) << where.toStdString() << ": " << sample;
            }
            EXPECT_TRUE(shot.save(overlayShot("fernquarry-overlays-" + s.name + "-" + look + ".png")));
        }
    }
    state.setShowOnlySelected(false);
}

TEST(MapOverlaysWindow, HideLabelsChangesTheTilesOrSaysWhyItCannot)
{
    // The Standard map as a new user first sees it: its default server's address, on a local
    // server that serves the style and its label-free twin.
    const QUrl standard(QString::fromLatin1(TileSources::defaultStandardTemplate));
    OverlaysWindow w(standard.path());
    ASSERT_EQ(w.state->mapStyle(), MapStyleOption::standard);
    QAction *hideLabels = w.window->commands()->action(QStringLiteral("Hide Labels"));
    ASSERT_NE(hideLabels, nullptr);
    PillToggle *pill = w.chrome->controlBar()->labelsToggle();
    w.window->commands()->refresh();
    ASSERT_TRUE(hideLabels->isEnabled());
    EXPECT_TRUE(hideLabels->toolTip().isEmpty() || hideLabels->toolTip() == hideLabels->text());
    EXPECT_FALSE(hideLabels->isChecked());
    EXPECT_TRUE(pill->isEnabled());
    EXPECT_TRUE(pill->isChecked());
    ASSERT_TRUE(w.canvas().content().baseTileSource());
    EXPECT_EQ(w.canvas().content().baseTileSource()->urlTemplate(),
              w.server.baseUrl().toString() + standard.path());

    // Each way the map asks for the other tiles at once and shows them.
    auto requested = [&](const QByteArray &prefix) {
        return std::count_if(
            w.server.requests().cbegin(), w.server.requests().cend(),
            [&](const FakeHttpRequest &request) { return request.path().startsWith(prefix); });
    };
    auto shows = [&](const QColor &colour) {
        return QTest::qWaitFor(
            [&] {
                w.canvas().update();
                QCoreApplication::processEvents();
                return shareOf(w.canvas().grab().toImage(), colour) > 0.3;
            },
            5000);
    };
    const QByteArray labelled = "/rastertiles/voyager/";
    const QByteArray labelFree = "/rastertiles/voyager_nolabels/";
    ASSERT_TRUE(shows(OverlaysWindow::labelledColour));
    EXPECT_GT(requested(labelled), 0);
    EXPECT_EQ(requested(labelFree), 0);
    EXPECT_TRUE(w.window->grab().save(overlayShot("fernquarry-labels-shown-light.png")));

    // The next update of the map switches the tiles.
    hideLabels->trigger();
    w.settle();
    EXPECT_TRUE(w.state->hideLabels());
    EXPECT_TRUE(hideLabels->isChecked());
    EXPECT_FALSE(pill->isChecked());
    EXPECT_EQ(w.canvas().content().baseTileSource()->urlTemplate(),
              w.server.baseUrl().toString() + QString::fromLatin1(labelFree) + "{z}/{x}/{y}.png");
    ASSERT_TRUE(shows(OverlaysWindow::labelFreeColour));
    EXPECT_GT(requested(labelFree), 0);
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(appearance);
        w.settle();
        EXPECT_TRUE(w.window->grab().save(
            overlayShot(QStringLiteral("fernquarry-labels-hidden-%1.png")
                            .arg(appearance == AppAppearance::dark ? "dark" : "light"))));
    }

    // The pill brings the same tiles back.
    QTest::mouseClick(pill, Qt::LeftButton);
    w.settle();
    EXPECT_FALSE(w.state->hideLabels());
    EXPECT_TRUE(pill->isChecked());
    EXPECT_FALSE(hideLabels->isChecked());
    EXPECT_EQ(w.canvas().content().baseTileSource()->urlTemplate(),
              w.server.baseUrl().toString() + standard.path());
    ASSERT_TRUE(shows(OverlaysWindow::labelledColour));
    EXPECT_TRUE(w.window->grab().save(overlayShot("fernquarry-labels-shown-dark.png")));
    applyAppAppearance(AppAppearance::light);

    // Topo has no version without labels: the menu item and the pill are off and say so.
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QStringLiteral("test-key")));
    w.content->refreshMapTilerKeySet();
    w.state->setMapStyle(MapStyleOption::topo);
    w.settle();
    EXPECT_FALSE(hideLabels->isEnabled());
    EXPECT_EQ(hideLabels->toolTip(), "MapTiler's Topo map has no version without labels.");
    EXPECT_FALSE(pill->isEnabled());
    EXPECT_EQ(pill->toolTip(), hideLabels->toolTip());
    EXPECT_TRUE(pill->isChecked()); // the labels show, whatever was chosen before
    QTest::keySequence(w.window.get(), hideLabels->shortcut());
    EXPECT_FALSE(w.state->hideLabels());
    EXPECT_TRUE(w.window->grab().save(overlayShot("fernquarry-labels-topo.png")));

    // Hybrid draws as satellite without its labels.
    w.state->setMapStyle(MapStyleOption::hybrid);
    w.settle();
    ASSERT_TRUE(hideLabels->isEnabled());
    hideLabels->trigger();
    w.settle();
    EXPECT_EQ(w.canvas().content().baseTileSource()->id(), "maptiler-satellite-v2");
    hideLabels->trigger();
    w.settle();
    EXPECT_EQ(w.canvas().content().baseTileSource()->id(), "maptiler-hybrid");
    APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
}

TEST(MapOverlaysWindow, AStandardServerWithoutLabelFreeTilesOffersNoSwitch)
{
    // OpenStreetMap's own tiles come only with their labels.
    OverlaysWindow w;
    QAction *hideLabels = w.window->commands()->action(QStringLiteral("Hide Labels"));
    w.window->commands()->refresh();
    EXPECT_FALSE(hideLabels->isEnabled());
    EXPECT_EQ(hideLabels->toolTip(), "The Standard map's tile server has no version without labels.");
    PillToggle *pill = w.chrome->controlBar()->labelsToggle();
    EXPECT_FALSE(pill->isEnabled());
    EXPECT_EQ(pill->toolTip(), hideLabels->toolTip());

    // Told where its label-free tiles are, the same map offers the switch.
    Preferences::setText(QStringLiteral("mapTileURLTemplateNoLabels"),
                         w.server.baseUrl().toString() + "/bare/{z}/{x}/{y}.png");
    w.window->commands()->refresh();
    ASSERT_TRUE(hideLabels->isEnabled());
    hideLabels->trigger();
    w.settle();
    EXPECT_TRUE(w.canvas().content().baseTileSource()->urlTemplate().endsWith("/bare/{z}/{x}/{y}.png"));
    Preferences::remove(QStringLiteral("mapTileURLTemplateNoLabels"));
}

TEST(MapOverlaysWindow, TheScaleSpeaksTheUsersUnits)
{
    OverlaysWindow w;
    w.canvas().setRegion({{47.27, 11.39}, {0.2, 0.3}});
    w.settle();
    MapScaleView *scale = w.chrome->scaleView();
    ASSERT_TRUE(w.isShown(scale));
    EXPECT_TRUE(scale->bar().label.endsWith(" km") || scale->bar().label.endsWith(" m"))
        << scale->bar().label.toStdString();
    AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial);
    EXPECT_TRUE(scale->bar().label.endsWith(" mi") || scale->bar().label.endsWith(" ft"))
        << scale->bar().label.toStdString();
    // The map's own drawing of the scale is off: the panel is the one scale.
    w.settle();
    EXPECT_TRUE(w.window->grab().save(overlayShot("fernquarry-scale-imperial.png")));
}

TEST(MapOverlaysWindow, RefusedTilesGetOneQuietNoticeThatGoesWhenTheyLoadAgain)
{
    OverlaysWindow w;
    ASSERT_TRUE(w.refuseTilesUntilTheNoticeShows({47.27, 11.39}));
    MapTileNotice *notice = w.chrome->tileNotice();
    EXPECT_EQ(notice->text(), "The tile server refused the map's tiles (HTTP 503).");
    // One notice, however many tiles failed.
    EXPECT_EQ(w.window->findChildren<MapTileNotice *>().size(), 1);
    w.settle();
    EXPECT_TRUE(w.window->grab().save(overlayShot("fernquarry-tiles-refused.png")));

    // The server serves again: the next tiles the map asks for load, and the notice goes.
    w.refusing = false;
    w.canvas().setRegion({{46.9, 10.9}, {0.4, 0.6}});
    w.canvas().update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 5000));
    EXPECT_FALSE(w.canvas().tileTrouble());
}

// Zoom to fit after an import, and then Show Selected Data on Map, show every waypoint in the part
// of the map that the floating controls leave free: none under the tiles' notice at the top, the
// search box, the zoom buttons or the control bar, in either appearance.
TEST(MapOverlaysWindow, ZoomToFitKeepsTheItemsClearOfTheFloatingControls)
{
    OverlaysWindow w;
    // The tiles fail, so their notice shows at the top of the map, as "No internet connection"
    // does offline.
    ASSERT_TRUE(w.refuseTilesUntilTheNoticeShows({20, 40}));

    // A tall block of waypoints, three by seven, imported as File > Import… imports it. Fitted to
    // the whole map, its top row would lie under the notice.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Block.gpx"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 3; ++column)
                gpx += QStringLiteral("<wpt lat=\"%1\" lon=\"%2\"><name>W%3%4</name></wpt>\n")
                           .arg(46.0 + 0.05 * row)
                           .arg(7.0 + 0.02 * column)
                           .arg(row)
                           .arg(column)
                           .toUtf8();
        }
        file.write(gpx + "</gpx>\n");
    }
    auto *sidebar = w.window->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(sidebar->importer().importFiles({path}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebar->importer().isBusy(); }, 5000));
    if (QDialog *report = sidebar->alerts().current())
        report->accept();
    // The map moves to the block (46.0° to 46.3° north, 7.0° to 7.04° east) and comes to rest.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const CoordinateRegion region = w.canvas().region();
            return !w.canvas().isAnimating() && std::abs(region.center.latitude - 46.15) < 1 &&
                   std::abs(region.center.longitude - 7.02) < 1;
        },
        5000));
    w.settle();

    ASSERT_TRUE(w.isShown(w.chrome->tileNotice()));
    const QPoint canvasAt = w.canvas().mapTo(w.mapHost(), QPoint(0, 0));
    const QRectF map(QPointF(canvasAt), QSizeF(w.canvas().size()));
    // Every waypoint marker named by `takes` lies whole on the map and under no floating control;
    // the box around them.
    const auto clearMarkers = [&](const std::function<bool(const QString &)> &takes, int expected) {
        const QList<QPair<QString, QRect>> controls = w.floatingControls();
        QRectF markers;
        int count = 0;
        for (const auto &annotation : w.canvas().content().annotations()) {
            if (!dynamic_cast<const WaypointAnnotation *>(annotation.get()) || !takes(annotation->title()))
                continue;
            const MapAnnotationView *view = w.canvas().content().viewFor(annotation.get());
            EXPECT_NE(view, nullptr);
            if (!view)
                continue;
            const QRectF frame = view->frameAt(w.canvas().viewPointForCoordinate(annotation->coordinate()))
                                     .translated(canvasAt);
            EXPECT_TRUE(map.contains(frame)) << annotation->title().toStdString() << " is off the map";
            for (const auto &[name, rect] : controls)
                EXPECT_FALSE(frame.intersects(QRectF(rect)))
                    << annotation->title().toStdString() << " lies under " << name.toStdString();
            markers |= frame;
            ++count;
        }
        EXPECT_EQ(count, expected);
        return markers;
    };
    const QRectF block = clearMarkers([](const QString &) { return true; }, 21);
    // And the block is shown large, not pushed far away from the controls.
    EXPECT_GT(std::max(block.width() / map.width(), block.height() / map.height()), 0.5)
        << block.width() << " x " << block.height() << " of " << map.width() << " x " << map.height();
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(appearance);
        w.settle();
        EXPECT_TRUE(w.window->grab().save(overlayShot(
            appearance == AppAppearance::dark ? "fernquarry-fit-dark.png" : "fernquarry-fit-light.png")));
    }

    // View > Show Selected Data on Map (Ctrl+D) fits the selection into the same free part: the
    // block's west column, a tall thin shape, from a map looking elsewhere.
    const auto westColumn = [](const QString &name) { return name.endsWith(QLatin1Char('0')); };
    QSet<ObjectId> selection;
    for (const LibraryItem &item : w.state->libraryItems()) {
        if (item.kind() == LibraryItem::Kind::waypoint && westColumn(item.name()))
            selection.insert(item.id());
    }
    ASSERT_EQ(selection.size(), 7);
    w.state->setSelectedItems(selection);
    w.canvas().setRegion({{45.0, 9.0}, {2, 3}});
    w.settle();
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const CoordinateRegion region = w.canvas().region();
            return !w.canvas().isAnimating() && std::abs(region.center.latitude - 46.15) < 0.2 &&
                   std::abs(region.center.longitude - 7.0) < 0.2;
        },
        5000))
        << "the map did not go to the selection";
    w.settle();
    ASSERT_TRUE(w.isShown(w.chrome->tileNotice()));
    const QRectF column = clearMarkers(westColumn, 7);
    EXPECT_GT(column.height() / map.height(), 0.5) << column.height() << " of " << map.height();
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(appearance);
        w.settle();
        EXPECT_TRUE(w.window->grab().save(overlayShot(appearance == AppAppearance::dark
                                                          ? "fernquarry-fit-selection-dark.png"
                                                          : "fernquarry-fit-selection-light.png")));
    }
}
