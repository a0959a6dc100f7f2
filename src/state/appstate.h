#pragma once

// The observable state of one main window: what is selected and in which order, what the map
// shows and how, the active tool, the route or track being drawn, routing and elevation notes,
// trip and find results, the place pin, the selected track points, and the window's device and
// location watchers. One AppState per main window, owned by the window and handed to its views.
//
// Every field has its own change signal. Storing a value equal to the current one is silent;
// libraryItems, mapRegion, zoomToPlace and cursor have no equality and announce every store.
// Identities are ObjectIds of live models, never pointers. Main thread only.

#include "state/devicewatcher.h"
#include "state/findresult.h"
#include "state/libraryitem.h"
#include "state/mapstyleoption.h"
#include "state/maptool.h"
#include "state/mtpdevicewatcher.h"
#include "state/mylocationmodel.h"
#include "state/routeoptions.h"
#include "state/routeprofile.h"
#include "state/trackpointselection.h"
#include "state/triphub.h"
#include "formats/gpxdocument.h"
#include "library/persistentidentifier.h"
#include "platform/geo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <optional>

class QUndoStack;

namespace fq {

class AppState : public QObject
{
    Q_OBJECT
public:
    // Where the map starts when no last position is stored; the map uses spanDelta for both spans.
    struct MapRegionState
    {
        double centerLatitude = 46.8;
        double centerLongitude = 8.2;
        double spanDelta = 10.0;
    };
    // The region and heading the map last reported.
    struct Viewport
    {
        double centerLatitude = 0, centerLongitude = 0, latitudeDelta = 0, longitudeDelta = 0, heading = 0;
        friend bool operator==(const Viewport &, const Viewport &) = default;
    };
    // A request to centre the map on a place.
    struct PlaceCoordinate
    {
        double latitude = 0, longitude = 0, span = 0;
        // The whole area is to be seen (a trip's line), clear of the panels floating over the
        // map's edges; otherwise the place is only centred.
        bool wholeArea = false;
    };
    // A request to centre the map on one route point and mark it.
    struct FocusedRoutePoint
    {
        int order = 0;
        double latitude = 0, longitude = 0;
        QUuid token = QUuid::createUuid();
        friend bool operator==(const FocusedRoutePoint &, const FocusedRoutePoint &) = default;
    };
    // What the map draws for the selected trip.
    struct TripDisplay
    {
        QUuid token = QUuid::createUuid();
        QList<GeoCoordinate> line;
        QList<TripHub> hubs;
        friend bool operator==(const TripDisplay &, const TripDisplay &) = default;
    };

    explicit AppState(QObject *parent = nullptr);

