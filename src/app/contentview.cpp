#include "app/contentview.h"

#include "state/appstateundo.h"
#include "library/undostackregistrar.h"

#include "app/appinfo.h"
#include "app/launchlog.h"
#include "app/basecampmigrationsheet.h"
#include "app/dropimport.h"
#include "app/findmodifier.h"
#include "app/geotagmodifier.h"
#include "app/devicemapswiring.h"
#include "app/reportproblemmodifier.h"
#include "app/routeactions.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "state/libraryitem.h"
#include "state/undotoken.h"
#include "app/sharedmodelcontainer.h"
#include "app/tripplannermodifier.h"
#include "app/unsavedlibrarybanner.h"
#include "app/windowelevation.h"
#include "inspector/inspectorview.h"
#include "inspector/trackpointstable.h"
#include "devices/devicefilesystem.h"
#include "devices/volumewatcher.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "formats/gpxcoordinatecheck.h"
#include "formats/gpxwriter.h"
#include "import/basecampimporter.h"
#include "library/librarystatus.h"
#include "import/exportname.h"
#include "import/librarytogpx.h"
#include "library/deleteundo.h"
#include "library/listsummaries.h"
#include "library/route.h"
#include "library/routestatistics.h"
#include "map/elevationfill.h"
#include "map/elevationnotes.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "library/gpxlist.h"
#include "library/folder.h"
#include "library/waypoint.h"
#include "state/undotoken.h"
#include "map/terraintilecache.h"
#include "routing/routeeditor.h"
#include "map/mapchrome.h"
#include "places/ui/placepincard.h"
#include "places/ui/placesearchfield.h"
#include "app/dropimport.h"
#include "app/mylocationalert.h"
#include "platform/qtlocationprovider.h"
#include "map/maptoolsmodifier.h"
#include "platform/volumenotices.h"
#include "routing/routetransforms.h"
#include "sidebar/libraryexpansion.h"
#include "preferences/apikeyfile.h"
#include "app/launchlog.h"
#include "settings/keyonboarding.h"
#include "settings/tasklauncher.h"
#include "settings/touroverlay.h"
#include "widgets/touranchors.h"
#include "preferences/preferences.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "sidebar/devicelogmodifier.h"
#include "sidebar/devicessection.h"
#include "trips/ui/tripdetailview.h"
#include "trips/ui/tripssection.h"
#include "sidebar/showonlyselectednote.h"
#include "sidebar/sidebarview.h"
#include "sidebar/selectiontargets.h"
#include "sidebar/sortindexbackfill.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeData>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace fq {

