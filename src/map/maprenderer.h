#pragma once

// Draws a map's content as seen through a viewport with QPainter: background, base tiles (or the
// nearest coarser tiles scaled up while the right ones load), tile overlays, then lines and areas
// in their order, the accuracy circle, annotation views, the user's position and the callout of a
// selected annotation. (Tile overlays go beneath every line, as the map's tile layers are used.) The same
// code paints the widget and renders off-screen images, so a snapshot looks exactly like the map.

#include "map/mapcontent.h"
#include "map/mapviewport.h"
#include "map/placedimage.h"

#include <QElapsedTimer>
#include <QHashFunctions>
#include <QImage>
#include <QPolygonF>

#include <functional>
#include <optional>
#include <unordered_map>

class QPainter;

namespace fq {

class TileStore;

class MapRenderer
{
public:
    struct Options
    {
        bool smoothTiles = true;         // smooth scaling of tiles shown between zoom levels
        bool requestMissingTiles = true; // ask the tile store for tiles that are not in memory
        double devicePixelRatio = 1.0;
        // Lines and areas are drawn into cached images of 256-point squares of the map, kept while
        // the scale and the overlays stay the same, so that panning only draws what comes into
        // view. A frame spends at most this long drawing new squares (showing the previous
        // scale's squares stretched meanwhile); below zero draws them all at once.
        bool cacheShapes = false;
        double shapeBudgetMs = -1;
        // When set, new squares also stop so that the whole frame (with the annotations and
        // laying the squares down, at what they took last frame) stays within this. A square is
        // drawn line by line, over several frames if need be, and is shown once it is whole. A
        // frame with no time left draws no lines, but of two such frames in a row the second
        // draws them for minimumShapeMs (or shapeBudgetMs if less), so the drawing always ends.
        double frameBudgetMs = -1;
        // The scale is on its way somewhere (pinch, wheel, animation): squares of a scale up to
        // maxStretch away are shown stretched, as tiles are between zoom levels, rather than
        // drawn anew every frame; they are drawn at the exact scale once this is false.
        bool zooming = false;
        // Which part of the map to draw: everything; the background and the tile layers alone;
        // or what lies above the tiles (lines, areas, markers) over a transparent background, to
        // be laid over tiles drawn apart.
        // The markers alone (annotation views, the user's position, callouts) are a fourth choice,
        // drawn over what the target holds.
        enum class Layers { all, tiles, aboveTiles, markers };
        Layers layers = Layers::all;
        // Whether the markers are drawn with the lines and areas (the ground of the relief leaves
        // them out: they stand on it, drawn apart).
        bool markers = true;
        // When set, a marker stands where this puts its map point on the view, and not at all
        // where it gives none (behind a ridge), rather than where the viewport has it.
        std::function<std::optional<QPointF>(const MapPoint &)> placeMarker;
        // With placeMarker, places many at once (the same answers, in the points' order), as the
        // relief does on its threads.
        std::function<void(const std::vector<MapPoint> &, std::vector<std::optional<QPointF>> &)> placeMarkers;
        // When set, the markers' images are handed here in the order they would be drawn,
        // instead of being drawn, for their owner to lay down (callouts are then left for
        // drawCallouts()).
        std::vector<PlacedImage> *markerImages = nullptr;
        // Only this part of the view is drawn (view points, on whole device pixels), the rest of
        // the target left as it is; what it shows there is what drawing the whole view shows.
        // An image can so be drawn a piece at a time. Empty: the whole view.
        QRectF area;
        // New squares are drawn nearest first to this map point (the view's middle when none).
        std::optional<MapPoint> firstAround;
    };
    static constexpr double maxStretch = 1.5;
    // Squares of another scale stand in for those not yet drawn only up to this stretch (one
    // zoom level) either way; further off, the lines wait for their own squares.
    static constexpr double maxStandInStretch = 2.0;
    static constexpr double minimumShapeMs = 1.0;
    struct Stats
    {
        int tilesDrawn = 0;
        int tilesMissing = 0;
        int tilesFromCoarserLevel = 0;
        int linePointsDrawn = 0;
        int annotationsDrawn = 0;
        int shapeTilesDrawn = 0;
        int shapeTilesPending = 0; // squares still to draw: ask for another frame
        bool shapesStretched = false; // the lines shown are squares of another scale, stretched
        double overlayMs = 0;      // time spent on overlays and on annotations, for benchmarks
        double annotationMs = 0;
    };