    // Fields, in declaration order.
    const QSet<ObjectId> &selectedItems() const { return m_selectedItems; }
    const QList<ObjectId> &selectionOrder() const { return m_selectionOrder; }
    const QSet<ObjectId> &visibleItems() const { return m_visibleItems; }
    void setVisibleItems(const QSet<ObjectId> &value)
    {
        store(m_visibleItems, value, &AppState::visibleItemsChanged);
    }
    bool showOnlySelected() const { return m_showOnlySelected; }
    const MapRegionState &mapRegion() const { return m_mapRegion; }
    void setMapRegion(const MapRegionState &value)
    {
        storeAlways(m_mapRegion, value, &AppState::mapRegionChanged);
    }
    const QList<LibraryItem> &libraryItems() const { return m_libraryItems; }
    void setLibraryItems(const QList<LibraryItem> &value)
    {
        m_libraryIndex.reset();
        storeAlways(m_libraryItems, value, &AppState::libraryItemsChanged);
    }
    // The first item of libraryItems with that identity, found in constant time; null when none
    // carries it. Valid until the next store of libraryItems.
    const LibraryItem *libraryItem(ObjectId id) const;
    // Its position in libraryItems; -1 when no item carries it.
    qsizetype libraryItemPosition(ObjectId id) const;
    // Whether one of the identities is a listed route. Costs the smaller of the two counts, the
    // identities or the listed routes, so asking for a selection of everything stays cheap.
    bool listsRouteAmong(const QSet<ObjectId> &ids) const;
    const QSet<PersistentIdentifier> &pendingSelectionModelIDs() const { return m_pendingSelectionModelIDs; }
    void setPendingSelectionModelIDs(const QSet<PersistentIdentifier> &value)
    {
        store(m_pendingSelectionModelIDs, value, &AppState::pendingSelectionModelIDsChanged);
    }
    const QSet<PersistentIdentifier> &pendingHiddenModelIDs() const { return m_pendingHiddenModelIDs; }
    void setPendingHiddenModelIDs(const QSet<PersistentIdentifier> &value)
    {
        store(m_pendingHiddenModelIDs, value, &AppState::pendingHiddenModelIDsChanged);
    }
    const std::optional<QString> &importError() const { return m_importError; }
    void setImportError(const std::optional<QString> &value)
    {
        store(m_importError, value, &AppState::importErrorChanged);
    }
    bool showImportError() const { return m_showImportError; }
    void setShowImportError(const bool &value)
    {
        store(m_showImportError, value, &AppState::showImportErrorChanged);
    }
    const std::optional<QString> &exportNotice() const { return m_exportNotice; }
    void setExportNotice(const std::optional<QString> &value)
    {
        store(m_exportNotice, value, &AppState::exportNoticeChanged);
    }
    const std::optional<QUuid> &zoomToFitTrigger() const { return m_zoomToFitTrigger; }
    void setZoomToFitTrigger(const std::optional<QUuid> &value)
    {
        store(m_zoomToFitTrigger, value, &AppState::zoomToFitTriggerChanged);
    }
    const QUuid &forceSyncToken() const { return m_forceSyncToken; }
    void setForceSyncToken(const QUuid &value)
    {
        store(m_forceSyncToken, value, &AppState::forceSyncTokenChanged);
    }
    // The window's device watchers: none until the application hands them in (at the window's
    // creation); the state then owns them. A watcher given replaces the held one, null keeps it.
    DeviceWatcher *deviceWatcher() const { return m_deviceWatcher; }
    MTPDeviceWatcher *mtpWatcher() const { return m_mtpWatcher; }
    void setWatchers(DeviceWatcher *devices, MTPDeviceWatcher *mtp);
    // The process's one MTP watcher, owned by the application (not by this state).
    void setMTPWatcher(MTPDeviceWatcher *mtp) { m_mtpWatcher = mtp; }
    MyLocationModel *myLocation() const { return m_myLocation; }
    const std::optional<QUrl> &selectedDeviceFileURL() const { return m_selectedDeviceFileURL; }
    void setSelectedDeviceFileURL(const std::optional<QUrl> &value)
    {
        store(m_selectedDeviceFileURL, value, &AppState::selectedDeviceFileURLChanged);
    }
    const std::optional<GPXDocument> &devicePreviewDocument() const { return m_devicePreviewDocument; }
    void setDevicePreviewDocument(const std::optional<GPXDocument> &value)
    {
        store(m_devicePreviewDocument, value, &AppState::devicePreviewDocumentChanged);
    }
    // Why the previewed device file could not be read; none while it is being read or was read.
    // The reader stores it beside an absent document, so the preview says so instead of waiting.
    const std::optional<QString> &devicePreviewFailure() const { return m_devicePreviewFailure; }
    void setDevicePreviewFailure(const std::optional<QString> &value)
    {
        store(m_devicePreviewFailure, value, &AppState::devicePreviewFailureChanged);
    }
    const std::optional<PlaceCoordinate> &zoomToPlace() const { return m_zoomToPlace; }
    void setZoomToPlace(const std::optional<PlaceCoordinate> &value)
    {
        storeAlways(m_zoomToPlace, value, &AppState::zoomToPlaceChanged);
    }
    const std::optional<FocusedRoutePoint> &focusedRoutePoint() const { return m_focusedRoutePoint; }
    void setFocusedRoutePoint(const std::optional<FocusedRoutePoint> &value)
    {
        store(m_focusedRoutePoint, value, &AppState::focusedRoutePointChanged);
    }
    const TrackPointSelection &trackPointSelection() const { return m_trackPointSelection; }
    void setTrackPointSelection(const TrackPointSelection &value)
    {
        store(m_trackPointSelection, value, &AppState::trackPointSelectionChanged);
    }
    const std::optional<Viewport> &viewport() const { return m_viewport; }
    void setViewport(const std::optional<Viewport> &value)
    {
        store(m_viewport, value, &AppState::viewportChanged);
    }
    bool showOverviewMap() const { return m_showOverviewMap; }
    void setShowOverviewMap(const bool &value)
    {
        store(m_showOverviewMap, value, &AppState::showOverviewMapChanged);
    }
    bool is3D() const { return m_is3D; }
    void setIs3D(const bool &value) { store(m_is3D, value, &AppState::is3DChanged); }
    bool showCursorCoordinates() const { return m_showCursorCoordinates; }
    void setShowCursorCoordinates(const bool &value)
    {
        store(m_showCursorCoordinates, value, &AppState::showCursorCoordinatesChanged);
    }
    bool showGrid() const { return m_showGrid; }
    void setShowGrid(const bool &value) { store(m_showGrid, value, &AppState::showGridChanged); }
    bool hideLabels() const { return m_hideLabels; }
    void setHideLabels(const bool &value) { store(m_hideLabels, value, &AppState::hideLabelsChanged); }
    bool hideMapControls() const { return m_hideMapControls; }
    void setHideMapControls(const bool &value)
    {
        store(m_hideMapControls, value, &AppState::hideMapControlsChanged);
    }
    bool hideToolbar() const { return m_hideToolbar; }
    void setHideToolbar(const bool &value) { store(m_hideToolbar, value, &AppState::hideToolbarChanged); }
    const std::optional<GeoCoordinate> &cursor() const { return m_cursor; }
    void setCursor(const std::optional<GeoCoordinate> &value)
    {
        storeAlways(m_cursor, value, &AppState::cursorChanged);
    }
    const std::optional<double> &cursorElevation() const { return m_cursorElevation; }
    void setCursorElevation(const std::optional<double> &value)
    {
        store(m_cursorElevation, value, &AppState::cursorElevationChanged);
    }
    MapTool tool() const { return m_tool; }
    void setTool(const MapTool &value) { store(m_tool, value, &AppState::toolChanged); }
    const QList<GeoCoordinate> &measurePoints() const { return m_measurePoints; }
    void setMeasurePoints(const QList<GeoCoordinate> &value)
    {
        store(m_measurePoints, value, &AppState::measurePointsChanged);
    }
    const std::optional<ObjectId> &draftTrackID() const { return m_draftTrackID; }
    void setDraftTrackID(const std::optional<ObjectId> &value)
    {
        store(m_draftTrackID, value, &AppState::draftTrackIDChanged);
    }
    const std::optional<MapCommand> &mapCommand() const { return m_mapCommand; }
    void setMapCommand(const std::optional<MapCommand> &value)
    {
        store(m_mapCommand, value, &AppState::mapCommandChanged);
    }
    qint64 mapCommandToken() const { return m_mapCommandToken; }
    void setMapCommandToken(const qint64 &value)
    {
        store(m_mapCommandToken, value, &AppState::mapCommandTokenChanged);
    }
    const std::optional<PersistentIdentifier> &selectedTripID() const { return m_selectedTripID; }
    void setSelectedTripID(const std::optional<PersistentIdentifier> &value)
    {
        store(m_selectedTripID, value, &AppState::selectedTripIDChanged);
    }
    const std::optional<QUuid> &selectedHubID() const { return m_selectedHubID; }
    void setSelectedHubID(const std::optional<QUuid> &value)
    {
        store(m_selectedHubID, value, &AppState::selectedHubIDChanged);
    }
    const std::optional<TripDisplay> &tripDisplay() const { return m_tripDisplay; }
    void setTripDisplay(const std::optional<TripDisplay> &value)
    {
        store(m_tripDisplay, value, &AppState::tripDisplayChanged);
    }
    const QList<FindResult> &findResults() const { return m_findResults; }
    void setFindResults(const QList<FindResult> &value)
    {
        store(m_findResults, value, &AppState::findResultsChanged);
    }
    const std::optional<PlacePin> &placePin() const { return m_placePin; }
    void setPlacePin(const std::optional<PlacePin> &value)
    {
        store(m_placePin, value, &AppState::placePinChanged);
    }
    const QUuid &focusPlaceSearch() const { return m_focusPlaceSearch; }
    void setFocusPlaceSearch(const QUuid &value)
    {
        store(m_focusPlaceSearch, value, &AppState::focusPlaceSearchChanged);
    }
    bool placeSearchFocused() const { return m_placeSearchFocused; }
    void setPlaceSearchFocused(const bool &value)
    {
        store(m_placeSearchFocused, value, &AppState::placeSearchFocusedChanged);
    }
    MapStyleOption mapStyle() const { return m_mapStyle; }
    void setMapStyle(const MapStyleOption &value) { store(m_mapStyle, value, &AppState::mapStyleChanged); }
    const std::optional<ObjectId> &zoomToSelectionItemID() const { return m_zoomToSelectionItemID; }
    void setZoomToSelectionItemID(const std::optional<ObjectId> &value)
    {
        store(m_zoomToSelectionItemID, value, &AppState::zoomToSelectionItemIDChanged);
    }
    bool isCreatingRoute() const { return m_isCreatingRoute; }
    void setIsCreatingRoute(const bool &value)
    {
        store(m_isCreatingRoute, value, &AppState::isCreatingRouteChanged);
    }
    bool isDrawingAvoidArea() const { return m_isDrawingAvoidArea; }
    void setIsDrawingAvoidArea(const bool &value)
    {
        store(m_isDrawingAvoidArea, value, &AppState::isDrawingAvoidAreaChanged);
    }
    bool isExtendingRoute() const { return m_isExtendingRoute; }
    void setIsExtendingRoute(const bool &value)
    {
        store(m_isExtendingRoute, value, &AppState::isExtendingRouteChanged);
    }
    bool extendBeforeStart() const { return m_extendBeforeStart; }
    void setExtendBeforeStart(const bool &value)
    {
        store(m_extendBeforeStart, value, &AppState::extendBeforeStartChanged);
    }
    const std::optional<ObjectId> &draftRouteID() const { return m_draftRouteID; }
    void setDraftRouteID(const std::optional<ObjectId> &value)
    {
        store(m_draftRouteID, value, &AppState::draftRouteIDChanged);
    }
    RouteProfile routeProfile() const { return m_routeProfile; }
    void setRouteProfile(const RouteProfile &value)
    {
        store(m_routeProfile, value, &AppState::routeProfileChanged);
    }
    const RouteOptions &routeOptions() const { return m_routeOptions; }
    void setRouteOptions(const RouteOptions &value)
    {
        store(m_routeOptions, value, &AppState::routeOptionsChanged);
    }
    const std::optional<QString> &routingError() const { return m_routingError; }
    void setRoutingError(const std::optional<QString> &value)
    {
        store(m_routingError, value, &AppState::routingErrorChanged);
    }
    const std::optional<QString> &routingNotice() const { return m_routingNotice; }
    void setRoutingNotice(const std::optional<QString> &value)
    {
        store(m_routingNotice, value, &AppState::routingNoticeChanged);
    }
    const QHash<ObjectId, QString> &elevationNotes() const { return m_elevationNotes; }
    void setElevationNotes(const QHash<ObjectId, QString> &value)
    {
        store(m_elevationNotes, value, &AppState::elevationNotesChanged);
    }
    bool selectionFromMap() const { return m_selectionFromMap; }
    void setSelectionFromMap(const bool &value)
    {
        store(m_selectionFromMap, value, &AppState::selectionFromMapChanged);
    }

