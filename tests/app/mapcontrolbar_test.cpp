// The map control bar, the compass, the pointer readout, the overview map and the position card
// in a real main window off-screen. Screenshots go to $FQ_SCREENSHOT_DIR (else the temporary
// folder).
#include "app/contentview.h"
#include "app/mainwindow.h"
#include "app/mylocationalert.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/mylocationmodel.h"
#include "widgets/pillbutton.h"
#include "library/librarystore.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "map/mapchrome.h"
#include "map/mapcontrolbar.h"
#include "map/mapreadout.h"
#include "map/mylocationcard.h"
#include "map/tilesource.h"
#include "platform/qtlocationprovider.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"

#include "common/fakepositionsource.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace fq;

namespace {

// The fallback folder applies only while the variable is unset. The folder must already exist,
// because saving an image does not create it.
QString barShot(const QString &name)
{
    return qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + "/" + name;
}

// Answers permission questions from plain fields and never delivers a fix, since starting updates
// does nothing. A test therefore puts the fix into the model itself, and can change `status`
// halfway through to turn a granted source into a refusing one.
struct GrantedProvider : LocationProvider
{
    LocationAuthorization status = LocationAuthorization::authorized;
    bool enabled = true;
    LocationAuthorization authorization() const override { return status; }
    bool servicesEnabled() const override { return enabled; }
    void requestAuthorization() override {}
    void startUpdating() override {}
    void stopUpdating() override {}
};

// Member order matters: the window is built on the library's context and the references below are
// taken from the window, so each needs the one above it. Destruction runs backwards, so the window
// goes before the library it reads.
struct BarWindow
{
    std::unique_ptr<ModelContainer> library = makeInMemoryLibraryContainer();
    MainWindow window{{}, library->mainContext()};
    AppState &state = *window.appState();
    MapChrome &chrome = *window.content()->mapChrome();
    MapControlBar &bar = *chrome.controlBar();

