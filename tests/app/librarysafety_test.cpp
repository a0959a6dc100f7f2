// What the window says when the library cannot be saved or was refused, and how quitting treats
// changes that would be lost. Driven through the real application delegate and main window.
// ctest runs every test in a process of its own, so each starts with a fresh library.
#include "app/appinfo.h"
#include "app/contentview.h"
#include "app/fernquarryapp.h"
#include "app/mainwindow.h"
#include "app/sharedmodelcontainer.h"
#include "app/testsupport/launchend.h"
#include "app/unsavedlibrarybanner.h"
#include "common/loopmount.h"
#include "library/gpxlist.h"
#include "library/librarystatus.h"
#include "library/librarystore.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/testsupport/fulldisk.h"
#include "library/testsupport/readonlymount.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"
#include "map/mapcanvas.h"
#include "map/viewporttracking.h"
#include "preferences/preferences.h"
#include "settings/appearanceapply.h"
#include "state/appstate.h"
#include "state/libraryitem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace fq;

namespace {

const QDateTime now = QDateTime::currentDateTimeUtc();

struct SafetyLaunch
{
    FernquarryApp app;
    QList<AppDelegate::LaunchAlert> alerts;
    int quits = 0;

    SafetyLaunch()
    {
        fq::testing::installWriteSeam();
        app.delegate()->presentAlert = [this](const AppDelegate::LaunchAlert &alert) { alerts << alert; };
        app.delegate()->quitApplication = [this] { ++quits; };
        app.delegate()->applicationDidFinishLaunching();
        QTest::qWait(50);
    }
    ~SafetyLaunch() { fq::testing::closeLaunchWindows(*app.delegate()); }
    MainWindow *window() const { return app.delegate()->mainWindow(); }
    UnsavedLibraryBanner *banner() const { return window()->findChild<UnsavedLibraryBanner *>(); }
    QMessageBox *question() const
    {
        for (auto *box : window()->findChildren<QMessageBox *>("unsavedLibraryQuestion")) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }
    void click(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove('&') == text) {
                button->click();
                QTest::qWait(20);
                return;
            }
        }
        FAIL() << "no button " << text.toStdString();
    }
};

QString storePath()
{
    return LibraryStore().storePath();
}

qint64 listsOnDisk()
{
    SqliteDatabase db;
    if (!db.open(storePath(), SqliteDatabase::Mode::readOnly))
        return -1;
    SqliteStatement count = db.prepare("SELECT count(*) FROM gpx_list");
    return count.next() ? count.int64(0) : -1;
}

// The library of the data folder, saved with one list holding one waypoint.
void makeLibraryWithAHut()
{
    LibraryStoreError error;
    auto container = LibraryStore().openContainer("0", &error);
    ASSERT_TRUE(container) << error.message.toStdString();
    ModelContext &c = container->mainContext();
    c.create<GPXList>("Trip", now)->addWaypoint(c.create<Waypoint>("Hut", 47.1, 11.2));
    ASSERT_TRUE(c.save(&error)) << error.message.toStdString();
}

QString saveScreenshot(QWidget *window, QWidget *over, const QString &name)
{
    QImage shot = window->grab().toImage();
    if (over) {
        QPainter painter(&shot);
        painter.drawPixmap(window->mapFromGlobal(over->mapToGlobal(QPoint(0, 0))), over->grab());
    }
    const QString path = QDir::tempPath() + "/" + name;
    shot.save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
    return path;
}

// The window in the light and then the dark appearance, as "<name>-light.png" and "<name>-dark.png".
void saveAppearanceScreenshots(QWidget *window, const QString &name)
{
    for (const AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        applyAppAppearance(appearance);
        QTest::qWait(20);
        saveScreenshot(window, nullptr,
                       name + (appearance == AppAppearance::dark ? "-dark.png" : "-light.png"));
    }
    applyAppAppearance(AppAppearance::system);
}

// Runs the one test `filter` of this program in a child process, with `variables` set and after
// `prefix` (a command that runs it) when one is given; the child's output is printed.
::testing::AssertionResult
childPasses(const char *filter, const QList<QPair<const char *, QString>> &variables, QStringList prefix = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : variables)
        environment.insert(QString::fromLatin1(name), value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    prefix << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + filter;
    child.start(prefix.takeFirst(), prefix);
    if (!child.waitForFinished(30000))
        return ::testing::AssertionFailure() << filter << " did not finish";
    const QByteArray output = child.readAll();
    std::printf("%s", output.constData());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
        output.contains("[  PASSED  ] 1"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << output.toStdString();
}

} // namespace

