#include "app/mainwindow.h"

#include "app/contentview.h"
#include "app/sharedmodelcontainer.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "library/modelcontainer.h"
#include "library/modelcontext.h"
#include "trips/tripopening.h"

#include <QActionGroup>
#include <QPointer>
#include <QMenuBar>
#include <QShortcut>
#include <QShowEvent>
#include <QToolBar>
#include <QUndoStack>

namespace fq {

MainWindow::MainWindow(FernquarryCommands::Hooks hooks, QWidget *parent)
    : MainWindow(std::move(hooks), sharedModelContainer().mainContext(), parent)
{
}

MainWindow::MainWindow(FernquarryCommands::Hooks hooks, ModelContext &context, QWidget *parent)
    : QMainWindow(parent), m_undoStack(new QUndoStack(this)),
      m_content(new ContentView(context, m_undoStack, this)), m_state(m_content->appState())
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(tr("Fernquarry"));
    // The window's tint: "Lime" marks what is chosen, here and in the sheets over the window.
    AppColors::tintWindow(this);
    resize(1280, 800);
    setCentralWidget(m_content);

    // Trip Planner > Open Recent Trip lists this window's library.
    if (!hooks.recentTrips) {
        hooks.recentTrips = [library = QPointer<ModelContext>(&context)] {
            return library ? recentTripEntries(*library) : QList<QPair<QString, QVariant>>();
        };
    }
    m_commands = new FernquarryCommands(
        menuBar(), [this] { return focusedValues(); }, m_undoStack, std::move(hooks), this);
    buildToolPicker();
    buildPrimaryActions();

    // The menus follow the window's selection and switches even while they are closed, so that
    // a shortcut of a disabled item does nothing.
    for (auto signal :
         {&AppState::selectedItemsChanged, &AppState::libraryItemsChanged, &AppState::toolChanged,
          &AppState::showOnlySelectedChanged, &AppState::showOverviewMapChanged, &AppState::showGridChanged,
          &AppState::hideLabelsChanged, &AppState::mapStyleChanged, &AppState::hideMapControlsChanged,
          &AppState::showCursorCoordinatesChanged, &AppState::selectedTripIDChanged,
          &AppState::selectedHubIDChanged})
        connect(m_state, signal, m_commands, &FernquarryCommands::followFocusedValues);
    connect(m_state, &AppState::hideToolbarChanged, this, [this] {
        m_toolPicker->setVisible(!m_state->hideToolbar());
        m_commands->followFocusedValues();
    });
}

MainWindow::~MainWindow() = default;

FocusedValues MainWindow::focusedValues() const
{
    return m_content->focusedValues();
}

void MainWindow::buildToolPicker()
{
    m_toolPicker = addToolBar(tr("Tools"));
    m_toolPicker->setObjectName(QStringLiteral("toolPicker"));
    m_toolPicker->setMovable(false);
    auto *group = new QActionGroup(m_toolPicker);
    group->setExclusive(true);
    for (MapTool tool : allMapTools()) {
        QAction *action = m_toolPicker->addAction(symbolIcon(mapToolSymbol(tool)), mapToolTitle(tool));
        action->setCheckable(true);
        action->setToolTip(mapToolHelp(tool));
        action->setChecked(m_state->tool() == tool);
        group->addAction(action);
        // A pressed tool stays pressed when clicked again: another tool must be chosen instead.
        connect(action, &QAction::triggered, this, [this, tool] { selectMapTool(m_state, tool); });
        connect(m_state, &AppState::toolChanged, action,
                [this, action, tool] { action->setChecked(m_state->tool() == tool); });
        // While the map has the focus the bare letter chooses the tool too: one key for a tool
        // that is changed often.
        auto *bare = new QShortcut(QKeySequence(mapToolShortcut(tool)[0].key()), mapColumn());
        bare->setContext(Qt::WidgetWithChildrenShortcut);
        connect(bare, &QShortcut::activated, this, [this, tool] { selectMapTool(m_state, tool); });
    }
}

