#pragma once

// The map widget: shows a MapContent through a MapViewport, loads tiles through a TileStore, and
// turns mouse, wheel, pinch and key input into panning, zooming, clicks, selection and drags.
//
// Input, in short: a drag pans (unless the interaction delegate takes the drag, or the press was
// on a draggable annotation view, which is then moved); the wheel and a touchpad pinch zoom about
// the pointer; a double click zooms in; + and − zoom about the middle; arrow keys pan. A click
// selects the enabled annotation view under it (or clears the selection) and is then reported
// with leftClicked; a right click is reported with rightClicked, for a context menu.

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"
#include "map/pitchprojection.h"
#include "map/reliefsurface.h"
#include "preferences/measurementsystem.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace fq {

class MapCanvas;
class TileStore;

enum class MapGestureState { began, changed, ended, cancelled };

// Lets the owner of a map take over drags (moving a route point, drawing a box) from panning.
class MapInteractionDelegate
{
public:
    virtual ~MapInteractionDelegate() = default;
    // A press at `point` has become a drag: true takes it, and the map stays still meanwhile.
    virtual bool dragShouldBegin(MapCanvas &canvas, QPointF point)
    {
        Q_UNUSED(canvas);
        Q_UNUSED(point);
        return false;
    }
    virtual void drag(MapCanvas &canvas, MapGestureState state, QPointF point)
    {
        Q_UNUSED(canvas);
        Q_UNUSED(state);
        Q_UNUSED(point);
    }
};

class MapCanvas : public QWidget
{
    Q_OBJECT
public:
    // tiles: the store to load tiles through (the process's shared one when none is given).
    explicit MapCanvas(QWidget *parent = nullptr, TileStore *tiles = nullptr);
    ~MapCanvas() override;

    MapContent &content() { return *m_content; }
    const MapContent &content() const { return *m_content; }
    TileStore &tileStore() const { return *m_tiles; }

    // Where the map looks. Every change ends with regionChanged; animated changes also send
    // regionChanging while they run. Changes while the widget is hidden are never animated.
    const MapViewport &viewport() const { return m_viewport; }
    void setViewport(const MapViewport &viewport, bool animated = false);
    CoordinateRegion region() const { return m_viewport.region(); }
    void setRegion(const CoordinateRegion &region, bool animated = false);
    // Places the map by a rule that depends on the view's size, without animation. A map set up
    // before its window is laid out is placed again at every size it gets until it is shown, so
    // it opens right at its final size (setRegion does the same with its region).
    void setPlacement(std::function<void(MapViewport &)> place);
    MapRect visibleMapRect() const { return m_viewport.visibleMapRect(); }
    void setVisibleMapRect(const MapRect &rect, bool animated = false, double paddingPoints = 0);
    // What panels floating over the map cover of it now (view points): `covered` is asked each
    // time the map fits its content. None given: nothing covers it.
    void setCoveredAreas(std::function<QList<QRectF>()> covered) { m_coveredAreas = std::move(covered); }
    QList<QRectF> coveredAreas() const { return m_coveredAreas ? m_coveredAreas() : QList<QRectF>{}; }
    // Shows rect as large as fits in the part of the map that no floating panel covers, with room
    // inside its edges for the markers drawn on rect's outermost points.
    void fitMapRect(const MapRect &rect, bool animated = false);
    GeoCoordinate centerCoordinate() const;
    void setCenterCoordinate(GeoCoordinate center, bool animated = false);
    MapCamera camera() const { return m_viewport.camera(); }
    void setCamera(const MapCamera &camera, bool animated = false);
    // Zoom by a factor about a view point (the middle when none is given).
    void zoomBy(double factor, std::optional<QPointF> anchor = {}, bool animated = true);
    bool isAnimating() const;

    // Through the tilted camera when the map is pitched: a point above the horizon has no
    // coordinate (an invalid one is returned).
    QPointF viewPointForCoordinate(GeoCoordinate c) const;
    GeoCoordinate coordinateForViewPoint(QPointF p) const;
    // The place on the ground under a view point; none where the map shows no ground there: sky
    // above the horizon when tilted, and with the relief shown, anywhere it is not drawn (outside
    // the view, too).
    std::optional<GeoCoordinate> groundCoordinate(QPointF p) const;
    // The tilt of the current camera (none while the map looks straight down).
    PitchProjection projection() const { return PitchProjection(size(), m_viewport.pitch()); }

    // The box of the zoom tool or of an area to avoid, in view points, drawn over the map until
    // cleared.
    void setToolBox(std::optional<QRectF> rect, const QColor &color = QColor());
    const std::optional<QRectF> &toolBox() const { return m_toolBox; }

    // What input may do.
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setZoomEnabled(bool enabled) { m_zoomEnabled = enabled; }
    bool isZoomEnabled() const { return m_zoomEnabled; }
    void setRotateEnabled(bool enabled) { m_rotateEnabled = enabled; }
    bool isRotateEnabled() const { return m_rotateEnabled; }
    void setPitchEnabled(bool enabled) { m_pitchEnabled = enabled; }
    bool isPitchEnabled() const { return m_pitchEnabled; }
    void setInteractionDelegate(MapInteractionDelegate *delegate) { m_delegate = delegate; }
    // The cursor over the map where no annotation view asks for its own.
    void setMapCursor(Qt::CursorShape shape);