TEST(LibrarySafety, AFailedSaveReachesTheWindowAndQuittingAsksFirst)
{
    SafetyLaunch launch;
    ASSERT_NE(launch.window(), nullptr);
    launch.window()->resize(1100, 700);
    ModelContext &c = sharedModelContainer().mainContext();
    ASSERT_FALSE(sharedModelContainer().isInMemory());
    EXPECT_EQ(launch.banner(), nullptr);

    auto full = std::make_unique<fq::testing::FullDisk>("Library.store");
    c.setAutosaveDelay(10);
    c.create<GPXList>("Added while the disk was full", now);
    // The automatic save runs and fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return launch.banner() != nullptr; }, 5000));

    UnsavedLibraryBanner *banner = launch.banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    // The full disk is named with the advice that mends it, as at opening; nothing is lost.
    EXPECT_EQ(sharedLibraryStatus().problem(), LibraryStatus::Problem::diskFullAtSave);
    EXPECT_EQ(
        banner->findChild<QLabel *>("bannerText")->text(),
        "The library could not be saved: The disk is full. Make room on the disk: your changes are kept, "
        "and Fernquarry tries again with your next change.");
    auto *retry = banner->findChild<QPushButton *>("bannerRetry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    saveAppearanceScreenshots(launch.window(), "fernquarry-save-failed-banner");

    // Quitting does not lose the change in silence: it asks, window-modal, without quitting.
    launch.app.delegate()->requestQuit();
    QMessageBox *question = launch.question();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowModality(), Qt::WindowModal);
    EXPECT_EQ(question->parentWidget(), launch.window());
    EXPECT_EQ(question->text(), "Your latest changes to the library couldn't be saved");
    EXPECT_TRUE(question->informativeText().contains("The disk is full."))
        << question->informativeText().toStdString();
    EXPECT_EQ(launch.quits, 0);
    QTest::qWait(50);
    saveScreenshot(launch.window(), question, "fernquarry-quit-unsaved-question.png");

    launch.click(question, "Cancel");
    EXPECT_EQ(launch.quits, 0);
    EXPECT_EQ(launch.question(), nullptr);

    // Trying again while the disk is still full asks again.
    launch.app.delegate()->requestQuit();
    ASSERT_NE(launch.question(), nullptr);
    launch.click(launch.question(), "Try Again");
    ASSERT_NE(launch.question(), nullptr);
    EXPECT_EQ(launch.quits, 0);

    // Space is free again: trying again saves, and only then quits.
    full.reset();
    launch.click(launch.question(), "Try Again");
    EXPECT_EQ(launch.quits, 1);
    EXPECT_EQ(launch.question(), nullptr);
    EXPECT_FALSE(c.hasChanges());
    EXPECT_EQ(listsOnDisk(), 1);
    QTest::qWait(20);
    EXPECT_EQ(launch.banner(), nullptr) << "the banner goes once the library is saved";
}

TEST(LibrarySafety, TheBannerRetriesAndQuittingWithoutSavingIsAChoice)
{
    SafetyLaunch launch;
    ModelContext &c = sharedModelContainer().mainContext();
    {
        fq::testing::FullDisk full("Library.store");
        c.create<GPXList>("First", now);
        EXPECT_FALSE(sharedLibraryStatus().trySave());
        ASSERT_NE(launch.banner(), nullptr);
    }
    launch.banner()->findChild<QPushButton *>("bannerRetry")->click();
    QTest::qWait(20);
    EXPECT_EQ(launch.banner(), nullptr);
    EXPECT_EQ(listsOnDisk(), 1);

    fq::testing::FullDisk full("Library.store");
    c.create<GPXList>("Second", now);
    launch.app.delegate()->requestQuit();
    ASSERT_NE(launch.question(), nullptr);
    launch.click(launch.question(), "Quit Without Saving");
    EXPECT_EQ(launch.quits, 1);
    launch.app.delegate()->applicationWillTerminate(); // as the ended event loop does
    EXPECT_EQ(listsOnDisk(), 1);
}

