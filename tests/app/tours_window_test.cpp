// Guided tours and the task launcher on a real main window: the launcher at start-up and from the
// Help menu, the overlay's spotlight and hit testing, a tour that follows a device being plugged
// in and a route being selected, and the route tour end to end.

#include "common/textcontrast.h"
#include "app/contentview.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/tourcontroller.h"
#include "widgets/glasspanel.h"
#include "widgets/pillbutton.h"
#include "widgets/symbolicon.h"
#include "widgets/touranchors.h"
#include "devices/volumewatcher.h"
#include "library/gpxlist.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "platform/volumenotices.h"
#include "routing/routeeditor.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "settings/keyonboarding.h"
#include "settings/tasklauncher.h"
#include "settings/touroverlay.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {

Tour catalogueTour(const QString &id)
{
    for (const Tour &tour : Tour::catalogue())
        if (tour.id == id)
            return tour;
    return {};
}

class ScriptedDrives : public VolumeNoticeSource
{
public:
    QStringList mounted;
    QStringList mountedVolumes() const override { return mounted; }
    void start() override {}
    void mount(const QString &root)
    {
        mounted << root;
        Q_EMIT volumeMounted(root);
    }
};

struct TourWindow
{
    std::unique_ptr<ModelContainer> container = makeInMemoryLibraryContainer();
    ModelContext &context = container->mainContext();
    std::unique_ptr<MainWindow> window;
    ContentView *content = nullptr;

    explicit TourWindow(bool show = true)
    {
        TourController::shared().end();
        window = std::make_unique<MainWindow>(FernquarryCommands::Hooks{}, context);
        content = window->content();
        window->resize(1200, 800);
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
    }
    ~TourWindow() { TourController::shared().end(); }
    TourOverlay *overlay() const { return content->findChild<TourOverlay *>(); }
    TaskLauncherSheet *launcher() const
    {
        for (auto *sheet : window->findChildren<TaskLauncherSheet *>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
    Route *makeRoute()
    {
        auto *route = context.create<Route>(QStringLiteral("Loop"));
        for (int i = 0; i < 2; ++i)
            route->addPoint(context.create<RoutePoint>(46.0 + i * 0.01, 7.0, std::nullopt, std::nullopt, i,
                                                       RoutePointType::via));
        auto *list = context.create<GPXList>(QStringLiteral("Routes"), QDateTime::currentDateTimeUtc());
        list->addRoute(route);
        context.save();
        QList<LibraryItem> items = window->appState()->libraryItems();
        items.append(LibraryItem(route));
        window->appState()->setLibraryItems(items);
        return route;
    }
    QPoint centreOf(QWidget *widget) const { return widget->mapTo(content, widget->rect().center()); }
};

QString shotPath(const char *name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + QLatin1Char('/') +
           QLatin1String(name);
}

} // namespace

TEST(TaskLauncher, OpensAtStartUnlessTurnedOffOrOnboardingShows)
{
    // Turned off (as every test starts): no launcher; the Help menu still opens it.
    {
        TourWindow w;
        EXPECT_EQ(w.launcher(), nullptr);
        w.window->commands()->action("Task Launcher…")->trigger();
        ASSERT_NE(w.launcher(), nullptr);
        EXPECT_EQ(w.launcher()->tiles().size(), 7);
        EXPECT_EQ(w.launcher()->tiles()[0]->text(), "Plan a multi-day trip");
        EXPECT_EQ(w.launcher()->tiles()[6]->text(), "Print a trip sheet");
        EXPECT_TRUE(w.launcher()->hideOnStartBox()->isChecked());
        // Unticking it brings it back at the next start.
        w.launcher()->hideOnStartBox()->click();
        EXPECT_EQ(Preferences::boolean("hideTaskLauncherOnStart"), false);
        QTest::keyClick(w.launcher(), Qt::Key_Escape);
        QTest::qWait(10);
        EXPECT_EQ(w.launcher(), nullptr);
    }
    {
        TourWindow w;
        ASSERT_NE(w.launcher(), nullptr);
        w.launcher()->grab().save(shotPath("task-launcher.png"));
        w.launcher()->closeButton()->click();
        QTest::qWait(10);
        // Offered once: showing the window again does not bring it back.
        w.window->hide();
        w.window->show();
        QTest::qWait(10);
        EXPECT_EQ(w.launcher(), nullptr);
    }
    // A new user gets the key onboarding and no launcher, also after the onboarding closes.
    Preferences::remove("didShowKeyOnboarding");
    {
        TourWindow w;
        auto *onboarding = w.window->findChild<KeyOnboardingSheet *>();
        ASSERT_NE(onboarding, nullptr);
        EXPECT_EQ(w.launcher(), nullptr);
        onboarding->skipButton()->click();
        QTest::qWait(20);
        EXPECT_EQ(w.launcher(), nullptr);
    }
    Preferences::setBoolean("hideTaskLauncherOnStart", true);
}

TEST(TaskLauncher, TilesActAfterTheSheetIsGoneAndTheMenuEndsATour)
{
    TourWindow w;
    TourController::shared().start(catalogueTour("import"));
    ASSERT_TRUE(w.overlay()->isVisible());
    // Help > Task Launcher… ends the running tour and removes its overlay.
    w.window->commands()->action("Task Launcher…")->trigger();
    EXPECT_TRUE(TourController::shared().state().isIdle());
    EXPECT_FALSE(w.overlay()->isVisible());
    ASSERT_NE(w.launcher(), nullptr);

    w.launcher()->tile("Find a place")->click();
    QTest::qWait(10);
    EXPECT_EQ(w.launcher(), nullptr);
    EXPECT_TRUE(TourController::shared().state().isIdle());
    EXPECT_TRUE(QTest::qWaitFor([] { return TourController::shared().state().isRunning(); }, 1000));
    EXPECT_EQ(TourController::shared().state().tour.id, "place");

    // The feature tiles post their command, also 0.3 s later.
    int newTrips = 0;
    QObject counter;
    CommandBus::shared().observe(QStringLiteral("FernquarryNewTrip"), &counter,
                                 [&](const Command &) { ++newTrips; });
    w.window->commands()->action("Task Launcher…")->trigger();
    ASSERT_NE(w.launcher(), nullptr);
    w.launcher()->tile("Plan a multi-day trip")->click();
    QTest::qWait(100);
    EXPECT_EQ(newTrips, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return newTrips == 1; }, 1000));
}