    // Stores the selection, then brings selectionOrder in step (on every store, equal or not).
    void setSelectedItems(const QSet<ObjectId> &items);
    // What the last change of the selection did: the identities that joined it and those that
    // left it. selectionRevision rises with every change, so whoever acts on changes later can
    // tell whether it saw each one (see SelectionChanges).
    const QSet<ObjectId> &selectionAdded() const { return m_selectionAdded; }
    const QSet<ObjectId> &selectionRemoved() const { return m_selectionRemoved; }
    quint64 selectionRevision() const { return m_selectionRevision; }
    // Keeps what stays selected in its old order and appends newly selected identities in
    // library order (those the library does not hold last).
    void syncSelectionOrder();
    // Stores the switch, then writes it to the preference "showOnlySelected" (on every store).
    void setShowOnlySelected(bool value);

    // The identities the map draws.
    QSet<ObjectId> effectiveVisibleItems() const;
    // A selection made by clicking the map; a click that changes nothing changes nothing.
    void selectFromMap(const QSet<ObjectId> &items);
    // Shows or hides one item; with an undo stack, one step ("Hide on Map" / "Show on Map") that
    // brings back the visible set and the show-only-selected switch together.
    void toggleVisibility(ObjectId item, QUndoStack *undoStack = nullptr);
    // Shows or hides a group of items in one change of the visible set. With show-only-selected
    // on, what is drawn now (members of selected folders and lists included) first becomes the
    // explicit visible set and the switch goes off. Callers record the undo step before.
    void setItemsVisible(const QSet<ObjectId> &ids, bool visible);
    // Every item of libraryItems becomes visible (no undo step; callers add their own).
    void showAllOnMap();
    // Whether a route is at hand for adding points: one being drawn, the draft route, or the one
    // selected route.
    bool hasActiveRoute() const;
    // Sets mapCommand and raises mapCommandToken, so the same command twice is seen twice.
    void sendMapCommand(const MapCommand &command);

Q_SIGNALS:
    void selectedItemsChanged();
    void selectionOrderChanged();
    void visibleItemsChanged();
    void showOnlySelectedChanged();
    void mapRegionChanged();
    void libraryItemsChanged();
    void pendingSelectionModelIDsChanged();
    void pendingHiddenModelIDsChanged();
    void importErrorChanged();
    void showImportErrorChanged();
    void exportNoticeChanged();
    void zoomToFitTriggerChanged();
    void forceSyncTokenChanged();
    void selectedDeviceFileURLChanged();
    void devicePreviewDocumentChanged();
    void devicePreviewFailureChanged();
    void zoomToPlaceChanged();
    void focusedRoutePointChanged();
    void trackPointSelectionChanged();
    void viewportChanged();
    void showOverviewMapChanged();
    void is3DChanged();
    void showCursorCoordinatesChanged();
    void showGridChanged();
    void hideLabelsChanged();
    void hideMapControlsChanged();
    void hideToolbarChanged();
    void cursorChanged();
    void cursorElevationChanged();
    void toolChanged();
    void measurePointsChanged();
    void draftTrackIDChanged();
    void mapCommandChanged();
    void mapCommandTokenChanged();
    void selectedTripIDChanged();
    void selectedHubIDChanged();
    void tripDisplayChanged();
    void findResultsChanged();
    void placePinChanged();
    void focusPlaceSearchChanged();
    void placeSearchFocusedChanged();
    void mapStyleChanged();
    void zoomToSelectionItemIDChanged();
    void isCreatingRouteChanged();
    void isDrawingAvoidAreaChanged();
    void isExtendingRouteChanged();
    void extendBeforeStartChanged();
    void draftRouteIDChanged();
    void routeProfileChanged();
    void routeOptionsChanged();
    void routingErrorChanged();
    void routingNoticeChanged();
    void elevationNotesChanged();
    void selectionFromMapChanged();

private:
    // Brings selectionOrder in step with the last change alone; false when it cannot.
    bool orderFollowsLastChange();
    void appendInLibraryOrder(QList<ObjectId> &order, const QSet<ObjectId> &ids) const;
    template <class T> void store(T &field, const T &value, void (AppState::*changed)())
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    }
    template <class T> void storeAlways(T &field, const T &value, void (AppState::*changed)())
    {
        field = value;
        Q_EMIT(this->*changed)();
    }

