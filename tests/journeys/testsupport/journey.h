#pragma once

// The harness of the journeys: the real application, started the way main() starts it, in a
// throw-away home (data folder and settings file of its own), with fakes only at its edges:
//  - one fake HTTP server on 127.0.0.1 that every server setting points at; a request to any
//    other host is refused and fails the journey with the host's name;
//  - a temporary folder laid out as a Garmin drive, mounted for real where the machine lets a test
//    mount (a loop-mounted image of the folder that the application finds in the kernel's mount
//    table), and announced through the volume notice seam only where it does not;
//  - the scripted MTP device behind the MTP pipe (where a journey asks for one).
// Everything between the window and those edges is the application's own.

#include "common/fakehttpserver.h"
#include "common/faketerrain.h"
#include "common/loopmount.h"
#include "platform/volumenotices.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QAbstractItemView;
class QDialog;
class QFileDialog;
class QMenu;
class QMessageBox;
class QWidget;

namespace fq {
class AppState;
class ContentView;
class FernquarryApp;
class MainWindow;
} // namespace fq

namespace fq::journey {

// The folder everything of the running journey lives in (its data, state, cache and document
// folders, drives, files it writes). A second launch started by the journey inherits it, so a
// restart finds the same library.
QString homeRoot();
QString testData(const QString &relative);

// Lays out a Garmin drive at `drive`: its GarminDevice.xml and the device's own Current.gpx.
::testing::AssertionResult layOutGarmin(const QString &drive);

// Waits, with the event loop running, until `done` holds or `ms` passed.
bool waitFor(const std::function<bool()> &done, int ms = 5000);

// The Garmin drives a journey plugs in. Where this machine lets a test mount, a drive is a real
// file system mounted over its folder and the application learns of it by itself; elsewhere this
// object stands in for the mount table as the process's volume notice source.
class Drives : public VolumeNoticeSource
{
public:
    ~Drives() override;
    // Whether drives are real mounts in this process (tried once), and why not.
    static bool real();
    static QString whyNotReal();

    QStringList mountedVolumes() const override { return m_announced; }
    void start() override {}
    // Plugs the folder in as a drive holding its files as they are now (read-only when asked:
    // only real drives can be, so a journey that needs it checks real() first).
    ::testing::AssertionResult mount(const QString &root, bool readOnly = false);
    // Pulls it out; true when it is gone.
    bool unmount(const QString &root);
    // The real volume of a drive plugged in here; none where drives are not real mounts.
    test::LoopMount *volume(const QString &root);
    // Plugs a drive pulled out (or unmounted by the application) back in, with what it held then.
    ::testing::AssertionResult replug(const QString &root);

private:
    QStringList m_announced;
    std::map<QString, std::unique_ptr<test::LoopMount>> m_mounts;
};

// The fake servers behind every server setting: tiles, MapTiler, the terrain tiles, the routers,
// the report server.
class Servers
{
public:
    Servers();
    test::FakeHttpServer &http() { return m_http; }
    QString base() const;
    // Requests whose path starts with `prefix`.
    QList<test::FakeHttpRequest> requestsTo(const QByteArray &prefix) const;
    // What the terrain tiles show, open Terrarium tiles ("terrainTilesBaseURL" is <base>/terrarium)
    // and MapTiler's terrain-RGB alike: the synthetic ridge (the default), the real Burrard tile,
    // or a refusal (HTTP 503) for every terrain tile. A MapTiler tile still needs an accepted key.
    void setTerrain(test::TerrainAnswer answer) { m_terrain = answer; }
    // The terrain tile requests of either encoding so far, in order.
    QList<test::FakeHttpRequest> terrainRequests() const;
    // Answers for the MapTiler key check: keys in `refused` get 403 with the server's text.
    QByteArray refusedKey;
    // While set, OpenRouteService answers every route with its "no routable point" error.
    std::atomic<bool> routerFails{false};

private:
    test::FakeHttpResponse answer(const test::FakeHttpRequest &request);
    std::atomic<test::TerrainAnswer> m_terrain{test::TerrainAnswer::ridge};
    test::FakeHttpServer m_http;
};

// The hosts other than this machine that anything in the process tried to reach.
QStringList foreignHosts();

// What the application handed the desktop to open (files, folders, web pages, mail): recorded
// instead of starting another program.
class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

// One journey: the application launched on set-up, checked for foreign hosts on tear-down. Each
// step names itself, so a failure says where the journey broke.
class Journey : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Launches the application (a second call after quit() launches it again in this process).
    void launch();
    // Chooses Fernquarry > Quit Fernquarry and lets the application end as the event loop would.
    void quit();
    // Ends the launch as the end of the event loop and of main() would: its windows, the library
    // and the delegate go, so nothing of it answers a later launch in this process.
    void endApplication();
    // Runs `filter` (a disabled test of this program) as a new process on the same home: a
    // restart of the application. Gives its exit code; its output goes into the failure message.
    int runSecondLaunch(const QString &filter, QString *output);
    // The steps "quit" and "start again: <expectation>": quits, then runs `filter` as the second
    // launch and fails the journey with its output unless it passed.
    void quitAndStartAgain(const QString &filter, const std::string &expectation);