// A pill shows its drawn symbol before its title, in the title's colour: the launcher's Close
// and the tour card's Back and Next, reached as a user reaches them.
TEST(TaskLauncher, ItsPillsAndTheTourCardsShowTheirSymbolsBeforeTheirTitles)
{
    const auto expectSymbolBeforeTitle = [](PillButton *pill) {
        SCOPED_TRACE(pill->text().toStdString());
        EXPECT_TRUE(hasSymbol(pill->symbol()));
        // The label is the symbol (a square as tall as the text), a gap of 4, then the title.
        const QFontMetrics metrics(pill->font());
        const int side = metrics.height();
        const int label = side + 4 + metrics.horizontalAdvance(pill->text());
        EXPECT_EQ(pill->sizeHint().width(), label + 2 * 10);
        // Drawn in its window, over the glass behind it.
        const QImage drawn = pill->window()->grab().toImage();
        const QRect symbolBox(pill->mapTo(pill->window(), QPoint((pill->width() - label) / 2, (pill->height() - side) / 2)),
                              QSize(side, side));
        const TextSample symbol = sampleText(drawn, symbolBox);
        EXPECT_GE(symbol.ratio, 3.0) << symbol;
        EXPECT_EQ(QColor(symbol.ink).rgb(), pill->palette().color(QPalette::WindowText).rgb()) << symbol;
    };
    TourWindow w;
    w.window->commands()->action("Task Launcher…")->trigger();
    ASSERT_NE(w.launcher(), nullptr);
    QTest::qWait(10);
    w.launcher()->grab().save(shotPath("task-launcher-close-pill.png"));
    expectSymbolBeforeTitle(w.launcher()->closeButton());
    w.launcher()->closeButton()->click();
    QTest::qWait(10);

    // The import tour's last step waits for nothing: its card offers Back and Next.
    TourController::shared().start(catalogueTour("import"));
    TourController::shared().report(TourEvent::baseCampFolderChooserOpened);
    TourController::shared().report(TourEvent::baseCampImported);
    QTest::qWait(10);
    ASSERT_NE(w.overlay(), nullptr);
    ASSERT_TRUE(w.overlay()->backButton()->isVisible() && w.overlay()->nextButton()->isVisible());
    w.window->grab().save(shotPath("tour-card-pills.png"));
    expectSymbolBeforeTitle(w.overlay()->backButton());
    expectSymbolBeforeTitle(w.overlay()->nextButton());
    TourController::shared().end();
}