    QSet<ObjectId> m_selectedItems;
    QSet<ObjectId> m_selectionAdded;
    QSet<ObjectId> m_selectionRemoved;
    quint64 m_selectionRevision = 0;
    QList<ObjectId> m_selectionOrder;
    QSet<ObjectId> m_visibleItems;
    bool m_showOnlySelected;
    MapRegionState m_mapRegion;
    QList<LibraryItem> m_libraryItems;
    // Positions in m_libraryItems by identity and the listed routes, made on the first look-up
    // after a store.
    struct LibraryIndex
    {
        QHash<ObjectId, qsizetype> positions;
        QList<ObjectId> routes;
    };
    const LibraryIndex &libraryIndex() const;
    mutable std::optional<LibraryIndex> m_libraryIndex;
    QSet<PersistentIdentifier> m_pendingSelectionModelIDs;
    QSet<PersistentIdentifier> m_pendingHiddenModelIDs;
    std::optional<QString> m_importError;
    bool m_showImportError = false;
    std::optional<QString> m_exportNotice;
    std::optional<QUuid> m_zoomToFitTrigger;
    QUuid m_forceSyncToken = QUuid::createUuid();
    DeviceWatcher *m_deviceWatcher = nullptr;
    MTPDeviceWatcher *m_mtpWatcher = nullptr;
    MyLocationModel *const m_myLocation;
    std::optional<QUrl> m_selectedDeviceFileURL;
    std::optional<GPXDocument> m_devicePreviewDocument;
    std::optional<QString> m_devicePreviewFailure;
    std::optional<PlaceCoordinate> m_zoomToPlace;
    std::optional<FocusedRoutePoint> m_focusedRoutePoint;
    TrackPointSelection m_trackPointSelection;
    std::optional<Viewport> m_viewport;
    bool m_showOverviewMap = false;
    bool m_is3D = false;
    bool m_showCursorCoordinates = false;
    bool m_showGrid = false;
    bool m_hideLabels = false;
    bool m_hideMapControls = false;
    bool m_hideToolbar = false;
    std::optional<GeoCoordinate> m_cursor;
    std::optional<double> m_cursorElevation;
    MapTool m_tool = MapTool::hand;
    QList<GeoCoordinate> m_measurePoints;
    std::optional<ObjectId> m_draftTrackID;
    std::optional<MapCommand> m_mapCommand;
    qint64 m_mapCommandToken = 0;
    std::optional<PersistentIdentifier> m_selectedTripID;
    std::optional<QUuid> m_selectedHubID;
    std::optional<TripDisplay> m_tripDisplay;
    QList<FindResult> m_findResults;
    std::optional<PlacePin> m_placePin;
    QUuid m_focusPlaceSearch = QUuid::createUuid();
    bool m_placeSearchFocused = false;
    MapStyleOption m_mapStyle = MapStyleOption::standard;
    std::optional<ObjectId> m_zoomToSelectionItemID;
    bool m_isCreatingRoute = false;
    bool m_isDrawingAvoidArea = false;
    bool m_isExtendingRoute = false;
    bool m_extendBeforeStart = false;
    std::optional<ObjectId> m_draftRouteID;
    RouteProfile m_routeProfile = RouteProfile::drivingCar;
    RouteOptions m_routeOptions;
    std::optional<QString> m_routingError;
    std::optional<QString> m_routingNotice;
    QHash<ObjectId, QString> m_elevationNotes;
    bool m_selectionFromMap = false;
};

// The identities whose selected state changed since they were last taken, for a view that
// brings itself in step with the selection later than the change (once per event-loop turn):
// the work then follows what changed, not the size of the selection. It gathers the state's
// changes one by one; when it missed one (it started late, or a change came in the middle of
// another) it says so and the view looks at the whole selection instead.
class SelectionChanges
{
public:
    // Call on every selectedItemsChanged of the state.
    void note(const AppState &state);
    // The identities gathered since the last take, or none when the whole selection is to be
    // looked at; the gathering starts anew.
    std::optional<QSet<ObjectId>> take(const AppState &state);
    // Forgets what was gathered: the whole selection is looked at next.
    void reset() { m_lost = true; }

private:
    QSet<ObjectId> m_changed;
    quint64 m_revision = 0;
    bool m_lost = true;
};

// Registers one undo step that stores back the current visible set and show-only-selected switch,
// named `actionName`. Without an undo stack it does nothing.
void registerVisibilityUndo(AppState &state, const QString &actionName, QUndoStack *undoStack);

} // namespace fq
