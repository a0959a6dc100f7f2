/*
 * Makes one picture of a line over map tiles, asynchronously. start() works out the tiles, counts
 * those already cached in m_loaded and puts those still loading in m_waiting; the tile store's
 * signals then empty that set. When it is empty, settle() queues the drawing, while the timer
 * draws with whatever has arrived by then. Each way out, cancel() included, goes through finish(),
 * which lets only the first one reach the caller.
 */
#include "trips/mapsnapshotter.h"

#include "map/mapcontent.h"
#include "map/maprenderer.h"
#include "map/mapviewport.h"
#include "map/tilestore.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace fq {

MapSnapshotter::MapSnapshotter(TileStore &tiles, std::optional<TileSource> source, QObject *parent)
    : QObject(parent), m_tiles(tiles), m_source(source ? *source : TileSources::standard())
{
    m_timer.setSingleShot(true);
    // On a time-out the picture is drawn with gaps as long as one tile has loaded; with none the
    // caller gets nothing.
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(m_loaded > 0 ? render() : std::nullopt); });
}

MapSnapshotter::~MapSnapshotter() = default;

CoordinateRegion MapSnapshotter::regionFor(const QList<LatLon> &line)
{
    // The extremes start inverted, so the first usable point replaces both ends of each range.
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    bool any = false;
    for (const LatLon &c : line) {
        if (!std::isfinite(c.lat) || !std::isfinite(c.lon))
            continue;
        const double lat = std::clamp(c.lat, -90.0, 90.0);
        const double lon = std::clamp(c.lon, -180.0, 180.0);
        minLat = std::min(minLat, lat);
        maxLat = std::max(maxLat, lat);
        minLon = std::min(minLon, lon);
        maxLon = std::max(maxLon, lon);
        any = true;
    }
    if (!any)
        return {};
    constexpr double minimumSpan = 0.01;
    const double limit = geo::maxMercatorLatitude;
    const double centerLat = (minLat + maxLat) / 2;
    // A line from 47.0 to 47.5 degrees north has its centre at 47.25 and a span of 0.65, so the
    // picture reaches from 46.925 to 47.575.
    const double latSpan = std::max(minimumSpan, 1.3 * (maxLat - minLat));
    // The picture cannot show more than the Web Mercator world: keep the top and bottom within
    // it, and keep at least the minimum span when the line lies beyond the limits.
    double top = std::min(centerLat + latSpan / 2, limit);
    double bottom = std::max(centerLat - latSpan / 2, -limit);
    if (top - bottom < minimumSpan) {
        if (top >= limit - minimumSpan)
            top = limit, bottom = limit - minimumSpan;
        else
            bottom = -limit, top = -limit + minimumSpan;
    }
    // A line from -170 to 170 degrees would ask for 442 degrees; the cap makes that 360, once
    // around the world.
    const double lonSpan = std::min(360.0, std::max(minimumSpan, 1.3 * (maxLon - minLon)));
    return {{(top + bottom) / 2, (minLon + maxLon) / 2}, {top - bottom, lonSpan}};
}

// Both start() and render() frame the line through this method, so the tiles waited for belong to
// the same view that is drawn later.
MapViewport MapSnapshotter::viewportFor(const QList<LatLon> &line, QSize size)
{
    MapViewport viewport;
    viewport.setViewSize(QSizeF(size));
    viewport.setVisibleMapRect(geo::mapRectForRegion(regionFor(line)));
    return viewport;
}

QList<TilePath> MapSnapshotter::tilesFor(const MapViewport &viewport, const TileSource &source)
{
    const int z = TileMath::zoomForScale(viewport.scale(), source.tileSize, source.minimumZ, source.maximumZ);
    const TileMath::TileRange range = TileMath::tilesCovering(viewport.visibleMapRect(), z);
    QList<TilePath> tiles;
    // Too many tiles count as none: start() then has nothing to wait for, and the caller gets no
    // picture.
    if (range.isEmpty() || range.count() > 2000)
        return tiles;
    // A view wider than the world covers columns that wrap to the same tile. The set keeps the
    // first of them, so a tile is requested and counted once.
    QSet<TilePath> seen;
    for (int y = range.y0; y <= range.y1; ++y) {
        for (int x = range.x0; x <= range.x1; ++x) {
            const TilePath path{z, TileMath::wrapColumn(x, z), y};
            if (!seen.contains(path)) {
                seen.insert(path);
                tiles.append(path);
            }
        }
    }
    return tiles;
}

