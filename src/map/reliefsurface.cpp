#include "map/reliefsurface.h"

#include "platform/geo.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace fq {

namespace {

constexpr float noGround = std::numeric_limits<float>::infinity();

// The light: from the north-west, 45° above the horizon, as hill shading has it.
constexpr double lightAzimuth = 315;
constexpr double lightAltitude = 45;
// How strongly slopes darken and brighten: 1 is plain Lambert shading.
constexpr double shadeStrength = 0.75;

std::optional<double> heightFrom(const ReliefSurface::Heights &heights, const MapPoint &point, int zoom)
{
    if (!heights.at || !std::isfinite(point.x) || !std::isfinite(point.y))
        return std::nullopt;
    const std::optional<double> h = heights.at(point, zoom);
    return h && std::isfinite(*h) ? h : std::nullopt;
}

// Map points per metre of ground at a map point's latitude (the Mercator stretch, 1 / cos φ, is
// cosh of the map's own y).
double mapPointsPerMetreAt(double y)
{
    const double stretch = std::cosh(std::numbers::pi * (1 - 2 * y / geo::worldSize));
    return geo::worldSize / (2 * std::numbers::pi * geo::earthRadiusMetres) * stretch;
}

// A colour between two, f of 256 toward b, two channels at a time.
inline quint32 mix(quint32 a, quint32 b, quint32 f)
{
    const quint32 g = 256 - f;
    const quint32 rb = (((a & 0xff00ffu) * g + (b & 0xff00ffu) * f) >> 8) & 0xff00ffu;
    const quint32 ag = (((a >> 8) & 0xff00ffu) * g + ((b >> 8) & 0xff00ffu) * f) & 0xff00ff00u;
    return rb | ag;
}

// Runs work(from, to) over strips of `rows` side by side on a few threads (the calling one
// among them), and returns once all are done.
template <typename Work> void acrossRows(int rows, Work &&work)
{
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    if (threads == 1 || rows < 64) {
        work(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    const int strip = (rows + threads - 1) / threads;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(
            [&work, t, strip, rows] { work(std::min(rows, t * strip), std::min(rows, (t + 1) * strip)); });
    work(0, std::min(rows, strip));
    for (std::thread &w : workers)
        w.join();
}

} // namespace

int ReliefSurface::zoomForDepth(double depth) const
{
    // The tiles whose pixels are about as far apart as the mesh's corners at that distance.
    const double spacing = m_cell * std::max(depth, 1.0) / m_tilt.cameraDistance(); // flat points
    const double mapPoints = spacing / m_viewport.scale();
    const double z = std::ceil(std::log2(geo::worldSize / (m_heights.tileSize * mapPoints)));
    return int(std::clamp(std::isfinite(z) ? z : 0.0, 0.0, double(m_heights.maximumZoom)));
}

bool ReliefSurface::prepare(const MapViewport &viewport, const PitchProjection &tilt, const QRectF &band,
                            const Heights &heights)
{
    m_prepared = false;
    m_viewport = viewport;
    m_tilt = tilt;
    m_heights = heights;
    m_band = band;
    if (!tilt.isTilted() || band.isEmpty() || !heights.at)
        return false;
    m_cell = std::max(cellPoints, band.width() / maxCells);
    m_columns = std::max(2, int(std::ceil(band.width() / m_cell)) + 1);
    m_rows = std::max(2, int(std::ceil(band.height() / m_cell)) + 1);
    const size_t count = size_t(m_columns) * size_t(m_rows);

    struct Ground
    {
        QPointF flat;
        double metres = qQNaN();
        double pointsPerMetre = 0;
        bool valid = false;
    };
    std::vector<Ground> ground(count);
    std::vector<MapPoint> points(count);
    std::vector<int> zooms(size_t(m_rows), -1);
    const double dx = band.width() / (m_columns - 1), dy = band.height() / (m_rows - 1);
    // Where the corners lie on the map, on several threads; their heights then on this one (the
    // heights are read where they are kept, on this thread alone).
    acrossRows(m_rows, [&](int from, int to) {
        for (int j = from; j < to; ++j) {
            const double sy = band.top() + j * dy;
            for (int i = 0; i < m_columns; ++i) {
                const size_t k = size_t(j) * m_columns + i;
                Ground &g = ground[k];
                const auto flat = tilt.flatPoint(QPointF(band.left() + i * dx, sy));
                if (!flat)
                    continue;
                g.flat = *flat;
                g.valid = true;
                points[k] = viewport.mapPointForViewPoint(*flat);
                g.pointsPerMetre = mapPointsPerMetreAt(points[k].y) * viewport.scale();
                // The detail of a row follows its distance, the same across it.
                if (zooms[size_t(j)] < 0) {
                    const auto raised = tilt.raisedPoint(*flat, 0);
                    zooms[size_t(j)] = zoomForDepth(raised ? raised->depth : tilt.cameraDistance());
                }
            }
        }
    });
    size_t known = 0;
    for (int j = 0; j < m_rows; ++j) {
        for (int i = 0; i < m_columns; ++i) {
            const size_t k = size_t(j) * m_columns + i;
            if (!ground[k].valid)
                continue;
            if (const auto h = heightFrom(heights, points[k], zooms[size_t(j)])) {
                ground[k].metres = *h;
                ++known;
            }
        }
    }
    if (known == 0)
        return false;

    // Level zero: the ground the camera looks at, else the middle of what is known.
    const MapPoint middle =
        viewport.mapPointForViewPoint(QPointF(tilt.viewSize().width() / 2, tilt.viewSize().height() / 2));
    if (const auto h = heightFrom(heights, middle, zoomForDepth(tilt.cameraDistance()))) {
        m_datum = *h;
    } else {
        std::vector<double> all;
        all.reserve(known);
        for (const Ground &g : ground)
            if (std::isfinite(g.metres))
                all.push_back(g.metres);
        std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
        m_datum = all[all.size() / 2];
    }
    // The camera stays above the ground beneath it: where that ground rises near the camera's
    // height, the whole relief is lowered under it.
    {
        const MapPoint below = viewport.mapPointForViewPoint(tilt.cameraFlatPoint());
        if (const auto h = heightFrom(heights, below, zoomForDepth(tilt.cameraDistance() * 0.1))) {
            const double perMetre = mapPointsPerMetreAt(below.y) * viewport.scale();
            const double highest = 0.85 * tilt.cameraHeight() / perMetre; // metres above level zero
            if (perMetre > 0 && *h - m_datum > highest)
                m_datum = *h - highest;
        }
    }

    // Raised corners, where they show, and their shading.
    m_corners.assign(count, Corner{});
    std::vector<double> up(count, 0.0);
    for (size_t k = 0; k < count; ++k) {
        const Ground &g = ground[k];
        if (g.valid)
            up[k] = (std::isfinite(g.metres) ? g.metres - m_datum : 0.0) * g.pointsPerMetre;
    }
    const double heading = viewport.heading() * std::numbers::pi / 180;
    const double azimuth = lightAzimuth * std::numbers::pi / 180 - heading;
    const double altitude = lightAltitude * std::numbers::pi / 180;
    const double lx = std::sin(azimuth) * std::cos(altitude), ly = -std::cos(azimuth) * std::cos(altitude),
                 lz = std::sin(altitude);
    acrossRows(m_rows, [&](int from, int to) {
        for (int j = from; j < to; ++j) {
            for (int i = 0; i < m_columns; ++i) {
                const size_t k = size_t(j) * m_columns + i;
                const Ground &g = ground[k];
                if (!g.valid)
                    continue;
                Corner &corner = m_corners[k];
                const auto raised = tilt.raisedPoint(g.flat, up[k]);
                corner.u = float(i * dx); // points from the band's top left, device pixels in draw()
                corner.v = float(j * dy);
                if (!raised)
                    continue;
                corner.sx = float(raised->screen.x());
                corner.sy = float(raised->screen.y());
                corner.depth = float(raised->depth);
                // The slope from the neighbours on either side.
                auto at = [&](int ii, int jj) -> size_t {
                    ii = std::clamp(ii, 0, m_columns - 1);
                    jj = std::clamp(jj, 0, m_rows - 1);
                    const size_t n = size_t(jj) * m_columns + ii;
                    return ground[n].valid ? n : k;
                };
                const size_t l = at(i - 1, j), r = at(i + 1, j), t = at(i, j - 1), b = at(i, j + 1);
                const double ax = ground[r].flat.x() - ground[l].flat.x(),
                             ay = ground[r].flat.y() - ground[l].flat.y(), az = up[r] - up[l];
                const double bx = ground[b].flat.x() - ground[t].flat.x(),
                             by = ground[b].flat.y() - ground[t].flat.y(), bz = up[b] - up[t];
                double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
                const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
                if (length > 0 && nz > 0) {
                    nx /= length;
                    ny /= length;
                    nz /= length;
                    const double lit = std::max(0.0, nx * lx + ny * ly + nz * lz) / lz;
                    corner.shade = float(std::clamp(1 + shadeStrength * (lit - 1), 0.3, 1.35));
                }
            }
        }
    });
    m_prepared = true;
    return true;
}

QRectF ReliefSurface::neededBand(const QRectF &view) const
{
    if (!m_prepared)
        return m_band;
    const QRectF seen = view.adjusted(-2 * m_cell, -2 * m_cell, 2 * m_cell, 2 * m_cell);
    double x0 = qInf(), y0 = qInf(), x1 = -qInf(), y1 = -qInf();
    for (const Corner &c : m_corners) {
        if (c.depth > 0 && seen.contains(QPointF(c.sx, c.sy))) {
            x0 = std::min(x0, double(c.u));
            x1 = std::max(x1, double(c.u));
            y0 = std::min(y0, double(c.v));
            y1 = std::max(y1, double(c.v));
        }
    }
    if (!(x0 <= x1 && y0 <= y1))
        return m_band;
    const QRectF needed = QRectF(QPointF(x0, y0), QPointF(x1, y1))
                              .translated(m_band.topLeft())
                              .adjusted(-1.5 * m_cell, -1.5 * m_cell, 1.5 * m_cell, 1.5 * m_cell);
    const QRectF inBand = needed & m_band;
    return QRectF(QPointF(std::floor(inBand.left()), std::floor(inBand.top())),
                  QPointF(std::ceil(inBand.right()), std::ceil(inBand.bottom())));
}

void ReliefSurface::draw(QImage &target, const QImage &ground, QPointF groundTopLeft, double devicePixelRatio)
{
    m_dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    m_groundTopLeft = groundTopLeft;
    // The pixels are taken once, here: bits() may copy an image shared with another, which the
    // threads below must not do side by side.
    m_out = target.bits();
    m_outStride = target.bytesPerLine();
    m_width = target.width();
    m_height = target.height();
    const size_t pixels = size_t(m_width) * size_t(m_height);
    m_depth.assign(pixels, noGround);
    m_where.resize(pixels);
    if (!m_prepared || m_width <= 0 || m_height <= 0 || ground.isNull())
        return;
    // Device pixels for the corners, where they show and on the ground image (less its pixel's
    // half, so that a pixel's middle reads the image's pixel it covers).
    const QPointF shift = groundTopLeft - m_band.topLeft();
    for (Corner &c : m_corners) {
        c.sx *= float(m_dpr);
        c.sy *= float(m_dpr);
        c.u = (c.u - float(shift.x())) * float(m_dpr) - 0.5f;
        c.v = (c.v - float(shift.y())) * float(m_dpr) - 0.5f;
    }
    const QImage *texture = &ground;
    QImage converted;
    if (ground.format() != QImage::Format_RGB32 && ground.format() != QImage::Format_ARGB32_Premultiplied &&
        ground.format() != QImage::Format_ARGB32) {
        converted = ground.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        texture = &converted;
    }
    // Strips of rows side by side, each drawing every cell that reaches into it.
    acrossRows(m_height, [this, texture](int from, int to) { rasterise(*texture, from, to); });
    for (Corner &c : m_corners) {
        c.sx /= float(m_dpr);
        c.sy /= float(m_dpr);
        c.u = (c.u + 0.5f) / float(m_dpr) + float(shift.x());
        c.v = (c.v + 0.5f) / float(m_dpr) + float(shift.y());
    }
}

void ReliefSurface::rasterise(const QImage &ground, int rowFrom, int rowTo)
{
    const int tw = ground.width(), th = ground.height();
    if (tw < 2 || th < 2)
        return;
    const uchar *bits = ground.constBits();
    const qsizetype stride = ground.bytesPerLine();
    uchar *out = m_out;
    const qsizetype outStride = m_outStride;
    const float maxX = float(tw - 1) - 0.001f, maxY = float(th - 1) - 0.001f;

    auto triangle = [&](const Corner &a, const Corner &b, const Corner &c) {
        const float minYf = std::min({a.sy, b.sy, c.sy}), maxYf = std::max({a.sy, b.sy, c.sy});
        const int y0 = std::max(rowFrom, int(std::floor(minYf))),
                  y1 = std::min(rowTo - 1, int(std::ceil(maxYf)));
        if (y0 > y1)
            return;
        const float minXf = std::min({a.sx, b.sx, c.sx}), maxXf = std::max({a.sx, b.sx, c.sx});
        if (maxXf < 0 || minXf > float(m_width))
            return;
        const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
        if (std::abs(area) < 1e-6f)
            return;
        const float inv = 1.0f / area;
        // Each attribute is a plane over the screen: its value at a's corner and its steps.
        struct Plane
        {
            float at, dx, dy;
        };
        auto plane = [&](float fa, float fb, float fc) {
            const float db = fb - fa, dc = fc - fa;
            const float dx = ((c.sy - a.sy) * db - (b.sy - a.sy) * dc) * inv;
            const float dy = ((b.sx - a.sx) * dc - (c.sx - a.sx) * db) * inv;
            return Plane{fa - dx * a.sx - dy * a.sy, dx, dy};
        };
        const Plane depth = plane(a.depth, b.depth, c.depth), u = plane(a.u, b.u, c.u),
                    v = plane(a.v, b.v, c.v), shade = plane(a.shade, b.shade, c.shade);
        // The edges, each as a line that the inside lies on the left of (for this winding).
        const float sign = area > 0 ? 1.0f : -1.0f;
        struct Edge
        {
            float a, b, c; // a·x + b·y + c ≥ 0 inside
        };
        auto edge = [&](const Corner &p, const Corner &q) {
            return Edge{-(q.sy - p.sy) * sign, (q.sx - p.sx) * sign,
                        ((q.sy - p.sy) * p.sx - (q.sx - p.sx) * p.sy) * sign};
        };
        const Edge edges[3] = {edge(a, b), edge(b, c), edge(c, a)};
        constexpr float slack = 1e-3f; // shared edges: no crack between neighbours
        for (int y = y0; y <= y1; ++y) {
            const float py = float(y) + 0.5f;
            // The span of pixel centres inside all three edges.
            float lo = 0.5f, hi = float(m_width) - 0.5f;
            bool empty = false;
            for (const Edge &e : edges) {
                const float d = e.b * py + e.c;
                if (e.a > 1e-12f)
                    lo = std::max(lo, -d / e.a - slack);
                else if (e.a < -1e-12f)
                    hi = std::min(hi, -d / e.a + slack);
                else if (d < -slack)
                    empty = true;
            }
            if (empty || lo > hi)
                continue;
            const int x0 = std::max(0, int(std::ceil(lo - 0.5f))),
                      x1 = std::min(m_width - 1, int(std::floor(hi - 0.5f)));
            if (x0 > x1)
                continue;
            const float px = float(x0) + 0.5f;
            float z = depth.at + depth.dx * px + depth.dy * py;
            float tu = u.at + u.dx * px + u.dy * py, tv = v.at + v.dx * px + v.dy * py;
            float sh = shade.at + shade.dx * px + shade.dy * py;
            auto *line = reinterpret_cast<quint32 *>(out + y * outStride);
            float *depths = m_depth.data() + size_t(y) * size_t(m_width);
            quint32 *where = m_where.data() + size_t(y) * size_t(m_width);
            for (int x = x0; x <= x1; ++x, z += depth.dx, tu += u.dx, tv += v.dx, sh += shade.dx) {
                if (z >= depths[x])
                    continue;
                depths[x] = z;
                // The flat map's colour there, between its four nearest pixels, shaded: darker
                // toward black, lighter toward white.
                const float tx = std::clamp(tu, 0.0f, maxX), ty = std::clamp(tv, 0.0f, maxY);
                const int ix = int(tx), iy = int(ty);
                where[x] = (quint32(iy) << 16) | quint32(ix);
                const quint32 fx = quint32((tx - float(ix)) * 256), fy = quint32((ty - float(iy)) * 256);
                const auto *p0 = reinterpret_cast<const quint32 *>(bits + iy * stride) + ix;
                const auto *p1 = reinterpret_cast<const quint32 *>(bits + (iy + 1) * stride) + ix;
                const quint32 colour = mix(mix(p0[0], p0[1], fx), mix(p1[0], p1[1], fx), fy);
                const int s = int(sh * 256);
                const quint32 shaded = s <= 256 ? mix(0xff000000u, colour, quint32(std::max(0, s)))
                                                : mix(colour, 0xffffffffu, quint32(std::min(256, s - 256)));
                line[x] = 0xff000000u | shaded;
            }
        }
    };
    // Nearest rows first, so that the farther ground they hide costs no more than a test.
    for (int j = m_rows - 2; j >= 0; --j) {
        for (int i = 0; i + 1 < m_columns; ++i) {
            const Corner &a = m_corners[size_t(j) * m_columns + i];
            const Corner &b = m_corners[size_t(j) * m_columns + i + 1];
            const Corner &c = m_corners[size_t(j + 1) * m_columns + i];
            const Corner &d = m_corners[size_t(j + 1) * m_columns + i + 1];
            if (a.depth > 0 && b.depth > 0 && c.depth > 0)
                triangle(a, b, c);
            if (b.depth > 0 && d.depth > 0 && c.depth > 0)
                triangle(b, d, c);
        }
    }
}

std::optional<QPointF> ReliefSurface::tiltedPointAt(QPointF view) const
{
    if (!m_prepared || m_depth.empty())
        return std::nullopt;
    const int x = int(std::floor(view.x() * m_dpr)), y = int(std::floor(view.y() * m_dpr));
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return std::nullopt;
    const size_t k = size_t(y) * size_t(m_width) + size_t(x);
    if (m_depth[k] == noGround)
        return std::nullopt;
    const quint32 where = m_where[k];
    return m_groundTopLeft + QPointF((double(where & 0xffff) + 1) / m_dpr, (double(where >> 16) + 1) / m_dpr);
}

std::optional<double> ReliefSurface::heightAt(const MapPoint &point) const
{
    return heightFrom(m_heights, point, m_heights.maximumZoom);
}

std::optional<PitchProjection::Raised> ReliefSurface::place(const MapPoint &point) const
{
    if (!m_prepared)
        return std::nullopt;
    const QPointF flat = m_viewport.viewPointForMapPoint(point);
    const auto level = m_tilt.raisedPoint(flat, 0);
    if (!level)
        return std::nullopt;
    // The same detail as the mesh has there, so that a marker stands on the ground drawn.
    const std::optional<double> metres = heightFrom(m_heights, point, zoomForDepth(level->depth));
    if (!metres)
        return level;
    const double perMetre = mapPointsPerMetreAt(point.y) * m_viewport.scale();
    return m_tilt.raisedPoint(flat, (*metres - m_datum) * perMetre);
}

std::optional<QPointF> ReliefSurface::placeVisible(const MapPoint &point) const
{
    const auto raised = place(point);
    if (!raised)
        return std::nullopt;
    const int x = int(std::floor(raised->screen.x() * m_dpr)),
              y = int(std::floor(raised->screen.y() * m_dpr));
    if (x >= 0 && y >= 0 && x < m_width && y < m_height && !m_depth.empty()) {
        // Hidden when the ground drawn at its pixel lies clearly nearer than it: a ridge in front.
        // Its own ground is about as far; a little slack covers the mesh's straight cells.
        const float ground = m_depth[size_t(y) * size_t(m_width) + size_t(x)];
        const double slack = 0.03 * raised->depth + 2 * m_cell;
        if (ground != noGround && ground < raised->depth - slack)
            return std::nullopt;
    }
    return raised->screen;
}

size_t ReliefSurface::bytesHeld() const
{
    return m_corners.capacity() * sizeof(Corner) + m_depth.capacity() * sizeof(float) +
           m_where.capacity() * sizeof(quint32);
}

} // namespace fq
