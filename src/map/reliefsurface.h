#pragma once

// The ground of the 3D view with its relief. The tilted flat map (tiles, lines, areas: all that
// lies on the ground) is drawn first, as the flat tilted view draws it; this surface then lays it
// over the heights of the land, at true scale, shaded by the light of the north-west.
//
// A frame goes in two steps: prepare() lays a mesh of cells over the part of the tilted flat map
// that was drawn, each corner raised by its height (taken from terrain tiles at the detail its
// cell shows at: coarser in the distance), and draw() fills the screen from the mesh, nearest
// ground first, keeping for every pixel the distance to the ground it shows and where that ground
// lies on the flat map. The pointer, the markers and the hit tests read those afterwards: a click
// picks the ground under it, and a marker behind a ridge is hidden.
//
// Heights are relative to the ground at the view's middle, which the camera looks at: there the
// relief and the flat tilted map meet. The surface needs no window and no network.

#include "map/mapviewport.h"
#include "map/pitchprojection.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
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
    static constexpr int maxCells = 200;

    // Lays the mesh over `band` (points of the tilted flat map's view; may reach past the view's
    // edges) for this viewport and tilt. False, with nothing laid, when no height is known
    // anywhere in it: the flat tilted map is then what shows.
    bool prepare(const MapViewport &viewport, const PitchProjection &tilt, const QRectF &band,
                 const Heights &heights);
    bool isPrepared() const { return m_prepared; }

    // The part of the band whose ground shows within `view` (view points): what the image the
    // relief is coloured from must cover. Mild relief needs little more than the view.
    QRectF neededBand(const QRectF &view) const;

    // Draws the relief into `target` (device pixels, `devicePixelRatio` a point; ARGB32 or RGB32),
    // its colours from `ground`: the tilted flat map from `groundTopLeft` (view points of the
    // flat tilted view) at the same pixel ratio. Pixels that show no ground keep what they held
    // (the sky).
    void draw(QImage &target, const QImage &ground, QPointF groundTopLeft, double devicePixelRatio);

    // After draw(): where the ground under a view point lies on the tilted flat map (view points
    // of the flat tilted view); none where the pixel shows no ground.
    std::optional<QPointF> tiltedPointAt(QPointF view) const;
    // Where a map point's ground shows, with its depth; none behind the camera.
    std::optional<PitchProjection::Raised> place(const MapPoint &point) const;
    // The same, none also where ground in front of it hides it (after draw()).
    std::optional<QPointF> placeVisible(const MapPoint &point) const;
    // The height of the ground at a map point, in metres, at the finest detail at hand.
    std::optional<double> heightAt(const MapPoint &point) const;
    // The height of the ground at the view's middle: the relief's level zero.
    double datum() const { return m_datum; }

    // For benchmarks: the memory the mesh and the pixel buffers hold.
    size_t bytesHeld() const;

private:
    struct Corner
    {
        float sx = 0, sy = 0;   // where it shows, device pixels
        float depth = 0;        // 0: not shown (behind the camera)
        float u = 0, v = 0;     // on the tilted flat map, device pixels of the ground image
        float shade = 1;
    };
    int zoomForDepth(double depth) const;
    void rasterise(const QImage &ground, int rowFrom, int rowTo);

    MapViewport m_viewport;
    PitchProjection m_tilt;
    Heights m_heights;
    QRectF m_band;
    QPointF m_groundTopLeft;
    double m_datum = 0;
    double m_dpr = 1;
    int m_columns = 0, m_rows = 0;
    std::vector<Corner> m_corners;
    bool m_prepared = false;

    uchar *m_out = nullptr; // the target's pixels, while draw() runs
    qsizetype m_outStride = 0;
    int m_width = 0, m_height = 0;
    double m_cell = cellPoints;
    std::vector<float> m_depth;   // per device pixel; +inf where no ground shows
    std::vector<quint32> m_where; // per device pixel: the ground image's pixel it shows, y << 16 | x
};

} // namespace fq
