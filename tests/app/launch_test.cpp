// The application's start-up and quit, run in-process on a library in a throw-away data folder.
// ctest runs every test in a process of its own, so each starts with fresh process-wide state.
#include "app/appinfo.h"
#include "app/appupdater.h"
#include "app/fernquarryapp.h"
#include "app/testsupport/launchend.h"
#include "app/launchlog.h"
#include "app/mainwindow.h"
#include "app/sharedmodelcontainer.h"
#include "common/fakemtpdevice.h"
#include "library/modelcontainer.h"
#include "mtp/persistentmtpsessions.h"
#include "preferences/apikeyfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace fq;

namespace {

// The texts of this launch's marks, without their times.
QStringList marks()
{
    // Only marks begin with '+' once trimmed; the headings and headers that recentLines() also
    // lists do not. "  +1.235s App started" gives "App started", as section(' ', 1) drops the
    // time. A previous launch's marks would be listed too, so the log has to start out new.
    QStringList out;
    for (const QString &line : LaunchLog::shared().recentLines()) {
        const QString text = line.trimmed();
        if (text.startsWith('+'))
            out << text.section(' ', 1);
    }
    return out;
}

// One whole launch: the constructor takes the delegate through start-up, and the destructor closes
// the windows while app and alerts are both still alive. The alert hook holds the address of this
// object, so a Launch must not be copied or moved.
struct Launch
{
    FernquarryApp app;
    QList<AppDelegate::LaunchAlert> alerts;

    Launch()
    {
        // Set before start-up runs, so that an alert raised during it lands in the list the tests
        // read.
        app.delegate()->presentAlert = [this](const AppDelegate::LaunchAlert &alert) { alerts << alert; };
        app.delegate()->applicationDidFinishLaunching();
        QTest::qWait(50);
    }
    ~Launch() { fq::testing::closeLaunchWindows(*app.delegate()); }
    MainWindow *window() const { return app.delegate()->mainWindow(); }
};

} // namespace

TEST(Launch, FreshLibraryOpensTheMainWindowWithItsMarksInOrder)
{
    Launch launch;
    ASSERT_NE(launch.window(), nullptr);
    EXPECT_TRUE(launch.window()->isVisible());
    EXPECT_EQ(launch.window()->objectName(), "main");
    EXPECT_EQ(launch.window()->windowTitle(), "Fernquarry");
    EXPECT_EQ(launch.window()->menuBar()->actions().size(), 10);
    EXPECT_EQ(launch.window()->findChild<QWidget *>("unsavedLibraryBanner"), nullptr);
    EXPECT_TRUE(launch.alerts.isEmpty());
    EXPECT_FALSE(libraryOpenFailure());
    EXPECT_FALSE(sharedModelContainer().isInMemory());
    // The list is compared whole, so a mark that is added, lost or moved fails here. The order
    // matters: the library is opened before the main window shows, and the updater, created
    // earlier, starts only once the window is shown.
    EXPECT_EQ(marks(),
              (QStringList{"App started", "Finished launching", "Keychain move done", "Library opened",
                           "Updater created", "Main window shown", "Updater started (main window shown)"}));
    EXPECT_TRUE(QFile::exists(LaunchLog::shared().path()));

    // The key move ran once: its marker is on disk, owner-only.
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(APIKeyFile::shared().path()).constData(), &st), 0);
    // The mode also carries the file type, so the mask keeps just the permission bits: 0100600 &
    // 0777 is 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Closing and showing the window again marks nothing more.
    launch.window()->close();
    EXPECT_FALSE(launch.window()->isVisible());
    launch.window()->show();
    // count() wants the whole text, while filter() takes part of one, so the second check covers
    // an updater start for whatever reason stands in the brackets.
    EXPECT_EQ(marks().count("Main window shown"), 1);
    EXPECT_EQ(marks().filter("Updater started").size(), 1);
}

TEST(Launch, ClosingTheLastAuxiliaryWindowBringsTheMainWindowBack)
{
    Launch launch;
    MainWindow *window = launch.window();
    ASSERT_NE(window, nullptr);
    window->close();
    launch.app.delegate()->showSettings();
    QWidget *settings = QApplication::activeWindow() ? QApplication::activeWindow() : nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "settings")
            settings = w;
    }
    ASSERT_NE(settings, nullptr);
    settings->close();
    QTest::qWait(50);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(marks().last(), "Main window not on screen (after a window closed): show");

    // Minimised, the main window is not on screen either: closing Settings brings it back.
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    launch.app.delegate()->showSettings();
    settings = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // The Settings window closed above may still be among the top-level widgets, so only a
        // visible one counts.
        if (w->objectName() == "settings" && w->isVisible())
            settings = w;
    }
    ASSERT_NE(settings, nullptr);
    settings->close();
    QTest::qWait(50);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(marks().last(), "Main window not on screen (after a window closed): show");
    // last() alone can't tell a new mark from the one left by the first round; a count of two
    // shows that each closing of Settings made its own.
    EXPECT_EQ(marks().count("Main window not on screen (after a window closed): show"), 2);

    // Closing the main window alone brings nothing back; a second launch does.
    window->close();
    QTest::qWait(50);
    EXPECT_FALSE(window->isVisible());
    launch.app.delegate()->applicationShouldHandleReopen();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(marks().last(), "Main window not on screen (Dock click): show");

    // The 4-second check finds the window shown and stays silent.
    const int before = marks().size();
    QTest::qWait(4100);
    EXPECT_EQ(marks().size(), before);
}