    BarWindow()
    {
        // The address is on this machine, so a tile request never reaches a real server. It is set
        // before the window is shown and first painted.
        Preferences::setText(QLatin1String(TileSources::standardTemplateKey),
                             QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        window.setSidebarWidget(new QLabel(QStringLiteral("Library")));
        window.resize(1280, 800);
        window.show();
        // An EXPECT, because gtest's ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // Lays the overlays out now, so that a test can read slot geometry straight after
        // construction.
        chrome.overlays().relayout();
    }
    // Drags from the compass centre by `dx` points, cut to whole pixels, with a first small move
    // in the same direction. The heading expected below counts the whole distance from the press,
    // so those first 2 points are part of `dx` and not added to it.
    void dragCompass(double dx)
    {
        Compass *compass = bar.compass();
        const QPoint centre = compass->rect().center();
        QTest::mousePress(compass, Qt::LeftButton, {}, centre);
        QTest::mouseMove(compass, centre + QPoint(dx > 0 ? 2 : -2, 0));
        QTest::mouseMove(compass, centre + QPoint(int(dx), 0));
        QTest::mouseRelease(compass, Qt::LeftButton, {}, centre + QPoint(int(dx), 0));
    }
};

} // namespace

TEST(MapControlBar, CompassSliderButtonsAndPills)
{
    BarWindow w;
    ASSERT_TRUE(w.chrome.overlays().isSlotShown(MapOverlayLayout::controlBar));
    // At the bottom, 16 above the edge, or just above the tile credits where it would meet them.
    const QRect slot = w.chrome.overlays().container(MapOverlayLayout::controlBar)->geometry();
    const QRect credits = w.chrome.overlays().container(MapOverlayLayout::attribution)->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a parent 800
    // high, a slot whose bottom is 783 leaves 800 - 783 - 1 = 16.
    const int fromBottom =
        w.chrome.overlays().container(MapOverlayLayout::controlBar)->parentWidget()->height() -
        slot.bottom() - 1;
    EXPECT_TRUE(fromBottom == 16 || slot.bottom() < credits.top()) << fromBottom;
    // Limits how far the credits may push the bar up: with credits 20 high, at most 20 + 6 + 16 =
    // 42 above the edge.
    EXPECT_LE(fromBottom, credits.height() + 6 + 16);

    // Compass drags: right lowers the heading, left raises it, 1.5° a point.
    const struct
    {
        // The result wraps into 0 to 360: 0 - 10 × 1.5 = -15 becomes 345, and 350 + 20 × 1.5 = 380
        // becomes 20.
        double start, dx, heading;
    } drags[] = {{0, 10, 345}, {0, -10, 15}, {350, -20, 20}};
    for (const auto &d : drags) {
        // The drag is relative to the heading the viewport reports, so each row sets its own start
        // first.
        w.state.setViewport(AppState::Viewport{46.5, 8.0, 0.5, 0.5, d.start});
        w.dragCompass(d.dx);
        ASSERT_TRUE(w.state.mapCommand());
        EXPECT_EQ(w.state.mapCommand()->kind, MapCommand::Kind::setHeading);
        EXPECT_NEAR(w.state.mapCommand()->value, d.heading, 1e-9) << d.start << " " << d.dx;
    }
    // A press and release without movement is a click, which asks for north up instead of setting
    // a heading.
    QTest::mouseClick(w.bar.compass(), Qt::LeftButton, {}, w.bar.compass()->rect().center());
    EXPECT_EQ(w.state.mapCommand()->kind, MapCommand::Kind::northUp);

    // The slider follows the viewport without issuing anything.
    const qint64 token = w.state.mapCommandToken();
    // The slider value rises as the span shrinks. Without a viewport it rests at 517; a zero span
    // must still give a finite value, the 1900 end, and a span of 100 degrees or more stops at
    // 200.
    w.state.setViewport(std::nullopt);
    EXPECT_EQ(w.bar.zoomSlider()->value(), 517);
    w.state.setViewport(AppState::Viewport{46.5, 8.0, 0.0, 0.0, 0});
    EXPECT_EQ(w.bar.zoomSlider()->value(), 1900);
    w.state.setViewport(AppState::Viewport{46.5, 8.0, 100.0, 120.0, 0});
    EXPECT_EQ(w.bar.zoomSlider()->value(), 200);
    EXPECT_EQ(w.state.mapCommandToken(), token);

    // Panning the map issues no command.
    MapCanvas *canvas = w.window.content()->defaultMapCanvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(300, 300));
    for (int x = 310; x <= 400; x += 10)
        QTest::mouseMove(canvas, QPoint(x, 320));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(400, 320));
    // Lets deferred work run first, so that a command sent late by the pan would still show in the
    // token.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.state.mapCommandToken(), token);

    // "Zoom in" twice: the token rises by 2 and the map two levels.
    const double before = MapControlBar::zoomLevel(w.state.viewport());
    QToolButton *zoomIn = w.bar.button("Zoom in");
    ASSERT_NE(zoomIn, nullptr);
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(zoomIn, Qt::LeftButton);
        QCoreApplication::processEvents();
        // Waits for the zoom animation to end, so that the second click starts from a finished
        // step and the level read afterwards is the final one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->isAnimating(); }, 5000));
    }
    EXPECT_EQ(w.state.mapCommandToken(), token + 2);
    EXPECT_NEAR(MapControlBar::zoomLevel(w.state.viewport()), before + 2, 0.1);

    // "Labels" while labels are hidden shows them and lights up (on a map whose server has
    // label-free tiles).
    Preferences::setText(QStringLiteral("mapTileURLTemplateNoLabels"),
                         QStringLiteral("http://127.0.0.1:9/nl/{z}/{x}/{y}.png"));
    // The button shows the opposite of the stored flag: hidden labels leave it unchecked, and one
    // click clears the flag and checks it.
    w.state.setHideLabels(true);
    EXPECT_FALSE(w.bar.labelsToggle()->isChecked());
    QTest::mouseClick(w.bar.labelsToggle(), Qt::LeftButton);
    EXPECT_FALSE(w.state.hideLabels());
    EXPECT_TRUE(w.bar.labelsToggle()->isChecked());
    // Preferences outlive this window, so the template is removed before other tests can pick it
    // up.
    Preferences::remove(QStringLiteral("mapTileURLTemplateNoLabels"));
    QTest::mouseClick(w.bar.gridToggle(), Qt::LeftButton);
    EXPECT_TRUE(w.state.showGrid());
    EXPECT_EQ(w.bar.locationButton()->toolTip(), "Show My Location (Ctrl+L)");
    EXPECT_EQ(w.bar.selectedToggle()->toolTip(),
              "Show only the selected folders, lists and items (Ctrl+Shift+F)");

    // Hidden with the map controls.
    w.state.setHideMapControls(true);
    w.chrome.overlays().relayout();
    EXPECT_FALSE(w.chrome.overlays().isSlotShown(MapOverlayLayout::controlBar));
}

