#pragma once

// Everything one map shows, apart from where it looks: the base tile layer, overlays in their
// drawing order, annotations with their views, the selection and the user's position. It needs no
// window, so the rules about what is drawn and what a click hits are tested without one, and an
// off-screen renderer can draw it for snapshots.

#include "map/mapannotation.h"
#include "map/mapoverlay.h"
#include "map/tilesource.h"

#include <QColor>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace fq {

class MapViewport;

class MapContent : public QObject
{
    Q_OBJECT
public:
    using ViewFactory = std::function<std::unique_ptr<MapAnnotationView>(MapAnnotation &)>;
    using OverlayList = std::vector<std::shared_ptr<MapOverlay>>;
    using AnnotationList = std::vector<std::shared_ptr<MapAnnotation>>;

    explicit MapContent(QObject *parent = nullptr);
    ~MapContent() override;

    // Base map.
    void setBaseTileSource(std::optional<TileSource> source);
    const std::optional<TileSource> &baseTileSource() const { return m_base; }
    // Whether a tile overlay hides the base tiles.
    bool isBaseReplaced() const;
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);
    // Whose tiles are drawn, to be credited on the map.
    QList<AttributionLink> attribution() const;
    // The sources of the tiles drawn: the base (unless a tile overlay hides it), then the tile
    // overlays bottom first.
    QList<TileSource> tileSources() const;

    // Overlays: all of aboveRoads, then all of aboveLabels.
    void addOverlay(std::shared_ptr<MapOverlay> overlay, OverlayLevel level = OverlayLevel::aboveLabels);
    void addOverlays(const OverlayList &overlays, OverlayLevel level = OverlayLevel::aboveLabels);
    // index within the level; clamped into it.
    void insertOverlay(std::shared_ptr<MapOverlay> overlay, int index, OverlayLevel level);
    void removeOverlay(const MapOverlay *overlay);
    void removeOverlays(const OverlayList &overlays);
    OverlayList overlays() const;
    const OverlayList &overlays(OverlayLevel level) const;
    bool containsOverlay(const MapOverlay *overlay) const;
    // Rises with every change of the overlays or of how one looks.
    quint64 overlayRevision() const { return m_overlayRevision; }

    // Annotations. Each gets its view from the factory when added (a marker without one).
    void setViewFactory(ViewFactory factory) { m_factory = std::move(factory); }
    void addAnnotation(std::shared_ptr<MapAnnotation> annotation);
    void addAnnotations(const AnnotationList &annotations);
    void removeAnnotation(const MapAnnotation *annotation);
    void removeAnnotations(const AnnotationList &annotations);
    const AnnotationList &annotations() const { return m_annotations; }
    MapAnnotationView *viewFor(const MapAnnotation *annotation) const;
    // Visible and invisible views, bottom first (by z priority, then in the order added).
    const std::vector<MapAnnotationView *> &viewsInDrawOrder() const;
    // Changes with every change of the annotations, of where they are, or of their views (how
    // and in which order they are drawn); never the same for two maps, so that what was worked
    // out from one state of one map is not taken for another.
    quint64 annotationRevision() const { return m_annotationRevision; }

    // The topmost view that is not hidden and whose hit test accepts the point (view points).
    MapAnnotationView *viewAt(const MapViewport &viewport, QPointF point) const;
    // The same with the views standing where `place` puts their map points (none: not shown).
    MapAnnotationView *viewAt(const std::function<std::optional<QPointF>(const MapPoint &)> &place,
                              QPointF point) const;

    // Selection: one annotation at a time, as on the platform's maps.
    void selectAnnotation(MapAnnotation *annotation);
    void deselectAnnotation(MapAnnotation *annotation);
    std::vector<MapAnnotation *> selectedAnnotations() const;

    // The user's position.
    void setShowsUserLocation(bool shows);
    bool showsUserLocation() const { return m_showsUserLocation; }
    // A fix without accuracy is shown as a dot without an accuracy circle.
    void setUserLocation(std::optional<GeoCoordinate> coordinate, std::optional<double> accuracyMetres = {});
    bool hasUserLocation() const { return m_hasUserLocation; }
    UserLocationAnnotation *userLocation() const { return m_userLocation.get(); }
    bool isUserLocationVisible() const { return m_showsUserLocation && m_hasUserLocation; }

    // Holds the change notice back while a caller changes many annotations, views or overlays
    // in one go (restyling a hundred thousand markers tells once, not a hundred thousand times):
    // one notice when the outermost batch ends, if anything changed.
    class ChangeBatch
    {
    public:
        explicit ChangeBatch(MapContent &content);
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch &) = delete;
        ChangeBatch &operator=(const ChangeBatch &) = delete;

    private:
        MapContent &m_content;
    };

    // Called by overlays, annotations and views when they change.
    void overlayChanged(MapOverlay *overlay);
    void annotationMoved(MapAnnotation *annotation);
    void annotationTextChanged(MapAnnotation *annotation);
    void viewChanged(MapAnnotationView *view, bool orderChanged);

Q_SIGNALS:
    // Anything that is drawn changed: repaint.
    void changed();
    void overlaysChanged();
    void annotationSelected(fq::MapAnnotation *annotation);
    void annotationDeselected(fq::MapAnnotation *annotation);
    // Sent before the annotation's view is destroyed.
    void annotationRemoved(fq::MapAnnotation *annotation);

private:
    void attachAnnotation(const std::shared_ptr<MapAnnotation> &annotation);
    void detachAnnotation(MapAnnotation *annotation);
    OverlayList &listFor(OverlayLevel level)
    {
        return level == OverlayLevel::aboveRoads ? m_roads : m_labels;
    }
    void detachOverlay(MapOverlay *overlay);
    void annotationsChanged();
    // Sends changed(), or holds it while a batch is open.
    void tellChanged();

    std::optional<TileSource> m_base;
    QColor m_background{0xee, 0xeb, 0xe4};
    OverlayList m_roads;
    OverlayList m_labels;
    quint64 m_overlayRevision = 1;
    AnnotationList m_annotations;
    std::unordered_map<const MapAnnotation *, std::unique_ptr<MapAnnotationView>> m_views;
    std::unordered_map<const MapAnnotation *, quint64> m_addedOrder;
    quint64 m_nextOrder = 0;
    mutable std::vector<MapAnnotationView *> m_drawOrder;
    mutable bool m_drawOrderDirty = true;
    quint64 m_annotationRevision = 0;
    ViewFactory m_factory;
    MapAnnotation *m_selected = nullptr;
    std::shared_ptr<UserLocationAnnotation> m_userLocation;
    std::unique_ptr<MapAnnotationView> m_userLocationView;
    bool m_showsUserLocation = false;
    bool m_hasUserLocation = false;
    int m_batchDepth = 0;
    bool m_changeHeld = false;
};

} // namespace fq