namespace {

constexpr char mapTilerKeySetKey[] = "maptilerKeySet";

QWidget *makeColumn(const QString &name, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setObjectName(name);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return column;
}

// The library's ascent and descent, in the shape the elevation fill measures a filled line with.
std::optional<std::pair<double, double>> measureClimb(const QList<RptPointValue> &line)
{
    const std::optional<AscentDescent> climb = pathStatistics(line);
    if (!climb)
        return std::nullopt;
    return std::pair{climb->ascent, climb->descent};
}

// Takes drops of files on the map column: each file is imported on its own into a new list, and
// the errors of the whole drop are shown together.
class MapFileDrop : public QObject
{
public:
    explicit MapFileDrop(ContentView &content) : QObject(&content), m_content(content) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDropEvent *>(event);
            if (offersFiles(drag->mimeData())) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (dropFiles(drop->mimeData(), nullptr, m_content.modelContext(), *m_content.appState())) {
                drop->acceptProposedAction();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool offersFiles(const QMimeData *data)
    {
        if (!data || !data->hasUrls())
            return false;
        const QList<QUrl> urls = data->urls();
        return std::ranges::any_of(urls, [](const QUrl &url) { return url.isLocalFile(); });
    }

    ContentView &m_content;
};

} // namespace

ContentView::ContentView(ModelContext &context, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_context(context), m_undoStack(undoStack), m_state(new AppState(this)),
      m_savePanel([this](const QString &name, std::function<void(const QString &)> accepted) {
          showSavePanel(name, std::move(accepted));
      })
{
    setObjectName(QStringLiteral("content"));
    setMinimumSize(minimumContentSize);
    buildColumns();
    useDefaultMapCanvas();

    m_elevationNotes = makeWindowElevationNotes(*m_state, m_context, measureClimb,
                                                [this](Route &route) { refreshRouteOnMap(route); });

    m_undoWindowState = std::make_unique<AppStateUndo>(*m_state);
    if (m_undoStack)
        m_undoRegistrar = std::make_unique<UndoStackRegistrar>(m_undoStack);

    // The window's volume watcher, on the process's one notice source; start-up starts it.
    m_state->setWatchers(new VolumeWatcher(VolumeNoticeSource::shared(), std::make_shared<LocalFileSystem>()),
                         nullptr);

    // The library column, and the "Showing selected only" banner over the top of the map.
    SidebarEnvironment sidebar;
    sidebar.state = m_state;
    sidebar.context = &m_context;
    sidebar.undoStack = m_undoStack;
    sidebar.undoState = m_undoWindowState.get();
    sidebar.undo = m_undoRegistrar.get();
    auto *sidebarView = new SidebarView(sidebar);
    // Files from the file manager: on a folder row into that folder, anywhere else at the top level.
    const auto fileDrop = [this](const QMimeData *data, Folder *folder) {
        return dropFiles(data, folder, m_context, *m_state);
    };
    sidebarView->setFolderFileDrop(fileDrop);
    sidebarView->setFileDrop(fileDrop);
    setSidebarWidget(sidebarView);
    // The inspector column: the panels of what the window has selected.
    InspectorEnvironment inspector;
    inspector.state = m_state;
    inspector.context = &m_context;
    inspector.undo = m_undoRegistrar.get();
    auto *inspectorView = new InspectorView(inspector);
    inspectorView->setTripFactory([](Trip &trip, const InspectorEnvironment &env, QWidget *parent) {
        return new TripDetailView(trip, *env.state, *env.context, parent);
    });
    setInspectorWidget(inspectorView);
    // "Trips" sits between the library and the devices.
    new TripsSection(*sidebarView, *m_state, m_context);
    auto *devicesSection = new DevicesSection(*sidebarView, qobject_cast<VolumeWatcher *>(m_state->deviceWatcher()),
                                              *m_state, m_context, appinfo::supportAddress());
    wireDeviceMaps(*devicesSection, *this);
    // The "Showing selected only" note takes its place among the map's notices.
    if (m_mapChrome) {
        MapOverlayLayout &overlays = m_mapChrome->overlays();
        overlays.insertWidget(
            MapOverlayLayout::showOnlySelected, 0,
            ShowOnlySelectedNote::make(*m_state, overlays.container(MapOverlayLayout::showOnlySelected)));
    } else {
        ShowOnlySelectedNote::attach(*m_state, m_mapColumn);
    }

    attachRouteEditor();
    attachPresenters();
    observeCommands();
    // Window > Track Points and "Open in Window": the one window, following this window's state.
    setCommandHandler(QStringLiteral("FernquarryShowTrackPointsWindow"),
                      [this](const Command &) { TrackPointsWindow::open(m_state, &m_context, window()); });
    connect(this, &ContentView::contentShown, this, &ContentView::runStartUpDuties);
    connect(m_state, &AppState::exportNoticeChanged, this, &ContentView::presentExportNotice);
    connect(m_state, &AppState::selectedItemsChanged, this, &ContentView::updateDeleteConfirmation);
    connect(m_state, &AppState::libraryItemsChanged, this, &ContentView::updateDeleteConfirmation);
}

ContentView::~ContentView() = default;

void ContentView::buildColumns()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The banner sits above all three columns, across the full width, with no gap below it, for
    // as long as what the user does is not being saved. Without a problem no space is kept for it.
    updateLibraryBanner();
    connect(&sharedLibraryStatus(), &LibraryStatus::changed, this, &ContentView::updateLibraryBanner);
    // A key saved while the window is open (in the Settings window, by key set-up) reaches the
    // map's styles at once. The key file is replaced by a rename, so its folder is watched too.
    auto *keyWatcher = new QFileSystemWatcher(this);
    const QFileInfo keyFile(APIKeyFile::shared().path());
    keyWatcher->addPath(keyFile.absolutePath());
    if (keyFile.exists())
        keyWatcher->addPath(keyFile.absoluteFilePath());
    const auto keyFileTouched = [this, keyWatcher, keyFile] {
        if (!keyWatcher->files().contains(keyFile.absoluteFilePath()) && QFile::exists(keyFile.absoluteFilePath()))
            keyWatcher->addPath(keyFile.absoluteFilePath());
        // The Settings row stores the preference itself, so the refresh may see no change in it:
        // the chrome is told what the file says either way.
        refreshMapTilerKeySet();
        Q_EMIT mapTilerKeySetChanged(mapTilerKeySet());
    };
    connect(keyWatcher, &QFileSystemWatcher::directoryChanged, this, keyFileTouched);
    connect(keyWatcher, &QFileSystemWatcher::fileChanged, this, keyFileTouched);

    m_columns = new QSplitter(Qt::Horizontal, this);
    m_columns->setObjectName(QStringLiteral("columns"));
    m_columns->setChildrenCollapsible(false);
    m_sidebarColumn = makeColumn(QStringLiteral("sidebar"), m_columns);
    m_sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(sidebarMaximumWidth);
    m_mapColumn = makeColumn(QStringLiteral("map"), m_columns);
    // What is left for the map when both side columns are at their widest in the narrowest window.
    m_mapColumn->setMinimumWidth(minimumContentSize.width() - sidebarMaximumWidth - inspectorMinimumWidth -
                                 20);
    m_inspectorColumn = makeColumn(QStringLiteral("inspector"), m_columns);
    m_inspectorColumn->setMinimumWidth(inspectorMinimumWidth);
    m_columns->addWidget(m_sidebarColumn);
    m_columns->addWidget(m_mapColumn);
    m_columns->addWidget(m_inspectorColumn);
    // Width gained or lost by resizing the window goes to the map; the side columns keep theirs.
    m_columns->setStretchFactor(0, 0);
    m_columns->setStretchFactor(1, 1);
    m_columns->setStretchFactor(2, 0);
    const int width = std::max(minimumContentSize.width(), 1280);
    m_columns->setSizes(
        {sidebarIdealWidth, width - sidebarIdealWidth - inspectorIdealWidth, inspectorIdealWidth});
    layout->addWidget(m_columns, 1);
    m_inspectorColumn->setVisible(m_showInspector);
}

void ContentView::updateLibraryBanner()
{
    LibraryStatus &status = sharedLibraryStatus();
    LibraryStatus::Problem problem = status.problem();
    QString reason = status.reason();
    if (problem == LibraryStatus::Problem::none) {
        if (const std::optional<QString> failure = libraryOpenFailure()) {
            problem = LibraryStatus::Problem::notOpened;
            reason = *failure;
        }
    }
    if (problem == LibraryStatus::Problem::none) {
        if (m_banner) {
            m_banner->hide();
            m_banner->deleteLater();
            m_banner = nullptr;
        }
        return;
    }
    if (m_banner) {
        m_banner->setProblem(problem, reason);
        return;
    }
    m_banner = new UnsavedLibraryBanner(problem, reason, this);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_banner);
    m_banner->show(); // a child made after the window was shown stays hidden otherwise
    connect(m_banner, &UnsavedLibraryBanner::retryRequested, this, [] { sharedLibraryStatus().trySave(); });
}