TEST(Launch, QuittingMarksAndClosesTheKeptSessions)
{
    Launch launch;
    // A real kept session over a scripted device.
    auto device = std::make_shared<FakeMTPDevice>();
    const USBInterfaceSummary mtp{quint64(7) << 8, 0, 6, 1, 1, "MTP", std::nullopt};
    // The opener hands out the one fake whatever interface it is given. Shared ownership lets the
    // test ask the device what it saw after quitting.
    auto kept = PersistentMTPSessions::shared().keptSession(
        USBGarminCandidate{7, 0x091E, 0x4F42, "eTrex", {mtp}, std::nullopt},
        [device](const USBInterfaceSummary &) -> std::shared_ptr<MTPPipe> { return device; });
    kept->withSession(10, [](MTPSession &session) { session.getStorageIDs(); });
    // withSession() has returned and the session is still open. Without this check, finding it
    // closed after quitting would prove nothing.
    ASSERT_TRUE(device->sessionOpen());
    launch.app.delegate()->applicationWillTerminate();
    launch.app.delegate()->applicationWillTerminate(); // the end runs once
    EXPECT_EQ(marks().last(), "Quitting");
    EXPECT_EQ(marks().count("Quitting"), 1);
    EXPECT_FALSE(device->sessionOpen()); // CloseSession went out
    EXPECT_EQ(device->pipeCloses(), 1);
    EXPECT_FALSE(kept->hasSession());
    EXPECT_EQ(PersistentMTPSessions::shared().count(), 0);
}

TEST(Launch, UnreadableLibraryFallsBackToMemoryWithAlertAndBanner)
{
    // A store file that is not a library.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/com.fernquarry.app";
    // The bad file has to be in place before Launch is built, since its constructor opens the
    // library. QFile::open() makes no folders, so the path is made first.
    QDir().mkpath(folder);
    QFile store(folder + "/Library.store");
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(4096, 'x'));
    store.close();

    Launch launch;
    ASSERT_TRUE(libraryOpenFailure());
    EXPECT_TRUE(sharedModelContainer().isInMemory());
    // Just the fourth mark differs from a normal launch: the updater is still created after the
    // library failed to open.
    EXPECT_EQ(marks().mid(0, 5), (QStringList{"App started", "Finished launching", "Keychain move done",
                                              "Library failed to open", "Updater created"}));
    ASSERT_EQ(launch.alerts.size(), 1);
    EXPECT_EQ(launch.alerts.first().icon, QMessageBox::Critical);
    EXPECT_EQ(launch.alerts.first().text, "Fernquarry could not open your library");
    EXPECT_TRUE(launch.alerts.first().informativeText.endsWith("Details: " + *libraryOpenFailure()));
    QWidget *banner = launch.window()->findChild<QWidget *>("unsavedLibraryBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->toolTip(), *libraryOpenFailure());
    EXPECT_TRUE(
        banner->findChild<QLabel *>("bannerText")->text().startsWith("Your library couldn't be opened"));
    // The file the user had is left as it was.
    EXPECT_EQ(QFileInfo(folder + "/Library.store").size(), 4096);
}

TEST(Launch, AlertTexts)
{
    // Both failures are given and the details name the first, so a library that didn't open wins
    // over a failed backup.
    const auto critical = AppDelegate::launchAlert(QString("disk on fire"), QString("backup"));
    ASSERT_TRUE(critical);
    EXPECT_EQ(critical->icon, QMessageBox::Critical);
    EXPECT_TRUE(critical->informativeText.startsWith(
        "Your library file has not been changed. Changes you make now will not be saved. Quit Fernquarry and "
        "contact "));
    EXPECT_TRUE(critical->informativeText.endsWith(".\n\nDetails: disk on fire"));
    const auto warning = AppDelegate::launchAlert(std::nullopt, QString("no space"));
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->icon, QMessageBox::Warning);
    EXPECT_EQ(warning->text, "Fernquarry couldn't back up your library after the update");
    EXPECT_TRUE(warning->informativeText.endsWith("\n\nDetails: no space"));
    EXPECT_FALSE(AppDelegate::launchAlert(std::nullopt, std::nullopt));
}

TEST(Launch, ScreenshotOfTheMainWindowWithAMenuOpen)
{
    Launch launch;
    MainWindow *window = launch.window();
    window->resize(1100, 700);
    QMenu *view = nullptr;
    for (QAction *action : window->menuBar()->actions()) {
        // Menu titles may carry an & before their shortcut letter, so "&View" has to match as
        // "View". text() returns a copy, and the menu keeps its own &.
        if (action->text().remove('&') == "View")
            view = action->menu();
    }
    ASSERT_NE(view, nullptr);
    const QRect item = window->menuBar()->actionGeometry(view->menuAction());
    // actionGeometry() is in the menu bar's coordinates and popup() wants a screen position.
    // popup() returns at once, where exec() would block until the menu closed.
    view->popup(window->menuBar()->mapToGlobal(item.bottomLeft()));
    QTest::qWait(100);
    ASSERT_TRUE(view->isVisible());

    QImage shot = window->grab().toImage();
    {
        // The open menu is a window of its own, so grabbing the main window misses it and it is
        // painted on top. A menu at screen (140, 130) over a window whose corner is at (100, 100)
        // lands at (40, 30). The block ends the painter before the image is saved.
        QPainter painter(&shot);
        painter.drawPixmap(window->mapFromGlobal(view->mapToGlobal(QPoint(0, 0))), view->grab());
    }
    const QString path = QDir::tempPath() + "/fernquarry-main-window.png";
    ASSERT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
    EXPECT_GE(shot.width(), 1000);
    view->hide();
}