TEST(TourOverlayWindow, SpotlightLetsClicksThroughOnlyInTheHole)
{
    TourWindow w;
    TourOverlay *overlay = w.overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isVisible());

    TourController::shared().start(catalogueTour("import"));
    ASSERT_TRUE(overlay->isVisible());
    QWidget *sidebar = w.content->sidebarColumn();
    const QRectF expected =
        QRectF(QRect(sidebar->mapTo(w.content, QPoint(0, 0)), sidebar->size())).adjusted(-8, -8, 8, 8);
    ASSERT_TRUE(overlay->spotlight().has_value());
    EXPECT_EQ(*overlay->spotlight(), expected);
    EXPECT_DOUBLE_EQ(overlay->dimOpacity(), 0.55);
    EXPECT_TRUE(overlay->ring()->isVisible());
    EXPECT_TRUE(overlay->ring()->isPulsing());
    EXPECT_TRUE(overlay->waitingLabel()->isVisible());
    EXPECT_FALSE(overlay->backButton()->isVisible());
    EXPECT_FALSE(overlay->nextButton()->isVisible());

    // Hit testing as Qt delivers clicks: the sidebar under the hole, the overlay over the map.
    QWidget *inHole = w.content->childAt(w.centreOf(sidebar));
    ASSERT_NE(inHole, nullptr);
    EXPECT_TRUE(sidebar->isAncestorOf(inHole) || inHole == sidebar);
    EXPECT_EQ(w.content->childAt(w.centreOf(w.content->mapColumn())), overlay);
    // A real click on the dimmed map does nothing to the tour or the window.
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {},
                      w.content->mapColumn()->mapTo(w.window.get(), w.content->mapColumn()->rect().center()));
    EXPECT_EQ(TourController::shared().state().index, 0);
    QTest::qWait(50);
    w.window->grab().save(shotPath("tour-spotlight.png"));

    // The spotlight follows the area when the window changes size.
    w.window->resize(1000, 700);
    QTest::qWait(20);
    EXPECT_EQ(overlay->spotlight()->height(), sidebar->height() + 16);

    // No keyboard focus for the overlay: shortcuts still reach the window.
    EXPECT_EQ(overlay->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(overlay->skipButton()->hasFocus());

    // A step with no anchor: light dimming, the tooltip at the top centre; Skip ends it.
    TourController::shared().start(catalogueTour("route"));
    EXPECT_FALSE(overlay->spotlight().has_value());
    EXPECT_DOUBLE_EQ(overlay->dimOpacity(), 0.35);
    EXPECT_FALSE(overlay->ring()->isVisible());
    QTest::qWait(400); // the tooltip glides to its place
    const QRect tip = overlay->tooltip()->geometry();
    EXPECT_NEAR(tip.center().x(), overlay->width() / 2, 1);
    EXPECT_NEAR(tip.center().y(), 16 + TourOverlay::tooltipEstimate / 2, 1);
    overlay->skipButton()->click();
    EXPECT_TRUE(TourController::shared().state().isIdle());
    EXPECT_FALSE(overlay->isVisible());

    // The map's place search box is an area a tour can point at; the pin card only while shown.
    EXPECT_TRUE(TourAnchors::shared().rect(TourAnchor::placeSearch, w.content).has_value());
    EXPECT_FALSE(TourAnchors::shared().rect(TourAnchor::placeCard, w.content).has_value());
}

TEST(TourOverlayWindow, ATooltipPushedOverTheSpotlightStaysWholeAndTakesItsClicks)
{
    TourWindow w;
    // The narrowest window, the inspector hidden and the sidebar at its narrowest: no room beside
    // the map for the route tour's tooltip, which is kept in the window, over the spotlighted map.
    w.window->resize(w.window->minimumSizeHint().width(), 700);
    w.window->commands()->action("Show Inspector")->trigger();
    auto *columns = w.content->findChild<QSplitter *>(QStringLiteral("columns"));
    ASSERT_NE(columns, nullptr);
    columns->setSizes({0, w.content->width(), 0});
    QTest::qWait(20);
    TourController::shared().start(catalogueTour("route"));
    TourController::shared().next(); // "Click your start", on the map
    TourOverlay *overlay = w.overlay();
    ASSERT_TRUE(overlay->spotlight().has_value());
    QTest::qWait(400); // the tooltip glides to its place
    GlassPanel *tooltip = overlay->tooltip();
    const QRect tip(tooltip->mapTo(w.content, QPoint(0, 0)), tooltip->size());
    const QRect overHole = tip & overlay->spotlight()->toRect();
    ASSERT_FALSE(overHole.isEmpty()) << "the tooltip does not lie over the spotlight in a window "
                                     << w.window->width() << " wide";
    // All of it is drawn, and a click on its part over the hole reaches it, not the map below.
    EXPECT_EQ(tooltip->visibleRegion().intersected(tooltip->rect()), QRegion(tooltip->rect()));
    QWidget *hit = w.content->childAt(overHole.center());
    EXPECT_TRUE(hit == tooltip || tooltip->isAncestorOf(hit)) << (hit ? hit->objectName().toStdString() : "none");
    w.window->grab().save(shotPath("tour-narrow-window.png"));
    overlay->skipButton()->click();
    EXPECT_FALSE(tooltip->isVisible());
}

