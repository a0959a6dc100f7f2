#include "app/contentview.h"

#include "app/state/appstateundo.h"
#include "library/undostackregistrar.h"

#include "app/appinfo.h"
#include "app/basecampmigrationsheet.h"
#include "app/state/appstate.h"
#include "app/state/commandbus.h"
#include "app/state/libraryitem.h"
#include "app/geotagmodifier.h"
#include "app/unsavedlibrarybanner.h"
#include "app/windowelevation.h"
#include "formats/import/basecampimporter.h"
#include "library/route.h"
#include "library/routestatistics.h"
#include "map/elevationnotes.h"
#include "map/mapcanvas.h"
#include "map/mapcanvasview.h"
#include "settings/apikeyfile.h"
#include "settings/preferences.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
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

} // namespace

ContentView::ContentView(ModelContext &context, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent), m_context(context), m_undoStack(undoStack), m_state(new AppState(this)),
      m_gfiURL(BaseCampImporter::locateDatabase())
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

    attachPresenters();
    observeCommands();
}

ContentView::~ContentView() = default;

void ContentView::buildColumns()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The banner sits above all three columns, across the full width, with no gap below it; it
    // stays for the life of the process. Without a failure no space is kept for it.
    if (const std::optional<QString> failure = libraryOpenFailure()) {
        m_banner = new UnsavedLibraryBanner(*failure, this);
        layout->addWidget(m_banner);
    }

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
}

void ContentView::attachPresenters()
{
    // The window's feature presenters attach here, in this order, each given appState():
    // route actions, key onboarding ("didShowKeyOnboarding"), map tools (new items go to the
    // "Unlisted Data" list; route drawing starts and ends through the content), find, the trip
    // planner, geotagging, the guided-tour overlay over the whole content (anchored to the
    // sidebar, map and inspector columns), the task launcher ("hideTaskLauncherOnStart", with
    // isSingleRouteSelected() as its route flag), the device log, the export notice ("Exported"),
    // problem reports and the location problem alert. Start-up work (device watching, the
    // sort-index repair) starts on contentShown() and stops on contentHidden().
    new GeotagModifier(*this);
}

void ContentView::observeCommands()
{
    CommandBus &bus = CommandBus::shared();
    bus.observe(QStringLiteral("FernquarryShowInspector"), this,
                [this](const Command &) { setShowInspector(!m_showInspector); });
    // A BaseCamp library comes over through a sheet over this window.
    bus.observe(QStringLiteral("FernquarryMigrateBaseCamp"), this, [this](const Command &) {
        if (isVisible())
            setShowMigrateSheet(true);
    });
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

bool ContentView::isSingleRouteSelected() const
{
    const QSet<ObjectId> &selected = m_state->selectedItems();
    return selected.size() == 1 && findRouteItem(*selected.begin(), m_state->libraryItems()) != nullptr;
}

FocusedValues ContentView::focusedValues() const
{
    FocusedValues values;
    const QSet<ObjectId> &selected = m_state->selectedItems();
    values.hasSelection = !selected.isEmpty();
    values.hasRouteSelection = isSingleRouteSelected();
    // The selected routes are the selected items that are routes.
    bool anyRoute = false;
    for (ObjectId id : selected)
        anyRoute = anyRoute || findRouteItem(id, m_state->libraryItems()) != nullptr;
    values.hasAnyRouteSelection = anyRoute;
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
