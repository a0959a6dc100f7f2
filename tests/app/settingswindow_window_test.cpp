// The Settings window and the key onboarding through the running application: Ctrl+, from the
// main window, the waypoint-size announcement, the recent-searches switch, an add-key link, and
// a first start on empty folders that offers the keys and keeps a saved key owner-only.

#include "app/fernquarryapp.h"
#include "app/testsupport/launchend.h"
#include "app/fernquarrycommands.h"
#include "app/launchlog.h"
#include "app/mainwindow.h"
#include "state/commandbus.h"
#include "common/fakehttpserver.h"
#include "map/terrainrgb.h"
#include "preferences/apikeyfile.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "settings/addkeybutton.h"
#include "settings/apikeyrow.h"
#include "settings/appearanceapply.h"
#include "settings/keyonboarding.h"
#include "settings/settingswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace fq;

namespace {

// The constructor runs a whole launch and the destructor takes its windows down. The destructor
// body runs before the member app is destroyed, so the delegate is still alive while the windows
// close.
struct SettingsLaunch
{
    FernquarryApp app;
    SettingsLaunch()
    {
        // Must be set before the launch starts, so that an alert raised during it goes to this
        // empty handler.
        app.delegate()->presentAlert = [](const AppDelegate::LaunchAlert &) {};
        app.delegate()->applicationDidFinishLaunching();
        // Runs the event loop briefly, so that work the launch posted for later is done before a
        // test looks at the window.
        QTest::qWait(50);
    }
    ~SettingsLaunch() { fq::testing::closeLaunchWindows(*app.delegate()); }
    MainWindow *window() const { return app.delegate()->mainWindow(); }
};

// Counts visible windows only: a settings window that was closed but not yet deleted gives
// nullptr, just as if there were none.
SettingsWindow *openSettingsWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *settings = qobject_cast<SettingsWindow *>(widget); settings && settings->isVisible())
            return settings;
    }
    return nullptr;
}