TEST(TourOverlayWindow, GarminTourFollowsADriveAndASelectedRoute)
{
    QTemporaryDir dir;
    ScriptedDrives drives;
    VolumeNoticeSource::setShared(&drives);
    {
        TourWindow w;
        TourController::shared().start(catalogueTour("garmin"));
        EXPECT_EQ(TourController::shared().state().index, 0);

        const QString garmin = dir.filePath(QStringLiteral("GARMIN"));
        ASSERT_TRUE(QDir().mkpath(garmin + QStringLiteral("/Garmin/GPX")));
        ASSERT_TRUE(
            QFile::copy(qEnvironmentVariable("FQ_TEST_DATA") + QStringLiteral("/devices/GarminDevice.xml"),
                        garmin + QStringLiteral("/Garmin/GarminDevice.xml")));
        drives.mount(garmin);
        EXPECT_TRUE(QTest::qWaitFor([] { return TourController::shared().state().index == 1; }, 5000));

        Route *route = w.makeRoute();
        w.window->appState()->setSelectedItems({route->objectId()});
        EXPECT_TRUE(QTest::qWaitFor([] { return TourController::shared().state().index == 2; }, 2000));
        EXPECT_EQ(TourController::shared().progressText(), "Step 3 of 3");
    }
    VolumeNoticeSource::setShared(nullptr);
    // The window is gone: its checks answer no, and nothing calls into it.
    TourController::shared().start(catalogueTour("garmin"));
    EXPECT_EQ(TourController::shared().state().index, 0);
    TourController::shared().end();
}

TEST(TourOverlayWindow, RouteTourEndToEnd)
{
    TourWindow w;
    // Straight lines stand in for the router: no service is contacted.
    w.content->routeEditor().setServiceFor([](RouteProfile) { return nullptr; });
    TourOverlay *overlay = w.overlay();
    TourController &tour = TourController::shared();
    tour.start(catalogueTour("route"));
    EXPECT_EQ(tour.progressText(), "Step 1 of 5");
    w.content->beginRouteDrawing();
    EXPECT_EQ(tour.progressText(), "Step 2 of 5");
    EXPECT_EQ(*overlay->spotlight(), QRectF(QRect(w.content->mapColumn()->mapTo(w.content, QPoint(0, 0)),
                                                  w.content->mapColumn()->size()))
                                         .adjusted(-8, -8, 8, 8));
    for (int i = 0; i < 2; ++i)
        CommandBus::shared().postScoped(
            QStringLiteral("FernquarryAddRouteViaPoint"), w.window->appState(),
            {{QStringLiteral("lat"), 46.0 + i * 0.01}, {QStringLiteral("lon"), 7.0}});
    QCoreApplication::processEvents();
    EXPECT_EQ(tour.state().index, 3);
    EXPECT_TRUE(overlay->nextButton()->isVisible());
    EXPECT_TRUE(overlay->backButton()->isVisible());
    overlay->nextButton()->click();
    EXPECT_EQ(tour.state().index, 4);
    QTest::qWait(400);
    // "Save your route": no spotlight, the tooltip under the toolbar's trailing end.
    EXPECT_NEAR(overlay->tooltip()->geometry().center().x(), overlay->width() - 16 - 130, 1);
    w.content->endRouteDrawing();
    ASSERT_TRUE(tour.state().isDone());
    ASSERT_TRUE(overlay->doneCard()->isVisible());
    EXPECT_FALSE(overlay->tooltip()->isVisible());
    EXPECT_DOUBLE_EQ(overlay->dimOpacity(), 0.45);
    const auto labels = overlay->doneCard()->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *label) { return label->text() == "Plan a route: done"; }));
    // The done layer takes every click outside the card.
    EXPECT_EQ(w.content->childAt(w.centreOf(w.content->sidebarColumn())), overlay);
    QTest::qWait(50);
    w.window->grab().save(shotPath("tour-done.png"));
    overlay->doneButton()->click();
    EXPECT_TRUE(tour.state().isIdle());
    EXPECT_FALSE(overlay->isVisible());
}

TEST(TourOverlayWindow, TripPlannerTutorialStartsTheTripTour)
{
    TourWindow w;
    w.window->commands()->action("Show Tutorial")->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(TourController::shared().state().tour.id, "trip");
    EXPECT_EQ(TourController::shared().state().index, 0);
}