    void step(const std::string &name);

    MainWindow *window() const;
    ContentView *content() const;
    AppState *state() const;

    // The menu bar's item, found by its title as the menu shows it (without "&").
    QAction *menuAction(const QString &menu, const QString &title) const;
    // Chooses a menu item as the user would: refreshes the menus, then triggers it if enabled.
    bool choose(const QString &menu, const QString &title);
    // The top-level dialog shown now whose class is T (and, if given, object name), or null.
    template <typename T> T *shownDialog(const QString &objectName = {}) const;
    QWidget *shownWindow(const std::function<bool(QWidget *)> &match) const;
    // Fills Qt's own file dialog as a user would: types the path into its name field, presses Enter.
    bool fillFileDialog(QFileDialog *dialog, const QString &path);
    QFileDialog *waitForFileDialog(int ms = 3000);

    // File > Import… of a file from the test data, waiting for the sidebar row `row`, then OK on
    // the import report. Fails the journey (fatally) on any step that does not happen.
    void importFile(const QString &relative, const QString &row);

    // The sidebar's tree and a row found by its text (searching every open row, opening lists).
    QAbstractItemView *sidebarTree() const;
    QModelIndex sidebarRow(const QString &text) const;
    bool clickSidebarRow(const QString &text, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Right-clicks the row and gives the menu that opened (null when none did).
    QMenu *openSidebarRowMenu(const QString &text);
    // Clicks the menu's item of that title (without "&"); false when it is missing or disabled.
    bool clickMenuItem(QMenu *menu, const QString &title);
    // The alert shown now with that object name, waiting up to `ms` for it.
    QMessageBox *waitForAlert(const QString &objectName, int ms = 5000);
    // Clicks the dialog's button of that text (without "&").
    bool pressButton(QWidget *dialog, const QString &text);
    // The windows on screen now ("class/objectName" each), for failure messages.
    static std::string shownWindows();

    // Saves a picture of the main window (and any sheet over it) under /tmp; gives its path.
    QString screenshot(const QString &name, QWidget *over = nullptr);

    Servers servers;
    Drives drives;
    DesktopOpener desktop;
    std::unique_ptr<FernquarryApp> app;
    QStringList alerts; // launch alerts the application presented
    bool quitAsked = false;

private:
    // The centre of the row (scrolled into view) in the tree's viewport.
    std::optional<QPoint> sidebarRowCentre(const QString &text) const;

    // Deletes every window of the launch, once what the event loop still owed them has run.
    void closeWindows();

    std::optional<::testing::ScopedTrace> m_step;
    std::string m_stepName;
};

template <typename T> T *Journey::shownDialog(const QString &objectName) const
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible() && (objectName.isEmpty() || t->objectName() == objectName))
            return t;
    }
    return nullptr;
}

} // namespace fq::journey