    // What a render of the lines, areas and markers shows, to tell whether an image of them
    // drawn earlier still shows the same: every line and area by its id and last change, the
    // markers by theirs, the user's position and the background. The short lines on top (made
    // anew as the map moves, as the grid is) are kept whole, and compared by the part of them
    // within an area: those made anew alike show the same there.
    struct Look
    {
        std::vector<std::pair<quint64, quint64>> shapes;
        std::vector<std::pair<ShapeStyle, QPolygonF>> shortLines; // map points
        quint64 annotations = 0;
        bool userLocation = false;
        std::optional<double> accuracy;
        QRgb background = 0;
    };
    static Look lookOf(const MapContent &content);
    // The layers of tiles the map shows, the lowest first: its base (unless a layer replaces
    // it), then the tile overlays, each with its opacity.
    struct TileLayer
    {
        TileSource source;
        double alpha = 1;
    };
    static std::vector<TileLayer> tileLayersOf(const MapContent &content);
    // Whether two looks show the same within `area` of the map (grown by how far ink reaches
    // past a line's points).
    static bool showSame(const Look &a, const Look &b, const MapRect &area);

    explicit MapRenderer(TileStore *tiles = nullptr) : m_tiles(tiles) {}

    // The callouts of the selected markers, placed as options.placeMarker has them.
    void drawCallouts(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                      const Options &options);
    void render(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                const Options &options);
    const Stats &lastStats() const { return m_stats; }
    // Drops the painted images of annotation views (after a change of screen or of many views).
    void clearImageCache();

private:
    void drawTiles(QPainter &painter, const MapViewport &viewport, const TileSource &source, double alpha,
                   const Options &options);
    // Draws a tile through its copy already scaled to the device pixels it covers; false where
    // it cannot (turned, or not on whole pixels), to be drawn the usual way.
    bool drawScaledTile(QPainter &painter, const QRectF &target, const QImage &image, bool smooth);
    void dropScaledTiles();
    void drawShapes(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                    const Options &options);
    using ShapeList = std::vector<const MapShapeOverlay *>;
    void drawShapesDirect(QPainter &painter, const MapViewport &viewport, const ShapeList &shapes,
                          bool layered);
    void drawShape(QPainter &painter, const MapViewport &viewport, const MapShapeOverlay &shape,
                   bool layered);
    void drawPolyline(QPainter &painter, const MapViewport &viewport, const class MapPolyline &line);
    void drawPolygon(QPainter &painter, const MapViewport &viewport, const class MapPolygon &polygon);
    void drawAccuracy(QPainter &painter, const MapViewport &viewport, const MapContent &content);
    void drawAnnotations(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                         const Options &options);
    void drawCallout(QPainter &painter, const QPointF &at, const MapAnnotationView &view);
    // type: the hash of the view's class.
    const QImage &imageFor(const MapAnnotationView &view, size_t type, double dpr);