QToolButton *optionButton(QWidget *window, const QString &text)
{
    for (QToolButton *button : window->findChildren<QToolButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Permission bits alone, without the file type. A failed stat gives 0, so a missing file can match
// neither 0700 nor 0600.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

// One settings window serves all sections up to the closing loop, so their order matters: the
// defaults are read before any control is clicked.
TEST(SettingsThroughMainWindow, CtrlCommaShowsTheDefaultsAndEveryControlWritesThrough)
{
    // Cleared before the launch, so that the window shows its built-in defaults and not values
    // stored earlier.
    for (const char *key : {"appAppearance", "waypointSize", "deviceSendMaxPoints", "sendRouteAlsoAsTrack",
                            "deviceAddShapingPoints", "rememberRecentPlaceSearches", "GetBetaUpdates"})
        Preferences::remove(QString::fromLatin1(key));
    // One stored place, so that switching the searches off further down has something to empty.
    Preferences::setData("recentPlaceSearches", R"([{"name":"Lienz"}])");
    SettingsLaunch launch;
    MainWindow *window = launch.window();
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // The window is built while the key click is handled, so the US locale is needed only around
    // it: it groups the maximum as 10,000 where the German one would write 10.000.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SettingsWindow *settings = openSettingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->size(), QSize(520, 680));
    EXPECT_EQ(settings->maxPointsField()->text(), "10,000");
    EXPECT_TRUE(optionButton(settings, "System")->isChecked());
    EXPECT_TRUE(optionButton(settings, "Medium")->isChecked());
    // The cast on the last return keeps both return types equal; a bare nullptr would stop the
    // compiler from deducing the lambda's type.
    const auto box = [&](const QString &text) {
        for (QCheckBox *check : settings->findChildren<QCheckBox *>()) {
            if (check->text() == text)
                return check;
        }
        return static_cast<QCheckBox *>(nullptr);
    };
    EXPECT_TRUE(box("Add shaping points when sending to a device")->isChecked());
    EXPECT_FALSE(box("Also send routes as tracks")->isChecked());
    EXPECT_TRUE(box("Remember recent searches")->isChecked());
    EXPECT_FALSE(box("Get beta updates")->isChecked());
    // Opening the window announces nothing; one size change announces once.
    int sizeNotices = 0;
    QObject counter;
    CommandBus::shared().observe(QStringLiteral("FernquarryWaypointSizeChanged"), &counter,
                                 [&](const Command &) { ++sizeNotices; });
    // Each wait before a count runs the event loop, so an announcement delivered late is counted
    // too.
    QTest::qWait(10);
    EXPECT_EQ(sizeNotices, 0);
    optionButton(settings, "Small")->click();
    QTest::qWait(10);
    EXPECT_EQ(sizeNotices, 1);
    EXPECT_EQ(Preferences::text("waypointSize"), "small");
    // The size already chosen, chosen again: no second announcement.
    optionButton(settings, "Small")->click();
    QTest::qWait(10);
    EXPECT_EQ(sizeNotices, 1);

    // Remembering off empties the stored places at once.
    box("Remember recent searches")->click();
    // Read straight after the click with no wait. The entry stays as an empty JSON array instead
    // of being removed.
    EXPECT_EQ(Preferences::data("recentPlaceSearches"), QByteArray("[]"));
    EXPECT_EQ(Preferences::boolean("rememberRecentPlaceSearches"), false);

    // View > Units and the window's units stay in step.
    window->commands()->action("Imperial")->trigger();
    EXPECT_TRUE(settings->findChild<QRadioButton *>("unitsImperial")->isChecked());

    // Escape closes the window, also from a key field, and so does Ctrl+W; Ctrl+, opens it again.
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        SCOPED_TRACE(key.toCombined());
        // The first pass uses the window already open; the second finds the pointer cleared by the
        // first and opens a new one from the main window.
        if (!settings) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
            settings = openSettingsWindow();
            ASSERT_NE(settings, nullptr);
        }
        settings->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        // With the focus in a line edit, the key reaches that field first, so this also shows that
        // the field does not swallow it.
        QLineEdit *field = settings->keyRow(APIKeyKind::mapTiler)->field();
        field->setFocus(Qt::OtherFocusReason);
        // Closing may delete the window or only hide it. The guarded pointer lets the wait accept
        // either without touching a deleted object.
        QPointer<SettingsWindow> closing(settings);
        QTest::keyClick(field, key.key(), key.keyboardModifiers());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !closing || !closing->isVisible(); }, 2000));
        EXPECT_EQ(openSettingsWindow(), nullptr);
        // The plain pointer may dangle by now; clearing it also tells the next pass to reopen.
        settings = nullptr;
    }
}

TEST(SettingsThroughMainWindow, AddKeyLinkOpensSettingsOnThatKey)
{
    SettingsLaunch launch;
    MainWindow *window = launch.window();
    ASSERT_NE(window, nullptr);
    // As a route panel shows it where the elevation needs a MapTiler key.
    auto *link = new AddKeyButton(APIKeyKind::mapTiler, window->centralWidget());
    link->show();
    EXPECT_EQ(openSettingsWindow(), nullptr);
    link->click();
    SettingsWindow *settings = openSettingsWindow();
    ASSERT_NE(settings, nullptr);
    // Makes the window shorter than its content, so that the row can only come into view by
    // scrolling.
    settings->resize(520, 400);
    APIKeyRow *row = settings->keyRow(APIKeyKind::mapTiler);
    settings->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->field()->hasFocus(); }, 2000));
    // The request is used up once the field has the focus, so it cannot pull the focus back later.
    EXPECT_EQ(KeySetupRouter::shared().focusRequest(), std::nullopt);
    // The row's place in viewport coordinates; touching the visible area is enough, it need not
    // fit whole.
    const QRect onScreen(row->mapTo(settings->scrollArea()->viewport(), QPoint(0, 0)), row->size());
    EXPECT_TRUE(settings->scrollArea()->viewport()->rect().intersects(onScreen));
    EXPECT_GT(settings->scrollArea()->verticalScrollBar()->value(), 0);

    // Asked again while open: scrolls and focuses in the same window.
    settings->scrollArea()->verticalScrollBar()->setValue(0);
    settings->keyRow(APIKeyKind::openRouteService)->field()->setFocus();
    link->click();
    EXPECT_EQ(openSettingsWindow(), settings);
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->field()->hasFocus(); }, 2000));
    EXPECT_EQ(KeySetupRouter::shared().focusRequest(), std::nullopt);
    settings->close();
}

