#include "app/fernquarryapp.h"

#include "state/commandbus.h"
#include "settings/appearanceapply.h"
#include "settings/settingswindow.h"

#include "app/appinfo.h"
#include "app/appupdater.h"
#include "app/launchlog.h"
#include "app/mainwindow.h"
#include "app/mainwindowopener.h"
#include "app/sharedmodelcontainer.h"
#include "app/singleinstance.h"
#include "devicemaps/mapdatamigration.h"
#include "devicemaps/maptransferguard.h"
#include "devicemaps/ui/mapssheetopener.h"
#include "library/librarylog.h"
#include "library/librarystatus.h"
#include "library/librarystore.h"
#include "map/mapclicks.h"
#include "mtp/mtpreceive.h"
#include "mtp/persistentmtpsessions.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "places/placereversegeocoder.h"
#include "platform/proxylookup.h"
#include "preferences/apikeyfile.h"
#include "preferences/appappearance.h"
#include "preferences/secretservicekeychain.h"
#include "routing/avoidareas.h"
#include "routing/routingprovider.h"
#include "trips/onlinetripplacesearch.h"
#include "trips/onlinetripservices.h"
#include "trips/tripservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTimer>

namespace fq {

namespace {


bool isOrdinaryWindow(const QWidget *widget)
{
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen;
}

} // namespace

FernquarryApp::FernquarryApp() : m_delegate(new AppDelegate(QCoreApplication::instance()))
{
    // The main window's scene: code outside any window (the opener) can open it from the start.
    QPointer<AppDelegate> delegate(m_delegate);
    MainWindowOpener::openWindowAction = [delegate](const QString &identifier) {
        if (delegate && MainWindowOpener::isMainIdentifier(identifier))
            delegate->openMainWindow();
    };
    LaunchLog::shared().mark(QStringLiteral("App started"));
}

FernquarryApp::~FernquarryApp()
{
    delete m_delegate.data();
}

AppDelegate::AppDelegate(QObject *parent) : QObject(parent)
{
    presentAlert = [this](const LaunchAlert &alert) {
        QMessageBox box(alert.icon, tr("Fernquarry"), alert.text, QMessageBox::Ok, m_mainWindow);
        box.setInformativeText(alert.informativeText);
        box.exec();
    };
    quitApplication = [] { QCoreApplication::quit(); };
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // An add-key link in any panel opens the Settings window on its key.
    CommandBus::shared().observe(QStringLiteral("FernquarryShowSettings"), this,
                                 [this](const Command &) { showSettings(); });
    // Logging out can't wait for a later answer: running map copies are stopped, and their
    // clean-up (the unfinished map removed) gets a few seconds before the session goes on.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [](QSessionManager &manager) {
        MapTransferGuard::shared().stopForLogout(std::chrono::seconds(5));
        manager.release();
    });
    QPointer<AppDelegate> self(this);
    installMapQuitQuestion([self]() -> QWidget * { return self ? self->m_mainWindow.data() : nullptr; });
}

AppDelegate::~AppDelegate() = default;

MainWindow *AppDelegate::mainWindow() const
{
    return m_mainWindow;
}

std::optional<AppDelegate::LaunchAlert> AppDelegate::launchAlert(const std::optional<QString> &openFailure,
                                                                 const std::optional<QString> &backupFailure,
                                                                 bool diskFull)
{
    if (openFailure) {
        // Support can do nothing about a full disk; room on it is what the library needs.
        const QString advice = diskFull
                                   ? tr("Make room on the disk, then quit and reopen Fernquarry.")
                                   : tr("Quit Fernquarry and contact %1.").arg(appinfo::supportAddress());
        return LaunchAlert{
            QMessageBox::Critical, tr("Fernquarry could not open your library"),
            tr("Your library file has not been changed. Changes you make now will not be saved.") + u' ' +
                advice + QStringLiteral("\n\n") + tr("Details: ") + *openFailure};
    }
    if (backupFailure) {
        return LaunchAlert{
            QMessageBox::Warning, tr("Fernquarry couldn't back up your library after the update"),
            tr("Your library opened normally and nothing was lost. Check that your computer has "
               "free disk space; Fernquarry tries again after the next update.") +
                QStringLiteral("\n\n") + tr("Details: ") + *backupFailure};
    }
    return std::nullopt;
}

