// The main window's toolbar and what floats over its map: the primary actions, the controls
// column with its style menu, the Topo credits, the empty-map card and files dropped on the map.
// Screenshots go to $FQ_SCREENSHOT_DIR (else the temporary folder).
#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/mylocationmodel.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontext.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "map/mapchrome.h"
#include "map/mapclicks.h"
#include "map/tilesource.h"
#include "preferences/apikeyfile.h"
#include "preferences/preferences.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace fq;

namespace {

QString shotPath(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

struct ChromeWindow
{
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    ModelContext &context = library->mainContext();
    MainWindow window{{}, context};
    AppState &state = *window.appState();
    ContentView &content = *window.content();
    MapChrome &chrome = *content.mapChrome();

    ChromeWindow()
    {
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
        content.refreshMapTilerKeySet();
        // The items of these tests are made by hand and never filed in a list: a placeholder
        // stands in for the sidebar, which would list the library's own.
        window.setSidebarWidget(new QLabel(QStringLiteral("Library")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.resize(1280, 800);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        chrome.overlays().relayout();
    }
    bool visibleInToolbar(QAction *action) const
    {
        QCoreApplication::processEvents();
        QWidget *button = window.toolPicker()->widgetForAction(action);
        return action->isVisible() && button && !button->isHidden();
    }
    QWidget *slot(int n) { return chrome.overlays().container(n); }
};

} // namespace

TEST(MapChrome, TheToolbarKeepsItsHeightWhenTheRouteToolIsChosen)
{
    ChromeWindow w;
    QToolBar *toolbar = w.window.toolPicker();
    const auto mapTop = [&] {
        QCoreApplication::processEvents();
        return w.window.mapColumn()->mapTo(&w.window, QPoint(0, 0)).y();
    };
    const int idleTop = mapTop();
    const int idleHeight = toolbar->height();
    QAction *routeTool = nullptr;
    for (QAction *action : toolbar->actions()) {
        if (action->text() == mapToolTitle(MapTool::route))
            routeTool = action;
    }
    ASSERT_NE(routeTool, nullptr);
    QTest::mouseClick(toolbar->widgetForAction(routeTool), Qt::LeftButton);
    ASSERT_TRUE(w.state.isCreatingRoute());
    // The toolbar's buttons change, its height does not: nothing under it jumps.
    EXPECT_EQ(mapTop(), idleTop);
    EXPECT_EQ(toolbar->height(), idleHeight);
    w.window.cancelAction()->trigger();
    EXPECT_EQ(mapTop(), idleTop);
}

TEST(MapChrome, ToolbarFormsFollowRouteDrawing)
{
    ChromeWindow w;
    auto shown = [&] {
        QStringList titles;
        for (QAction *a : {w.window.newRouteAction(), w.window.addWaypointAction(),
                           w.window.exportGPXAction(), w.window.doneAction(), w.window.cancelAction()})
            if (w.visibleInToolbar(a))
                titles << a->text();
        return titles;
    };
    EXPECT_EQ(shown(), (QStringList{"New Route", "Add waypoint", "Export GPX"}));
    EXPECT_FALSE(w.window.exportGPXAction()->isEnabled());
    auto *hut = w.context.create<Waypoint>(QStringLiteral("Hut"), 46.5, 7.9);
    w.state.setLibraryItems({LibraryItem(hut)});
    w.state.setSelectedItems({hut->objectId()});
    EXPECT_TRUE(w.window.exportGPXAction()->isEnabled());

    // "New Route" starts drawing (the stand-in flips the state), "Cancel" ends it.
    w.window.newRouteAction()->trigger();
    EXPECT_TRUE(w.state.isCreatingRoute());
    EXPECT_EQ(shown(), (QStringList{"Done", "Cancel"}));
    const QImage drawing = w.window.grab().toImage();
    ASSERT_TRUE(drawing.save(shotPath("fernquarry-map-drawing.png")));
    w.state.setIsExtendingRoute(true);
    EXPECT_EQ(shown(), QStringList{"Done"});
    w.window.doneAction()->trigger();
    EXPECT_FALSE(w.state.isCreatingRoute());
    EXPECT_FALSE(w.state.isExtendingRoute());

    // "Add waypoint": the map's last reported centre, else the starting region's.
    QList<QVariantMap> added;
    auto spy = QObject::connect(&CommandBus::shared(), &CommandBus::posted,
                                [&](const QString &name, const QVariantMap &info, const QVariant &) {
                                    if (name == "FernquarryAddWaypointAtCoordinate")
                                        added << info;
                                });
    w.state.setViewport(std::nullopt);
    w.window.addWaypointAction()->trigger();
    w.state.setViewport(AppState::Viewport{47.25, 9.5, 0.1, 0.1, 0});
    w.window.addWaypointAction()->trigger();
    QObject::disconnect(spy);
    ASSERT_EQ(added.size(), 2);
    EXPECT_DOUBLE_EQ(added[0].value("lat").toDouble(), 46.8);
    EXPECT_DOUBLE_EQ(added[0].value("lon").toDouble(), 8.2);
    EXPECT_DOUBLE_EQ(added[1].value("lat").toDouble(), 47.25);
}

TEST(MapChrome, ControlsStyleMenuAndTopoCredits)
{
    ChromeWindow w;
    MapControlsColumn *controls = w.chrome.controlsColumn();
    ASSERT_TRUE(w.chrome.overlays().isSlotShown(MapOverlayLayout::controlsColumn));
    // Bottom right, 16 from both edges.
    const QRect column = w.slot(MapOverlayLayout::controlsColumn)->geometry();
    const QWidget *host = w.slot(MapOverlayLayout::controlsColumn)->parentWidget();
    EXPECT_EQ(host->width() - column.right() - 1, 16);
    EXPECT_EQ(host->height() - column.bottom() - 1, 16);

    QStringList posted;
    auto spy =
        QObject::connect(&CommandBus::shared(), &CommandBus::posted,
                         [&](const QString &name, const QVariantMap &, const QVariant &) { posted << name; });
    QTest::mouseClick(controls->zoomInButton(), Qt::LeftButton);
    QTest::mouseClick(controls->resetNorthButton(), Qt::LeftButton);
    QObject::disconnect(spy);
    EXPECT_EQ(posted, (QStringList{"FernquarryMapZoomIn", "FernquarryMapResetNorth"}));

    // Without a key the three MapTiler styles are offered disabled, with the hint.
    QMenu *menu = controls->styleMenu();
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(menu->actions()[i]->isEnabled());
        EXPECT_EQ(menu->actions()[i]->toolTip(), "Add a MapTiler key in Settings");
    }
    menu->actions()[3]->trigger();
    EXPECT_EQ(w.state.mapStyle(), MapStyleOption::standard);

    // Re-choosing the current style announces nothing.
    QSignalSpy styleChanges(&w.state, &AppState::mapStyleChanged);
    menu->actions()[0]->trigger();
    EXPECT_EQ(styleChanges.count(), 0);

    // Once a key is saved the same window offers Topo.
    ASSERT_TRUE(APIKeyFile::shared().setKey(APIKeyKind::mapTiler, QStringLiteral("test-key")));
    w.content.refreshMapTilerKeySet();
    menu = controls->styleMenu();
    EXPECT_EQ(menu->actions()[3]->text(), "Topo");
    ASSERT_TRUE(menu->actions()[3]->isEnabled());
    menu->actions()[3]->trigger();
    EXPECT_EQ(w.state.mapStyle(), MapStyleOption::topo);
    EXPECT_EQ(styleChanges.count(), 1);

    // Topo: MapTiler's credits show at the bottom left, and the readout rises clear of them, 30
    // above the bottom (or higher, where the control bar is in its way).
    w.state.setShowCursorCoordinates(true);
    auto *readout = new QLabel(QStringLiteral("46.50000, 8.00000"));
    w.chrome.overlays().addWidget(MapOverlayLayout::cursorReadout, readout);
    w.settle();
    EXPECT_TRUE(w.chrome.overlays().isSlotShown(MapOverlayLayout::attribution));
    EXPECT_EQ(w.chrome.attributionRow()->text(), "© MapTiler © OpenStreetMap contributors");
    EXPECT_EQ(w.chrome.overlays().margins(MapOverlayLayout::cursorReadout).bottom(), 30);
    const QRect readoutSlot = w.slot(MapOverlayLayout::cursorReadout)->geometry();
    EXPECT_GE(host->height() - readoutSlot.bottom() - 1, 30);
    EXPECT_LT(readoutSlot.bottom(), w.slot(MapOverlayLayout::attribution)->geometry().top());
    const QImage topo = w.window.grab().toImage();
    ASSERT_TRUE(topo.save(shotPath("fernquarry-map-topo.png")));
    // The standard map's tiles are credited the same way; the map itself draws no credits.
    w.state.setMapStyle(MapStyleOption::standard);
    w.settle();
    EXPECT_TRUE(w.chrome.overlays().isSlotShown(MapOverlayLayout::attribution));
    EXPECT_EQ(w.chrome.attributionRow()->text(), "© OpenStreetMap contributors");

    // Hiding the map controls hides the column.
    w.state.setHideMapControls(true);
    w.settle();
    EXPECT_FALSE(w.chrome.overlays().isSlotShown(MapOverlayLayout::controlsColumn));
    APIKeyFile::shared().removeKey(APIKeyKind::mapTiler);
}

TEST(MapChrome, EmptyCardFormsAndClicksThroughIt)
{
    ChromeWindow w;
    EmptyMapCard *card = w.chrome.emptyCard();
    ASSERT_TRUE(w.chrome.overlays().isSlotShown(MapOverlayLayout::emptyCard));
    EXPECT_EQ(card->titleLabel()->text(), "No items on map");
    EXPECT_TRUE(card->importButton()->isVisible());
    const QImage idle = w.window.grab().toImage();
    ASSERT_TRUE(idle.save(shotPath("fernquarry-map-idle.png")));
    QStringList posted;
    auto spy =
        QObject::connect(&CommandBus::shared(), &CommandBus::posted,
                         [&](const QString &name, const QVariantMap &, const QVariant &) { posted << name; });
    QTest::mouseClick(card->importButton(), Qt::LeftButton);
    QObject::disconnect(spy);
    EXPECT_TRUE(posted.contains("FernquarryImportGPX"));

    // Items, all hidden: the hint, and a click on the card reaches the map (clears a selection).
    auto *hut = w.context.create<Waypoint>(QStringLiteral("Hut"), 46.5, 7.9);
    w.state.setLibraryItems({LibraryItem(hut)});
    w.state.setSelectedItems({hut->objectId()});
    w.settle();
    EXPECT_EQ(card->titleLabel()->text(), "No items visible");
    EXPECT_FALSE(card->importButton()->isVisible());
    MapCanvas *canvas = w.content.defaultMapCanvas();
    const QPoint inWindow = card->mapTo(&w.window, card->rect().center());
    const QPoint middle = canvas->mapFrom(&w.window, inWindow);
    QWidget *target = w.window.childAt(inWindow);
    EXPECT_EQ(target, canvas);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, middle);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.state.selectedItems().isEmpty());

