#include "map/reliefsurface.h"

#include "platform/geo.h"

#include <QPainter>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The threads that draw the relief beside the calling one: started once and kept from frame to
// frame (starting threads every frame costs more than the work they do), apart from the pools that
// load tiles, so that a frame waits on neither. They live until the process ends.
class Helpers
{
public:
    static Helpers &instance()
    {
        static Helpers *const helpers = new Helpers;
        return *helpers;
    }
    int count() const { return int(m_threads.size()); }

    // Runs job on up to `wanted` of the threads (at most count()) while the caller runs it too;
    // returns once all that took it are done. One caller at a time. The job must be one that any
    // number of runs share, as taking pieces of work in turn does: the threads that have not woken
    // by the time the caller is through do not run it at all, and are not waited for.
    void runWith(int wanted, const std::function<void()> &job)
    {
        const std::lock_guard oneCaller(m_caller);
        wanted = std::min(wanted, count());
        m_job = &job;
        m_running.store(wanted, std::memory_order_relaxed);
        // Taking a place reads what was stored before it.
        m_places.store(wanted, std::memory_order_release);
        m_round.fetch_add(1, std::memory_order_release);
        m_round.notify_all();
        job();
        // The places no thread took are no longer offered; those taken are waited for.
        if (const int untaken = m_places.exchange(0, std::memory_order_acq_rel); untaken > 0)
            m_running.fetch_sub(untaken, std::memory_order_acq_rel);
        for (int running = m_running.load(std::memory_order_acquire); running != 0;
             running = m_running.load(std::memory_order_acquire))
            m_running.wait(running, std::memory_order_acquire);
        m_job = nullptr;
    }

private:
    Helpers()
    {
        const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8) - 1;
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this] { serve(); });
    }
    void serve()
    {
        int seen = m_round.load(std::memory_order_acquire);
        for (;;) {
            m_round.wait(seen, std::memory_order_acquire);
            seen = m_round.load(std::memory_order_acquire);
            int places = m_places.load(std::memory_order_relaxed);
            while (places > 0 &&
                   !m_places.compare_exchange_weak(places, places - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            }
            if (places <= 0)
                continue;
            (*m_job)();
            if (m_running.fetch_sub(1, std::memory_order_acq_rel) == 1)
                m_running.notify_all();
        }
    }

    std::mutex m_caller;
    const std::function<void()> *m_job = nullptr;
    // Rounds of work, the places in this one still to take, and the runs not yet through. (Ints:
    // waiting on them is a plain futex.)
    std::atomic<int> m_round{0}, m_places{0}, m_running{0};
    std::vector<std::thread> m_threads;
};