TEST(LibrarySafety, ADamagedLibraryShowsAtOnceAndIsRefusedWhenItsCheckAnswers)
{
    // A library with a long track, then its last 1,000 bytes cut.
    {
        LibraryStoreError error;
        auto container = LibraryStore().openContainer("0", &error);
        ASSERT_TRUE(container) << error.message.toStdString();
        ModelContext &c = container->mainContext();
        auto *track = c.create<Track>("Long");
        c.create<GPXList>("Trip", now)->addTrack(track);
        QList<TrackPointValue> points(4000);
        for (int i = 0; i < points.size(); ++i)
            points[i] = {46 + i * 1e-5, 7 + i * 1e-5, 500.0, double(i)};
        for (int s = 0; s < 10; ++s) {
            auto *segment = c.create<TrackSegment>(s);
            segment->setPointsData(TrackPointValue::encode(points));
            track->addSegment(segment);
        }
        ASSERT_TRUE(c.save());
    }
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() - 1000));
    file.close();
    const QByteArray before = [] {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    SafetyLaunch launch;
    ASSERT_NE(launch.window(), nullptr);
    EXPECT_TRUE(launch.window()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([] { return sharedLibraryStatus().checkAnswered(); }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(sharedLibraryStatus().problem(), LibraryStatus::Problem::refused);
    ASSERT_EQ(launch.alerts.size(), 1);
    EXPECT_EQ(launch.alerts[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(launch.alerts[0].informativeText.startsWith("Your library file has not been changed."));
    EXPECT_TRUE(launch.alerts[0].informativeText.contains("damaged"))
        << launch.alerts[0].informativeText.toStdString();
    ASSERT_NE(launch.banner(), nullptr);
    EXPECT_TRUE(launch.banner()
                    ->findChild<QLabel *>("bannerText")
                    ->text()
                    .startsWith("Your library couldn't be opened"));

    // Changes go nowhere, quitting does not ask (the window said so), and the file is as it was.
    sharedModelContainer().mainContext().create<GPXList>("Not kept", now);
    launch.app.delegate()->requestQuit();
    EXPECT_EQ(launch.question(), nullptr);
    EXPECT_EQ(launch.quits, 1);
    launch.app.delegate()->applicationWillTerminate();
    QFile after(storePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == before);
}

// A library on a disk with no room left: the launch says the disk is full, in the alert and in
// the banner, with advice that fits (support can do nothing about it), and leaves the file as it
// was. The library's folder is a volume of its own for this, holding a copy of the library.
TEST(LibrarySafety, AFullDiskAtLaunchIsNamedAndTheLibraryLeftAsItWas)
{
    if (const QString refused = fq::test::LoopMount::refusal(); !refused.isEmpty())
        GTEST_SKIP() << refused.toStdString();
    ASSERT_NO_FATAL_FAILURE(makeLibraryWithAHut());
    const QString folder = LibraryStore().folder;
    fq::test::LoopMount volume(folder, folder);
    ASSERT_TRUE(volume.isMounted()) << volume.whyNot().toStdString();
    ASSERT_TRUE(volume.fill());
    const QByteArray before = [] {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    {
        SafetyLaunch launch;
        ASSERT_NE(launch.window(), nullptr);
        launch.window()->resize(1100, 700);
        ASSERT_TRUE(QTest::qWaitFor([] { return sharedLibraryStatus().checkAnswered(); }, 5000));
        QTest::qWait(20);
        EXPECT_EQ(sharedLibraryStatus().problem(), LibraryStatus::Problem::diskFull);
        ASSERT_EQ(launch.alerts.size(), 1);
        EXPECT_EQ(launch.alerts[0].icon, QMessageBox::Critical);
        EXPECT_EQ(
            launch.alerts[0].informativeText,
            "Your library file has not been changed. Changes you make now will not be saved. Make room on "
            "the disk, then quit and reopen Fernquarry.\n\nDetails: The library could not be opened: The "
            "disk is full.");
        ASSERT_NE(launch.banner(), nullptr);
        EXPECT_TRUE(launch.banner()->isVisible());
        EXPECT_EQ(
            launch.banner()->findChild<QLabel *>("bannerText")->text(),
            "Your library couldn't be opened because the disk is full, so nothing you do now will be saved. "
            "Make room on the disk, then quit and reopen Fernquarry.");
        EXPECT_EQ(launch.banner()->toolTip(), "The library could not be opened: The disk is full.");
        saveAppearanceScreenshots(launch.window(), "fernquarry-full-disk-banner");

        launch.app.delegate()->requestQuit();
        EXPECT_EQ(launch.question(), nullptr); // the window said nothing would be saved
        launch.app.delegate()->applicationWillTerminate();
    }
    QFile after(storePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == before);
}

// A library on a read-only disk (as root too): it opens read-only and the window says why, over
// the library shown as it is. The launch runs in a child process whose library folder is mounted
// read-only; the child's data folder is the one this test filled.
const char *const readOnlyDataEnv = "FQ_READ_ONLY_LIBRARY_DATA";

TEST(LibrarySafetyChild, ShowsALibraryOnAReadOnlyDisk)
{
    const QByteArray data = qgetenv(readOnlyDataEnv);
    if (data.isEmpty())
        GTEST_SKIP() << "runs only as the child of ALibraryOnAReadOnlyDiskOpensReadOnlyWithTheBanner";
    qputenv("XDG_DATA_HOME", data);
    SafetyLaunch launch;
    ASSERT_NE(launch.window(), nullptr);
    launch.window()->resize(1100, 700);
    ASSERT_TRUE(QTest::qWaitFor([] { return sharedLibraryStatus().checkAnswered(); }, 5000));
    QTest::qWait(20);
    EXPECT_TRUE(sharedModelContainer().isReadOnly());
    EXPECT_EQ(sharedLibraryStatus().problem(), LibraryStatus::Problem::readOnly);
    EXPECT_TRUE(launch.alerts.isEmpty());
    EXPECT_EQ(sharedModelContainer().mainContext().fetchCount<GPXList>(), 1);
    ASSERT_NE(launch.banner(), nullptr);
    EXPECT_TRUE(launch.banner()->isVisible());
    const QString text = launch.banner()->findChild<QLabel *>("bannerText")->text();
    EXPECT_TRUE(text.startsWith("The disk that holds the library file")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("is read-only. Fernquarry shows your library read-only; nothing you change will "
                              "be saved."))
        << text.toStdString();
    saveScreenshot(launch.window(), nullptr, "fernquarry-read-only-library-banner.png");

    // Changes go nowhere and quitting does not ask: the window said so.
    sharedModelContainer().mainContext().create<GPXList>("Not kept", now);
    launch.app.delegate()->requestQuit();
    EXPECT_EQ(launch.question(), nullptr);
    EXPECT_EQ(launch.quits, 1);
    launch.app.delegate()->applicationWillTerminate();
}

TEST(LibrarySafety, ALibraryOnAReadOnlyDiskOpensReadOnlyWithTheBanner)
{
    ASSERT_NO_FATAL_FAILURE(makeLibraryWithAHut());
    QString skip;
    const QStringList prefix = fq::testing::readOnlyMountPrefix(LibraryStore().folder, &skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    const QStringList before = QDir(LibraryStore().folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    const QByteArray store = [] {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    EXPECT_TRUE(childPasses("LibrarySafetyChild.ShowsALibraryOnAReadOnlyDisk",
                            {{readOnlyDataEnv, qEnvironmentVariable("XDG_DATA_HOME")}}, prefix));
    EXPECT_EQ(QDir(LibraryStore().folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
    QFile after(storePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == store);
}

// A position stored as no place on earth (an infinite longitude, which the store writes as 9e999,
// or 3.3e41), as a damaged or hand-edited library may hold: the launch opens the window, selects
// the route and paints it, and stays up. Each launch runs in a child process on a library this test
// made and damaged; the child's data folder is that one.
const char *const damagedPositionDataEnv = "FQ_DAMAGED_POSITION_LIBRARY_DATA";
// What the child expects: how many of the route's points are places, and its screenshot's name.
const char *const damagedPositionExpectEnv = "FQ_DAMAGED_POSITION_EXPECT";

TEST(LibrarySafetyChild, ShowsARouteWithAStoredPositionThatIsNoPlace)
{
    const QByteArray data = qgetenv(damagedPositionDataEnv);
    if (data.isEmpty())
        GTEST_SKIP() << "runs only as the child of AStoredPositionThatIsNoPlaceNeverTakesTheWindowDown";
    qputenv("XDG_DATA_HOME", data);
    const QList<QByteArray> expect = qgetenv(damagedPositionExpectEnv).split('|');
    ASSERT_EQ(expect.size(), 2);
    // The map opens over the route.
    Preferences::store().setValue(ViewportTracking::lastMapPositionKey,
                                  QVariantMap{{"lat", 46.56}, {"lon", 7.99}, {"span", 0.1}});
    SafetyLaunch launch;
    ASSERT_NE(launch.window(), nullptr);
    launch.window()->resize(1100, 700);
    ASSERT_TRUE(QTest::qWaitFor([] { return sharedLibraryStatus().checkAnswered(); }, 5000));
    EXPECT_EQ(sharedLibraryStatus().problem(), LibraryStatus::Problem::none);
    AppState &state = *launch.window()->appState();
    std::optional<ObjectId> route;
    for (const LibraryItem &item : state.libraryItems()) {
        if (item.route() && item.route()->name() == "Damaged road") {
            route = item.id();
            EXPECT_EQ(item.route()->points().size(), expect[0].toInt());
        }
    }
    ASSERT_TRUE(route) << "the route is not listed";
    state.setSelectedItems({*route});
    MapCanvas *map = launch.window()->content()->defaultMapCanvas();
    ASSERT_NE(map, nullptr);
    for (int frame = 0; frame < 5; ++frame) {
        QTest::qWait(40);
        launch.window()->repaint();
        EXPECT_FALSE(launch.window()->grab().isNull());
    }
    EXPECT_TRUE(launch.window()->isVisible());
    EXPECT_EQ(state.selectedItems(), QSet<ObjectId>{*route});
    // The points that are places are drawn where they are.
    EXPECT_TRUE(map->rect().contains(map->viewPointForCoordinate({46.55, 7.98}).toPoint()));
    saveScreenshot(launch.window(), nullptr, QString::fromUtf8(expect[1]));
}

TEST(LibrarySafety, AStoredPositionThatIsNoPlaceNeverTakesTheWindowDown)
{
    const char *const middlePoint = "UPDATE route_point SET longitude = %1 WHERE \"order\" = 1";
    const struct
    {
        const char *what;
        QString damage; // SQL run on the saved library
        int places;     // the route's points that are places
        const char *shot;
    } cases[] = {
        {"a route point's longitude of +infinity", QString(middlePoint).arg("9e999"), 2,
         "fernquarry-route-with-an-infinite-longitude.png"},
        {"a route point's longitude of -infinity", QString(middlePoint).arg("-9e999"), 2,
         "fernquarry-route-with-a-minus-infinite-longitude.png"},
        {"a route point's longitude of 3.3e41", QString(middlePoint).arg("3.3e41"), 2,
         "fernquarry-route-with-a-longitude-of-3.3e41.png"},
        {"every route point's latitude of +infinity", "UPDATE route_point SET latitude = 9e999", 0,
         "fernquarry-route-with-no-point-that-is-a-place.png"},
    };
    for (const auto &c : cases) {
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        {
            LibraryStoreError error;
            auto container = LibraryStore().openContainer("0", &error);
            ASSERT_TRUE(container) << error.message.toStdString();
            ModelContext &m = container->mainContext();
            auto *route = m.create<Route>("Damaged road");
            for (int i = 0; i < 3; ++i)
                route->addPoint(m.create<RoutePoint>(46.55 + i * 0.01, 7.98 + i * 0.01, std::nullopt,
                                                     std::nullopt, i, RoutePointType::via));
            m.create<GPXList>("Trip", now)->addRoute(route);
            ASSERT_TRUE(m.save(&error)) << error.message.toStdString();
        }
        {
            SqliteDatabase db;
            ASSERT_TRUE(db.open(storePath()));
            ASSERT_TRUE(db.execute(c.damage.toUtf8().constData())) << c.what;
        }
        EXPECT_TRUE(
            childPasses("LibrarySafetyChild.ShowsARouteWithAStoredPositionThatIsNoPlace",
                        {{damagedPositionDataEnv, data.path()},
                         {damagedPositionExpectEnv, QStringLiteral("%1|%2").arg(c.places).arg(c.shot)}}))
            << c.what;
    }
}