MapChrome *ContentView::mapChrome() const
{
    return m_mapChrome;
}

PlaceSearchField *ContentView::placeSearchField() const
{
    return m_placeSearch;
}

PlacePinCard *ContentView::placePinCard() const
{
    return m_placeCard;
}

void ContentView::useDefaultMapCanvas()
{
    // The map and its coordinator, which keeps the window's items, style and position on it.
    MapCoordinator::Options options;
    options.context = &m_context;
    auto *view = new MapCanvasView(*m_state, m_mapColumn, nullptr, std::move(options));
    view->setObjectName(QStringLiteral("mapCanvasView"));
    view->canvas().setObjectName(QStringLiteral("mapCanvas"));
    m_mapColumn->layout()->addWidget(view);
    m_mapView = view;

    // The controls, credits and cards over the map.
    m_mapChrome = new MapChrome(*m_state, *view);
    m_mapChrome->setMapTilerKeySet(mapTilerKeySet());
    connect(this, &ContentView::mapTilerKeySetChanged, m_mapChrome, &MapChrome::setMapTilerKeySet);
    // The place search and, under it, the card of the pinned place, above the position card.
    QWidget *topLeading = m_mapChrome->overlays().container(MapOverlayLayout::topLeading);
    m_placeSearch = new PlaceSearchField(*m_state, nullptr, topLeading);
    m_mapChrome->overlays().insertWidget(MapOverlayLayout::topLeading, 0, m_placeSearch);
    m_placeCard = new PlacePinCard(*m_state, topLeading);
    m_mapChrome->overlays().insertWidget(MapOverlayLayout::topLeading, 1, m_placeCard);
    m_mapChrome->overlays().setOnTop(MapOverlayLayout::topLeading, true); // the suggestion list

    // The user's position: Qt Positioning's source, opened when the position is first asked for,
    // and the alert that says why it cannot be shown.
    QPointer<ContentView> self(this);
    m_state->myLocation()->setProviderFactory([self]() -> LocationProvider * {
        return self ? new QtLocationProvider(nullptr, self) : nullptr;
    });
    new MyLocationAlert(*m_state->myLocation(), this);

    // Files dropped on the map become new lists.
    m_mapColumn->setAcceptDrops(true);
    m_mapColumn->installEventFilter(new MapFileDrop(*this));
}

GPXList *ContentView::targetListForNewItem()
{
    const QSet<ObjectId> &selected = m_state->selectedItems();
    if (GPXList *list = selectionTargetList(selected, m_state->libraryItems())) {
        LibraryExpansion::shared().reveal(list);
        return list;
    }
    if (Folder *folder = firstSelectedFolderWithoutLists(selected, m_state->libraryItems())) {
        auto *list = m_context.create<GPXList>(folder->name(), QDateTime::currentDateTimeUtc());
        folder->addList(list);
        LibraryExpansion::shared().reveal(list);
        return list;
    }
    return unlistedList(m_context);
}

