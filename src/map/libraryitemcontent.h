#pragma once

// Keeps a map's content in step with what a main window shows: the visible waypoints, tracks and
// routes of the library, the preview of a GPX file on a device, the place pin, the results of
// Find and the selected trip. Each step compares what it drew last with what it is given and
// touches the map only where something changed; items are keyed by identity, and tracks and
// routes also by their geometry, so a drawn item is rebuilt exactly when what it shows changed.
//
// It also decides how everything looks (the style of each line, the view of each annotation) and
// brings the looks in line with the selection: selected items at full strength, the rest dimmed
// while a selected item is on the map.
//
// It reads plain values and library models, never a window's state, so it runs without a window.
// Main thread only.

#include "state/findresult.h"
#include "state/triphub.h"
#include "formats/gpxdocument.h"
#include "library/changeset.h"
#include "map/mapcontent.h"
#include "map/routehash.h"
#include "platform/geo.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace fq {

class Route;
class Track;
class Waypoint;

class LibraryItemContent
{
public:
    using OverlayList = MapContent::OverlayList;
    using AnnotationList = MapContent::AnnotationList;
    // The library's items in list order (folders and lists among them draw nothing).
    using ItemList = QList<const LibraryModel *>;

    // Installs the view factory on the content: views of the content's other annotations come
    // from `otherViews` (the content's default marker when it gives none).
    explicit LibraryItemContent(MapContent &content, MapContent::ViewFactory otherViews = {});
    ~LibraryItemContent();
    LibraryItemContent(const LibraryItemContent &) = delete;
    LibraryItemContent &operator=(const LibraryItemContent &) = delete;

    MapContent &content() const { return m_content; }

    // What the next steps see: the selected identities and whether a route is being created.
    // The looks then follow the identities whose selected state changed since the selection
    // given last: given as `changed` (a superset does no harm), or else found by comparing.
    void setSelection(const QSet<ObjectId> &selected);
    void setSelection(const QSet<ObjectId> &selected, const QSet<ObjectId> &changed);
    const QSet<ObjectId> &selection() const { return m_selected; }
    void setCreatingRoute(bool creating);

    // The five synchronisation steps, in the order a pass runs them.
    void syncLibraryContent(const QSet<ObjectId> &visible, const ItemList &items);
    // The rectangle to show when a new preview was drawn (grown for the view); none otherwise.
    std::optional<MapRect> syncDevicePreview(const std::optional<QUrl> &url,
                                             const std::optional<GPXDocument> &document);
    void syncPlacePin(const std::optional<PlacePin> &pin);
    void syncFindResults(const QList<FindResult> &results);
    // token: the trip display's token, none when there is no display.
    void syncTripDisplay(const std::optional<QUuid> &token, const QList<GeoCoordinate> &line,
                         const QList<TripHub> &hubs);

    // Whether some selected identity has annotations or lines on the map.
    bool selectedItemIsOnMap() const { return !m_selectedOnMap.isEmpty(); }
    // Selected items at full strength, the rest dimmed while a selected item is on the map; newly
    // selected lines raised above the others; line colours refreshed from the library.
    void applySelectionEmphasis();
    // Route points show for a selected route, and take clicks while it is selected or while a
    // route is being created.
    void updateRoutePointViews();
    // (Both touch only the items whose selected state changed or that were drawn anew since they
    // last ran, unless whether a selected item is on the map or route creation changed; the
    // lines are all looked at again after a library step or when the map's lines changed.)

    // The union of the selection's lines (not outlines) and a 1 × 1 square at each of its
    // annotations; null when nothing selected is drawn.
    MapRect selectionRect() const;
    // The union of an item's usable lines (not outlines) and a 1 × 1 square at each annotation
    // that is not a route point; null when nothing is drawn for it.
    MapRect drawnRectForItem(ObjectId item) const;
    // The drawn model of the last library step with this identity (first in list order).
    const LibraryModel *itemModel(ObjectId item) const { return m_itemsById.value(item); }

    // Drops the bookkeeping of overlays that leave the map.
    void forgetOverlays(const OverlayList &overlays);
    // The library reports changed models: forget what was derived from them.
    void modelsChanged(const ChangeSet &changes);
    // The waypoint size preference changed: resize every waypoint view.
    void waypointSizeChanged();

    // The colour a track or route asks for (its Garmin display colour, system blue when it names
    // none); none for an overlay of no track or route.
    std::optional<QColor> overlayItemColor(const MapOverlay &overlay) const;