    TileStore *m_tiles;
    Stats m_stats;
    quint64 m_renderCount = 0;
    // Tiles scaled to the size they are drawn at, while that scale holds: at a fractional zoom
    // a frame then copies tiles rather than scaling each anew. Keyed by the tile image, the
    // device pixels it covers and the smoothing.
    struct ScaledTileKey
    {
        qint64 image = 0;
        int width = 0;
        int height = 0;
        bool smooth = false;
        friend bool operator==(const ScaledTileKey &, const ScaledTileKey &) = default;
    };
    struct ScaledTileHash
    {
        size_t operator()(const ScaledTileKey &k) const { return qHashMulti(0, k.image, k.width, k.height, k.smooth); }
    };
    struct ScaledTile
    {
        QImage image;
        quint64 lastUsed = 0;
    };
    std::unordered_map<ScaledTileKey, ScaledTile, ScaledTileHash> m_scaledTiles;
    size_t m_scaledTileBytes = 0;
    // The images of views that draw a look of their own, by the view's id (an address may be
    // taken again by a later view, an id never), with the view's revision they were painted at.
    struct OwnImage
    {
        quint64 revision = 0;
        QImage image;
        quint64 seen = 0; // the m_placedGeneration that last found its view on the map
    };
    std::unordered_map<quint64, OwnImage> m_ownImages;
    // Drops the images of views that left the map (the user's position is kept while it shows).
    void forgetGoneViews(const std::vector<MapAnnotationView *> &order, const MapContent &content);
    // The views that show, bottom first, with what placing them takes, worked out again only
    // when the annotations or their views change: a frame reads one compact list rather than
    // ten thousand views and annotations spread over memory. (Memory touched for the first time
    // is dear, so the list is kept small: views that sit alike share one placing.)
    struct Placing
    {
        // The centre offset, size and paint bounds: x, y, width, height, x, y, width, height.
        double v[8] = {};
        size_t type = 0; // the hash of the view's class
    };
    struct PlacedView
    {
        MapPoint point;
        const MapAnnotationView *view = nullptr;
        size_t placing = 0; // in m_placings
    };
    std::vector<Placing> m_placings;
    std::vector<PlacedView> m_placed;
    const MapContent *m_placedContent = nullptr;
    quint64 m_placedRevision = 0;
    quint64 m_placedGeneration = 0; // rises with every new list
    std::unordered_map<quint64, QImage> m_sharedImages;
    struct SharedLook
    {
        size_t type = 0;
        quint64 key = 0;
        QSizeF size;
        bool selected = false;
        friend bool operator==(const SharedLook &, const SharedLook &) = default;
    };
    SharedLook m_lastLook;
    const QImage *m_lastShared = nullptr; // the image of m_lastLook, in m_sharedImages
    // Shared images faded to a view's alpha, by the image's cache key and the alpha.
    const QImage &fadedImage(const QImage &image, double alpha);
    std::unordered_map<quint64, QImage> m_fadedImages;
    qint64 m_lastFadedFrom = 0;
    double m_lastFadedAlpha = 0;
    const QImage *m_lastFaded = nullptr;
    struct ShapeLayer
    {
        double scale = 0;
        double dpr = 0;
        std::vector<std::pair<quint64, quint64>> shapes; // the id and revision of each shape drawn
        const MapContent *content = nullptr;
        std::unordered_map<quint64, QImage> tiles; // null for a square no line reaches
        std::unordered_map<quint64, quint64> lastUsed;
        bool complete = false; // its last frame had every square the view needed
        // The square being drawn, with the lines drawn into it so far (in their order).
        struct Partial
        {
            quint64 key = 0;
            QImage image;
            size_t drawn = 0;
        } partial;
    };
    // Hands the layer's squares to the spares and empties it.
    void recycle(ShapeLayer &layer);
    void keepSpare(QImage &&square);
    QImage takeSquare(int pixels, double dpr);

    ShapeLayer m_layer;
    // What stands in, stretched, for squares not yet drawn at the current scale: the last layer
    // that covered the whole view, so that a pinch whose frames each draw only some squares
    // never leaves the lines blank.
    ShapeLayer m_previousLayer;
    // Pixel buffers of squares no longer shown. A fresh buffer costs a page fault for every
    // 4 KiB on its first touch, which was most of the time of drawing a new square.
    std::vector<QImage> m_spareSquares;
    size_t m_squaresInView = 0;
    QImage m_translucentLayer; // reused for blending a translucent line within one square
    quint64 m_frame = 0;
    QElapsedTimer m_frameTimer;
    double m_lastAnnotationMs = 0;
    const MapContent *m_timedContent = nullptr; // what m_lastAnnotationMs was measured with
    size_t m_timedAnnotations = 0;
    double m_shapeMs = 0;       // how long drawing a line into a square took lately (lines that show)
    double m_layDownMs = 0;     // how long laying the squares down took last frame
    bool m_linesRested = false; // the last frame had no time for lines and drew none
    bool m_opaqueShapes = false;
    double m_imageDpr = 0;
};

// Pieces of a polyline (view points) that lie within rect, cut where the line leaves it. Keeps
// QPainter away from coordinates far outside the view when the map is zoomed in closely.
QList<QPolygonF> clipPolyline(const QPolygonF &line, const QRectF &rect);
// The part of a closed polygon within rect (Sutherland–Hodgman).
QPolygonF clipPolygon(const QPolygonF &polygon, const QRectF &rect);

} // namespace fq