namespace {

QCoro::Task<void> answerPlaceLookup(double latitude, double longitude,
                                   std::function<void(PlaceLookupAnswer)> done)
{
    QCoro::Task<Placemark> lookup = reverseGeocodePlacemark(latitude, longitude);
    const Placemark mark = co_await lookup;
    done(PlaceLookupAnswer{mark.name, mark.locality, mark.country});
}

} // namespace

void useReverseGeocoderForPlaces()
{
    MapMouse::sharedReverseGeocoder() = [](double latitude, double longitude,
                                           std::function<void(PlaceLookupAnswer)> done) {
        answerPlaceLookup(latitude, longitude, std::move(done));
    };
}

void useRealServicesForTrips()
{
    TripPlannerServices &trips = TripPlannerServices::shared();
    // The speeds and options Manage Activities edits, read afresh at every use.
    trips.speedKmh = activitySpeedKmh;
    trips.routeOptions = activityRouteOptions;
    trips.enabledAvoidAreas = [] { return AvoidAreas::shared().enabledAreas(); };
    // The router route drawing would take for the activity and key, and what it says when none.
    trips.routingService = tripRouter;
    trips.unavailableNotice = &RoutingProvider::unavailableNotice;
    // Typed places through the map search field's place search; hubs named by the geocoder.
    trips.searchPlace = searchTripPlace;
    trips.reverseGeocode = reverseGeocodePlacemark;
    trips.placeSearch = [] {
        return std::shared_ptr<TripPlaceSearch>(std::make_shared<OnlineTripPlaceSearch>());
    };
}

void AppDelegate::applicationDidFinishLaunching()
{
    LaunchLog &log = LaunchLog::shared();
    log.mark(QStringLiteral("Finished launching"));

    captureSystemAppearance();
    applyAppAppearance(storedAppAppearance());

    // Before anything goes online: the system's proxy settings are asked on a worker thread,
    // never inside a request on this one (automatic detection can take tens of seconds).
    ProxyLookup::install();

    // Keys an earlier version kept in the desktop keychain move into the key file, once.
    QStringList accounts;
    for (APIKeyKind kind : allAPIKeyKinds())
        accounts << apiKeyFileKey(kind);
    KeychainBackend &keychain = systemKeychainBackend();
    APIKeyFile::shared().migrateFromKeychain(
        accounts, [&keychain](const QString &account) { return keychainReadServiceKey(keychain, account); },
        [&keychain](const QString &account) { keychainDelete(keychain, account); });
    log.mark(QStringLiteral("Keychain move done"));

    sharedModelContainer();
    log.mark(libraryOpenFailure() ? QStringLiteral("Library failed to open")
                                  : QStringLiteral("Library opened"));

    const QString oldMapFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Fernquarry");
    migrateMapDataFolder(oldMapFolder, LibraryStore().folder);
    emptyMTPTemporaryRoot(); // files received from MTP devices last only one run

    // Naming places: the map's "What's here?" asks the geocoder. The trip planner routes, finds
    // places, names hubs and looks for campsites, lodging and towns near them on the same
    // services as the rest of the window.
    useReverseGeocoderForPlaces();
    useRealServicesForTrips();

    AppUpdater &updater = AppUpdater::shared();
    connect(&updater, &AppUpdater::checkFinished, this, &AppDelegate::showUpdateResult, Qt::UniqueConnection);
    log.mark(QStringLiteral("Updater created"));

    QTimer::singleShot(4000, this,
                       [] { MainWindowOpener::ensureShownAfterLaunch(QStringLiteral("4 s after launch")); });
    qApp->installEventFilter(this);

    // The main window's scene comes up now; the alert waits until it is on screen.
    openMainWindow();
    // A store that opened is checked in the background: its alert, if any, comes with the answer.
    LibraryStatus &status = sharedLibraryStatus();
    if (status.checkAnswered())
        QTimer::singleShot(0, this, &AppDelegate::showLibraryAlert);
    else
        connect(&status, &LibraryStatus::checkFinished, this, &AppDelegate::showLibraryAlert,
                Qt::SingleShotConnection);
}

void AppDelegate::showLibraryAlert()
{
    const bool diskFull = sharedLibraryStatus().problem() == LibraryStatus::Problem::diskFull;
    if (const auto alert = launchAlert(libraryOpenFailure(), LibraryStore::backupFailureMessage(), diskFull))
        presentAlert(*alert);
}