    // Bookkeeping, as the map's other handlers (clicks, drags, menus) read it.
    const QHash<ObjectId, AnnotationList> &drawnAnnotations() const { return m_drawnAnnotations; }
    const QHash<ObjectId, OverlayList> &drawnOverlays() const { return m_drawnOverlays; }
    const QHash<quint64, QColor> &overlayColors() const { return m_overlayColors; }
    const QHash<quint64, ObjectId> &overlayItemIDs() const { return m_overlayItemIDs; }
    const QHash<quint64, ObjectId> &annotationItemIDs() const { return m_annotationItemIDs; }
    const QSet<quint64> &outlineOverlayIDs() const { return m_outlineOverlayIDs; }
    const QHash<ObjectId, quint64> &routeGeometryHash() const { return m_routeGeometryHash; }
    const AnnotationList &previewAnnotations() const { return m_previewAnnotations; }
    const OverlayList &previewOverlays() const { return m_previewOverlays; }
    const QSet<ObjectId> &lastRaisedSelection() const { return m_lastRaisedSelection; }

private:
    void syncWaypoint(ObjectId id, const Waypoint &waypoint);
    void syncTrack(ObjectId id, const Track &track);
    void syncRoute(ObjectId id, const Route &route);
    // Takes an item's lines or annotations off the map (removal is batched: see flushRemovals).
    void dropOverlays(ObjectId id);
    void dropAnnotations(ObjectId id);
    void flushRemovals();
    void flushAdditions();
    // A line and its outline for an item, registered and styled, queued to be added.
    void addLinePair(ObjectId id, std::vector<MapPoint> path, const QColor &color, bool routeArrows,
                     OverlayList &into);
    void removeItemOverlayEntries(const MapOverlay &overlay);
    std::unique_ptr<MapAnnotationView> makeView(MapAnnotation &annotation);
    double itemAlpha(std::optional<ObjectId> item, bool selectedOnMap) const;
    // An item's selected state or what is drawn for it changed: its looks are due.
    void noteItem(ObjectId id);
    void applyLineLook(MapPolyline &line, bool onMap);
    // The looks of one item's annotations; true when they are route points.
    bool applyAnnotationLooks(ObjectId id, const AnnotationList &annotations, bool onMap);
    void applyRoutePointViews(const AnnotationList &annotations);

    MapContent &m_content;
    QPointer<MapContent> m_contentAlive; // the map may go first when its window closes
    MapContent::ViewFactory m_otherViews;
    QSet<ObjectId> m_selected;
    bool m_creatingRoute = false;
    // Whether a selected item was on the map when the current library step began (views made
    // during the step take their opacity from it; the emphasis pass then settles every view).
    bool m_selectedOnMapAtStart = false;

    QHash<ObjectId, AnnotationList> m_drawnAnnotations;
    QHash<ObjectId, OverlayList> m_drawnOverlays;
    QHash<quint64, QColor> m_overlayColors;
    QHash<quint64, ObjectId> m_overlayItemIDs;
    QHash<quint64, ObjectId> m_annotationItemIDs;
    QSet<quint64> m_outlineOverlayIDs;
    QHash<ObjectId, quint64> m_routeGeometryHash;
    QHash<ObjectId, TrackGeometryKey> m_trackGeometryKey;
    TrackGeometryKeys m_trackKeys;
    QHash<ObjectId, const LibraryModel *> m_itemsById;
    QSet<ObjectId> m_lastRaisedSelection;
    // The selected identities with something drawn.
    QSet<ObjectId> m_selectedOnMap;
    // The routes whose points are drawn (every other item's annotation is a waypoint's marker).
    QSet<ObjectId> m_routePointItems;
    // Items whose looks are due (selected state changed, drawn anew or taken off), and the
    // routes among them whose point views are due.
    QSet<ObjectId> m_looksPending;
    QSet<ObjectId> m_routePointsPending;
    // What the views were last set up for: while it holds, only the items above are looked at.
    bool m_lookOnMap = false;
    bool m_lookCreatingRoute = false;
    bool m_annotationLooksStale = true;
    bool m_routePointViewsStale = true;
    bool m_linesStale = true;
    quint64 m_lookOverlayRevision = 0;
    // A route's colour, decoded from its extension data only when that data changed.
    struct RouteColor
    {
        QByteArray extensions;
        bool hasExtensions = false;
        QColor color;
    };
    mutable QHash<ObjectId, RouteColor> m_routeColors;

    AnnotationList m_pendingAnnotations;
    OverlayList m_pendingOverlays;
    AnnotationList m_goneAnnotations;
    OverlayList m_goneOverlays;

    AnnotationList m_previewAnnotations;
    OverlayList m_previewOverlays;
    std::optional<QUrl> m_lastPreviewURL;
    bool m_lastPreviewDocNil = true;
    AnnotationList m_placePins;
    AnnotationList m_findAnnotations;
    QStringList m_lastFindIDs;
    std::optional<QUuid> m_lastTripToken;
};

// The key that tells two find results apart on the map: the name, "|", and the position to five
// decimals ("Hut|46.50000,7.90000").
QString findResultKey(const FindResult &result);
// The shaping points that get a marker: every stride-th, stride = max(1, ⌊count / 200⌋).
int shapingPointStride(qsizetype count);

} // namespace fq