void ContentView::attachRouteEditor()
{
    RouteEditor::Hooks hooks;
    hooks.targetList = [this] { return targetListForNewItem(); };
    hooks.listOfWaypoint = [this](Waypoint *waypoint) {
        return selectionTargetList(QSet<ObjectId>{waypoint->objectId()}, m_state->libraryItems());
    };
    hooks.revealList = [](GPXList &list) { LibraryExpansion::shared().reveal(&list); };
    hooks.refreshRoute = [this](Route &route) { refreshRouteOnMap(route); };
    hooks.updateElevationNote = [this](Route &route) { updateElevationNote(route); };
    hooks.fillWaypointElevation = [this](Waypoint &waypoint) {
        if (std::shared_ptr<TerrainTileCache> cache = makeTerrainTileCache())
            fillWaypointElevation(waypoint, std::move(cache));
    };
    hooks.needsElevation = [](const Route &route) { return routeNeedsElevationFill(route); };
    m_routeEditor = new RouteEditor(*m_state, m_context, m_undoRegistrar.get(), m_undoWindowState.get(),
                                    std::move(hooks), this);
    for (const QString &name : RouteEditor::commandNames())
        setCommandHandler(name, [this](const Command &command) { m_routeEditor->handleCommand(command); });
}

void ContentView::beginRouteDrawing()
{
    m_routeEditor->beginRouteDrawing();
}

void ContentView::endRouteDrawing()
{
    m_routeEditor->endRouteDrawing();
}

void ContentView::cancelRouteDrawing()
{
    m_routeEditor->cancelRouteDrawing();
}

void ContentView::addWaypointAtCoordinate(double latitude, double longitude, const std::optional<QString> &name)
{
    m_routeEditor->addWaypointAtCoordinate(latitude, longitude, name);
}

bool ContentView::answersForFrontWindow() const
{
    if (!isVisible())
        return false;
    for (const QWidget *widget = QApplication::activeWindow(); widget; widget = widget->parentWidget()) {
        if (const auto *front = widget->window()->findChild<ContentView *>())
            return front == this;
    }
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        const auto *content = top->findChild<ContentView *>();
        if (content && content->isVisible())
            return content == this;
    }
    return false;
}

void ContentView::attachPresenters()
{
    // The window's feature presenters attach here, in this order, each given appState():
    // route actions, key onboarding ("didShowKeyOnboarding"), map tools (new items go to the
    // window's target list; route drawing starts and ends through the content), find, the trip
    // planner, geotagging, the guided-tour overlay over the whole content (anchored to the
    // sidebar, map and inspector columns), the task launcher ("hideTaskLauncherOnStart", with
    // isSingleRouteSelected() as its route flag), the device log, the export notice ("Exported"),
    // problem reports and the location problem alert. Start-up work (device watching, the
    // sort-index repair) starts on contentShown() and stops on contentHidden().
    m_routeActions = new RouteActions(*this);
    // Key onboarding checks first on showing, so a new user gets it and no task launcher.
    auto *onboarding = new KeyOnboardingPresenter(
        *this, [](const QString &line) { LaunchLog::shared().mark(line); });
    connect(this, &ContentView::contentShown, onboarding, &KeyOnboardingPresenter::contentShown);
    // Guided tours: the overlay over the whole content, the areas it can spotlight, and the task
    // launcher, whose start-up check follows the onboarding's.
    new TourOverlay(*this);
    TourAnchors::shared().publish(TourAnchor::sidebar, m_sidebarColumn);
    TourAnchors::shared().publish(TourAnchor::map, m_mapColumn);
    TourAnchors::shared().publish(TourAnchor::inspector, m_inspectorColumn);
    TaskLauncherPresenter::Hooks launcherHooks;
    launcherHooks.routeSelected = [this] { return isSingleRouteSelected(); };
    launcherHooks.driveDevices = [state = QPointer<AppState>(m_state)] {
        const auto *drives = state ? qobject_cast<const VolumeWatcher *>(state->deviceWatcher()) : nullptr;
        return drives ? int(drives->connectedDevices().size()) : 0;
    };
    launcherHooks.mtpDevices = [state = QPointer<AppState>(m_state)] {
        const auto *mtp = state ? qobject_cast<const USBMTPDeviceWatcher *>(state->mtpWatcher()) : nullptr;
        return mtp ? int(mtp->devices().size()) : 0;
    };
    auto *launcher = new TaskLauncherPresenter(*this, *m_state, std::move(launcherHooks));
    connect(this, &ContentView::contentShown, launcher, &TaskLauncherPresenter::contentShown);
    // The route tool starts and ends a route as the toolbar's "New Route" and "Done" do, and a
    // drawn track goes where a new route or waypoint would.
    MapToolsModifier::Hooks toolHooks;
    toolHooks.unlistedList = [this] { return targetListForNewItem(); };
    toolHooks.startRoute = [this] { beginRouteDrawing(); };
    toolHooks.finishRoute = [this] { endRouteDrawing(); };
    m_mapTools = new MapToolsModifier(*m_state, m_context, std::move(toolHooks), this);
    connect(this, &ContentView::contentShown, m_mapTools, [this] { m_mapTools->installKeyMonitor(this); });
    connect(this, &ContentView::contentHidden, m_mapTools, &MapToolsModifier::removeKeyMonitor);
    new FindModifier(*this);
    m_tripPlanner = new TripPlannerModifier(this, *m_state, m_context, this);
    new GeotagModifier(*this);
    // Help > Send Device Log…
    DeviceLogModifier::Environment deviceLog;
    deviceLog.appVersion = appinfo::version();
    deviceLog.appBuild = appinfo::build();
    deviceLog.supportAddress = appinfo::supportAddress();
    deviceLog.launchLines = [] { return LaunchLog::shared().recentLines(); };
    new DeviceLogModifier(*this, *m_state, std::move(deviceLog), this);
    new ReportProblemModifier(*this);
}