TEST(MapControlBar, ScreenshotsOfThePanelsTheCardAndTheAlert)
{
    BarWindow w;
    GrantedProvider provider;
    MyLocationModel &location = *w.state.myLocation();
    // The model goes on asking this same object, so the later change of `provider.status` reaches
    // it without setting a provider again.
    location.setProvider(&provider);
    w.state.setViewport(AppState::Viewport{46.5, 8.0, 0.5, 0.7, 30});
    w.state.setShowOverviewMap(true);
    w.state.setShowCursorCoordinates(true);
    w.state.setCursor(GeoCoordinate{46.51234, 7.98765});
    w.state.setCursorElevation(1834.0);
    // The third value is the accuracy in metres, which the card's text repeats as "about 12 m".
    location.setLocation(LocationFix{46.5, 8.0, 12.0});
    location.setShowsDot(true);
    location.setShowCard(true);
    QCoreApplication::processEvents();
    w.chrome.overlays().relayout();

    EXPECT_TRUE(w.chrome.overviewMap()->isVisible());
    EXPECT_TRUE(w.chrome.myLocationCard()->isVisible());
    EXPECT_FALSE(w.chrome.overlays().isSlotShown(MapOverlayLayout::emptyCard));
    EXPECT_EQ(w.chrome.myLocationCard()->accuracyLabel()->text(), "Accurate to about 12 m");
    // Only the first digit is checked, which leaves the digit grouping open but still pins the
    // unit: 1834 m in feet would be about 6017 and start with 6.
    EXPECT_TRUE(w.chrome.cursorReadout()->elevationText().startsWith("1"));
    const QImage shot = w.window.grab().toImage();
    ASSERT_TRUE(shot.save(barShot("fernquarry-map-panels.png")));

    // The card's buttons post with the fix and close the card.
    QStringList posted;
    auto spy = QObject::connect(&CommandBus::shared(), &CommandBus::posted,
                                [&](const QString &name, const QVariantMap &info, const QVariant &) {
                                    // One decimal is enough to recognise the fix, 46.5. A missing
                                    // latitude would read 0.0 and fail the comparison.
                                    posted << name + QString::asprintf(" %.1f", info.value("lat").toDouble());
                                });
    w.chrome.myLocationCard()->addWaypointButton()->click();
    // The bus is shared and outlives the test, while the lambda refers to the local `posted`, so
    // the connection must end here.
    QObject::disconnect(spy);
    EXPECT_EQ(posted, QStringList{"FernquarryAddWaypointAtCoordinate 46.5"});
    EXPECT_FALSE(location.showCard());

    // The alert for a refusal.
    provider.status = LocationAuthorization::denied;
    // The alert is looked up on the next line without running events, so the command has to create
    // it before post() returns. Only its appearance on screen is waited for.
    CommandBus::shared().post(QStringLiteral("FernquarryShowMyLocation"));
    QMessageBox *alert = w.window.findChild<QMessageBox *>(QStringLiteral("myLocationAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), MyLocationModel::problemMessage(MyLocationModel::Problem::denied));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isVisible(); }, 2000));
    ASSERT_TRUE(alert->grab().save(barShot("fernquarry-location-alert.png")));
    alert->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(location.problem());
}

// GeoClue's source without its daemon refuses as soon as it is set up, before anything asks it
// for a position: Ctrl+L still answers, with the alert that says why.
TEST(MapControlBar, ShowMyLocationAnswersASourceThatRefusesWhileItIsSetUp)
{
    BarWindow w;
    MyLocationModel &location = *w.state.myLocation();
    // A factory instead of a ready provider lets the request itself create the source, so the
    // refusal arrives during set-up. The source's AccessError is what becomes `Problem::denied`
    // below.
    location.setProviderFactory([&w]() -> LocationProvider * {
        return new QtLocationProvider(new test::FakePositionSource(QGeoPositionInfoSource::AccessError),
                                      &w.window);
    });
    w.window.activateWindow();
    // Qt delivers a window's shortcuts only while that window is active, so without this wait the
    // Ctrl+L press could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QTest::keyClick(&w.window, Qt::Key_L, Qt::ControlModifier);

    QMessageBox *alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            alert = w.window.findChild<QMessageBox *>(QStringLiteral("myLocationAlert"));
            return alert && alert->isVisible();
        },
        2000));
    EXPECT_EQ(location.problem(), MyLocationModel::Problem::denied);
    EXPECT_EQ(alert->text(), MyLocationModel::problemMessage(MyLocationModel::Problem::denied));
    EXPECT_FALSE(location.showsDot());
    // These two pictures are taken only when a folder is named, and a failed save does not fail
    // the test.
    if (const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR"); !shots.isEmpty()) {
        for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
            applyAppAppearance(appearance);
            QCoreApplication::processEvents();
            alert->grab().save(barShot(appearance == AppAppearance::dark ? "location-refused-dark.png"
                                                                         : "location-refused-light.png"));
        }
        // The appearance belongs to the whole application, so it goes back to following the system
        // for the tests that come later.
        applyAppAppearance(AppAppearance::system);
    }
    alert->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(location.problem());
}
