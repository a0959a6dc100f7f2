#include "app/mainwindow.h"

#include "app/appinfo.h"
#include "app/appstate.h"
#include "app/basecampmigrationsheet.h"
#include "app/commandbus.h"
#include "app/sharedmodelcontainer.h"
#include "app/unsavedlibrarybanner.h"
#include "library/modelcontainer.h"

#include <QActionGroup>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

namespace fq {

namespace {

QWidget *makeColumn(const QString &name, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setObjectName(name);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return column;
}

} // namespace

MainWindow::MainWindow(FernquarryCommands::Hooks hooks, QWidget *parent)
    : QMainWindow(parent), m_state(new AppState(this)), m_undoStack(new QUndoStack(this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(tr("Fernquarry"));
    resize(1280, 800);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (const auto failure = libraryOpenFailure())
        layout->addWidget(new UnsavedLibraryBanner(*failure, content));

    m_columns = new QSplitter(Qt::Horizontal, content);
    m_columns->setObjectName(QStringLiteral("columns"));
    m_columns->setChildrenCollapsible(false);
    m_sidebarColumn = makeColumn(QStringLiteral("sidebar"), m_columns);
    m_sidebarColumn->setMinimumWidth(240);
    m_sidebarColumn->setMaximumWidth(400);
    m_mapColumn = makeColumn(QStringLiteral("map"), m_columns);
    m_mapColumn->setMinimumWidth(200);
    m_inspectorColumn = makeColumn(QStringLiteral("inspector"), m_columns);
    m_inspectorColumn->setMinimumWidth(280);
    m_columns->addWidget(m_sidebarColumn);
    m_columns->addWidget(m_mapColumn);
    m_columns->addWidget(m_inspectorColumn);
    m_columns->setStretchFactor(1, 1);
    m_columns->setSizes({280, 1280 - 280 - 300, 300});
    layout->addWidget(m_columns, 1);
    setCentralWidget(content);

    m_commands = new FernquarryCommands(
        menuBar(), [this] { return focusedValues(); }, m_undoStack, std::move(hooks), this);
    buildToolPicker();

    // The menus follow the window's selection and switches even while they are closed, so that
    // a shortcut of a disabled item does nothing.
    for (auto signal :
         {&AppState::selectedItemsChanged, &AppState::libraryItemsChanged, &AppState::toolChanged,
          &AppState::showOnlySelectedChanged, &AppState::showOverviewMapChanged, &AppState::showGridChanged,
          &AppState::hideLabelsChanged, &AppState::hideMapControlsChanged,
          &AppState::showCursorCoordinatesChanged})
        connect(m_state, signal, m_commands, &FernquarryCommands::refresh);
    connect(m_state, &AppState::hideToolbarChanged, this, [this] {
        m_toolPicker->setVisible(!m_state->hideToolbar());
        m_commands->refresh();
    });

    // A BaseCamp library comes over through a sheet over this window.
    CommandBus::shared().observe(QStringLiteral("FernquarryMigrateBaseCamp"), this, [this](const Command &) {
        if (isVisible())
            MigrationSheetView::openForWindow(this, *m_state, sharedModelContainer().mainContext());
    });
}

MainWindow::~MainWindow() = default;

FocusedValues MainWindow::focusedValues() const
{
    FocusedValues values;
    const QSet<ObjectId> &selected = m_state->selectedItems();
    values.hasSelection = !selected.isEmpty();
    int routes = 0;
    for (ObjectId id : selected) {
        if (findRouteItem(id, m_state->libraryItems()))
            ++routes;
    }
    values.hasRouteSelection = selected.size() == 1 && routes == 1;
    values.hasAnyRouteSelection = routes > 0;
    QPointer<AppState> state(m_state);
    values.showOnlySelected = [state] { return state && state->showOnlySelected(); };
    values.setShowOnlySelected = [state](bool on) {
        if (state)
            state->setShowOnlySelected(on);
    };
    values.appState = m_state;
    return values;
}

void MainWindow::buildToolPicker()
{
    m_toolPicker = addToolBar(tr("Tools"));
    m_toolPicker->setObjectName(QStringLiteral("toolPicker"));
    m_toolPicker->setMovable(false);
    auto *group = new QActionGroup(m_toolPicker);
    group->setExclusive(true);
    for (MapTool tool : allMapTools()) {
        QAction *action = m_toolPicker->addAction(mapToolTitle(tool));
        action->setCheckable(true);
        action->setToolTip(mapToolHelp(tool));
        action->setChecked(m_state->tool() == tool);
        group->addAction(action);
        // A pressed tool stays pressed when clicked again: another tool must be chosen instead.
        connect(action, &QAction::triggered, this, [this, tool] { selectMapTool(m_state, tool); });
        connect(m_state, &AppState::toolChanged, action,
                [this, action, tool] { action->setChecked(m_state->tool() == tool); });
        // Desktops often keep Meta combinations for themselves: while the map has the focus the
        // bare letter chooses the tool too.
        auto *bare = new QShortcut(QKeySequence(mapToolShortcut(tool)[0].key()), m_mapColumn);
        bare->setContext(Qt::WidgetWithChildrenShortcut);
        connect(bare, &QShortcut::activated, this, [this, tool] { selectMapTool(m_state, tool); });
    }
}

void MainWindow::replaceColumn(QWidget *column, QWidget *widget)
{
    QLayout *layout = column->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->deleteLater();
        delete item;
    }
    layout->addWidget(widget);
}

void MainWindow::setSidebarWidget(QWidget *widget)
{
    replaceColumn(m_sidebarColumn, widget);
}

void MainWindow::setMapWidget(QWidget *widget)
{
    replaceColumn(m_mapColumn, widget);
}

void MainWindow::setInspectorWidget(QWidget *widget)
{
    replaceColumn(m_inspectorColumn, widget);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        Q_EMIT contentShown();
}

} // namespace fq