namespace {

// One row per command the content acts on. Rows without a member are filled by the features
// that own the work (route building and point editing, the track points window).
struct CommandRow
{
    const char *name;
    bool scoped;
    void (*handler)(ContentView &, const Command &);
};

const CommandRow commandTable[] = {
    {"FernquarryDeleteSelection", false,
     [](ContentView &c, const Command &) {
         if (!c.appState()->selectedItems().isEmpty())
             c.setShowDeleteSelectionConfirm(true);
     }},
    {"FernquarryToggleSelectionVisibility", false, nullptr},
    {"FernquarryHideAllOnMap", false, nullptr},
    {"FernquarryShowTrackPointsWindow", false, nullptr},
    {"FernquarryShowAllOnMap", false, nullptr},
    {"FernquarryExportRoutesAsTrack", false,
     [](ContentView &c, const Command &command) {
         c.exportRoutesAsTrack(command.value<quint64>(QStringLiteral("routeOID")));
     }},
    {"FernquarryExportRouteGPX", false,
     [](ContentView &c, const Command &command) {
         c.exportRoute(command.value<quint64>(QStringLiteral("routeOID")));
     }},
    {"FernquarryShowInspector", false,
     [](ContentView &c, const Command &) { c.setShowInspector(!c.showInspector()); }},
    {"FernquarryMigrateBaseCamp", false, nullptr},
    {"FernquarryAddWaypointAtCoordinate", true, nullptr},
    {"FernquarryWaypointMoved", true, nullptr},
    {"FernquarryExportSelection", false, [](ContentView &c, const Command &) { c.exportSelection(); }},
    {"FernquarryAddRouteViaPoint", true, nullptr},
    {"FernquarryRoutePointMoved", true, nullptr},
    {"FernquarryInsertRouteShapingPoint", true, nullptr},
    {"FernquarryInsertRouteViaPoint", true, nullptr},
    {"FernquarryRecalculateRoute", false, nullptr},
    {"FernquarryDeleteRoutePoint", true, nullptr},
    {"FernquarryToggleRoutePointType", true, nullptr},
    {"FernquarrySearchPlaces", false,
     [](ContentView &c, const Command &) { c.appState()->setFocusPlaceSearch(QUuid::createUuid()); }},
    {"FernquarryExtendRoute", false, nullptr},
    {"FernquarryRouteFromWaypoints", false, nullptr},
    {"FernquarryAppendWaypointsToRoute", false, nullptr},
    {"FernquarryStartRouteAtCoordinate", true, nullptr},
};

} // namespace

QStringList ContentView::handledCommands()
{
    QStringList names;
    for (const CommandRow &row : commandTable)
        names << QString::fromLatin1(row.name);
    return names;
}

void ContentView::setCommandHandler(const QString &name, CommandHandler handler)
{
    Q_ASSERT_X(handledCommands().contains(name), "ContentView::setCommandHandler", "not a row of the table");
    m_handlers.insert(name, std::move(handler));
}