    // The user's position on the map hides the card.
    w.state.myLocation()->setLocation(LocationFix{46.5, 8.0, 30.0});
    w.state.myLocation()->setShowsDot(true);
    w.settle();
    EXPECT_FALSE(w.chrome.overlays().isSlotShown(MapOverlayLayout::emptyCard));
}

TEST(MapChrome, FilesDroppedOnTheMapImportAndReportTheBrokenOne)
{
    ChromeWindow w;
    const QString data = QString::fromLocal8Bit(qgetenv("FQ_TEST_DATA")) + QStringLiteral("/library/drop/");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(data + "Lake.gpx"), QUrl::fromLocalFile(data + "Broken.gpx")});
    MapCanvas *canvas = w.content.defaultMapCanvas();
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.content.mapColumn(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    const qsizetype listsBefore = w.context.count(ModelKind::gpxList);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(w.content.mapColumn(), &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.state.showImportError(); }, 5000));
    EXPECT_EQ(w.context.count(ModelKind::gpxList), listsBefore + 1);
    ASSERT_TRUE(w.state.importError());
    EXPECT_TRUE(w.state.importError()->startsWith("Broken.gpx")) << w.state.importError()->toStdString();
    EXPECT_FALSE(w.state.importError()->contains("Lake.gpx"));
}