// Runs work(from, to) over `rows` in pieces of `piece` rows, which a few threads (the calling one
// among them) take in turn; returns once all are done.
template <typename Work> void inPieces(int rows, int piece, Work &&work)
{
    const int pieces = (rows + piece - 1) / piece;
    std::atomic<int> next{0};
    const std::function<void()> run = [&] {
        for (int p = next++; p < pieces; p = next++)
            work(p * piece, std::min(rows, (p + 1) * piece));
    };
    Helpers &helpers = Helpers::instance();
    const int wanted = std::min(helpers.count(), pieces - 1);
    if (wanted <= 0)
        run();
    else
        helpers.runWith(wanted, run);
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
    inPieces(m_rows, 8, [&](int from, int to) {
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
    inPieces(m_rows, 8, [&](int from, int to) {
        for (int j = from; j < to; ++j) {
            for (int i = 0; i < m_columns; ++i) {
                const size_t k = size_t(j) * m_columns + i;
                const Ground &g = ground[k];
                if (!g.valid)
                    continue;
                Corner &corner = m_corners[k];
                const auto raised = tilt.raisedPoint(g.flat, up[k]);
                corner.fx = float(g.flat.x());
                corner.fy = float(g.flat.y());
                corner.mx = points[k].x;
                corner.my = points[k].y;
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
    const double dx = m_band.width() / (m_columns - 1), dy = m_band.height() / (m_rows - 1);
    double x0 = qInf(), y0 = qInf(), x1 = -qInf(), y1 = -qInf();
    for (size_t k = 0; k < m_corners.size(); ++k) {
        const Corner &c = m_corners[k];
        if (c.depth > 0 && seen.contains(QPointF(c.sx, c.sy))) {
            const double u = double(k % size_t(m_columns)) * dx, v = double(k / size_t(m_columns)) * dy;
            x0 = std::min(x0, u);
            x1 = std::max(x1, u);
            y0 = std::min(y0, v);
            y1 = std::max(y1, v);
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

namespace {

// A colour times f / 255, premultiplied, two channels at a time.
inline quint32 byteMul(quint32 colour, quint32 f)
{
    const quint32 rb = ((colour & 0xff00ffu) * f + 0x800080u);
    const quint32 ag = (((colour >> 8) & 0xff00ffu) * f + 0x800080u);
    return ((((rb >> 8) & 0xff00ffu) + rb) >> 8 & 0xff00ffu) | ((((ag >> 8) & 0xff00ffu) + ag) & 0xff00ff00u);
}

// A premultiplied colour laid over another.
inline quint32 over(quint32 top, quint32 below)
{
    return top + byteMul(below, 255 - (top >> 24));
}

// The colour between four pixels: p0[0], p0[1] above p1[0], p1[1], fx and fy of 256 toward the
// second of each.
inline quint32 between(const quint32 *p0, const quint32 *p1, quint32 fx, quint32 fy)
{
#if defined(__SSE2__)
    // All four channels of both pixels at once, 16 bits each.
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p0)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p1)), zero);
    const __m128i down = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(short(256 - fy))),
                                                      _mm_mullo_epi16(bottom, _mm_set1_epi16(short(fy)))),
                                        8);
    const short l = short(256 - fx), r = short(fx);
    __m128i across = _mm_mullo_epi16(down, _mm_set_epi16(r, r, r, r, l, l, l, l));
    across = _mm_srli_epi16(_mm_add_epi16(across, _mm_srli_si128(across, 8)), 8);
    return quint32(_mm_cvtsi128_si32(_mm_packus_epi16(across, across)));
#else
    return mix(mix(p0[0], p0[1], fx), mix(p1[0], p1[1], fx), fy);
#endif
}

// A tile of a layer, as a key: layer, zoom, row and column (columns past the antimeridian as
// they come, unwrapped).
inline quint64 tileKey(int layer, int z, int x, int y)
{
    return (quint64(layer) << 58) | (quint64(z) << 52) | (quint64(quint32(y) & 0x3ffffffu) << 26) |
           quint64(quint32(x + (1 << 25)) & 0x3ffffffu);
}

// The parts of a key back.
struct KeyParts
{
    int layer, z, x, y;
};
inline KeyParts partsOf(quint64 key)
{
    return {int(key >> 58), int((key >> 52) & 0x3f), int(key & 0x3ffffffu) - (1 << 25), int((key >> 26) & 0x3ffffffu)};
}

constexpr int maxTileLayers = 4;
constexpr int aboveSquare = 16; // pixels along a side of the squares of the image above the tiles

// Each thread's lists of the highest rows drawn, kept for the next frame.
std::vector<int> &drawnFrom(int which)
{
    thread_local std::vector<int> rows[2];
    return rows[which];
}

} // namespace

// What the threads of one draw() share.
struct ReliefSurface::Frame
{
    const Ground *ground = nullptr;
    int layers = 0;
    quint32 background = 0;
    quint32 alpha[maxTileLayers] = {};
    const uchar *above = nullptr;
    qsizetype aboveStride = 0;
    float aboveX = 0, aboveY = 0, aboveScale = 1;
    int aboveMaxU = 0, aboveMaxV = 0; // the last places read, in 12 bits of a pixel
    int aboveWidth = 0, aboveHeight = 0;
    std::atomic<quint8> *aboveEmpty = nullptr; // by squares of aboveSquare pixels
    int aboveSquaresAcross = 0;
};

// Whether a square of the image above the tiles holds nothing, with the pixels right of it and
// below it that reading its last ones takes in.
bool ReliefSurface::squareIsEmpty(const Frame &frame, int x, int y)
{
    const int x0 = x / aboveSquare * aboveSquare, y0 = y / aboveSquare * aboveSquare;
    const int x1 = std::min(frame.aboveWidth, x0 + aboveSquare + 1), y1 = std::min(frame.aboveHeight, y0 + aboveSquare + 1);
    for (int yy = y0; yy < y1; ++yy) {
        const auto *line = reinterpret_cast<const quint32 *>(frame.above + yy * frame.aboveStride);
        quint32 any = 0;
        for (int xx = x0; xx < x1; ++xx)
            any |= line[xx];
        if (any)
            return false;
    }
    return true;
}

int ReliefSurface::tileZoom(const Corner &a, const Corner &b, const Corner &c, const Ground::Tiles &tiles) const
{
    // The level whose tiles show closest to their own size: the triangle's area on the screen
    // (points) against its area on the map.
    const double onMap = std::abs((b.mx - a.mx) * (c.my - a.my) - (b.my - a.my) * (c.mx - a.mx));
    const double onScreen =
        std::abs(double(b.sx - a.sx) * double(c.sy - a.sy) - double(b.sy - a.sy) * double(c.sx - a.sx)) /
        (m_dpr * m_dpr);
    if (!(onMap > 0) || !(onScreen > 0) || tiles.tileSize <= 0)
        return tiles.minimumZ;
    // A tile of zoom z shows at its size where the scale is 2^z · tileSize / worldSize: z is the
    // rounded half of the binary logarithm of the areas' ratio, scaled so, which its exponent
    // gives (the logarithm of twice it, halved and rounded down).
    const double perTile = geo::worldSize / tiles.tileSize;
    const double ratio = 2 * onScreen / onMap * perTile * perTile;
    if (!std::isfinite(ratio))
        return tiles.maximumZ;
    return std::clamp(std::ilogb(ratio) >> 1, tiles.minimumZ, tiles.maximumZ);
}

const ReliefSurface::Texels *ReliefSurface::texelsFor(const Ground &ground, quint64 key, float depth)
{
    // Tiles found already are read side by side. Each is looked up where tiles are kept but once,
    // one thread at a time (the window's thread waits in draw() meanwhile, so nothing else reads
    // or changes them).
    auto seen = [depth](Found &found) -> const Texels * {
        float least = found.depth.load(std::memory_order_relaxed);
        while (depth < least && !found.depth.compare_exchange_weak(least, depth, std::memory_order_relaxed)) {
        }
        return found.known ? &found.texels : nullptr;
    };
    auto foundAlready = [&]() -> Found * {
        const std::shared_lock lock(m_texelsMutex);
        const auto it = m_texels.find(key);
        return it != m_texels.end() ? &it->second : nullptr;
    };
    if (Found *found = foundAlready())
        return seen(*found);
    const std::lock_guard lookingUp(m_lookupMutex);
    if (Found *found = foundAlready())
        return seen(*found);
    Texels texels;
    bool known = false, missing = false;
    const auto [layer, z, x, y] = partsOf(key);
    const Ground::Tiles &tiles = ground.tiles[size_t(layer)];
    // The tile, or while it loads the nearest coarser one at hand.
    for (int dz = 0; y >= 0 && y < (1 << z) && dz <= std::min(z - tiles.minimumZ, 8); ++dz) {
        const int column = TileMath::wrapColumn(x, z);
        const QImage *image = tiles.cached ? tiles.cached({z - dz, column >> dz, y >> dz}) : nullptr;
        if (!image || image->width() < 2 || image->height() < 2 ||
            (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)) {
            if (dz == 0)
                missing = bool(tiles.request);
            continue;
        }
        // The part of it that covers this tile, in its pixels. Tiles whose images are not a
        // power of two times their size (no server sends such) show the background.
        const int ratio = image->width() / tiles.tileSize;
        if (ratio < 1 || (ratio & (ratio - 1)) != 0 || ratio * tiles.tileSize != image->width() ||
            image->height() != image->width())
            continue;
        const int part = std::max(1, image->width() >> dz);
        texels.bits = image->constBits();
        texels.stride = image->bytesPerLine();
        texels.shift = std::countr_zero(unsigned(ratio)) - dz;
        texels.x0 = (column & ((1 << dz) - 1)) * part;
        texels.y0 = (y & ((1 << dz) - 1)) * part;
        texels.xMax = std::min(image->width() - 2, std::max(texels.x0, texels.x0 + part - 2));
        texels.yMax = std::min(image->height() - 2, std::max(texels.y0, texels.y0 + part - 2));
        texels.x0 = std::min(texels.x0, texels.xMax);
        texels.y0 = std::min(texels.y0, texels.yMax);
        known = true;
        break;
    }
    const std::unique_lock lock(m_texelsMutex);
    Found &found = m_texels.try_emplace(key).first->second;
    found.texels = texels;
    found.known = known;
    found.missing = missing;
    found.depth.store(depth, std::memory_order_relaxed);
    return known ? &found.texels : nullptr;
}

void ReliefSurface::askForMissingTiles(const Ground &ground)
{
    std::vector<std::pair<float, quint64>> missing;
    for (const auto &[key, found] : m_texels)
        if (found.missing)
            missing.emplace_back(found.depth.load(std::memory_order_relaxed), key);
    // The store serves the newest request first: the nearest are asked for last.
    std::sort(missing.begin(), missing.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[depth, key] : missing) {
        const auto [layer, z, x, y] = partsOf(key);
        ground.tiles[size_t(layer)].request({z, TileMath::wrapColumn(x, z), y});
    }
}

void ReliefSurface::draw(QImage &target, const Ground &ground, double devicePixelRatio)
{
    m_dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // The pixels are taken once, here: bits() may copy an image shared with another, which the
    // threads below must not do side by side.
    m_out = target.bits();
    m_outStride = target.bytesPerLine();
    m_width = target.width();
    m_height = target.height();
    m_depth.resize(size_t(m_width) * size_t(m_height));
    if (m_width <= 0 || m_height <= 0)
        return;
    const bool drawn = m_prepared && m_columns >= 2 && m_rows >= 2;
    if (drawn) {
        for (Corner &c : m_corners) {
            c.sx *= float(m_dpr);
            c.sy *= float(m_dpr);
        }
        // The screen rows each row of cells reaches, to pass by those that miss a piece.
        m_rowSpan.assign(size_t(m_rows - 1), {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()});
        for (int j = 0; j + 1 < m_rows; ++j) {
            auto &span = m_rowSpan[size_t(j)];
            for (int jj = j; jj <= j + 1; ++jj) {
                for (int i = 0; i < m_columns; ++i) {
                    const Corner &c = m_corners[size_t(jj) * m_columns + i];
                    if (c.depth > 0) {
                        span.first = std::min(span.first, c.sy);
                        span.second = std::max(span.second, c.sy);
                    }
                }
            }
        }
        m_texels.clear();
    }
    Frame frame;
    frame.ground = &ground;
    frame.layers = std::min(int(ground.tiles.size()), maxTileLayers);
    frame.background = ground.background | 0xff000000u;
    for (int layer = 0; layer < frame.layers; ++layer)
        frame.alpha[layer] = quint32(std::clamp(std::lround(ground.tiles[size_t(layer)].alpha * 255), 0L, 255L));
    if (ground.above && ground.above->width() >= 2 && ground.above->height() >= 2 &&
        ground.above->format() == QImage::Format_ARGB32_Premultiplied) {
        frame.above = ground.above->constBits();
        frame.aboveStride = ground.above->bytesPerLine();
        frame.aboveX = float(ground.aboveOrigin.x());
        frame.aboveY = float(ground.aboveOrigin.y());
        frame.aboveScale = float(ground.aboveScale);
        frame.aboveMaxU = ((ground.above->width() - 2) << 12) + 4095;
        frame.aboveMaxV = ((ground.above->height() - 2) << 12) + 4095;
        frame.aboveWidth = ground.above->width();
        frame.aboveHeight = ground.above->height();
        // Most of that image is empty, and far ground reads it sparsely: which of its squares
        // are is kept from frame to frame while it stays the same.
        frame.aboveSquaresAcross = (frame.aboveWidth + aboveSquare - 1) / aboveSquare;
        const size_t squares = size_t(frame.aboveSquaresAcross) * size_t((frame.aboveHeight + aboveSquare - 1) / aboveSquare);
        if (ground.aboveRevision != m_aboveEmptyFor || ground.above->size() != m_aboveEmptyImage || !m_aboveEmpty ||
            squares != m_aboveEmptySize) {
            if (squares != m_aboveEmptySize || !m_aboveEmpty)
                m_aboveEmpty = std::make_unique<std::atomic<quint8>[]>(squares);
            for (size_t i = 0; i < squares; ++i)
                m_aboveEmpty[i].store(0, std::memory_order_relaxed);
            m_aboveEmptySize = squares;
            m_aboveEmptyFor = ground.aboveRevision;
            m_aboveEmptyImage = ground.above->size();
        }
        frame.aboveEmpty = m_aboveEmpty.get();
    }
    // Pieces of rows, which threads take in turn: each clears its depths, draws every cell that
    // reaches into it, then gives the sky to what shows no ground.
    inPieces(m_height, 32, [&](int from, int to) {
        std::fill(m_depth.begin() + qsizetype(from) * m_width, m_depth.begin() + qsizetype(to) * m_width, noGround);
        if (drawn)
            rasterise(frame, from, to);
        for (int y = from; y < to; ++y) {
            const quint32 f = quint32(std::clamp(256 * (y + 0.5) / m_height, 0.0, 256.0));
            const quint32 sky = mix(ground.skyTop, ground.skyBottom, f) | 0xff000000u;
            auto *line = reinterpret_cast<quint32 *>(m_out + y * m_outStride);
            const float *depths = m_depth.data() + size_t(y) * size_t(m_width);
            for (int x = 0; x < m_width; ++x)
                if (depths[x] == noGround)
                    line[x] = sky;
        }
    });
    if (drawn) {
        askForMissingTiles(ground);
        for (Corner &c : m_corners) {
            c.sx /= float(m_dpr);
            c.sy /= float(m_dpr);
        }
    }
}

void ReliefSurface::lay(QImage &target, const std::vector<PlacedImage> &images, double devicePixelRatio)
{
    if (images.empty() || target.isNull())
        return;
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Where each goes, in the target's pixels: its own pixels one for one at the target's ratio.
    std::vector<QRectF> places;
    places.reserve(images.size());
    for (const PlacedImage &placed : images) {
        const double scale = dpr / std::max(1e-9, placed.image.devicePixelRatio());
        places.emplace_back(std::round(placed.at.x() * dpr), std::round(placed.at.y() * dpr),
                            placed.image.width() * scale, placed.image.height() * scale);
    }
    // The pixels are taken once, here (see draw()); each piece of rows is painted apart.
    uchar *bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const int width = target.width();
    const QImage::Format format = target.format();
    inPieces(target.height(), 32, [&](int from, int to) {
        QImage piece(bits + qsizetype(from) * stride, width, to - from, stride, format);
        QPainter painter(&piece);
        for (size_t k = 0; k < images.size(); ++k) {
            const QRectF &place = places[k];
            if (place.bottom() <= from || place.top() >= to)
                continue;
            painter.setOpacity(images[k].opacity);
            painter.drawImage(place.translated(0, -from), images[k].image, QRectF(images[k].image.rect()));
        }
    });
}

template <typename Triangle> void ReliefSurface::forTrianglesOfRow(int j, Triangle &&triangle) const
{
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

void ReliefSurface::rasterise(const Frame &frame, int rowFrom, int rowTo)
{
    uchar *out = m_out;
    const qsizetype outStride = m_outStride;
    const int layers = frame.layers;
    // Places on images are followed across a span in fixed point: 12 bits of a pixel.
    constexpr int fraction = 12;
    constexpr float unit = float(1 << fraction);
    constexpr int half = 1 << (fraction - 1);

    // The tiles read lately: most triangles read the tiles their neighbours read. (Every part of
    // the key counts toward the slot, so the tiles of one column or row spread over the slots.)
    struct Remembered
    {
        quint64 key = ~quint64(0);
        const Texels *texels = nullptr;
    } remembered[256];
    auto texelsOf = [&](quint64 key, float depth) -> const Texels * {
        Remembered &r = remembered[(key * 0x9e3779b97f4a7c15ull) >> 56];
        if (r.key != key) {
            r.key = key;
            r.texels = texelsFor(*frame.ground, key, depth);
        }
        return r.texels;
    };

    // The highest row drawn in each column of these rows. The ground is drawn nearest first, from
    // below the view's bottom on, and each row of cells joins the one in front of it: what is drawn
    // of a column is all of it from that row down. A triangle that lies wholly below it in every
    // column it reaches is hidden, and passed by.
    std::vector<int> &top = drawnFrom(0), &stripTop = drawnFrom(1);
    top.assign(size_t(m_width), rowTo);
    stripTop.assign(size_t(m_width), rowTo);
    // A row of cells counts once all of it is drawn: its two triangles of a cell each cover but
    // part of the cell's columns.
    int stripFrom = m_width, stripTo = -1;
    auto triangle = [&](const Corner &a, const Corner &b, const Corner &c) {
        const float minYf = std::min({a.sy, b.sy, c.sy}), maxYf = std::max({a.sy, b.sy, c.sy});
        const int y0 = std::max(rowFrom, int(std::floor(minYf))),
                  y1 = std::min(rowTo - 1, int(std::ceil(maxYf)));
        if (y0 > y1)
            return;
        const float minXf = std::min({a.sx, b.sx, c.sx}), maxXf = std::max({a.sx, b.sx, c.sx});
        if (maxXf < 0 || minXf > float(m_width))
            return;
        {
            const int from = std::max(0, int(minXf)), to = std::min(m_width - 1, int(maxXf) + 1);
            int lowest = 0;
            for (int x = from; x <= to; ++x)
                lowest = std::max(lowest, top[size_t(x)]);
            if (y0 >= lowest)
                return;
        }
        const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
        if (std::abs(area) < 1e-6f)
            return;
        const float inv = 1.0f / area;
        // Each attribute is a plane over the screen: its value at the origin and its steps.
        struct Plane
        {
            float at = 0, dx = 0, dy = 0;
            float on(float x, float y) const { return at + dx * x + dy * y; }
        };
        auto plane = [&](float fa, float fb, float fc) {
            const float db = fb - fa, dc = fc - fa;
            const float dx = ((c.sy - a.sy) * db - (b.sy - a.sy) * dc) * inv;
            const float dy = ((b.sx - a.sx) * dc - (c.sx - a.sx) * db) * inv;
            return Plane{fa - dx * a.sx - dy * a.sy, dx, dy};
        };
        const Plane depth = plane(a.depth, b.depth, c.depth), shade = plane(a.shade, b.shade, c.shade);
        // The image of what lies above the tiles: where each corner is on it.
        Plane aboveX, aboveY;
        if (frame.above) {
            const float ox = frame.aboveX, oy = frame.aboveY, k = frame.aboveScale;
            aboveX = plane((a.fx - ox) * k, (b.fx - ox) * k, (c.fx - ox) * k);
            aboveY = plane((a.fy - oy) * k, (b.fy - oy) * k, (c.fy - oy) * k);
        }
        // Each layer of tiles: the place in tile pixels from the top left of the tile under a's
        // corner, and the tiles the triangle reaches (at most three across and down; a sliver
        // that reaches further reads the nearest of them).
        // (Filled in only as far as the layers go: they are set up for every triangle.)
        struct Layer
        {
            Plane x, y;
            int sizeShift;
            int column0, row0, columns, rows;
            const Texels *block[9];
        } tile[maxTileLayers];
        for (int l = 0; l < layers; ++l) {
            Layer &t = tile[l];
            const int size = frame.ground->tiles[size_t(l)].tileSize;
            if (size <= 0 || (size & (size - 1)) != 0) {
                t = Layer{};
                t.sizeShift = 8;
                t.columns = t.rows = 1;
                continue;
            }
            const int z = tileZoom(a, b, c, frame.ground->tiles[size_t(l)]);
            t.sizeShift = std::countr_zero(unsigned(size));
            const double span = TileMath::tileSpan(z), pixels = double(size) / span;
            const int tileX = int(std::floor(a.mx / span)), tileY = int(std::floor(a.my / span));
            const double ox = tileX * span, oy = tileY * span;
            const float ax = float((a.mx - ox) * pixels), bx = float((b.mx - ox) * pixels),
                        cx = float((c.mx - ox) * pixels);
            const float ay = float((a.my - oy) * pixels), by = float((b.my - oy) * pixels),
                        cy = float((c.my - oy) * pixels);
            t.x = plane(ax, bx, cx);
            t.y = plane(ay, by, cy);
            const float perTile = 1.0f / float(size);
            t.column0 = int(std::floor(std::min({ax, bx, cx}) * perTile));
            t.row0 = int(std::floor(std::min({ay, by, cy}) * perTile));
            t.columns = std::clamp(int(std::floor(std::max({ax, bx, cx}) * perTile)) - t.column0 + 1, 1, 3);
            t.rows = std::clamp(int(std::floor(std::max({ay, by, cy}) * perTile)) - t.row0 + 1, 1, 3);
            for (int r = 0; r < t.rows; ++r)
                for (int q = 0; q < t.columns; ++q)
                    t.block[r * 3 + q] =
                        texelsOf(tileKey(l, z, tileX + t.column0 + q, tileY + t.row0 + r), std::min({a.depth, b.depth, c.depth}));
            // From here on, columns and rows count from that of a's corner's tile.
        }
        // The edges, each as the bound it sets on a row's span: x = k0 + k1·y, below (lower
        // bound) or above (upper bound) the inside; a level edge bounds the rows instead.
        const float sign = area > 0 ? 1.0f : -1.0f;
        struct Bound
        {
            float k0 = 0, k1 = 0;
            int kind = 0; // 1 lower, -1 upper, 0 level: rows where k0 + k1·y < 0 are outside
        };
        auto bound = [&](const Corner &p, const Corner &q) {
            const float ea = -(q.sy - p.sy) * sign, eb = (q.sx - p.sx) * sign,
                        ec = ((q.sy - p.sy) * p.sx - (q.sx - p.sx) * p.sy) * sign; // ea·x + eb·y + ec ≥ 0 inside
            if (ea > 1e-12f)
                return Bound{-ec / ea, -eb / ea, 1};
            if (ea < -1e-12f)
                return Bound{-ec / ea, -eb / ea, -1};
            return Bound{ec, eb, 0};
        };
        const Bound bounds[3] = {bound(a, b), bound(b, c), bound(c, a)};
        constexpr float slack = 1e-3f; // shared edges: no crack between neighbours
        auto scaled = [](int v, int shift) { return shift >= 0 ? v << shift : v >> -shift; };
        // The rows of the triangle, for the common cases (one layer of tiles, with or without
        // anything above them; the whole triangle on one tile, as most are) made apart. What
        // changes along a span is held in the loop's own variables, which stay in registers: the
        // pixels it writes could otherwise be taken to overlap anything reached through a
        // reference.
        auto rows = [&]<int fixedLayers, bool withAbove, bool oneTile>() {
            const int count = fixedLayers >= 0 ? fixedLayers : layers;
            const quint32 background = frame.background;
            const int width = m_width;
            float *const depthRows = m_depth.data();
            // With one tile for all the triangle, what is read of it is taken out of the loops.
            const Texels *const only = oneTile ? tile[0].block[0] : nullptr;
            const uchar *const onlyBits = only ? only->bits : nullptr;
            const qsizetype onlyStride = only ? only->stride : 0;
            const int onlyU0 = only ? only->x0 << fraction : 0, onlyV0 = only ? only->y0 << fraction : 0;
            const int onlyU1 = only ? (only->xMax << fraction) + (1 << fraction) - 1 : 0,
                      onlyV1 = only ? (only->yMax << fraction) + (1 << fraction) - 1 : 0;
            const int onlyShift = only ? only->shift : 0;
            const int onlyBaseU = only ? (only->x0 << fraction) - scaled(tile[0].column0 << (fraction + tile[0].sizeShift), onlyShift) - half : 0;
            const int onlyBaseV = only ? (only->y0 << fraction) - scaled(tile[0].row0 << (fraction + tile[0].sizeShift), onlyShift) - half : 0;
            const bool onlyOpaque = frame.alpha[0] == 255;
            const uchar *const above = frame.above;
            const qsizetype aboveStride = frame.aboveStride;
            const int aboveMaxU = frame.aboveMaxU, aboveMaxV = frame.aboveMaxV;
            std::atomic<quint8> *const aboveEmpty = frame.aboveEmpty;
            const size_t squaresAcross = size_t(frame.aboveSquaresAcross);
            const float zStep = depth.dx;
            const int shadeStep = int(shade.dx * 256 * 65536);
            const int aboveDu = int(aboveX.dx * unit), aboveDv = int(aboveY.dx * unit);
            int dtu[maxTileLayers], dtv[maxTileLayers];
            for (int l = 0; l < count; ++l) {
                dtu[l] = int(tile[l].x.dx * unit);
                dtv[l] = int(tile[l].y.dx * unit);
            }
            if constexpr (oneTile) {
                // The rows of the tile the triangle reads, each a line apart in memory, asked for
                // all at once: read as the spans reach them, each would wait in turn.
                const float k = std::ldexp(1.0f, onlyShift);
                const float u0 = float(only->x0) - float(tile[0].column0 << tile[0].sizeShift) * k,
                            v0 = float(only->y0) - float(tile[0].row0 << tile[0].sizeShift) * k;
                float uLo = std::numeric_limits<float>::max(), uHi = std::numeric_limits<float>::lowest();
                float vLo = uLo, vHi = uHi;
                for (const Corner *p : {&a, &b, &c}) {
                    const float u = u0 + tile[0].x.on(p->sx, p->sy) * k, v = v0 + tile[0].y.on(p->sx, p->sy) * k;
                    uLo = std::min(uLo, u);
                    uHi = std::max(uHi, u);
                    vLo = std::min(vLo, v);
                    vHi = std::max(vHi, v);
                }
                const int fromU = std::clamp(int(uLo) - 1, only->x0, only->xMax + 1) & ~15,
                          toU = std::clamp(int(uHi) + 1, only->x0, only->xMax + 1);
                const int fromV = std::clamp(int(vLo) - 1, only->y0, only->yMax + 1),
                          toV = std::clamp(int(vHi) + 1, only->y0, only->yMax + 1);
                if ((toV - fromV + 1) * ((toU - fromU) / 16 + 1) <= 96)
                    for (int v = fromV; v <= toV; ++v)
                        for (int u = fromU; u <= toU; u += 16)
                            __builtin_prefetch(onlyBits + v * onlyStride + u * 4);
            }
            for (int y = y0; y <= y1; ++y) {
                const float py = float(y) + 0.5f;
                // The span of pixel centres inside all three edges.
                float lo = 0.5f, hi = float(width) - 0.5f;
                bool empty = false;
                for (const Bound &e : bounds) {
                    const float at = e.k0 + e.k1 * py;
                    if (e.kind > 0)
                        lo = std::max(lo, at - slack);
                    else if (e.kind < 0)
                        hi = std::min(hi, at + slack);
                    else if (at < -slack)
                        empty = true;
                }
                if (empty || lo > hi)
                    continue;
                const int x0 = std::max(0, int(std::ceil(lo - 0.5f))), x1 = std::min(width - 1, int(std::floor(hi - 0.5f)));
                if (x0 > x1)
                    continue;
                stripFrom = std::min(stripFrom, x0);
                stripTo = std::max(stripTo, x1);
                const float px = float(x0) + 0.5f;
                float zAt = depth.on(px, py);
                // The shade, 256 for unchanged, in 16 bits of fraction; places on images in 12.
                int shadeAt = int(shade.on(px, py) * 256 * 65536);
                int aboveU = withAbove ? int((aboveX.on(px, py) - 0.5f) * unit) : 0,
                    aboveV = withAbove ? int((aboveY.on(px, py) - 0.5f) * unit) : 0;
                int oneU = 0, oneV = 0, oneDu = 0, oneDv = 0;
                int lu[maxTileLayers], lv[maxTileLayers], ru[maxTileLayers], rv[maxTileLayers];
                // Where a span stays on one tile, as most do, its place on that tile's image is
                // followed directly.
                struct Run
                {
                    bool whole;
                    const Texels *texels;
                    int diu, div;
                } runs[maxTileLayers];
                if constexpr (oneTile) {
                    oneU = onlyBaseU + scaled(int(tile[0].x.on(px, py) * unit), onlyShift);
                    oneV = onlyBaseV + scaled(int(tile[0].y.on(px, py) * unit), onlyShift);
                    oneDu = scaled(dtu[0], onlyShift);
                    oneDv = scaled(dtv[0], onlyShift);
                } else {
                    for (int l = 0; l < count; ++l) {
                        const Layer &t = tile[l];
                        runs[l] = Run{};
                        ru[l] = rv[l] = 0;
                        lu[l] = int(t.x.on(px, py) * unit);
                        lv[l] = int(t.y.on(px, py) * unit);
                        const int shift = fraction + t.sizeShift, steps = x1 - x0;
                        const int column = (lu[l] >> shift) - t.column0, row = (lv[l] >> shift) - t.row0;
                        if (column < 0 || row < 0 || column >= t.columns || row >= t.rows ||
                            ((lu[l] + dtu[l] * steps) >> shift) - t.column0 != column ||
                            ((lv[l] + dtv[l] * steps) >> shift) - t.row0 != row)
                            continue;
                        Run &r = runs[l];
                        r.whole = true;
                        r.texels = t.block[row * 3 + column];
                        if (const Texels *e = r.texels) {
                            ru[l] = (e->x0 << fraction) + scaled(lu[l] - ((t.column0 + column) << shift), e->shift) - half;
                            rv[l] = (e->y0 << fraction) + scaled(lv[l] - ((t.row0 + row) << shift), e->shift) - half;
                            r.diu = scaled(dtu[l], e->shift);
                            r.div = scaled(dtv[l], e->shift);
                        }
                    }
                }
                auto *const line = reinterpret_cast<quint32 *>(out + y * outStride);
                float *const depths = depthRows + size_t(y) * size_t(width);
                for (int x = x0; x <= x1; ++x) {
                    if (zAt < depths[x]) {
                        depths[x] = zAt;
                        // The tiles' colour there, lowest first, over the map's background.
                        quint32 colour = background;
                        if constexpr (oneTile) {
                            const int iu = std::clamp(oneU, onlyU0, onlyU1), iv = std::clamp(oneV, onlyV0, onlyV1);
                            const int ix = iu >> fraction, iy = iv >> fraction;
                            const auto *p0 = reinterpret_cast<const quint32 *>(onlyBits + iy * onlyStride) + ix;
                            const auto *p1 = reinterpret_cast<const quint32 *>(onlyBits + (iy + 1) * onlyStride) + ix;
                            quint32 texel = between(p0, p1, quint32(iu >> (fraction - 8)) & 0xffu,
                                                    quint32(iv >> (fraction - 8)) & 0xffu);
                            if (!onlyOpaque)
                                texel = byteMul(texel, frame.alpha[0]);
                            colour = (texel >> 24) == 255 ? texel : over(texel, colour);
                        }
                        for (int l = 0; l < (oneTile ? 0 : count); ++l) {
                            const Layer &t = tile[l];
                            const Texels *e;
                            int iu = 0, iv = 0;
                            if (runs[l].whole) {
                                e = runs[l].texels;
                                iu = ru[l];
                                iv = rv[l];
                            } else {
                                const int shift = fraction + t.sizeShift;
                                const int column = std::clamp((lu[l] >> shift) - t.column0, 0, t.columns - 1);
                                const int row = std::clamp((lv[l] >> shift) - t.row0, 0, t.rows - 1);
                                e = t.block[row * 3 + column];
                                if (e) {
                                    iu = (e->x0 << fraction) + scaled(lu[l] - ((t.column0 + column) << shift), e->shift) - half;
                                    iv = (e->y0 << fraction) + scaled(lv[l] - ((t.row0 + row) << shift), e->shift) - half;
                                }
                            }
                            if (!e)
                                continue;
                            iu = std::clamp(iu, e->x0 << fraction, (e->xMax << fraction) + (1 << fraction) - 1);
                            iv = std::clamp(iv, e->y0 << fraction, (e->yMax << fraction) + (1 << fraction) - 1);
                            const int ix = iu >> fraction, iy = iv >> fraction;
                            const quint32 fx = quint32(iu >> (fraction - 8)) & 0xffu,
                                          fy = quint32(iv >> (fraction - 8)) & 0xffu;
                            const auto *p0 = reinterpret_cast<const quint32 *>(e->bits + iy * e->stride) + ix;
                            const auto *p1 = reinterpret_cast<const quint32 *>(e->bits + (iy + 1) * e->stride) + ix;
                            quint32 texel = between(p0, p1, fx, fy);
                            if (frame.alpha[l] < 255)
                                texel = byteMul(texel, frame.alpha[l]);
                            colour = (texel >> 24) == 255 ? texel : over(texel, colour);
                        }
                        // Lines, areas and the grid over them, where their square holds any.
                        if constexpr (withAbove) {
                            const int iu = std::clamp(aboveU, 0, aboveMaxU), iv = std::clamp(aboveV, 0, aboveMaxV);
                            const int ix = iu >> fraction, iy = iv >> fraction;
                            std::atomic<quint8> &known =
                                aboveEmpty[size_t(unsigned(iy) / aboveSquare) * squaresAcross + size_t(unsigned(ix) / aboveSquare)];
                            quint8 state = known.load(std::memory_order_relaxed);
                            if (state == 0) {
                                state = squareIsEmpty(frame, ix, iy) ? 1 : 2;
                                known.store(state, std::memory_order_relaxed);
                            }
                            if (state == 2) {
                                const auto *p0 = reinterpret_cast<const quint32 *>(above + iy * aboveStride) + ix;
                                const auto *p1 = reinterpret_cast<const quint32 *>(above + (iy + 1) * aboveStride) + ix;
                                if ((p0[0] | p0[1] | p1[0] | p1[1]) != 0) {
                                    const quint32 fx = quint32(iu >> (fraction - 8)) & 0xffu,
                                                  fy = quint32(iv >> (fraction - 8)) & 0xffu;
                                    colour = over(between(p0, p1, fx, fy), colour);
                                }
                            }
                        }
                        // Shaded: darker toward black, lighter toward white.
                        const int s = shadeAt >> 16;
                        const quint32 shaded = s <= 256 ? mix(0xff000000u, colour, quint32(std::max(0, s)))
                                                        : mix(colour, 0xffffffffu, quint32(std::min(256, s - 256)));
                        line[x] = 0xff000000u | shaded;
                    }
                    zAt += zStep;
                    shadeAt += shadeStep;
                    if constexpr (withAbove) {
                        aboveU += aboveDu;
                        aboveV += aboveDv;
                    }
                    if constexpr (oneTile) {
                        oneU += oneDu;
                        oneV += oneDv;
                    }
                    for (int l = 0; l < (oneTile ? 0 : count); ++l) {
                        lu[l] += dtu[l];
                        lv[l] += dtv[l];
                        ru[l] += runs[l].diu;
                        rv[l] += runs[l].div;
                    }
                }
                // What the span covers is drawn, by it or by nearer ground before it.
                for (int x = x0; x <= x1; ++x)
                    stripTop[size_t(x)] = std::min(stripTop[size_t(x)], y);
            }
        };
        const bool withAbove = frame.above != nullptr;
        if (layers == 1 && tile[0].columns == 1 && tile[0].rows == 1 && tile[0].block[0])
            withAbove ? rows.template operator()<1, true, true>() : rows.template operator()<1, false, true>();
        else if (layers == 1)
            withAbove ? rows.template operator()<1, true, false>() : rows.template operator()<1, false, false>();
        else if (layers == 0)
            withAbove ? rows.template operator()<0, true, false>() : rows.template operator()<0, false, false>();
        else
            withAbove ? rows.template operator()<-1, true, false>() : rows.template operator()<-1, false, false>();
    };
    // Nearest rows first, so that the farther ground they hide costs no more than a test.
    const float first = float(rowFrom), last = float(rowTo);
    for (int j = m_rows - 2; j >= 0; --j) {
        const auto &span = m_rowSpan[size_t(j)];
        if (span.second < first - 1 || span.first > last + 1)
            continue;
        forTrianglesOfRow(j, triangle);
        for (int x = stripFrom; x <= stripTo; ++x)
            top[size_t(x)] = std::min(top[size_t(x)], stripTop[size_t(x)]);
        stripFrom = m_width;
        stripTo = -1;
    }
}

std::optional<QPointF> ReliefSurface::flatPointAt(QPointF view) const
{
    if (!m_prepared || m_depth.empty())
        return std::nullopt;
    const int px = int(std::floor(view.x() * m_dpr)), py = int(std::floor(view.y() * m_dpr));
    if (px < 0 || py < 0 || px >= m_width || py >= m_height ||
        m_depth[size_t(py) * size_t(m_width) + size_t(px)] == noGround)
        return std::nullopt;
    // The nearest triangle under the point, as draw() filled the pixel from it.
    const float x = float((px + 0.5) / m_dpr), y = float((py + 0.5) / m_dpr);
    float nearest = std::numeric_limits<float>::max();
    std::optional<QPointF> found;
    auto consider = [&](const Corner &a, const Corner &b, const Corner &c) {
        if (x < std::min({a.sx, b.sx, c.sx}) - 0.01f || x > std::max({a.sx, b.sx, c.sx}) + 0.01f ||
            y < std::min({a.sy, b.sy, c.sy}) - 0.01f || y > std::max({a.sy, b.sy, c.sy}) + 0.01f)
            return;
        const float area = (b.sx - a.sx) * (c.sy - a.sy) - (b.sy - a.sy) * (c.sx - a.sx);
        if (std::abs(area) < 1e-9f)
            return;
        const float wb = ((x - a.sx) * (c.sy - a.sy) - (y - a.sy) * (c.sx - a.sx)) / area;
        const float wc = ((b.sx - a.sx) * (y - a.sy) - (b.sy - a.sy) * (x - a.sx)) / area;
        const float wa = 1 - wb - wc;
        constexpr float slack = -1e-3f;
        if (wa < slack || wb < slack || wc < slack)
            return;
        const float depth = wa * a.depth + wb * b.depth + wc * c.depth;
        if (depth >= nearest)
            return;
        nearest = depth;
        found = QPointF(wa * a.fx + wb * b.fx + wc * c.fx, wa * a.fy + wb * b.fy + wc * c.fy);
    };
    for (int j = 0; j + 1 < m_rows; ++j)
        forTrianglesOfRow(j, consider);
    return found;
}

std::optional<double> ReliefSurface::heightAt(const MapPoint &point) const
{
    return heightFrom(m_heights, point, m_heights.maximumZoom);
}

std::optional<PitchProjection::Raised> ReliefSurface::onMesh(const PitchProjection::Raised &level) const
{
    // On the ground drawn there, between the raised corners of its cell (split as draw() splits
    // it, from its top right to its bottom left).
    const double u = (level.screen.x() - m_band.left()) / (m_band.width() / (m_columns - 1)),
                 v = (level.screen.y() - m_band.top()) / (m_band.height() / (m_rows - 1));
    if (!(u >= 0 && v >= 0 && u < m_columns - 1 && v < m_rows - 1))
        return std::nullopt;
    const int i = int(u), j = int(v);
    const double fu = u - i, fv = v - j;
    const Corner &a = m_corners[size_t(j) * m_columns + i], &b = m_corners[size_t(j) * m_columns + i + 1];
    const Corner &c = m_corners[size_t(j + 1) * m_columns + i], &d = m_corners[size_t(j + 1) * m_columns + i + 1];
    const bool upper = fu + fv <= 1;
    const Corner &first = upper ? a : d;
    if (!(first.depth > 0 && b.depth > 0 && c.depth > 0))
        return std::nullopt;
    const double wFirst = upper ? 1 - fu - fv : fu + fv - 1, wb = upper ? fu : 1 - fv, wc = upper ? fv : 1 - fu;
    return PitchProjection::Raised{
        QPointF(wFirst * first.sx + wb * b.sx + wc * c.sx, wFirst * first.sy + wb * b.sy + wc * c.sy),
        wFirst * first.depth + wb * b.depth + wc * c.depth};
}

std::optional<PitchProjection::Raised> ReliefSurface::place(const MapPoint &point) const
{
    if (!m_prepared)
        return std::nullopt;
    const QPointF flat = m_viewport.viewPointForMapPoint(point);
    const auto level = m_tilt.raisedPoint(flat, 0);
    if (!level)
        return std::nullopt;
    if (const auto drawn = onMesh(*level))
        return drawn;
    // Beyond the mesh, at the detail the mesh would have there.
    const std::optional<double> metres = heightFrom(m_heights, point, zoomForDepth(level->depth));
    if (!metres)
        return level;
    const double perMetre = mapPointsPerMetreAt(point.y) * m_viewport.scale();
    return m_tilt.raisedPoint(flat, (*metres - m_datum) * perMetre);
}

std::optional<QPointF> ReliefSurface::placeVisible(const MapPoint &point) const
{
    // Only on the ground drawn: beyond the mesh, nothing of the ground shows.
    if (!m_prepared)
        return std::nullopt;
    const auto level = m_tilt.raisedPoint(m_viewport.viewPointForMapPoint(point), 0);
    const auto raised = level ? onMesh(*level) : std::nullopt;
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

void ReliefSurface::placeVisible(const std::vector<MapPoint> &points,
                                 std::vector<std::optional<QPointF>> &placed) const
{
    placed.assign(points.size(), std::nullopt);
    inPieces(int(points.size()), 512, [&](int from, int to) {
        for (int i = from; i < to; ++i)
            placed[size_t(i)] = placeVisible(points[size_t(i)]);
    });
}

size_t ReliefSurface::bytesHeld() const
{
    return m_corners.capacity() * sizeof(Corner) + m_depth.capacity() * sizeof(float) +
           m_rowSpan.capacity() * sizeof(m_rowSpan[0]) + m_texels.size() * (sizeof(Found) + 2 * sizeof(void *)) + m_aboveEmptySize;
}

} // namespace fq