void ContentView::observeCommands()
{
    for (const CommandRow &row : commandTable) {
        if (row.handler)
            m_handlers.insert(
                QString::fromLatin1(row.name),
                [this, handler = row.handler](const Command &command) { handler(*this, command); });
    }
    // The rows whose work is the content's own and needs its private state.
    m_handlers.insert(QStringLiteral("FernquarryToggleSelectionVisibility"),
                      [this](const Command &) { toggleSelectionVisibility(); });
    m_handlers.insert(QStringLiteral("FernquarryHideAllOnMap"), [this](const Command &) { hideAllOnMap(); });
    m_handlers.insert(QStringLiteral("FernquarryShowAllOnMap"),
                      [this](const Command &) { showAllOnMapWithUndo(); });
    m_handlers.insert(QStringLiteral("FernquarryMigrateBaseCamp"),
                      [this](const Command &) { migrateBaseCamp(); });

    CommandBus &bus = CommandBus::shared();
    for (const CommandRow &row : commandTable) {
        const QString name = QString::fromLatin1(row.name);
        // Menu commands reach every main window's content; only the one on screen acts.
        bus.observe(
            name, this,
            [this, name](const Command &command) {
                if (!isVisible())
                    return;
                if (const CommandHandler handler = m_handlers.value(name))
                    handler(command);
            },
            row.scoped ? m_state : nullptr);
    }
}

void ContentView::toggleSelectionVisibility()
{
    // One undo step for the whole selection: the step restores the map as it is now.
    registerVisibilityUndo(*m_state, tr("Toggle Visibility"), m_undoStack);
    const QSet<ObjectId> selected = m_state->selectedItems();
    for (ObjectId id : selected)
        m_state->toggleVisibility(id, nullptr);
}

void ContentView::hideAllOnMap()
{
    registerVisibilityUndo(*m_state, tr("Hide All on Map"), m_undoStack);
    m_state->setShowOnlySelected(false);
    m_state->setVisibleItems({});
}

void ContentView::showAllOnMapWithUndo()
{
    registerVisibilityUndo(*m_state, tr("Show All on Map"), m_undoStack);
    m_state->setShowOnlySelected(false);
    m_state->showAllOnMap();
}

void ContentView::migrateBaseCamp()
{
    // Looked for afresh each time: BaseCamp may have been installed or run since the last look.
    m_gfiURL = BaseCampImporter::locateDatabase();
    setShowMigrateSheet(true);
}

void ContentView::setShowInspector(bool show)
{
    if (show == m_showInspector)
        return;
    m_showInspector = show;
    m_inspectorColumn->setVisible(show);
    Q_EMIT showInspectorChanged(show);
}

void ContentView::setShowMigrateSheet(bool show)
{
    if (show == m_showMigrateSheet)
        return;
    m_showMigrateSheet = show;
    if (show)
        presentMigrationSheet();
}

void ContentView::presentMigrationSheet()
{
    auto *sheet =
        new MigrationSheetView(m_gfiURL, m_context, MigrationSheetView::hooksFor(*m_state), window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] { m_showMigrateSheet = false; });
    sheet->open();
}

bool ContentView::mapTilerKeySet() const
{
    return Preferences::boolean(QLatin1String(mapTilerKeySetKey), false);
}

bool ContentView::keyFileHasMapTilerKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return false;
    const QJsonObject entries = document.object();
    // The file decodes as texts only: one entry of another kind makes the whole file unreadable.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isString())
            return false;
    }
    return !entries.value(apiKeyFileKey(APIKeyKind::mapTiler)).toString().isEmpty();
}

void ContentView::refreshMapTilerKeySet()
{
    // The key file is replaced in one rename whenever it is saved, so a plain read sees either the
    // old or the new file whole. Blanks count as a key here: the chrome only asks whether one
    // was saved.
    const bool set = keyFileHasMapTilerKey(APIKeyFile::shared().path());
    const bool changed = set != mapTilerKeySet() || !Preferences::contains(QLatin1String(mapTilerKeySetKey));
    Preferences::setBoolean(QLatin1String(mapTilerKeySetKey), set);
    if (changed)
        Q_EMIT mapTilerKeySetChanged(set);
}

namespace {

bool isListedRoute(const AppState &state, ObjectId id)
{
    const LibraryItem *item = state.libraryItem(id);
    return item && item->kind() == LibraryItem::Kind::route;
}

} // namespace

bool ContentView::isSingleRouteSelected() const
{
    const QSet<ObjectId> &selected = m_state->selectedItems();
    return selected.size() == 1 && isListedRoute(*m_state, *selected.begin());
}

FocusedValues ContentView::focusedValues() const
{
    FocusedValues values;
    const QSet<ObjectId> &selected = m_state->selectedItems();
    values.hasSelection = !selected.isEmpty();
    values.hasRouteSelection = isSingleRouteSelected();
    // The menus ask on every change of the selection, also of a selection of everything.
    values.hasAnyRouteSelection = m_state->listsRouteAmong(selected);
    QPointer<AppState> state(m_state);
    values.showOnlySelected = [state] { return state && state->showOnlySelected(); };
    values.setShowOnlySelected = [state](bool on) {
        if (state)
            state->setShowOnlySelected(on);
    };
    values.appState = m_state;
    return values;
}