    // Chrome drawn over the map. The scale follows the user's measurement system unless told
    // otherwise.
    void setShowsScale(bool shows);
    void setMeasurementSystem(MeasurementSystem system);
    void setShowsAttribution(bool shows);
    // Ground metres one view point spans at the centre of the map.
    double metresPerPoint() const;
    // Why the tiles drawn do not load (the first source in trouble), none while they do.
    std::optional<TileTrouble> tileTrouble() const;

    // The region drawn into an image of the given size (points), with the tiles in memory.
    QImage renderImage(const MapViewport &viewport, double devicePixelRatio = 1.0);

    // False while the last frame left lines to draw in later frames (it asked for them already).
    bool isDrawingComplete() const;

    // The view under a point (view points), as a click there would find it.
    MapAnnotationView *annotationViewAt(QPointF point) const;

    // The relief of the tilted map: the heights of the land it stands on, none for the flat tilted
    // map. Why heights cannot be had, while the tilted map wants them, is the map's notice.
    void setReliefHeights(std::optional<ReliefSurface::Heights> heights);
    bool wantsRelief() const { return m_reliefHeights.has_value(); }
    // fromMapTiler: the heights come from MapTiler, with the user's key (a refusal is the key's).
    void setReliefTrouble(std::optional<TileTrouble> trouble, bool fromMapTiler = false);
    bool reliefTroubleIsMapTilers() const { return m_reliefFromMapTiler; }
    // Why the tilted map shows no relief (none while it does, or is not tilted, or wants none).
    std::optional<TileTrouble> reliefTrouble() const;
    // Whether the last frame showed the relief, and that relief (its heights, what hides what).
    bool showsRelief() const { return m_reliefShown; }
    const ReliefSurface &relief() const { return m_relief; }
    // The memory the relief holds: its mesh, its pixel buffers and the images it is drawn from.
    size_t reliefBytesHeld() const;

Q_SIGNALS:
    void regionChanged(bool animated);
    void regionChanging();
    // The coordinate under the pointer; none when the pointer leaves the map.
    void pointerMoved(std::optional<fq::GeoCoordinate> coordinate);
    void leftClicked(QPointF point, Qt::KeyboardModifiers modifiers);
    void rightClicked(QPointF point, QPoint globalPoint);
    void annotationDragStateChanged(fq::MapAnnotation *annotation, fq::AnnotationDragState newState,
                                    fq::AnnotationDragState oldState);
    // tileTrouble() or reliefTrouble() may have changed.
    void tileTroubleChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    enum class DragMode { none, pending, pan, annotation, delegate };

    void applyViewport(const MapViewport &viewport);
    void stopAnimation();
    void finishInteraction();
    void updateHover(QPointF point);
    void updateCursor();
    void setAnnotationDragState(MapAnnotationView *view, AnnotationDragState state);
    void paintChrome(QPainter &painter);
    void paintPitched(QPainter &painter, const PitchProjection &projection, const MapRenderer::Options &options);
    // The map's ground laid over the relief, markers standing on it; false (nothing drawn) when
    // no heights are known yet.
    bool paintRelief(QPainter &painter, const PitchProjection &projection, const MapRenderer::Options &options);
    // The image of lines, areas and markers over the tiles (or of the whole ground, without
    // tiles), drawn with a margin and kept while the view only pans and the tiles alone change:
    // it is drawn again once it no longer covers the ground in view, shows something else, or
    // the scale, heading or screen changes.
    struct KeptGround
    {
        MapPoint origin; // the map point at the image's top left
        QSizeF flatSize;
        double scale = 0, heading = 0, pixelRatio = 0;
        MapRenderer::Options::Layers layers = MapRenderer::Options::Layers::all;
        bool markers = true;
        MapRenderer::Look look;
        bool valid = false;
        bool held = true; // the last frame showed the same as the image did
        // Where the ground in view lay in the image (flat points from its top left) when the
        // image was first shown, and last frame.
        QPointF start, last;
    };
    static constexpr int keptMargin = 128;       // flat points around the ground in view
    static constexpr double keptInkReach = 24;   // view points
    // The pixels this widget is painted on, when the painter writes them one for one (as a
    // window's are): the relief is drawn straight into them. Null otherwise.
    QImage pixelsPaintedOn(QPainter &painter, QSize pixels) const;
    // Where the flat image of a band lies: its top left (flat points), rx × ry pixels a point.
    struct FlatImage
    {
        const QImage *image = nullptr;
        QPointF origin;
        double rx = 1, ry = 1;
        quint64 revision = 0; // changes whenever an image of the ground is drawn anew
    };
    // kept: for an image that may be kept from frame to frame (none for tiles, drawn anew).
    // drawnAt: where to tell where the image lies, instead of laying it down.
    void paintGround(QPainter &painter, const PitchProjection &projection, const QRectF &band,
                     const MapRenderer::Options &options, QSizeF resolution, QImage &image,
                     KeptGround *kept = nullptr, FlatImage *drawnAt = nullptr);
    // The next kept image, drawn ahead of need while the view pans within the kept one: a band
    // of rows at a time, in the frames (as much as each has time for, and at least what the
    // pan's speed asks for to be whole before the kept image runs out) and between them, then
    // shown in the kept one's place once whole. It is dropped once it would show something
    // other than the map does.
    struct GroundRenewal
    {
        KeptGround kept;
        QImage image;
        MapViewport ground; // the flat view the image shows
        MapRenderer::Options options;
        int rowsDone = 0;    // device rows drawn, from the top
        double msPerRow = 0; // what a row took lately
        bool active = false;
        bool whole() const { return active && rowsDone >= image.height(); }
    };
    // Whether the image still shows what the map would, drawn now, over `flat` (flat points).
    bool groundStillShows(const KeptGround &kept, const MapRenderer::Look &look,
                          const MapRenderer::Options &options, const QRectF &flat) const;
    QRectF flatRectOf(const KeptGround &kept) const;
    // Begins the next image when the view has moved far enough into the kept one, and draws
    // some of it. bounds: the flat rectangle of the ground in view.
    void renewGroundAhead(const QRect &bounds, const MapRenderer::Options &options);
    // Draws bands of the next image for about budgetMs (all that is left when below zero).
    void drawRenewalBands(double budgetMs);
    void dropRenewal();
    void renewGroundWhileIdle();
    // Lays a flat image whose top left is at `origin` (flat points), of rx × ry pixels a flat
    // point, down on a band of the screen through the tilt.
    void layDown(QPainter &painter, const PitchProjection &projection, const QRectF &band, const QImage &image,
                 QPointF origin, double devicePixelRatio, double rx, double ry);
    // A view point as the flat map has it (the same point when the map is not tilted): the ground
    // under it, on the relief while that shows.
    std::optional<QPointF> flatPoint(QPointF point) const;
    // The same through the flat tilt alone, as panning and zooming follow the pointer.
    std::optional<QPointF> tiltedFlatPoint(QPointF point) const;
    // Ends a drag the delegate owns as cancelled (Escape, focus loss).
    void cancelDelegateDrag();
    void scheduleIdleRepaint();
    bool drawsSource(const QString &sourceId) const;
    void checkTileTrouble();

