#pragma once

// The application: what runs first, the launch duties in their fixed order (each marked in the
// launch log), the main window that must not get lost, and the one guarded way of quitting.
//
// Closing the last window does not quit. Quitting (the menu, the session ending, SIGTERM) asks
// the map-copy guard first, then saves the library: changes that cannot be saved are never lost
// in silence, the user is asked to try again or quit without them. On the way out "Quitting" is
// marked, the kept-open MTP sessions are closed and the library is saved and released.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace fq {

class MainWindow;
class SingleInstance;

// Lets the map's "What's here?" name places through the reverse geocoder (done once while
// launching).
void useReverseGeocoderForPlaces();
// Sets every service of the trip planner to the real one (done once while launching): the
// router, the place search and reverse geocoder, the activity speeds and options, and the areas
// to avoid.
void useRealServicesForTrips();

class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch duties: marks, appearance, the key move, the library, the map data, the
    // updater, the window watch, then the main window and at most one alert about the library.
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The guarded way out: asks the map-copy guard, then quits (now or once the copies stopped).
    void requestQuit();
    // Runs once, as the event loop ends.
    void applicationWillTerminate();
    // A second launch (our stand-in for clicking the running application's icon): brings the
    // main window forward, and over it the sheet or alert the user still has to answer.
    void applicationShouldHandleReopen();
    // Makes every later launch that `instance` hears of a reopen of this one.
    void answerLaterLaunches(SingleInstance &instance);

    MainWindow *mainWindow() const;
    // Shows the main window, creating it when there is none.
    void openMainWindow();
    void showSettings();
    void showAbout();

    struct LaunchAlert
    {
        QMessageBox::Icon icon;
        QString text;
        QString informativeText;
    };
    // The alert the launch shows: the library failed to open (critical; diskFull: because its
    // disk is full), else its backup after an update failed (warning), else none.
    static std::optional<LaunchAlert> launchAlert(const std::optional<QString> &openFailure,
                                                  const std::optional<QString> &backupFailure,
                                                  bool diskFull = false);

    // How alerts are shown; tests replace the modal box.
    std::function<void(const LaunchAlert &)> presentAlert;
    // How the event loop is ended once quitting is settled; tests replace it.
    std::function<void()> quitApplication;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mainWindowContentShown();
    void finishQuit();
    // Saves the library on the way out; when its changes cannot be saved, asks whether to try
    // again or quit without them (answered later) and gives false.
    bool libraryMayQuit();
    void askAboutUnsavedLibrary(const QString &reason);
    void showLibraryAlert();
    void showUpdateResult(const struct UpdateCheckResult &result);

    QPointer<MainWindow> m_mainWindow;
    // The one MTP device watcher of the process; every window's state is handed this one.
    class USBMTPDeviceWatcher *m_mtpWatcher = nullptr;
    QPointer<QWidget> m_settingsWindow;
    QPointer<QMessageBox> m_libraryQuestion;
    bool m_quitting = false;
    bool m_askingMapGuard = false; // the map-copy guard's answer is awaited
    bool m_terminated = false;
};

// The application value: made first in main(); attaches the delegate and marks "App started".
class FernquarryApp
{
public:
    FernquarryApp();
    // The delegate ends with the application value: its observers, its window watch and its device
    // watcher stop answering (windows stay the caller's).
    ~FernquarryApp();
    FernquarryApp(const FernquarryApp &) = delete;
    FernquarryApp &operator=(const FernquarryApp &) = delete;
    AppDelegate *delegate() const { return m_delegate; }

private:
    QPointer<AppDelegate> m_delegate;
};

} // namespace fq