void ContentView::replaceColumn(QWidget *column, QWidget *widget)
{
    QLayout *layout = column->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    if (widget)
        layout->addWidget(widget);
}

void ContentView::setSidebarWidget(QWidget *widget)
{
    replaceColumn(m_sidebarColumn, widget);
}

void ContentView::setMapWidget(QWidget *widget)
{
    if (widget == m_mapView)
        return;
    m_mapView = nullptr;
    replaceColumn(m_mapColumn, widget);
}

void ContentView::setInspectorWidget(QWidget *widget)
{
    replaceColumn(m_inspectorColumn, widget);
}

MapCanvasView *ContentView::mapCanvasView() const
{
    return m_mapView.data();
}

MapCanvas *ContentView::defaultMapCanvas() const
{
    return m_mapView ? &m_mapView->canvas() : nullptr;
}

void ContentView::updateElevationNote(Route &route)
{
    m_elevationNotes->updateElevationNote(route);
}

void ContentView::fillWaypointElevation(Waypoint &waypoint, std::shared_ptr<TerrainTileCache> cache)
{
    m_elevationNotes->fillWaypointElevation(waypoint, std::move(cache));
}

void ContentView::refreshRouteOnMap(Route &route)
{
    const ObjectId id = route.objectId();
    QSet<ObjectId> visible = m_state->visibleItems();
    visible.remove(id);
    m_state->setVisibleItems(visible);
    visible.insert(id);
    m_state->setVisibleItems(visible);
    QList<LibraryItem> items = m_state->libraryItems();
    for (LibraryItem &item : items) {
        if (item.id() == id) {
            item = LibraryItem(&route);
            break;
        }
    }
    m_state->setLibraryItems(items);
}

void ContentView::runStartUpDuties()
{
    // The volume watcher adds its mount observers when started: start each watcher once, or
    // every mount would be handled once per earlier appearance of the window.
    if (DeviceWatcher *devices = m_state->deviceWatcher(); devices && devices != m_startedDeviceWatcher) {
        m_startedDeviceWatcher = devices;
        devices->start();
    }
    // Arms the USB notices and the first scan once; a watcher that could not open its source
    // tries again on the next appearance.
    if (MTPDeviceWatcher *mtp = m_state->mtpWatcher()) {
        mtp->start();
        // The sidebar's MTP rows follow the watcher the application handed this window.
        if (auto *devices = findChild<DevicesSection *>())
            devices->setMTPWatcher(qobject_cast<USBMTPDeviceWatcher *>(mtp));
    }
    backfillListSortIndexes(m_context);
}

QString ContentView::deleteConfirmationTitle(qsizetype count)
{
    return count == 1 ? tr("Delete 1 item?") : tr("Delete %1 items?").arg(QString::number(count));
}

void ContentView::setShowDeleteSelectionConfirm(bool show)
{
    if (show == m_showDeleteSelectionConfirm)
        return;
    m_showDeleteSelectionConfirm = show;
    if (show)
        presentDeleteConfirmation();
    else if (m_deleteConfirmation)
        m_deleteConfirmation->reject();
}