void MainWindow::buildPrimaryActions()
{
    m_toolPicker->addSeparator();
    m_newRoute = m_toolPicker->addAction(symbolIcon(QStringLiteral("plus.circle")), tr("New Route"));
    m_newRoute->setToolTip(tr("Start a new route \u2014 click the map to add via points"));
    m_addWaypoint = m_toolPicker->addAction(symbolIcon(QStringLiteral("mappin.and.ellipse")), tr("Add waypoint"));
    m_addWaypoint->setToolTip(tr("Add waypoint at map center"));
    m_exportGPX = m_toolPicker->addAction(symbolIcon(QStringLiteral("square.and.arrow.up")), tr("Export GPX"));
    m_exportGPX->setToolTip(tr("Export the selected items to a GPX file"));
    // With symbols like the buttons they take the place of, so the toolbar keeps its height and
    // the window under it does not jump when a route is drawn.
    m_done = m_toolPicker->addAction(symbolIcon(QStringLiteral("checkmark")), tr("Done"));
    m_cancel = m_toolPicker->addAction(symbolIcon(QStringLiteral("xmark")), tr("Cancel"));
    m_toolPicker->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QAction *action : {m_newRoute, m_addWaypoint, m_exportGPX, m_done, m_cancel})
        action->setObjectName(action->text());
    if (auto *done = m_toolPicker->widgetForAction(m_done))
        done->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; }"));

    // The content view owns the route editor: the toolbar starts, ends and cancels drawing there.
    connect(m_newRoute, &QAction::triggered, m_content, &ContentView::beginRouteDrawing);
    connect(m_done, &QAction::triggered, m_content, &ContentView::endRouteDrawing);
    connect(m_cancel, &QAction::triggered, m_content, &ContentView::cancelRouteDrawing);
    connect(m_addWaypoint, &QAction::triggered, this, [this] {
        // The map's last reported centre; before the map reported one, the starting region's.
        double latitude = m_state->mapRegion().centerLatitude;
        double longitude = m_state->mapRegion().centerLongitude;
        if (const auto &viewport = m_state->viewport()) {
            latitude = viewport->centerLatitude;
            longitude = viewport->centerLongitude;
        }
        CommandBus::shared().postScoped(QStringLiteral("FernquarryAddWaypointAtCoordinate"), m_state,
                                        {{QStringLiteral("lat"), latitude}, {QStringLiteral("lon"), longitude}});
    });
    connect(m_exportGPX, &QAction::triggered, this,
            [] { postCommand(QStringLiteral("FernquarryExportSelection")); });

    for (auto signal : {&AppState::isCreatingRouteChanged, &AppState::isExtendingRouteChanged,
                        &AppState::selectedItemsChanged})
        connect(m_state, signal, this, &MainWindow::updatePrimaryActions);
    updatePrimaryActions();
}

void MainWindow::updatePrimaryActions()
{
    const bool drawing = m_state->isCreatingRoute();
    m_newRoute->setVisible(!drawing);
    m_addWaypoint->setVisible(!drawing);
    m_exportGPX->setVisible(!drawing);
    m_exportGPX->setEnabled(!m_state->selectedItems().isEmpty());
    m_done->setVisible(drawing);
    m_cancel->setVisible(drawing && !m_state->isExtendingRoute());
}

QWidget *MainWindow::mapColumn() const
{
    return m_content->mapColumn();
}

QWidget *MainWindow::sidebarColumn() const
{
    return m_content->sidebarColumn();
}

QWidget *MainWindow::inspectorColumn() const
{
    return m_content->inspectorColumn();
}

void MainWindow::setSidebarWidget(QWidget *widget)
{
    m_content->setSidebarWidget(widget);
}

void MainWindow::setMapWidget(QWidget *widget)
{
    m_content->setMapWidget(widget);
}

void MainWindow::setInspectorWidget(QWidget *widget)
{
    m_content->setInspectorWidget(widget);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT contentShown();
}

} // namespace fq