void MapSnapshotter::start(const QList<LatLon> &line, QSize size, QObject *receiver, Completion done)
{
    // A second start is ignored and its completion is not called.
    if (m_started)
        return;
    m_started = true;
    m_line = line;
    m_size = size;
    m_receiver = receiver;
    // Tells a caller that named no receiver from one whose receiver has since been destroyed; the
    // QPointer is null in both cases.
    m_hasReceiver = receiver != nullptr;
    m_done = std::move(done);

    // A line needs two points. The refusal is queued too, so the completion does not run inside
    // start() even here.
    if (line.size() < 2 || size.isEmpty() || !m_source.isValid()) {
        QMetaObject::invokeMethod(
            this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    connect(&m_tiles, &TileStore::tileReady, this, &MapSnapshotter::onTileReady);
    connect(&m_tiles, &TileStore::tileFailed, this,
            [this](const QString &sourceId, fq::TilePath path, const QString &) {
                onTileFailed(sourceId, path);
            });

    const QList<TilePath> tiles = tilesFor(viewportFor(line, size), m_source);
    for (const TilePath &path : tiles) {
        if (m_tiles.cachedTile(m_source, path)) {
            ++m_loaded;
            continue;
        }
        // The store may answer during the request itself. The path is not in m_waiting yet, so the
        // signal handler ignores it and the second cache check counts the tile instead.
        m_tiles.request(m_source, path);
        if (m_tiles.cachedTile(m_source, path))
            ++m_loaded;
        else if (m_tiles.isLoading(m_source, path))
            m_waiting.insert(path);
        // Otherwise the tile failed a moment ago and is not asked for again: nothing will come.
    }
    m_timer.start(m_timeoutMs);
    if (m_waiting.isEmpty())
        settle();
}

// Unlike the other ways out, this one runs the completion before it returns. Before start() or
// after the end it does nothing.
void MapSnapshotter::cancel()
{
    if (m_started)
        finish(std::nullopt);
}

void MapSnapshotter::onTileReady(const QString &sourceId, fq::TilePath path)
{
    // The store also reports tiles that others asked for. Removing the path from the set doubles
    // as the test that it is one of ours and still awaited.
    if (sourceId != m_source.id() || !m_waiting.remove(path))
        return;
    ++m_loaded;
    if (m_waiting.isEmpty())
        settle();
}

// A failed tile ends its wait without raising m_loaded, so it leaves a gap but does not prevent
// the picture.
void MapSnapshotter::onTileFailed(const QString &sourceId, fq::TilePath path)
{
    if (sourceId != m_source.id() || !m_waiting.remove(path))
        return;
    if (m_waiting.isEmpty())
        settle();
}

void MapSnapshotter::settle()
{
    // Finishing waits for the event loop: the caller is never resumed from inside the tile
    // store's signal or from inside start(), and a time-out in the same turn finds it done.
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { finish(m_loaded > 0 ? render() : std::nullopt); }, Qt::QueuedConnection);
}

void MapSnapshotter::finish(std::optional<QImage> image)
{
    if (m_finished)
        return;
    // Set before the completion runs, so a cancel() or a queued drawing that comes afterwards
    // returns at once.
    m_finished = true;
    m_timer.stop();
    disconnect(&m_tiles, nullptr, this, nullptr);
    // The completion moves to a local variable, which stays valid even if the call destroys this
    // object.
    Completion done = std::move(m_done);
    m_done = nullptr;
    if (!done || (m_hasReceiver && !m_receiver))
        return;
    // The completion may end this snapshotter's life: nothing touches it afterwards.
    done(std::move(image));
}

std::optional<QImage> MapSnapshotter::render() const
{
    const MapViewport viewport = viewportFor(m_line, m_size);
    QImage image(m_size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; white is what remains where nothing is painted.
    image.fill(Qt::white);
    QPainter painter(&image);

    MapContent content;
    content.setBaseTileSource(m_source);
    MapRenderer renderer(&m_tiles);
    MapRenderer::Options options;
    // The picture is painted once, so a tile requested now would arrive too late to be in it.
    options.requestMissingTiles = false;
    options.smoothTiles = true;
    renderer.render(painter, viewport, content, options);

    QPolygonF line;
    line.reserve(m_line.size());
    // A point that is not finite is left out, and its neighbours are joined directly.
    for (const LatLon &c : m_line) {
        if (std::isfinite(c.lat) && std::isfinite(c.lon))
            line.append(viewport.viewPointForCoordinate({c.lat, c.lon}));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(lineColor, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);

    // The tile source's credit, as its usage policy asks of every picture made from its tiles.
    QStringList credits;
    for (const AttributionLink &link : m_source.attribution)
        credits.append(link.text);
    if (!credits.isEmpty()) {
        QFont font(QStringLiteral("sans-serif"));
        font.setStyleHint(QFont::SansSerif);
        // The credit grows with the picture: 600 pixels of height give 12-pixel text, while 300
        // would give 6 and are raised to 9.
        font.setPixelSize(std::max(9, m_size.height() / 50));
        painter.setFont(font);
        const QString text = credits.join(QStringLiteral(" · "));
        const QFontMetricsF metrics(font);
        const double pad = 4;
        const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
        // The box sits in the bottom right corner with 4 pixels around the text. In an 800 by 600
        // picture, text of 100 by 12 gets a box at 692, 580 that is 108 by 20.
        const QRectF box(m_size.width() - textSize.width() - 2 * pad,
                         m_size.height() - textSize.height() - 2 * pad, textSize.width() + 2 * pad,
                         textSize.height() + 2 * pad);
        painter.fillRect(box, QColor(255, 255, 255, 200));
        painter.setPen(QColor(0x33, 0x33, 0x33));
        painter.drawText(box, Qt::AlignCenter, text);
    }
    painter.end();
    return image;
}

} // namespace fq