void ContentView::presentDeleteConfirmation()
{
    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("deleteSelectionConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Room for the counts sentence on a few lines instead of a narrow column.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    QPushButton *remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("delete"));
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    cancel->setText(tr("Cancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    m_deleteConfirmation = box;
    updateDeleteConfirmation();
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        const bool confirmed = box->clickedButton() == remove;
        m_showDeleteSelectionConfirm = false;
        m_deleteConfirmation = nullptr;
        if (confirmed)
            deleteSelection();
    });
    box->open();
}

namespace {

// The models of `items` whose identities are selected, in library order.
QList<LibraryModel *> selectedModels(const QList<LibraryItem> &items, const QSet<ObjectId> &selected)
{
    QList<LibraryModel *> models;
    for (const LibraryItem &item : items) {
        if (selected.contains(item.id()))
            models.append(item.model());
    }
    return models;
}

QList<LibraryModel *> allModels(const QList<LibraryItem> &items)
{
    QList<LibraryModel *> models;
    models.reserve(items.size());
    for (const LibraryItem &item : items)
        models.append(item.model());
    return models;
}

} // namespace

QMessageBox *ContentView::deleteConfirmation() const
{
    return m_deleteConfirmation.data();
}

QMessageBox *ContentView::exportNoticeAlert() const
{
    return m_exportNoticeAlert.data();
}

void ContentView::updateDeleteConfirmation()
{
    // The dialog speaks of the selection as it is now, also when it changes while open.
    if (!m_deleteConfirmation)
        return;
    const QSet<ObjectId> &selected = m_state->selectedItems();
    const QString title = deleteConfirmationTitle(selected.size());
    m_deleteConfirmation->setWindowTitle(title);
    m_deleteConfirmation->setText(title);
    m_deleteConfirmation->setInformativeText(
        deleteConfirmationMessage(selectedModels(m_state->libraryItems(), selected)));
}

void ContentView::deleteSelection()
{
    DeleteUndo::deleteItems(allModels(m_state->libraryItems()), m_state->selectedItems(), m_context,
                            *m_undoWindowState, m_undoRegistrar.get());
}

void ContentView::presentExportNotice()
{
    const std::optional<QString> &notice = m_state->exportNotice();
    if (!notice) {
        if (m_exportNoticeAlert)
            m_exportNoticeAlert->accept();
        return;
    }
    if (m_exportNoticeAlert) {
        m_exportNoticeAlert->setText(*notice);
        return;
    }
    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("exportNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Information);
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    box->setWindowTitle(tr("Exported"));
    box->setText(tr("Exported"));
    box->setInformativeText(*notice);
    QPushButton *ok = box->addButton(QMessageBox::Ok);
    ok->setText(tr("OK"));
    box->setEscapeButton(ok);
    m_exportNoticeAlert = box;
    connect(box, &QMessageBox::finished, this, [this] {
        m_exportNoticeAlert = nullptr;
        m_state->setExportNotice(std::nullopt);
    });
    box->open();
}

void ContentView::showSavePanel(const QString &suggestedName, std::function<void(const QString &)> accepted)
{
    auto *dialog = new QFileDialog(window());
    dialog->setObjectName(QStringLiteral("gpxSavePanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(tr("GPX files (*.gpx)"));
    dialog->setDefaultSuffix(QStringLiteral("gpx"));
    dialog->setDirectory(documentsDirectoryURL());
    dialog->selectFile(suggestedName);
    connect(dialog, &QFileDialog::fileSelected, this, [accepted = std::move(accepted)](const QString &path) {
        if (!path.isEmpty())
            accepted(path);
    });
    dialog->open();
}

void ContentView::saveExport(const QString &suggestedName, const QByteArray &bytes,
                             const GPXDocument &document, const QString &failurePrefix)
{
    // What is written is fixed now: a selection changed while the panel is open changes nothing.
    QPointer<AppState> state(m_state);
    m_savePanel(suggestedName, [state, bytes, document, failurePrefix](const QString &path) {
        if (!state)
            return;
        // Written beside the old file and renamed over it, so a write that fails part-way leaves
        // an existing file as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            state->setImportError(failurePrefix + reason);
            state->setShowImportError(true);
            return;
        }
        const QStringList problems = GPXCoordinateCheck::problemMessages(document);
        if (!problems.isEmpty())
            state->setExportNotice(problems.join(QLatin1Char('\n')) + QLatin1Char('.'));
    });
}

void ContentView::exportSelection()
{
    const QList<LibraryItem> &items = m_state->libraryItems();
    const QSet<ObjectId> &selected = m_state->selectedItems();
    const SelectedModels models = modelsForSelection(items, selected);
    if (models.isEmpty())
        return;
    const GPXDocument document = makeGPXDocument(models.waypoints, models.tracks, models.routes);
    saveExport(defaultExportFileName(allModels(items), selected),
               GPXWriter::write(document, QStringLiteral("Fernquarry")), document,
               tr("Couldn't save the GPX file: "));
}

void ContentView::exportRoute(std::optional<ObjectId> routeId)
{
    const QList<LibraryItem> &items = m_state->libraryItems();
    Route *route = routeId ? findRouteItem(*routeId, items) : nullptr;
    if (!route) {
        const QSet<ObjectId> &selected = m_state->selectedItems();
        if (selected.size() == 1)
            route = findRouteItem(*selected.begin(), items);
    }
    if (!route)
        return;
    const GPXDocument document = routeExportDocument(*route);
    saveExport(exportFileName(route->name()), GPXWriter::write(document, QStringLiteral("Fernquarry")),
               document, tr("Couldn't save the GPX file: "));
}

void ContentView::exportRoutesAsTrack(std::optional<ObjectId> routeId)
{
    const QList<Route *> routes =
        RouteTransforms::selectedRoutes(routeId, m_state->libraryItems(), m_state->selectedItems());
    if (routes.isEmpty())
        return;
    const GPXDocument document = RouteTransforms::trackDocument(routes);
    saveExport(RouteTransforms::trackExportFileName(routes),
               GPXWriter::write(document, QStringLiteral("Fernquarry")), document,
               tr("Couldn't save the track: "));
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    refreshMapTilerKeySet();
    Q_EMIT contentShown();
}

void ContentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        Q_EMIT contentHidden();
}

} // namespace fq
