#pragma once

// The ground of the 3D view with its relief: the flat map's ground (its tiles, then lines, areas
// and the grid drawn flat) laid over the heights of the land, at true scale, shaded by the light
// of the north-west.
//
// A frame goes in two steps: prepare() lays a mesh of cells over a band of the tilted flat view,
// each corner raised by its height (taken from terrain tiles at the detail its cell shows at:
// coarser in the distance), and draw() fills the screen from the mesh, nearest ground first. Each
// pixel's colour is read where its ground lies: from the tiles of the zoom level that ground
// shows at (as a texture's finer and coarser levels are read), and from the flat image of what
// lies above the tiles. Every pixel's distance to the ground it shows is kept: the markers and
// the hit tests read it afterwards, so that a marker behind a ridge is hidden.
//
// Heights are relative to the ground at the view's middle, which the camera looks at: there the
// relief and the flat tilted map meet. The surface needs no window and no network.

#include "map/mapviewport.h"
#include "map/pitchprojection.h"
#include "map/placedimage.h"
#include "map/tilesource.h"

#include <QImage>
#include <QRgb>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace fq {

class ReliefSurface
{
public:
    // The heights of the land: metres at a map point from the tiles of a zoom level (or the
    // nearest coarser ones at hand), none where nothing is known yet. Must not block.
    struct Heights
    {
        std::function<std::optional<double>(const MapPoint &point, int zoom)> at;
        int maximumZoom = 15;
        int tileSize = 256;
    };

    // Screen points between the mesh's corners, across and along: at least this, and no more
    // than maxCells cells across the band.
    static constexpr double cellPoints = 8;
    static constexpr int maxCells = 120;

    // Lays the mesh over `band` (points of the tilted flat map's view; may reach past the view's
    // edges) for this viewport and tilt. False, with nothing laid, when no height is known
    // anywhere in it: the flat tilted map is then what shows.
    bool prepare(const MapViewport &viewport, const PitchProjection &tilt, const QRectF &band,
                 const Heights &heights);
    bool isPrepared() const { return m_prepared; }

    // The part of the band whose ground shows within `view` (view points): what the image the
    // relief is coloured from must cover. Mild relief needs little more than the view.
    QRectF neededBand(const QRectF &view) const;

    // What the ground is coloured from: the flat map's own layers.
    struct Ground
    {
        QRgb background = 0xffeeeeee; // where no tile is at hand (opaque)
        // A layer of tiles. Its tiles are looked up as the drawing first reads them, on the
        // drawing threads one at a time, while the calling thread waits in draw(): `cached` may
        // read what the calling thread keeps. Those not in memory are asked for once the drawing
        // is done, on the calling thread, the nearest last; the nearest coarser ones at hand
        // stand in meanwhile.
        struct Tiles
        {
            std::function<const QImage *(const TilePath &)> cached; // the tile in memory, or null
            std::function<void(const TilePath &)> request;         // null: ask for none
            int tileSize = 256;
            int minimumZ = 0, maximumZ = 19;
            double alpha = 1;
        };
        std::vector<Tiles> tiles; // the lowest first
        // Lines, areas and the grid over the tiles: a flat image (premultiplied, transparent
        // elsewhere) whose top left lies at `aboveOrigin` (flat view points), `aboveScale`
        // pixels a point. None: nothing above the tiles.
        const QImage *above = nullptr;
        QPointF aboveOrigin;
        double aboveScale = 1;
        quint64 aboveRevision = 0; // changes whenever the image is drawn anew
        // The sky, from the top of the view to its bottom, wherever no ground shows.
        QRgb skyTop = 0xff9cc3e6, skyBottom = 0xffddeaf4;
    };

    // Draws the relief and the sky into `target` (device pixels, `devicePixelRatio` a point;
    // ARGB32 or RGB32), coloured from `ground`.
    void draw(QImage &target, const Ground &ground, double devicePixelRatio);

    // Lays images over what draw() drew into `target` (the same pixels and pixel ratio), in their
    // order, on the drawing threads: the markers standing on the relief.
    void lay(QImage &target, const std::vector<PlacedImage> &images, double devicePixelRatio);