TEST(SettingsThroughMainWindow, FirstStartOnEmptyFoldersOffersTheKeysOnceAndKeepsTheKeyPrivate)
{
    // Stands in for the tile service and answers every request with 204, which the key check takes
    // as valid. Declared before the launch, it outlives the windows that may call it.
    test::FakeHttpServer tiles([](const test::FakeHttpRequest &) {
        test::FakeHttpResponse response;
        response.status = 204;
        return response;
    });
    // Set before the launch, so that the key check goes to the local server.
    QSettings().setValue(QLatin1String(mapTilerBaseURLKey), tiles.baseUrl().toString());
    Preferences::remove("didShowKeyOnboarding");
    const QString dataFolder = QFileInfo(APIKeyFile::shared().path()).absolutePath();
    // The permission checks below mean something only if this run creates the key file itself.
    ASSERT_FALSE(QFileInfo::exists(APIKeyFile::shared().path()));

    SettingsLaunch launch;
    MainWindow *window = launch.window();
    ASSERT_NE(window, nullptr);
    auto *sheet = window->findChild<KeyOnboardingSheet *>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = window->findChild<KeyOnboardingSheet *>()); }, 2000));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(KeySetupRouter::shared().showOnboarding());
    EXPECT_TRUE(LaunchLog::shared().recentLines().filter("Onboarding sheet shown").size() == 1);

    const QString shots = qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath());
    // The result of saving is not checked, so a folder that cannot be written to does not fail the
    // test.
    sheet->grab().save(shots + "/onboarding-sheet.png");

    // A key pasted into the sheet is saved and checked against the (local) service.
    sheet->keyRow(APIKeyKind::mapTiler)->field()->setText("  pasted-key ");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sheet->keyRow(APIKeyKind::mapTiler)->status() == KeyValidation::valid(); }, 3000));
    // One paste makes one request. Asserted, because the next line reads the first entry, where
    // the key arrives without the blanks typed around it.
    ASSERT_EQ(tiles.requestCount(), 1);
    EXPECT_EQ(tiles.requests()[0].target, "/tiles/terrain-rgb-v2/0/0/0.webp?key=pasted-key");
    sheet->doneButton()->click();
    QTest::qWait(20);
    // A sheet that was merely hidden would still be found as a child, so this proves it was
    // deleted.
    EXPECT_EQ(window->findChild<KeyOnboardingSheet *>(), nullptr);
    EXPECT_EQ(Preferences::boolean("didShowKeyOnboarding"), true);
    EXPECT_EQ(APIKeyFile::shared().key(APIKeyKind::mapTiler), "pasted-key");
    EXPECT_EQ(modeOf(dataFolder), 0700u);
    EXPECT_EQ(modeOf(APIKeyFile::shared().path()), 0600u);

    // Help > Set Up Optional Features… brings it back although it was seen.
    window->commands()->action("Set Up Optional Features…")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<KeyOnboardingSheet *>() != nullptr; }, 1000));
    EXPECT_EQ(window->findChild<KeyOnboardingSheet *>()->keyRow(APIKeyKind::mapTiler)->field()->text(),
              "pasted-key");
    window->findChild<KeyOnboardingSheet *>()->skipButton()->click();
    QTest::qWait(20);
    EXPECT_FALSE(KeySetupRouter::shared().showOnboarding());
    // The server ends with this test, so its address must not stay in the settings for later ones.
    QSettings().remove(QLatin1String(mapTilerBaseURLKey));
}
