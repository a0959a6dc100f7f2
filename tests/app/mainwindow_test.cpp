// The main window as a whole, drawn off-screen: its columns, the map with tiles from a local tile
// server, and the banner when the library failed to open. The pictures are written to
// $FQ_SCREENSHOT_DIR (else the temporary folder) to be looked at.
#include "app/appinfo.h"
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/sharedmodelcontainer.h"
#include "app/unsavedlibrarybanner.h"
#include "widgets/appcolors.h"
#include "widgets/glasspanel.h"
#include "widgets/pillbutton.h"
#include "widgets/symbolicon.h"
#include "common/fakehttpserver.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "map/mapcanvas.h"
#include "map/tilesource.h"
#include "map/tilestore.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "state/maptool.h"

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

// Map tiles of two shades in a checkerboard with a faint border, so the tile grid shows.
QByteArray tilePNG(const QColor &fill)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(fill);
    {
        QPainter painter(&image);
        painter.setPen(fill.darker(115));
        painter.drawRect(0, 0, 255, 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QColor lightTile(236, 232, 220);
const QColor darkTile(222, 230, 214);

struct TileServer
{
    QByteArray light = tilePNG(lightTile);
    QByteArray dark = tilePNG(darkTile);
    FakeHttpServer server{[this](const FakeHttpRequest &request) {
        const QList<QByteArray> parts = request.path().split('/'); // "", "tiles", z, x, y.png
        if (parts.size() != 5)
            return FakeHttpResponse{404, "text/plain", "no such tile"};
        const int parity = (parts[3].toInt() + parts[4].split('.').first().toInt()) % 2;
        return FakeHttpResponse{200, "image/png", parity ? dark : light};
    }};

    TileServer()
    {
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             server.baseUrl().toString() + "/tiles/{z}/{x}/{y}.png");
    }
};

QString screenshotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

bool colourNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Waits until the canvas has every tile it asked for (from the server, or from the tile cache)
// and has drawn all its lines.
void waitForTiles(MapCanvas &canvas)
{
    canvas.grab();
    QTest::qWait(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas.tileStore().pendingCount() == 0; }, 10000));
    QTest::qWait(50);
    // A shown map spreads new lines over frames: draw until they are all there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            canvas.grab();
            return canvas.isDrawingComplete();
        },
        10000));
}

} // namespace

TEST(MainWindow, ScreenshotWithMapColumnsAndAnnotations)
{
    TileServer tiles;
    auto library = makeInMemoryLibraryContainer();
    MainWindow window({}, library->mainContext());
    ContentView *content = window.content();
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(1280, 800));

    // Placeholders stand in for the sidebar and the inspector; a glass card floats on the map.
    auto *sidebar = new QLabel("Library");
    sidebar->setAlignment(Qt::AlignCenter);
    window.setSidebarWidget(sidebar);
    auto *inspector = new QLabel("Inspector");
    inspector->setAlignment(Qt::AlignCenter);
    window.setInspectorWidget(inspector);

    MapCanvas *canvas = content->defaultMapCanvas();
    ASSERT_NE(canvas, nullptr);
    canvas->setRegion({{46.6, 8.0}, {0.5, 0.5}});
    auto line = std::make_shared<MapPolyline>(
        std::vector<GeoCoordinate>{{46.45, 7.8}, {46.55, 7.9}, {46.62, 7.95}, {46.7, 8.15}, {46.78, 8.2}});
    ShapeStyle style;
    style.strokeColor = QColor(220, 30, 30);
    style.lineWidth = 5;
    line->setStyle(style);
    canvas->content().addOverlay(line);
    auto peak = std::make_shared<MapAnnotation>(GeoCoordinate{46.55, 7.9}, "Schilthorn");
    auto hut = std::make_shared<MapAnnotation>(GeoCoordinate{46.7, 8.15}, "Hut", "1950 m");
    auto lake = std::make_shared<MapAnnotation>(GeoCoordinate{46.68, 7.85}, "Lake");
    canvas->content().addAnnotations({peak, hut, lake});

    auto *card = new GlassPanel(12, canvas);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(new QLabel("Ridge walk · 14.2 km"));
    row->addWidget(new PillButton("Route", "", true, {}));
    row->addWidget(new PillButton("Hide", "", false, {}));
    card->setFocused(true);
    card->adjustSize();
    card->move(20, 20);
    card->show();

    waitForTiles(*canvas);
    const QImage shot = window.grab().toImage();
    const QString path = screenshotPath("fernquarry-main-window-map.png");
    ASSERT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));

    // The window cannot be made smaller than its content's minimum.
    EXPECT_GE(window.minimumSizeHint().width(), 1000);
    EXPECT_GE(window.minimumSizeHint().height(), 650);
    // Three columns across the whole width at their widths, no banner above them.
    EXPECT_EQ(content->banner(), nullptr);
    EXPECT_EQ(content->width(), window.width());
    EXPECT_EQ(content->sidebarColumn()->width(), 280);
    EXPECT_EQ(content->inspectorColumn()->width(), 300);
    EXPECT_EQ(content->columns()->mapTo(content, QPoint(0, 0)), QPoint(0, 0));
    // Tiles fill the map column and the route is drawn over them.
    const QPoint mapOrigin = canvas->mapTo(&window, QPoint(0, 0));
    const QColor corner = shot.pixelColor(mapOrigin + QPoint(canvas->width() - 5, canvas->height() - 40));
    EXPECT_TRUE(colourNear(corner, lightTile, 12) || colourNear(corner, darkTile, 12)) << corner.name().toStdString();
    const QPoint onLine = mapOrigin + canvas->viewPointForCoordinate({46.5, 7.85}).toPoint();
    EXPECT_TRUE(colourNear(shot.pixelColor(onLine), QColor(220, 30, 30), 30));
}