    MapContent *m_content;
    TileStore *m_tiles;
    MapViewport m_viewport;
    MapRenderer m_renderer;
    MapInteractionDelegate *m_delegate = nullptr;
    std::function<QList<QRectF>()> m_coveredAreas;
    QVariantAnimation *m_animation = nullptr;
    MapViewport m_animationFrom;
    MapViewport m_animationTo;

    bool m_scrollEnabled = true;
    bool m_zoomEnabled = true;
    bool m_rotateEnabled = true;
    bool m_pitchEnabled = false;
    bool m_showsScale = true;
    bool m_showsAttribution = true;
    MeasurementSystem m_measurement = MeasurementSystem::metric;
    Qt::CursorShape m_mapCursor = Qt::ArrowCursor;

    DragMode m_drag = DragMode::none;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    QPointF m_pressPoint;
    QPointF m_lastPoint;
    QPointF m_grabOffset;
    GeoCoordinate m_dragFrom; // where the dragged annotation was when its drag began
    MapAnnotationView *m_pressView = nullptr;
    MapAnnotationView *m_dragView = nullptr;
    MapAnnotationView *m_hoverView = nullptr;
    bool m_gestureActive = false;
    bool m_interacting = false;
    QElapsedTimer m_lastInteraction;
    QList<QPair<QRectF, QUrl>> m_attributionLinks;
    // How a map not shown yet is placed again at each new size (see setPlacement).
    std::function<void(MapViewport &)> m_pendingPlacement;
    std::optional<QRectF> m_toolBox;
    QColor m_toolBoxColor;
    QImage m_pitchImage;
    KeptGround m_keptGround;
    GroundRenewal m_renewal;
    bool m_renewalQueued = false;
    QPointF m_panVelocity;      // flat points a frame, lately
    QElapsedTimer m_paintTimer; // since the frame began
    int m_pendingSquares = 0;   // of what the last frame showed
    // The tiles of the tilted view's ground, a band each, front to back.
    std::vector<QImage> m_groundTiles;
    // The coarsest of those bands is drawn at this part of the screen's resolution.
    static constexpr double smallestGroundResolution = 0.125;
    // While the tiles drawn are in trouble, repaints now and then ask for them again.
    QTimer m_probeTimer;
    std::optional<TileTrouble> m_tileTrouble;
    std::optional<ReliefSurface::Heights> m_reliefHeights;
    std::optional<TileTrouble> m_reliefTrouble;
    bool m_reliefFromMapTiler = false;
    std::optional<TileTrouble> m_shownReliefTrouble; // as tileTroubleChanged last told it
    ReliefSurface m_relief;
    quint64 m_groundRevision = 0;
    bool m_reliefShown = false;
    QImage m_reliefFrame; // the relief's pixels, where it cannot be drawn where it shows
};

} // namespace fq
