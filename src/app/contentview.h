#pragma once

// The main window's content: it owns the window's AppState, lays out the three columns (library
// sidebar, map, inspector) under the unsaved-library banner, publishes the focused values the
// menus read, keeps the window's elevation notes, and reacts to the window commands it owns
// (showing the inspector, the BaseCamp migration sheet).
//
// The feature presenters of other parts of the application (route actions, key onboarding, map
// tools, find, trip planner, geotagging, the guided tour, the task launcher, the device log,
// problem reports) attach themselves to a content in attachPresenters(), in that order; they read
// the window's AppState from appState() and start their work from contentShown().

#include "state/focusedvalues.h"
#include "library/librarymodel.h"

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QSplitter;
class QUndoStack;

namespace fq {

class AppState;
class DeviceWatcher;
class ElevationNotes;
class GPXList;
struct GPXDocument;
class MapCanvas;
class MapCanvasView;
class MapChrome;
class PlacePinCard;
class PlaceSearchField;
class ModelContext;
class Route;
class RouteEditor;
class TerrainTileCache;
class MapToolsModifier;
class RouteActions;
class TripPlannerModifier;
class UndoRegistrar;
class UndoWindowState;
class UnsavedLibraryBanner;
class Waypoint;
struct Command;

class ContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 240;
    static constexpr int sidebarIdealWidth = 280;
    static constexpr int sidebarMaximumWidth = 400;
    static constexpr int inspectorMinimumWidth = 280;
    static constexpr int inspectorIdealWidth = 300;
    static constexpr QSize minimumContentSize{1000, 650};

    // context: the library's main model context, used by every editing operation of the window.
    // undoStack: the window's undo stack (may be null).
    ContentView(ModelContext &context, QUndoStack *undoStack, QWidget *parent = nullptr);
    ~ContentView() override;

    ModelContext &modelContext() const { return m_context; }
    QUndoStack *undoStack() const { return m_undoStack; }
    // The window's state, the same object for the life of the content.
    AppState *appState() const { return m_state; }
    TripPlannerModifier *tripPlanner() const { return m_tripPlanner; }
    MapToolsModifier *mapTools() const { return m_mapTools; }
    RouteActions *routeActions() const { return m_routeActions; }

    // The content's own state.
    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool show);
    bool showMigrateSheet() const { return m_showMigrateSheet; }
    void setShowMigrateSheet(bool show);
    bool showDeleteSelectionConfirm() const { return m_showDeleteSelectionConfirm; }
    // Presents the delete confirmation over the window (true) or closes it (false).
    void setShowDeleteSelectionConfirm(bool show);
    // Where BaseCamp's "FolderData.gfi" was found when the migration was last asked for.
    const std::optional<QString> &gfiURL() const { return m_gfiURL; }
    // Whether a MapTiler key is saved (the stored preference "maptilerKeySet").
    bool mapTilerKeySet() const;

    // Re-reads the service key file and stores whether its "maptiler_api_key" entry exists and is
    // not empty. Runs each time the content comes on screen.
    void refreshMapTilerKeySet();
    // The rule on the file's bytes: a file that cannot be read or is not a JSON object of texts
    // counts as empty; blanks count as a key.
    static bool keyFileHasMapTilerKey(const QString &path);

    // Exactly one item is selected and it is a route.
    bool isSingleRouteSelected() const;
    // A command posted on the bus reaches every main window: the one in front answers (also with
    // a dialog of its own in front), else the first shown one.
    bool answersForFrontWindow() const;
    FocusedValues focusedValues() const;

    // The columns. A widget put in a column replaces what was there (the placeholder, or the map
    // canvas the content starts with).
    void setSidebarWidget(QWidget *widget);
    void setMapWidget(QWidget *widget);
    void setInspectorWidget(QWidget *widget);
    QWidget *sidebarColumn() const { return m_sidebarColumn; }
    QWidget *mapColumn() const { return m_mapColumn; }
    QWidget *inspectorColumn() const { return m_inspectorColumn; }
    QSplitter *columns() const { return m_columns; }
    // The map the content made for the map column (the canvas with its coordinator); null once
    // another widget took its place.
    MapCanvas *defaultMapCanvas() const;
    MapCanvasView *mapCanvasView() const;
    // The overlays over that map (controls, credits, empty card and the slots of other panels).
    MapChrome *mapChrome() const;
    // The place search box and the place card over the map's top-left corner.
    PlaceSearchField *placeSearchField() const;
    PlacePinCard *placePinCard() const;
    // The banner, while the library failed to open; null otherwise.
    UnsavedLibraryBanner *banner() const { return m_banner; }
    // Shows, changes or removes the banner after the library's status.
    void updateLibraryBanner();

    // What library edits and their undo steps use: the window's state as they see it, and the
    // window's undo stack (null when the window has none).
    UndoWindowState &undoWindowState() const { return *m_undoWindowState; }
    UndoRegistrar *undoRegistrar() const { return m_undoRegistrar.get(); }

    // Elevation notes (after a routing run, when a route becomes the one being edited) and the
    // elevation of a waypoint just placed on the map.
    ElevationNotes &elevationNotes() const { return *m_elevationNotes; }
    void updateElevationNote(Route &route);
    void fillWaypointElevation(Waypoint &waypoint, std::shared_ptr<TerrainTileCache> cache);

    // Makes the map, the sidebar and the inspector redraw a changed route: its identity leaves
    // the visible set and comes back, and its library entry is stored again.
    void refreshRouteOnMap(Route &route);

    // Route building and editing, and waypoints from the map: what the toolbar's "New Route",
    // "Done", "Cancel" and "Add waypoint" and the map tools call. The editor carries out the route
    // and waypoint commands of the table.
    RouteEditor &routeEditor() const { return *m_routeEditor; }
    void beginRouteDrawing();
    void endRouteDrawing();
    void cancelRouteDrawing();
    void addWaypointAtCoordinate(double latitude, double longitude, const std::optional<QString> &name = std::nullopt);

    // The commands of the bus the content acts on, in the order of its table. Each acts only
    // while the content is on screen; the scoped ones only when posted with this window's state.
    using CommandHandler = std::function<void(const Command &)>;
    static QStringList handledCommands();
    // Puts the handler of one row of the table in place (route building and point editing bring
    // theirs); a row without a handler ignores its command.
    void setCommandHandler(const QString &name, CommandHandler handler);

    // Asks where an export goes: `accepted` runs with the chosen path only when the user saves.
    // The content's own panel is a window-modal file dialog; tests put theirs in its place.
    using SavePanel =
        std::function<void(const QString &suggestedName, std::function<void(const QString &path)> accepted)>;
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }
    void showSavePanel(const QString &suggestedName, std::function<void(const QString &path)> accepted);

    // The three exports to GPX (the routes named by `routeId`, else the selection's).
    void exportSelection();
    void exportRoute(std::optional<ObjectId> routeId);
    void exportRoutesAsTrack(std::optional<ObjectId> routeId);

    // The dialogs over the window while they are open; null otherwise.
    QMessageBox *deleteConfirmation() const;
    QMessageBox *exportNoticeAlert() const;
    // "Delete 3 items?", "Delete 1 item?".
    static QString deleteConfirmationTitle(qsizetype count);