TEST(MainWindow, BannerSpansTheTopWhenTheLibraryFailedToOpen)
{
    TileServer tiles;
    const QString details =
        "The file “Library.store” couldn’t be opened because it isn’t in the correct format.";
    setLibraryOpenFailure(details);
    auto library = makeInMemoryLibraryContainer();
    MainWindow window({}, library->mainContext());
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ContentView *content = window.content();
    UnsavedLibraryBanner *banner = content->banner();
    ASSERT_NE(banner, nullptr);
    waitForTiles(*content->defaultMapCanvas());
    const QImage shot = window.grab().toImage();
    const QString path = screenshotPath("fernquarry-main-window-banner.png");
    ASSERT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));

    // Across the full width at the top of the content, the columns right below it.
    EXPECT_EQ(banner->geometry(), QRect(0, 0, content->width(), banner->height()));
    EXPECT_EQ(content->width(), window.width());
    EXPECT_EQ(content->columns()->geometry().top(), banner->geometry().bottom() + 1);
    EXPECT_EQ(content->columns()->width(), content->width());
    // Red behind white text, with the reason as its tooltip.
    const QPoint inBanner = banner->mapTo(&window, QPoint(banner->width() - 4, 3));
    EXPECT_TRUE(colourNear(shot.pixelColor(inBanner), UnsavedLibraryBanner::background(), 4));
    EXPECT_EQ(banner->toolTip(), details);
    auto *text = banner->findChild<QLabel *>("bannerText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Your library couldn't be opened, so nothing you do now will be saved. Quit "
                            "Fernquarry and email " +
                                appinfo::supportAddress() + ".");
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(Qt::white));
    const int oneLine = banner->height();
    EXPECT_LE(oneLine, QFontMetrics(text->font()).height() + 16 + 4) << "one line in a wide window";

    // A narrow banner wraps its message onto more lines, all of it shown.
    UnsavedLibraryBanner narrow(details);
    narrow.resize(300, 10);
    narrow.resize(300, narrow.heightForWidth(300));
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    EXPECT_GT(narrow.height(), 2 * oneLine);
    auto *narrowText = narrow.findChild<QLabel *>("bannerText");
    EXPECT_GE(narrowText->height(), narrowText->heightForWidth(narrowText->width()));
}

// Each tool of the picker shows its own drawn symbol beside its title: not the stand-in circle
// of a symbol that is missing, and not another tool's.
TEST(MainWindow, TheToolPickerShowsEachToolsSymbolBesideItsTitle)
{
    TileServer tiles;
    auto library = makeInMemoryLibraryContainer();
    MainWindow window({}, library->mainContext());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto image = [](const QIcon &icon) { return icon.pixmap(QSize(20, 20), 1.0).toImage(); };
    const QImage missing = image(symbolIcon(QStringLiteral("no.such.symbol")));
    const QList<QAction *> actions = window.toolPicker()->actions();
    ASSERT_GE(actions.size(), allMapTools().size());
    QList<QImage> pictures;
    for (int i = 0; i < allMapTools().size(); ++i) {
        const MapTool tool = allMapTools()[i];
        const QString symbol = mapToolSymbol(tool);
        SCOPED_TRACE(symbol.toStdString());
        QAction *action = actions[i];
        EXPECT_EQ(action->text(), mapToolTitle(tool));
        EXPECT_TRUE(hasSymbol(symbol));
        ASSERT_FALSE(action->icon().isNull());
        EXPECT_EQ(image(action->icon()), image(symbolIcon(symbol)));
        EXPECT_NE(image(action->icon()), missing);
        EXPECT_FALSE(pictures.contains(image(action->icon()))) << "drawn as another tool";
        pictures.append(image(action->icon()));
    }
    auto *hand = qobject_cast<QToolButton *>(window.toolPicker()->widgetForAction(actions[0]));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(appearance);
        QCoreApplication::processEvents();
        const QString path = screenshotPath(appearance == AppAppearance::dark ? "fernquarry-tool-picker-dark.png"
                                                                               : "fernquarry-tool-picker-light.png");
        ASSERT_TRUE(window.toolPicker()->grab().save(path));
        std::printf("screenshot: %s\n", qPrintable(path));
    }
    applyAppAppearance(AppAppearance::system);
}