    // After draw(): where the ground under a view point lies on the flat map (flat view points);
    // none where the pixel shows sky.
    std::optional<QPointF> flatPointAt(QPointF view) const;
    // Where a map point's ground shows, with its depth; none behind the camera.
    std::optional<PitchProjection::Raised> place(const MapPoint &point) const;
    // The same, none also where ground in front of it hides it, or where it lies beyond the
    // ground drawn (after draw()).
    std::optional<QPointF> placeVisible(const MapPoint &point) const;
    // The same for many points at once, on the drawing threads: placed[i] for points[i].
    void placeVisible(const std::vector<MapPoint> &points, std::vector<std::optional<QPointF>> &placed) const;
    // The height of the ground at a map point, in metres, at the finest detail at hand.
    std::optional<double> heightAt(const MapPoint &point) const;
    // The height of the ground at the view's middle: the relief's level zero.
    double datum() const { return m_datum; }

    // For benchmarks: the memory the mesh and the pixel buffers hold.
    size_t bytesHeld() const;

private:
    struct Corner
    {
        float sx = 0, sy = 0; // where it shows, points
        float depth = 0;      // 0: not shown (behind the camera)
        float fx = 0, fy = 0; // on the flat map, view points
        float shade = 1;
        double mx = 0, my = 0; // the map point
    };
    // A tile's pixels as a triangle reads them: its own, or the part of a coarser tile that
    // covers it. A tile pixel is 2^shift image pixels (below zero, a fraction of one).
    struct Texels
    {
        const uchar *bits = nullptr;
        qsizetype stride = 0;
        int shift = 0;
        int x0 = 0, y0 = 0;     // the part's top left in the image
        int xMax = 0, yMax = 0; // the last pixels read with their right and lower neighbours
    };
    struct Frame;
    static bool squareIsEmpty(const Frame &frame, int x, int y);
    int zoomForDepth(double depth) const;
    // Where a point of the flat tilted view (its place at level zero) shows on the mesh; none
    // beyond the mesh.
    std::optional<PitchProjection::Raised> onMesh(const PitchProjection::Raised &level) const;
    int tileZoom(const Corner &a, const Corner &b, const Corner &c, const Ground::Tiles &tiles) const;
    // The pixels of a tile of a layer, as a key (see tileKey), looked up the first time a
    // triangle at that depth asks for them; none where no tile is at hand.
    const Texels *texelsFor(const Ground &ground, quint64 key, float depth);
    void askForMissingTiles(const Ground &ground);
    void rasterise(const Frame &frame, int rowFrom, int rowTo);
    // Calls triangle(a, b, c) for each triangle of the row of cells below corner row j that
    // shows, left to right: each cell split from its top right corner to its bottom left.
    template <typename Triangle> void forTrianglesOfRow(int j, Triangle &&triangle) const;

    MapViewport m_viewport;
    PitchProjection m_tilt;
    Heights m_heights;
    QRectF m_band;
    double m_datum = 0;
    double m_dpr = 1;
    int m_columns = 0, m_rows = 0;
    std::vector<Corner> m_corners;
    bool m_prepared = false;

    uchar *m_out = nullptr; // the target's pixels, while draw() runs
    qsizetype m_outStride = 0;
    int m_width = 0, m_height = 0;
    double m_cell = cellPoints;
    std::vector<float> m_depth; // per device pixel; +inf where no ground shows
    std::vector<std::pair<float, float>> m_rowSpan; // the screen rows each row of cells reaches
    // The tiles of this frame, by layer and path, as they were found: the pixels read, or none
    // (missing: to be asked for), with the least depth they were wanted at.
    struct Found
    {
        Texels texels;
        bool known = false;
        bool missing = false;
        std::atomic<float> depth{std::numeric_limits<float>::max()};
    };
    std::unordered_map<quint64, Found> m_texels;
    std::shared_mutex m_texelsMutex; // the map of tiles found
    std::mutex m_lookupMutex;        // asking where tiles are kept, one thread at a time
    // Which squares of the image above the tiles hold nothing, learnt as pixels read them and
    // kept while the image stays the same: 0 not yet known, 1 empty, 2 not.
    std::unique_ptr<std::atomic<quint8>[]> m_aboveEmpty;
    size_t m_aboveEmptySize = 0;
    quint64 m_aboveEmptyFor = 0;
    QSize m_aboveEmptyImage;
};

} // namespace fq