Q_SIGNALS:
    void showInspectorChanged(bool shown);
    void mapTilerKeySetChanged(bool set);
    // Every time the content comes on screen / leaves it: start-up work starts and stops here.
    void contentShown();
    void contentHidden();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildColumns();
    void attachPresenters();
    void attachRouteEditor();
    GPXList *targetListForNewItem();
    void observeCommands();
    void runStartUpDuties();
    void toggleSelectionVisibility();
    void hideAllOnMap();
    void showAllOnMapWithUndo();
    void migrateBaseCamp();
    void presentDeleteConfirmation();
    void updateDeleteConfirmation();
    void deleteSelection();
    void presentExportNotice();
    // Writes the bytes through the save panel; a failed write shows `failurePrefix` and the
    // reason and sets no notice.
    void saveExport(const QString &suggestedName, const QByteArray &bytes, const GPXDocument &document,
                    const QString &failurePrefix);
    void presentMigrationSheet();
    void useDefaultMapCanvas();
    void replaceColumn(QWidget *column, QWidget *widget);

    ModelContext &m_context;
    TripPlannerModifier *m_tripPlanner = nullptr;
    MapToolsModifier *m_mapTools = nullptr;
    RouteActions *m_routeActions = nullptr;
    QUndoStack *m_undoStack;
    AppState *m_state;
    bool m_showMigrateSheet = false;
    std::optional<QString> m_gfiURL;
    bool m_showDeleteSelectionConfirm = false;
    bool m_showInspector = true;

    UnsavedLibraryBanner *m_banner = nullptr;
    QSplitter *m_columns = nullptr;
    QWidget *m_sidebarColumn = nullptr;
    QWidget *m_mapColumn = nullptr;
    QWidget *m_inspectorColumn = nullptr;
    QPointer<MapCanvasView> m_mapView;
    QPointer<MapChrome> m_mapChrome;
    QPointer<PlaceSearchField> m_placeSearch;
    QPointer<PlacePinCard> m_placeCard;
    std::unique_ptr<ElevationNotes> m_elevationNotes;
    std::unique_ptr<UndoWindowState> m_undoWindowState;
    std::unique_ptr<UndoRegistrar> m_undoRegistrar;
    RouteEditor *m_routeEditor = nullptr;
    QHash<QString, CommandHandler> m_handlers;
    SavePanel m_savePanel;
    QPointer<QMessageBox> m_deleteConfirmation;
    QPointer<QMessageBox> m_exportNoticeAlert;
    QPointer<DeviceWatcher> m_startedDeviceWatcher;
};

} // namespace fq