void AppDelegate::openMainWindow()
{
    if (!m_mainWindow) {
        FernquarryCommands::Hooks hooks;
        QPointer<AppDelegate> self(this);
        hooks.quit = [self] {
            if (self)
                self->requestQuit();
        };
        hooks.showPreferences = [self] {
            if (self)
                self->showSettings();
        };
        hooks.showAbout = [self] {
            if (self)
                self->showAbout();
        };
        hooks.checkForUpdates = [] { AppUpdater::shared().checkForUpdates(); };
        hooks.canCheckForUpdates = [] { return AppUpdater::shared().canCheckForUpdates(); };
        hooks.openWindow = MainWindowOpener::openWindowAction;
        m_mainWindow = new MainWindow(std::move(hooks));
        // Started by the window when its content shows (the USB notices and the first scan).
        if (!m_mtpWatcher)
            m_mtpWatcher = new USBMTPDeviceWatcher(makeUSBEventSource(), this);
        m_mainWindow->appState()->setMTPWatcher(m_mtpWatcher);
        connect(m_mainWindow, &MainWindow::contentShown, this, &AppDelegate::mainWindowContentShown);
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void AppDelegate::mainWindowContentShown()
{
    LaunchLog::shared().markOnce(QLatin1String(LaunchLog::mainWindowShownMark));
    AppUpdater::shared().start(QStringLiteral("main window shown"));
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        auto *window = static_cast<QWidget *>(watched);
        if (isOrdinaryWindow(window) && !MainWindowOpener::isMainIdentifier(window->objectName())) {
            // Closing an auxiliary window with nothing else on screen brings the main window back.
            // A minimised window is not on screen: it comes back too.
            QPointer<QWidget> closing(window);
            QTimer::singleShot(0, this, [closing] {
                for (QWidget *other : QApplication::topLevelWidgets()) {
                    if (other != closing && isOrdinaryWindow(other) && other->isVisible() &&
                        !other->isMinimized())
                        return;
                }
                MainWindowOpener::show(QStringLiteral("after a window closed"));
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::applicationShouldHandleReopen()
{
    bool anyVisible = false;
    for (QWidget *window : QApplication::topLevelWidgets())
        anyVisible = anyVisible || (isOrdinaryWindow(window) && window->isVisible());
    if (!anyVisible) {
        MainWindowOpener::show(QStringLiteral("Dock click"));
        return;
    }
    // A window is on screen, perhaps behind other applications: bring the main window forward.
    if (m_mainWindow && m_mainWindow->isVisible()) {
        if (m_mainWindow->isMinimized())
            m_mainWindow->showNormal();
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    } else {
        MainWindowOpener::show(QStringLiteral("Dock click"));
    }
    // A sheet, launcher or alert that waits for an answer blocks the windows under it: it comes
    // forward last and takes the keys, or the window brought up would only look frozen.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
        QWidget *window = modal->window();
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

void AppDelegate::answerLaterLaunches(SingleInstance &instance)
{
    connect(&instance, &SingleInstance::activationRequested, this, &AppDelegate::applicationShouldHandleReopen);
}

void AppDelegate::requestQuit()
{
    if (m_quitting || m_askingMapGuard)
        return;
    QPointer<AppDelegate> self(this);
    const MapTransferGuard::QuitReply reply = MapTransferGuard::shared().confirmQuit([self](bool mayQuit) {
        if (!self)
            return;
        self->m_askingMapGuard = false;
        if (mayQuit)
            self->finishQuit(); // every stopped copy has cleaned up
    });
    if (reply == MapTransferGuard::QuitReply::terminateNow)
        finishQuit();
    else
        m_askingMapGuard = true; // the guard answers later: "Keep Copying", or once the copies ended
}

void AppDelegate::finishQuit()
{
    if (!libraryMayQuit()) {
        m_quitting = false; // the question decides
        return;
    }
    m_quitting = true;
    quitApplication();
}

bool AppDelegate::libraryMayQuit()
{
    if (m_libraryQuestion) {
        m_libraryQuestion->raise();
        return false;
    }
    if (!sharedModelContainerMade())
        return true;
    QString reason;
    if (sharedLibraryStatus().trySave(&reason))
        return true;
    askAboutUnsavedLibrary(reason);
    return false;
}

void AppDelegate::askAboutUnsavedLibrary(const QString &reason)
{
    // The question belongs to the window whose work would be lost.
    if (!m_mainWindow || !m_mainWindow->isVisible())
        openMainWindow();
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Fernquarry"),
                                tr("Your latest changes to the library couldn't be saved"),
                                QMessageBox::NoButton, m_mainWindow);
    box->setObjectName(QStringLiteral("unsavedLibraryQuestion"));
    box->setInformativeText(tr("If you quit now, they will be lost.") + QStringLiteral("\n\n") +
                            tr("Details: ") + reason);
    QPushButton *retry = box->addButton(tr("Try Again"), QMessageBox::AcceptRole);
    QPushButton *discard = box->addButton(tr("Quit Without Saving"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(retry);
    box->setWindowModality(m_mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AppDelegate> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, retry, discard](QAbstractButton *clicked) {
        if (!self)
            return;
        self->m_libraryQuestion = nullptr; // answered; a new question may come
        if (clicked == retry) {
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->finishQuit();
            });
        } else if (clicked == discard) {
            qCWarning(lcLibrary, "Quitting without the library changes that could not be saved");
            self->m_quitting = true;
            self->quitApplication();
        }
    });
    m_libraryQuestion = box;
    box->open();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    LaunchLog::shared().mark(QStringLiteral("Quitting"));
    if (m_mtpWatcher)
        m_mtpWatcher->closeEventSource();
    PersistentMTPSessions::shared().closeSessions({});
    if (sharedModelContainerMade())
        releaseSharedModelContainer();
}

void AppDelegate::showSettings()
{
    if (!m_settingsWindow) {
        SettingsWindow::UpdaterHooks updater;
        updater.automaticallyChecks = [] { return AppUpdater::shared().automaticallyChecksForUpdates(); };
        updater.setAutomaticallyChecks = [](bool on) { AppUpdater::shared().setAutomaticallyChecksForUpdates(on); };
        auto *window = new SettingsWindow(updater);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // A change made elsewhere shows in the open window at once.
        if (auto *automatic = window->findChild<QCheckBox *>(QStringLiteral("automaticUpdates")))
            connect(&AppUpdater::shared(), &AppUpdater::automaticallyChecksForUpdatesChanged, automatic,
                    &QCheckBox::setChecked);
        connect(window, &SettingsWindow::waypointSizeChanged, window,
                [] { CommandBus::shared().post(QStringLiteral("FernquarryWaypointSizeChanged")); });
        m_settingsWindow = window;
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void AppDelegate::showAbout()
{
    QMessageBox::about(m_mainWindow, tr("About Fernquarry"),
                       QStringLiteral("<b>Fernquarry</b> %1 (%2)<p><small>%3</small></p>")
                           .arg(appinfo::version(), appinfo::build(),
                                tr("Garmin, BaseCamp and Zūmo are trademarks of Garmin Ltd.")));
}

void AppDelegate::showUpdateResult(const UpdateCheckResult &result)
{
    if (!result.userInitiated && result.outcome != UpdateCheckResult::Outcome::updateAvailable)
        return; // automatic checks speak only when there is something new
    QMessageBox box(m_mainWindow);
    box.setWindowTitle(tr("Software Update"));
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::updateAvailable: {
        box.setIcon(QMessageBox::Information);
        box.setText(tr("Fernquarry %1 is available").arg(result.item->version.toString()));
        box.setInformativeText(tr("You have version %1. Download the new version from %2, or update it with "
                                  "your package manager.")
                                   .arg(appinfo::version(), result.item->downloadPage.toDisplayString()));
        QPushButton *open = box.addButton(tr("Open Download Page"), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Close);
        box.exec();
        // Only the web page opens, in the user's browser; nothing is downloaded or run here.
        if (box.clickedButton() == open)
            QDesktopServices::openUrl(result.item->downloadPage);
        return;
    }
    case UpdateCheckResult::Outcome::upToDate:
        box.setIcon(QMessageBox::Information);
        box.setText(tr("You're up to date!"));
        box.setInformativeText(tr("Fernquarry %1 is the newest version available.").arg(appinfo::version()));
        break;
    case UpdateCheckResult::Outcome::failed:
        box.setIcon(QMessageBox::Warning);
        box.setText(tr("Update Error"));
        box.setInformativeText(result.error);
        break;
    }
    box.exec();
}

} // namespace fq
