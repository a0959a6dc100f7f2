#include "map/maprenderer.h"

#include "map/segmentclip.h"
#include "map/tilestore.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace fq {

namespace {

// Coordinates this far outside the view are cut before they reach QPainter.
constexpr double safeMargin = 2048;
constexpr int strokePiece = 32;
constexpr double shapeTileSize = 256; // view points

bool clipSegment(QPointF &a, QPointF &b, const QRectF &r)
{
    const QPointF d = b - a;
    const auto inside = segmentInside(a, d, r);
    if (!inside)
        return false;
    const QPointF a0 = a;
    a = a0 + inside->first * d;
    b = a0 + inside->second * d;
    return true;
}

QPen penFor(const ShapeStyle &style)
{
    const double width = style.lineWidth > 0 ? style.lineWidth : 1.0;
    QPen pen(style.strokeColor, width, Qt::SolidLine, style.cap, style.join);
    if (!style.dashPattern.isEmpty()) {
        QList<qreal> pattern;
        for (double d : style.dashPattern)
            pattern.append(std::max(d, 0.01) / width); // Qt measures dashes in pen widths
        if (pattern.size() % 2)
            pattern.append(pattern.last());
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashPhase / width);
    }
    return pen;
}

// The lines and areas to draw, bottom first.
std::vector<const MapShapeOverlay *> shapesOf(const MapContent &content)
{
    std::vector<const MapShapeOverlay *> shapes;
    for (OverlayLevel level : {OverlayLevel::aboveRoads, OverlayLevel::aboveLabels}) {
        for (const auto &overlay : content.overlays(level)) {
            auto *shape = dynamic_cast<const MapShapeOverlay *>(overlay.get());
            if (shape && shape->style().alpha > 0)
                shapes.push_back(shape);
        }
    }
    return shapes;
}

// The short lines at the top of the order may be drawn straight onto the view every frame rather
// than into the cached squares: they cost next to nothing to draw, and some are made anew as the
// map moves (the grid follows every change of the region). In the squares, each of their changes
// would have every square drawn again, the longest lines with it. A line is only drawn straight
// where that gives the same pixels: without decoration, and opaque or a single segment (which has
// no strokes that overlap to blend twice). Returns where those lines begin.
size_t shortLinesOnTop(const std::vector<const MapShapeOverlay *> &shapes)
{
    constexpr size_t shortLine = 8; // points
    constexpr size_t tailPoints = 1024;
    size_t n = shapes.size(), points = 0;
    while (n > 0) {
        const auto *line = dynamic_cast<const MapPolyline *>(shapes[n - 1]);
        if (!line || line->decorator() || line->points().size() > shortLine ||
            (line->style().alpha < 1 && line->points().size() > 2))
            break;
        points += line->points().size();
        if (points > tailPoints)
            break;
        --n;
    }
    return n;
}

using ShapeStamps = std::vector<std::pair<quint64, quint64>>; // id and revision, bottom first

// How many of the shapes (bottom first) go into the squares, given what the squares at hand
// show (`drawn`, empty when they cannot be kept: a new scale or content). All of them, unless
// the only changes since are short lines on top, added or made anew in place of others that
// are gone: those are drawn straight from then on, and the squares stay or are drawn once more
// without them. A change to any line still in use has all drawn into the squares again.
size_t squareShapeCount(const ShapeStamps &all, const ShapeStamps &drawn, size_t shortFrom)
{
    size_t same = 0;
    while (same < all.size() && same < drawn.size() && all[same] == drawn[same])
        ++same;
    if (drawn.empty() || same < shortFrom)
        return all.size();
    for (size_t i = same; i < drawn.size(); ++i) {
        const quint64 id = drawn[i].first;
        if (std::any_of(all.begin(), all.end(), [id](const auto &stamp) { return stamp.first == id; }))
            return all.size();
    }
    return same;
}

// The world copies (east-west repetitions) that the view shows.
std::pair<int, int> worldCopies(const MapRect &visible)
{
    return {int(std::floor(visible.minX() / geo::worldSize)),
            int(std::floor(visible.maxX() / geo::worldSize))};
}

// The device pixels of a view that a shape's ink can touch, over every world copy shown: its
// bounds grown by how far a stroke reaches past its points (a miter join twice the pen width,
// plus antialiasing). The whole view for a shape that draws more than its stroke.
QRect inkPixels(const MapViewport &viewport, const MapShapeOverlay &shape, double dpr)
{
    const QRect all(QPoint(0, 0), (QSizeF(viewport.viewSize()) * dpr).toSize() + QSize(1, 1));
    if (auto *line = dynamic_cast<const MapPolyline *>(&shape); line && line->decorator())
        return all;
    if (viewport.heading() != 0)
        return all;
    const double reach = 2 * std::max(shape.style().lineWidth, 1.0) + 2;
    const MapRect bounds = shape.boundingMapRect();
    if (bounds.isNull())
        return {};
    const auto [k0, k1] = worldCopies(viewport.visibleMapRect());
    QRect ink;
    for (int k = k0; k <= k1; ++k) {
        const QTransform t = viewport.transform(k * geo::worldSize);
        const QRectF r =
            t.mapRect(QRectF(bounds.minX(), bounds.minY(), bounds.size.width, bounds.size.height))
                .adjusted(-reach, -reach, reach, reach);
        if (!r.intersects(QRectF(all.topLeft() / dpr, QSizeF(all.size()) / dpr)))
            continue;
        const double x0 = std::max(r.left() * dpr, -1.0), y0 = std::max(r.top() * dpr, -1.0);
        const double x1 = std::min(r.right() * dpr, all.width() + 1.0),
                     y1 = std::min(r.bottom() * dpr, all.height() + 1.0);
        ink |= QRect(QPoint(int(std::floor(x0)), int(std::floor(y0))),
                     QPoint(int(std::ceil(x1)), int(std::ceil(y1))));
    }
    return ink;
}

} // namespace

QList<QPolygonF> clipPolyline(const QPolygonF &line, const QRectF &rect)
{
    QList<QPolygonF> out;
    if (line.size() < 2) {
        if (line.size() == 1 && rect.contains(line.first()))
            out.append(line);
        return out;
    }
    QPolygonF run;
    for (int i = 1; i < line.size(); ++i) {
        QPointF a = line[i - 1], b = line[i];
        const bool aIn = rect.contains(a), bIn = rect.contains(b);
        if (aIn && bIn) {
            if (run.isEmpty())
                run.append(a);
            run.append(b);
            continue;
        }
        if (!clipSegment(a, b, rect)) {
            if (run.size() > 1)
                out.append(run);
            run.clear();
            continue;
        }
        if (!aIn) {
            if (run.size() > 1)
                out.append(run);
            run.clear();
        }
        if (run.isEmpty())
            run.append(a);
        run.append(b);
        if (!bIn) {
            out.append(run);
            run.clear();
        }
    }
    if (run.size() > 1)
        out.append(run);
    return out;
}

QPolygonF clipPolygon(const QPolygonF &polygon, const QRectF &rect)
{
    QPolygonF output = polygon;
    if (!output.isEmpty() && output.first() == output.last())
        output.removeLast();
    for (int edge = 0; edge < 4 && !output.isEmpty(); ++edge) {
        auto inside = [&](const QPointF &p) {
            switch (edge) {
            case 0:
                return p.x() >= rect.left();
            case 1:
                return p.x() <= rect.right();
            case 2:
                return p.y() >= rect.top();
            default:
                return p.y() <= rect.bottom();
            }
        };
        auto intersect = [&](const QPointF &a, const QPointF &b) {
            double t = 0;
            switch (edge) {
            case 0:
                t = (rect.left() - a.x()) / (b.x() - a.x());
                break;
            case 1:
                t = (rect.right() - a.x()) / (b.x() - a.x());
                break;
            case 2:
                t = (rect.top() - a.y()) / (b.y() - a.y());
                break;
            default:
                t = (rect.bottom() - a.y()) / (b.y() - a.y());
                break;
            }
            return a + (b - a) * t;
        };
        const QPolygonF input = output;
        output.clear();
        for (int i = 0; i < input.size(); ++i) {
            const QPointF cur = input[i];
            const QPointF prev = input[(i + input.size() - 1) % input.size()];
            if (inside(cur)) {
                if (!inside(prev))
                    output.append(intersect(prev, cur));
                output.append(cur);
            } else if (inside(prev)) {
                output.append(intersect(prev, cur));
            }
        }
    }
    return output;
}

MapRenderer::Look MapRenderer::lookOf(const MapContent &content)
{
    Look look;
    const ShapeList all = shapesOf(content);
    const size_t shortFrom = shortLinesOnTop(all);
    look.shapes.reserve(shortFrom);
    for (size_t i = 0; i < shortFrom; ++i)
        look.shapes.emplace_back(all[i]->id(), all[i]->revision());
    for (size_t i = shortFrom; i < all.size(); ++i) {
        QPolygonF points;
        points.reserve(qsizetype(all[i]->points().size()));
        for (const MapPoint &p : all[i]->points())
            points.append(QPointF(p.x, p.y));
        look.shortLines.emplace_back(all[i]->style(), std::move(points));
    }
    look.annotations = content.annotationRevision();
    look.userLocation = content.isUserLocationVisible();
    if (look.userLocation)
        look.accuracy = content.userLocation()->accuracy();
    look.background = content.backgroundColor().rgba();
    return look;
}

bool MapRenderer::showSame(const Look &a, const Look &b, const MapRect &area)
{
    if (a.shapes != b.shapes || a.annotations != b.annotations || a.userLocation != b.userLocation ||
        a.accuracy != b.accuracy || a.background != b.background)
        return false;
    const QRectF rect(area.minX(), area.minY(), area.size.width, area.size.height);
    // The short lines by what of them lies within the area; a dashed line's dashes are counted
    // from its first point, so it shows the same only when it is the same.
    auto shown = [&rect](const Look &look) {
        std::vector<std::pair<ShapeStyle, QList<QPolygonF>>> lines;
        for (const auto &[style, points] : look.shortLines) {
            QList<QPolygonF> within =
                style.dashPattern.isEmpty() ? clipPolyline(points, rect) : QList<QPolygonF>{points};
            if (!within.isEmpty())
                lines.emplace_back(style, std::move(within));
        }
        return lines;
    };
    return shown(a) == shown(b);
}

std::vector<MapRenderer::TileLayer> MapRenderer::tileLayersOf(const MapContent &content)
{
    std::vector<TileLayer> layers;
    if (content.baseTileSource() && !content.isBaseReplaced())
        layers.push_back({*content.baseTileSource(), 1.0});
    for (OverlayLevel level : {OverlayLevel::aboveRoads, OverlayLevel::aboveLabels}) {
        for (const auto &overlay : content.overlays(level)) {
            if (auto *tiles = dynamic_cast<const MapTileOverlay *>(overlay.get()))
                layers.push_back({tiles->source(), tiles->alpha()});
        }
    }
    return layers;
}

void MapRenderer::clearImageCache()
{
    m_lastShared = nullptr;
    m_lastFaded = nullptr;
    m_fadedImages.clear();
    m_ownImages.clear();
    m_sharedImages.clear();
}

void MapRenderer::render(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                         const Options &options)
{
    m_frameTimer.start();
    m_stats = {};
    // Renders of tiles are counted, to forget scaled tiles left behind (those of the lines
    // above them alone do not age them).
    if (options.layers != Options::Layers::aboveTiles)
        ++m_renderCount;
    const QRectF viewRect(QPointF(0, 0), viewport.viewSize());
    const QRectF drawn = options.area.isEmpty() ? viewRect : options.area & viewRect;
    painter.save();
    painter.setClipRect(drawn, Qt::IntersectClip);
    QElapsedTimer timer;
    if (options.layers == Options::Layers::markers) {
        timer.start();
        drawAnnotations(painter, viewport, content, options);
        m_stats.annotationMs = timer.nsecsElapsed() / 1e6;
        painter.restore();
        return;
    }
    if (options.layers == Options::Layers::aboveTiles) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(drawn, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        timer.start();
    } else {
        painter.fillRect(drawn, content.backgroundColor());
        timer.start();
        // Tile layers first (the outdoor map lies beneath every line), then lines and areas in order.
        for (const TileLayer &layer : tileLayersOf(content))
            drawTiles(painter, viewport, layer.source, layer.alpha, options);
        if (options.layers == Options::Layers::tiles) {
            painter.restore();
            return;
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (options.cacheShapes)
        drawShapes(painter, viewport, content, options);
    else
        drawShapesDirect(painter, viewport, shapesOf(content), false);
    m_stats.overlayMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    drawAccuracy(painter, viewport, content);
    if (options.markers)
        drawAnnotations(painter, viewport, content, options);
    m_stats.annotationMs = timer.nsecsElapsed() / 1e6;
    m_lastAnnotationMs = m_stats.annotationMs;
    m_timedContent = &content;
    m_timedAnnotations = content.annotations().size();
    painter.restore();
}

void MapRenderer::drawTiles(QPainter &painter, const MapViewport &viewport, const TileSource &source,
                            double alpha, const Options &options)
{
    if (!m_tiles || !source.isValid() || alpha <= 0)
        return;
    const int z = TileMath::zoomForScale(viewport.scale(), source.tileSize, source.minimumZ, source.maximumZ);
    const TileMath::TileRange range = TileMath::tilesCovering(viewport.visibleMapRect(), z);
    if (range.isEmpty() || range.count() > 2000)
        return;

    const MapPoint c = viewport.center();
    const double s = viewport.scale();
    const QSizeF size = viewport.viewSize();
    const bool turned = viewport.heading() != 0;
    const double dpr = options.devicePixelRatio > 0 ? options.devicePixelRatio : 1.0;

    painter.save();
    painter.setOpacity(alpha);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, options.smoothTiles);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(size.width() / 2, size.height() / 2);
    if (turned)
        painter.rotate(-viewport.heading());

    struct Job
    {
        TilePath path;
        int column;
        double distance;
    };
    std::vector<Job> missing;
    const double span = TileMath::tileSpan(z);
    const QRectF viewRect(QPointF(0, 0), size);
    for (int y = range.y0; y <= range.y1; ++y) {
        for (int x = range.x0; x <= range.x1; ++x) {
            // Tile edges snapped to device pixels (of the view, whose middle is the origin here)
            // so that neighbours meet without seams, and a tile covers whole pixels.
            auto snap = [&](double v, double half) {
                return turned ? v : std::round((v + half) * dpr) / dpr - half;
            };
            const double halfW = size.width() / 2, halfH = size.height() / 2;
            const double x0 = snap((x * span - c.x) * s, halfW), x1 = snap(((x + 1) * span - c.x) * s, halfW);
            const double y0 = snap((y * span - c.y) * s, halfH), y1 = snap(((y + 1) * span - c.y) * s, halfH);
            const QRectF target(x0, y0, x1 - x0, y1 - y0);
            if (!turned && !target.translated(size.width() / 2, size.height() / 2).intersects(viewRect))
                continue;
            const TilePath path{z, TileMath::wrapColumn(x, z), y};
            if (const QImage *image = m_tiles->cachedTile(source, path)) {
                if (!drawScaledTile(painter, target, *image, options.smoothTiles))
                    painter.drawImage(target, *image);
                ++m_stats.tilesDrawn;
                continue;
            }
            ++m_stats.tilesMissing;
            missing.push_back({path, x, std::hypot(target.center().x(), target.center().y())});
            // Meanwhile the nearest coarser tile in memory, scaled up.
            for (int dz = 1; dz <= std::min(z - source.minimumZ, 8); ++dz) {
                const TilePath parent{z - dz, path.x >> dz, y >> dz};
                const QImage *image = m_tiles->cachedTile(source, parent);
                if (!image)
                    continue;
                const double part = double(image->width()) / (1 << dz);
                const double partH = double(image->height()) / (1 << dz);
                const int mask = (1 << dz) - 1;
                const QRectF sourceRect((path.x & mask) * part, (y & mask) * partH, part, partH);
                painter.drawImage(target, *image, sourceRect);
                ++m_stats.tilesFromCoarserLevel;
                break;
            }
        }
    }
    painter.restore();
    dropScaledTiles();

    if (options.requestMissingTiles && !missing.empty()) {
        // The store serves the newest request first: ask for the tiles at the middle last.
        std::sort(missing.begin(), missing.end(),
                  [](const Job &a, const Job &b) { return a.distance > b.distance; });
        for (const Job &job : missing)
            m_tiles->request(source, job.path);
    }
}

bool MapRenderer::drawScaledTile(QPainter &painter, const QRectF &target, const QImage &image, bool smooth)
{
    // Only where the tile lands on whole device pixels without turning: there the copy scaled
    // once gives the pixels that scaling it in place would.
    const double deviceRatio = painter.device()->devicePixelRatio();
    const QTransform toDevice = painter.worldTransform() * QTransform::fromScale(deviceRatio, deviceRatio);
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0)
        return false;
    const QRectF d = toDevice.mapRect(target);
    const QRect pixels(QPoint(int(std::lround(d.left())), int(std::lround(d.top()))),
                       QSize(int(std::lround(d.width())), int(std::lround(d.height()))));
    constexpr double slack = 1e-6;
    if (pixels.isEmpty() || std::abs(d.left() - pixels.left()) > slack || std::abs(d.top() - pixels.top()) > slack ||
        std::abs(d.width() - pixels.width()) > slack || std::abs(d.height() - pixels.height()) > slack)
        return false;
    if (pixels.size() == image.size() && image.devicePixelRatio() == 1)
        return false; // drawn at its own size: a copy already
    const ScaledTileKey key{image.cacheKey(), pixels.width(), pixels.height(), smooth};
    auto it = m_scaledTiles.find(key);
    if (it == m_scaledTiles.end()) {
        QImage scaled(pixels.size(), image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
        if (scaled.hasAlphaChannel())
            scaled.fill(Qt::transparent);
        {
            QPainter p(&scaled);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels.size())), image);
        }
        m_scaledTileBytes += size_t(scaled.sizeInBytes());
        it = m_scaledTiles.emplace(key, ScaledTile{std::move(scaled), 0}).first;
    }
    it->second.lastUsed = m_renderCount;
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / deviceRatio, 1 / deviceRatio));
    painter.drawImage(QPointF(pixels.topLeft()), it->second.image);
    painter.restore();
    return true;
}

void MapRenderer::dropScaledTiles()
{
    // Tiles not drawn in the last few renders (a frame of the tilted view renders several
    // bands) belong to a scale left behind; beyond the budget the oldest go first.
    constexpr quint64 keptRenders = 8;
    constexpr size_t budgetBytes = size_t(96) << 20;
    for (auto it = m_scaledTiles.begin(); it != m_scaledTiles.end();) {
        if (it->second.lastUsed + keptRenders < m_renderCount) {
            m_scaledTileBytes -= size_t(it->second.image.sizeInBytes());
            it = m_scaledTiles.erase(it);
        } else {
            ++it;
        }
    }
    if (m_scaledTileBytes <= budgetBytes)
        return;
    std::vector<std::pair<quint64, ScaledTileKey>> byAge;
    byAge.reserve(m_scaledTiles.size());
    for (const auto &[key, tile] : m_scaledTiles)
        byAge.emplace_back(tile.lastUsed, key);
    std::sort(byAge.begin(), byAge.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[used, key] : byAge) {
        if (m_scaledTileBytes <= budgetBytes)
            break;
        auto it = m_scaledTiles.find(key);
        m_scaledTileBytes -= size_t(it->second.image.sizeInBytes());
        m_scaledTiles.erase(it);
    }
}

void MapRenderer::drawShapesDirect(QPainter &painter, const MapViewport &viewport, const ShapeList &shapes,
                                   bool layered)
{
    for (const MapShapeOverlay *shape : shapes)
        drawShape(painter, viewport, *shape, layered);
}

void MapRenderer::drawShape(QPainter &painter, const MapViewport &viewport, const MapShapeOverlay &shape,
                            bool layered)
{
    const double alpha = shape.style().alpha;
    if (layered && alpha < 1) {
        // A translucent line is drawn whole and then blended once, so that where its
        // pieces meet or it crosses itself it does not darken.
        const QSizeF size = viewport.viewSize();
        const double dpr = painter.device()->devicePixelRatioF();
        const QSize pixels(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
        // Only the pixels the shape can reach are cleared and blended: with a hundred dimmed
        // tracks, clearing and blending whole layers for every line was most of a square's time.
        const QRect area = inkPixels(viewport, shape, dpr) & QRect(QPoint(0, 0), pixels);
        if (area.isEmpty())
            return;
        if (m_translucentLayer.size() != pixels)
            m_translucentLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_translucentLayer.setDevicePixelRatio(dpr);
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memset(m_translucentLayer.scanLine(y) + area.left() * 4, 0, size_t(area.width()) * 4);
        {
            QPainter p(&m_translucentLayer);
            p.setClipRect(
                QRectF(area.left() / dpr, area.top() / dpr, area.width() / dpr, area.height() / dpr));
            p.setRenderHint(QPainter::Antialiasing);
            m_opaqueShapes = true; // the shape's own opacity is applied below
            if (auto *line = dynamic_cast<const MapPolyline *>(&shape))
                drawPolyline(p, viewport, *line);
            else if (auto *polygon = dynamic_cast<const MapPolygon *>(&shape))
                drawPolygon(p, viewport, *polygon);
            m_opaqueShapes = false;
        }
        painter.save();
        painter.setOpacity(alpha);
        painter.drawImage(QPointF(area.left() / dpr, area.top() / dpr), m_translucentLayer, area);
        painter.restore();
        return;
    }
    if (auto *line = dynamic_cast<const MapPolyline *>(&shape))
        drawPolyline(painter, viewport, *line);
    else if (auto *polygon = dynamic_cast<const MapPolygon *>(&shape))
        drawPolygon(painter, viewport, *polygon);
}

void MapRenderer::keepSpare(QImage &&square)
{
    // Only buffers nobody else holds, and no more than one view's worth.
    if (!square.isNull() && square.isDetached() &&
        m_spareSquares.size() < std::max<size_t>(m_squaresInView, 16))
        m_spareSquares.push_back(std::move(square));
}

void MapRenderer::recycle(ShapeLayer &layer)
{
    for (auto &entry : layer.tiles)
        keepSpare(std::move(entry.second));
    keepSpare(std::move(layer.partial.image));
    layer = {};
}

QImage MapRenderer::takeSquare(int pixels, double dpr)
{
    QImage image;
    while (!m_spareSquares.empty() && image.isNull()) {
        QImage spare = std::move(m_spareSquares.back());
        m_spareSquares.pop_back();
        if (spare.width() == pixels && spare.height() == pixels)
            image = std::move(spare);
    }
    if (image.isNull())
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

void MapRenderer::drawShapes(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                             const Options &options)
{
    QElapsedTimer whole;
    whole.start();
    const double s = viewport.scale();
    const double dpr = options.devicePixelRatio > 0 ? options.devicePixelRatio : 1.0;
    // The scale the squares are drawn at: the view's, or while zooming that of the layer at hand
    // as long as stretching it stays within bounds.
    double ls = s;
    const ShapeList all = shapesOf(content);
    // What the squares show: each shape by its id and its last change.
    ShapeStamps stamps;
    stamps.reserve(all.size());
    for (const MapShapeOverlay *shape : all)
        stamps.emplace_back(shape->id(), shape->revision());
    const bool keepable = m_layer.content == &content && m_layer.dpr == dpr && m_layer.scale > 0 &&
                          (m_layer.scale == s || options.zooming);
    stamps.resize(squareShapeCount(stamps, keepable ? m_layer.shapes : ShapeStamps(), shortLinesOnTop(all)));
    const ShapeList shapes(all.begin(), all.begin() + qsizetype(stamps.size()));
    if (options.zooming && m_layer.scale > 0 && m_layer.content == &content && m_layer.dpr == dpr &&
        m_layer.shapes == stamps && s <= m_layer.scale * maxStretch && s * maxStretch >= m_layer.scale)
        ls = m_layer.scale;
    m_stats.shapesStretched = ls != s;
    if (m_layer.scale != ls || m_layer.dpr != dpr || m_layer.shapes != stamps || m_layer.content != &content) {
        // The squares of an earlier scale stand in for new ones until those are drawn: those of
        // the layer just left if it was whole (or nothing better is at hand), else the older
        // whole one, which the pinch in progress has not yet replaced.
        const bool sameLook = m_layer.content == &content && m_layer.dpr == dpr;
        if (!sameLook) {
            recycle(m_previousLayer);
            recycle(m_layer);
        } else if (!m_layer.tiles.empty() && (m_layer.complete || m_previousLayer.tiles.empty())) {
            recycle(m_previousLayer);
            m_previousLayer = std::move(m_layer);
        } else {
            recycle(m_layer);
        }
        m_layer = {};
        m_layer.scale = ls;
        m_layer.dpr = dpr;
        m_layer.shapes = std::move(stamps);
        m_layer.content = &content;
    }
    ++m_frame;
    const double span = shapeTileSize / ls;
    const MapRect visible = viewport.visibleMapRect();
    const qint64 rows = qint64(std::ceil(geo::worldSize / span));
    const qint64 i0 = qint64(std::floor(visible.minX() / span)),
                 i1 = qint64(std::floor(visible.maxX() / span));
    const qint64 j0 = std::max<qint64>(0, qint64(std::floor(visible.minY() / span)));
    const qint64 j1 = std::min<qint64>(rows - 1, qint64(std::floor(visible.maxY() / span)));
    if (i1 < i0 || j1 < j0 || (i1 - i0 + 1) * (j1 - j0 + 1) > 4000)
        return;

    const MapPoint c = viewport.center();
    const QSizeF size = viewport.viewSize();
    const bool turned = viewport.heading() != 0;
    auto snap = [&](double v) { return turned ? v : std::round(v * dpr) / dpr; };
    auto key = [](qint64 i, qint64 j) { return (quint64(quint32(qint32(i))) << 32) | quint32(qint32(j)); };

    struct Need
    {
        qint64 i, j;
        double distance;
    };
    std::vector<Need> needed;
    const MapPoint first = options.firstAround.value_or(c);
    for (qint64 j = j0; j <= j1; ++j) {
        for (qint64 i = i0; i <= i1; ++i) {
            const double cx = ((i + 0.5) * span - first.x) * s, cy = ((j + 0.5) * span - first.y) * s;
            needed.push_back({i, j, std::hypot(cx, cy)});
        }
    }
    std::sort(needed.begin(), needed.end(),
              [](const Need &a, const Need &b) { return a.distance < b.distance; });
    m_squaresInView = needed.size();
    const size_t keep = std::max<size_t>(64, needed.size() * 3);
    if (!options.area.isEmpty()) {
        // Only the squares that reach the part drawn (grown by what snapping to pixels and
        // smoothing a turned square may move their edges).
        QTransform toView = QTransform::fromTranslate(size.width() / 2, size.height() / 2);
        if (turned)
            toView.rotate(-viewport.heading());
        const QRectF area = options.area.adjusted(-2, -2, 2, 2);
        std::erase_if(needed, [&](const Need &n) {
            const QRectF square((n.i * span - c.x) * s, (n.j * span - c.y) * s, span * s, span * s);
            return !toView.mapRect(square).intersects(area);
        });
    }

    painter.save();
    painter.translate(size.width() / 2, size.height() / 2);
    if (turned)
        painter.rotate(-viewport.heading());
    double budgetMs = options.shapeBudgetMs;
    if (budgetMs > 0 && options.frameBudgetMs > 0) {
        // What the annotations take is known from the last frame, unless the content is new or
        // has grown many annotations since: then a frame only draws lines for the least time,
        // as ten thousand markers may need the rest of it.
        const size_t annotations = content.annotations().size();
        const bool known = m_timedContent == &content && annotations <= 2 * m_timedAnnotations + 100;
        const double annotationMs = known ? m_lastAnnotationMs : options.frameBudgetMs;
        budgetMs = std::min(budgetMs, options.frameBudgetMs - m_frameTimer.nsecsElapsed() / 1e6 -
                                          annotationMs - m_layDownMs);
    }
    const double leastMs = std::min(options.shapeBudgetMs, minimumShapeMs);
    // A frame whose time is gone before its lines (ten thousand markers, or content so new that
    // what its markers take is not known yet) draws none, unless the frame before drew none
    // either: the lines move on at least every other frame.
    const bool rest =
        options.shapeBudgetMs > 0 && options.frameBudgetMs > 0 && budgetMs <= 0 && !m_linesRested;
    m_linesRested = rest;
    QElapsedTimer budget;
    double workMs = 0;
    // Whether another line may be drawn into a square: the first whatever the rest of the frame
    // took (unless it rests), then as long as one as long as the recent ones still fits.
    auto mayDraw = [&]() {
        if (options.shapeBudgetMs < 0)
            return true;
        if (rest)
            return false;
        if (!budget.isValid()) {
            budget.start();
            return options.shapeBudgetMs > 0;
        }
        const double spent = budget.nsecsElapsed() / 1e6;
        return spent < leastMs || spent + m_shapeMs < budgetMs;
    };
    // Draws lines into the square (i, j) while the frame has time, and files it with the layer's
    // once it is whole. A square that takes longer than a frame is carried on in the next one,
    // from its next line: drawn in one go or over several frames, its pixels are the same.
    auto drawSquare = [&](qint64 i, qint64 j, quint64 k) {
        QElapsedTimer took;
        took.start();
        const MapViewport tile = MapViewport::exact(QSizeF(shapeTileSize, shapeTileSize),
                                                    MapPoint{(i + 0.5) * span, (j + 0.5) * span}, ls);
        ShapeLayer::Partial &square = m_layer.partial;
        if (square.image.isNull() || square.key != k) {
            keepSpare(std::move(square.image));
            square = {};
            // A square that no line's ink can reach gets no pixels: they would all be clear,
            // and laying it down would change nothing.
            const int pixels = int(shapeTileSize * dpr);
            if (std::none_of(shapes.begin(), shapes.end(), [&](const MapShapeOverlay *shape) {
                    return inkPixels(tile, *shape, dpr).intersects(QRect(0, 0, pixels, pixels));
                })) {
                workMs += took.nsecsElapsed() / 1e6;
                ++m_stats.shapeTilesDrawn;
                return m_layer.tiles.emplace(k, QImage()).first;
            }
            square = {k, takeSquare(pixels, dpr), 0};
        }
        {
            QPainter p(&square.image);
            p.setRenderHint(QPainter::Antialiasing);
            QElapsedTimer line;
            while (square.drawn < shapes.size()) {
                line.start();
                drawShape(p, tile, *shapes[square.drawn++], true);
                // Lines that miss the square cost next to nothing and would skew the estimate.
                if (const double ms = line.nsecsElapsed() / 1e6; ms > 0.05)
                    m_shapeMs = 0.7 * m_shapeMs + 0.3 * ms;
                if (square.drawn < shapes.size() && !mayDraw())
                    break;
            }
        }
        workMs += took.nsecsElapsed() / 1e6;
        if (square.drawn < shapes.size())
            return m_layer.tiles.end();
        ++m_stats.shapeTilesDrawn;
        auto it = m_layer.tiles.emplace(k, std::move(square.image)).first;
        square = {};
        return it;
    };
    painter.setRenderHint(QPainter::SmoothPixmapTransform, turned || (ls != s && options.smoothTiles));
    // The square begun in an earlier frame is finished first, if it is still in view; no other
    // is begun while it is unfinished.
    bool mayBegin = true;
    if (!m_layer.partial.image.isNull()) {
        for (const Need &n : needed) {
            if (key(n.i, n.j) == m_layer.partial.key) {
                if (mayDraw())
                    drawSquare(n.i, n.j, m_layer.partial.key);
                mayBegin = m_layer.partial.image.isNull();
                break;
            }
        }
    }
    for (const Need &n : needed) {
        const quint64 k = key(n.i, n.j);
        auto it = m_layer.tiles.find(k);
        if (it == m_layer.tiles.end() && mayBegin && mayDraw()) {
            it = drawSquare(n.i, n.j, k);
            mayBegin = it != m_layer.tiles.end();
        }
        // Edges snapped to device pixels, so that stretched neighbours meet without seams.
        const double x0 = snap((n.i * span - c.x) * s), y0 = snap((n.j * span - c.y) * s);
        const QRectF target(x0, y0, snap(((n.i + 1) * span - c.x) * s) - x0,
                            snap(((n.j + 1) * span - c.y) * s) - y0);
        if (it != m_layer.tiles.end()) {
            if (it->second.isNull()) { // no line reaches it
            } else if (ls == s) {
                painter.drawImage(target.topLeft(), it->second);
            } else {
                painter.drawImage(target, it->second);
            }
            m_layer.lastUsed[k] = m_frame;
            continue;
        }
        ++m_stats.shapeTilesPending;
        // Only a layer of about this scale stands in: stretched further, its squares show as
        // blocks of pixels, lines many times their width, rather than the lines.
        if (m_previousLayer.scale <= 0 || s > m_previousLayer.scale * maxStandInStretch ||
            s * maxStandInStretch < m_previousLayer.scale)
            continue;
        // Stretch what the last scale drew over this square.
        const double ps = m_previousLayer.scale, pspan = shapeTileSize / ps;
        const double mx = n.i * span, my = n.j * span;
        painter.save();
        painter.setClipRect(target, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (qint64 pj = qint64(std::floor(my / pspan)); pj <= qint64(std::floor((my + span) / pspan));
             ++pj) {
            for (qint64 pi = qint64(std::floor(mx / pspan)); pi <= qint64(std::floor((mx + span) / pspan));
                 ++pi) {
                auto old = m_previousLayer.tiles.find(key(pi, pj));
                if (old == m_previousLayer.tiles.end() || old->second.isNull())
                    continue;
                painter.drawImage(
                    QRectF((pi * pspan - c.x) * s, (pj * pspan - c.y) * s, pspan * s, pspan * s),
                    old->second);
            }
        }
        painter.restore();
    }
    painter.restore();
    drawShapesDirect(painter, viewport, ShapeList(all.begin() + qsizetype(shapes.size()), all.end()), false);
    m_layDownMs = whole.nsecsElapsed() / 1e6 - workMs;

    // Of a part of the view, whether the layer is whole is not known.
    if (options.area.isEmpty()) {
        m_layer.complete = m_stats.shapeTilesPending == 0;
        if (m_layer.complete)
            recycle(m_previousLayer);
    }
    // Keep the squares around the view for panning back; forget the rest.
    if (m_layer.tiles.size() > keep) {
        std::vector<std::pair<quint64, quint64>> byAge;
        for (const auto &[k, used] : m_layer.lastUsed)
            byAge.emplace_back(used, k);
        std::sort(byAge.begin(), byAge.end());
        for (size_t n = 0; n + keep < m_layer.tiles.size() && n < byAge.size(); ++n) {
            auto old = m_layer.tiles.find(byAge[n].second);
            keepSpare(std::move(old->second));
            m_layer.tiles.erase(old);
            m_layer.lastUsed.erase(byAge[n].second);
        }
    }
}

void MapRenderer::drawPolyline(QPainter &painter, const MapViewport &viewport, const MapPolyline &line)
{
    const ShapeStyle &style = line.style();
    if (style.alpha <= 0 || line.points().empty())
        return;
    const std::vector<MapPoint> &pts = line.points();
    const PolylineLod &lod = line.lod();
    const int level = PolylineLod::levelIndexForScale(viewport.scale());
    const MapRect visible = viewport.visibleMapRect();
    const double margin = (style.lineWidth + 2) / viewport.scale();
    const QRectF viewRect(QPointF(0, 0), viewport.viewSize());
    const QRectF safe = viewRect.adjusted(-safeMargin, -safeMargin, safeMargin, safeMargin);
    // How far a piece's ink may reach beyond its points: a miter join goes out up to twice the
    // pen width, plus a pixel of antialiasing.
    const double reach = 2 * std::max(style.lineWidth, 1.0) + 2;
    const double left = viewRect.left() - reach, right = viewRect.right() + reach;
    const double top = viewRect.top() - reach, bottom = viewRect.bottom() + reach;

    painter.save();
    painter.setOpacity(painter.opacity() * (m_opaqueShapes ? 1.0 : style.alpha));
    painter.setPen(penFor(style));
    painter.setBrush(Qt::NoBrush);

    // A run is stroked in pieces counted from its own first point, so every square of the map
    // that shows a piece strokes the same piece, and its dashes meet at the square's edges.
    // Qt fills a stroke as one winding-rule path, whose cost grows with the edges it crosses per
    // scanline: a scribbled track is far quicker in short pieces. Pieces wholly outside the view
    // are skipped: when zoomed in, a run reaches across many squares.
    auto drawRun = [&](const QPolygonF &run) {
        const int n = int(run.size());
        for (int i = 0; i + 1 < n; i += strokePiece) {
            const int count = std::min(strokePiece + 1, n - i);
            const QPointF *piece = run.constData() + i;
            double x0 = piece[0].x(), x1 = x0, y0 = piece[0].y(), y1 = y0;
            for (int k = 1; k < count; ++k) {
                x0 = std::min(x0, piece[k].x());
                x1 = std::max(x1, piece[k].x());
                y0 = std::min(y0, piece[k].y());
                y1 = std::max(y1, piece[k].y());
            }
            if (x1 < left || x0 > right || y1 < top || y0 > bottom)
                continue;
            if (safe.contains(QPointF(x0, y0)) && safe.contains(QPointF(x1, y1))) {
                painter.drawPolyline(piece, count);
                continue;
            }
            // Keeps QPainter away from coordinates far outside the view when zoomed in closely.
            for (const QPolygonF &clipped :
                 clipPolyline(QPolygonF(QList<QPointF>(piece, piece + count)), safe))
                painter.drawPolyline(clipped);
        }
    };

    const auto [k0, k1] = worldCopies(visible);
    QPolygonF run;
    for (int k = k0; k <= k1; ++k) {
        const double offset = k * geo::worldSize;
        const MapRect area =
            MapRect{{visible.minX() - offset, visible.minY()}, visible.size}.insetBy(-margin, -margin);
        if (line.boundingMapRect().intersects(area) && pts.size() > 1) {
            const QTransform t = viewport.transform(offset);
            const double m11 = t.m11(), m12 = t.m12(), m21 = t.m21(), m22 = t.m22(), dx = t.dx(), dy = t.dy();
            const auto &runs = lod.runs();
            for (size_t r = 0; r < runs.size(); ++r) {
                if (!runs[r].bounds.intersects(area))
                    continue;
                const std::vector<uint32_t> &kept = lod.keptPoints(level, r);
                run.resize(qsizetype(kept.size()));
                QPointF *out = run.data();
                for (uint32_t index : kept) {
                    const MapPoint &p = pts[index];
                    *out++ = QPointF(m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy);
                }
                drawRun(run);
                m_stats.linePointsDrawn += int(kept.size());
            }
        }
        if (line.decorator())
            line.decorator()(painter, viewport, line, offset);
    }
    if (pts.size() == 1)
        painter.drawPoint(viewport.viewPointForMapPoint(pts.front()));
    painter.restore();
}

void MapRenderer::drawPolygon(QPainter &painter, const MapViewport &viewport, const MapPolygon &polygon)
{
    const ShapeStyle &style = polygon.style();
    if (style.alpha <= 0 || polygon.points().size() < 2)
        return;
    const MapRect visible = viewport.visibleMapRect();
    const double margin = (style.lineWidth + 2) / viewport.scale();
    const QRectF safe =
        QRectF(QPointF(0, 0), viewport.viewSize()).adjusted(-safeMargin, -safeMargin, safeMargin, safeMargin);
    painter.save();
    painter.setOpacity(painter.opacity() * (m_opaqueShapes ? 1.0 : style.alpha));
    painter.setPen(style.lineWidth > 0 && style.strokeColor.alpha() > 0 ? penFor(style) : QPen(Qt::NoPen));
    painter.setBrush(style.fillColor);
    const auto [k0, k1] = worldCopies(visible);
    for (int k = k0; k <= k1; ++k) {
        const double offset = k * geo::worldSize;
        const MapRect area =
            MapRect{{visible.minX() - offset, visible.minY()}, visible.size}.insetBy(-margin, -margin);
        if (!polygon.boundingMapRect().intersects(area))
            continue;
        const QTransform t = viewport.transform(offset);
        QPolygonF ring;
        ring.reserve(int(polygon.points().size()));
        for (const MapPoint &p : polygon.points())
            ring.append(t.map(QPointF(p.x, p.y)));
        if (!safe.contains(ring.boundingRect()))
            ring = clipPolygon(ring, safe);
        if (ring.size() >= 2)
            painter.drawPolygon(ring);
    }
    painter.restore();
}

void MapRenderer::drawAccuracy(QPainter &painter, const MapViewport &viewport, const MapContent &content)
{
    if (!content.isUserLocationVisible())
        return;
    const UserLocationAnnotation *me = content.userLocation();
    if (!me->accuracy())
        return;
    const double radius =
        *me->accuracy() * geo::mapPointsPerMetre(me->coordinate().latitude) * viewport.scale();
    if (radius < 12 || radius > 1e5)
        return;
    const QPointF centre = viewport.viewPointForMapPoint(me->mapPoint());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 122, 255, 90), 1));
    painter.setBrush(QColor(0, 122, 255, 40));
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}

const QImage &MapRenderer::imageFor(const MapAnnotationView &view, size_t type, double dpr)
{
    auto paintImage = [&view, dpr]() {
        const QRectF bounds = view.paintBounds();
        QImage image(std::max(1, int(std::ceil(bounds.width() * dpr))),
                     std::max(1, int(std::ceil(bounds.height() * dpr))), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.translate(-bounds.topLeft());
        view.paint(p);
        return image;
    };
    if (dpr != m_imageDpr) {
        clearImageCache();
        m_imageDpr = dpr;
    }
    if (const quint64 key = view.appearanceKey()) {
        const QSizeF size = view.size();
        // Markers in draw order mostly look like the one before: that saves the hashing and the
        // lookup for thousands of them a frame.
        SharedLook look{type, key, size, view.isSelected()};
        if (m_lastShared && m_lastLook == look)
            return *m_lastShared;
        const quint64 full = qHashMulti(0, type, key, size.width(), size.height(), look.selected);
        auto it = m_sharedImages.find(full);
        if (it == m_sharedImages.end())
            it = m_sharedImages.emplace(full, paintImage()).first;
        m_lastLook = look;
        m_lastShared = &it->second;
        return it->second;
    }
    OwnImage &own = m_ownImages[view.id()];
    if (own.revision != view.revision() || own.image.isNull()) {
        own.image = paintImage();
        own.revision = view.revision();
    }
    return own.image;
}

void MapRenderer::forgetGoneViews(const std::vector<MapAnnotationView *> &order, const MapContent &content)
{
    ++m_placedGeneration;
    if (m_ownImages.empty())
        return;
    auto mark = [this](const MapAnnotationView *view) {
        if (auto it = m_ownImages.find(view->id()); it != m_ownImages.end())
            it->second.seen = m_placedGeneration;
    };
    for (const MapAnnotationView *view : order)
        mark(view);
    if (content.isUserLocationVisible())
        mark(content.viewFor(content.userLocation()));
    std::erase_if(m_ownImages, [this](const auto &entry) { return entry.second.seen != m_placedGeneration; });
}

const QImage &MapRenderer::fadedImage(const QImage &image, double alpha)
{
    if (m_lastFaded && m_lastFadedFrom == image.cacheKey() && m_lastFadedAlpha == alpha)
        return *m_lastFaded;
    const quint64 key = qHashMulti(0, image.cacheKey(), alpha);
    auto it = m_fadedImages.find(key);
    if (it == m_fadedImages.end()) {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.setDevicePixelRatio(image.devicePixelRatio());
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(alpha);
        p.drawImage(QPointF(0, 0), image);
        p.end();
        it = m_fadedImages.emplace(key, std::move(faded)).first;
    }
    m_lastFadedFrom = image.cacheKey();
    m_lastFadedAlpha = alpha;
    m_lastFaded = &it->second;
    return it->second;
}

void MapRenderer::drawAnnotations(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                                  const Options &options)
{
    const double dpr = options.devicePixelRatio > 0 ? options.devicePixelRatio : 1.0;
    // Views are left out when they miss the view, or the part of it drawn (grown by the pixel a
    // view's image may reach past its bounds once placed on whole pixels: it is clipped there).
    const QRectF whole(QPointF(0, 0), viewport.viewSize());
    const QRectF viewRect = options.area.isEmpty() ? whole : options.area.adjusted(-2, -2, 2, 2) & whole;
    const auto &order = content.viewsInDrawOrder();
    if (m_sharedImages.size() > 4096 || m_fadedImages.size() > 4096)
        clearImageCache();
    m_lastShared = nullptr;

    // Where many alike markers pile up (ten thousand waypoints seen from afar), drawing the same
    // image again at the same pixel changes nothing.
    QHash<quint64, const QImage *> lastAt;
    lastAt.reserve(int(std::min<size_t>(order.size(), 20000)));
    auto drawView = [&](const MapAnnotationView &view, const QRectF &bounds, size_t type) {
        // Asked as "inside", so that bounds no number places (NaN) are never drawn.
        if (bounds.isEmpty() || !(bounds.right() > viewRect.left() && bounds.left() < viewRect.right() &&
                                  bounds.bottom() > viewRect.top() && bounds.top() < viewRect.bottom()))
            return;
        const QImage &image = imageFor(view, type, dpr);
        const double alpha = view.alpha();
        const QPointF at(std::round(bounds.left() * dpr) / dpr, std::round(bounds.top() * dpr) / dpr);
        const QImage *shown = &image;
        double opacity = 1;
        if (alpha >= 1) {
            const quint64 key =
                (quint64(quint32(qint32(at.x() * dpr))) << 32) | quint32(qint32(at.y() * dpr));
            auto it = lastAt.find(key);
            if (it != lastAt.end() && it.value() == &image)
                return;
            lastAt.insert(key, &image);
        } else if (&image == m_lastShared) {
            // Thousands of dimmed markers share a few images: each is faded once, and blending
            // an image without a painter opacity is the quicker path.
            shown = &fadedImage(image, alpha);
        } else {
            opacity = alpha;
        }
        if (options.markerImages) {
            options.markerImages->push_back({*shown, at, opacity});
        } else {
            painter.setOpacity(opacity);
            painter.drawImage(at, *shown);
        }
        ++m_stats.annotationsDrawn;
    };
    auto drawPlacedAt = [&](const PlacedView &p, const QPointF &point) {
        // Placed with the operations of frameAt and paintBounds().translated, to the same bits.
        const Placing &at = m_placings[p.placing];
        const QPointF centre = point + QPointF(at.v[0], at.v[1]);
        const double left = centre.x() - at.v[2] / 2, top = centre.y() - at.v[3] / 2;
        drawView(*p.view, QRectF(at.v[4] + left, at.v[5] + top, at.v[6], at.v[7]), at.type);
    };
    auto drawPlaced = [&](const PlacedView &p) {
        if (!options.placeMarker) {
            drawPlacedAt(p, viewport.viewPointForMapPoint(p.point));
        } else if (const std::optional<QPointF> placed = options.placeMarker(p.point)) {
            drawPlacedAt(p, *placed);
        }
    };
    painter.save();
    if (m_placedContent != &content || m_placedRevision != content.annotationRevision()) {
        forgetGoneViews(order, content);
        // The list is made anew while drawing from it, so that each view is read once.
        m_placed.clear();
        m_placed.reserve(order.size());
        m_placings.clear();
        std::array<size_t, 64> recent; // placings by a hash of their values
        recent.fill(size_t(-1));
        const std::type_info *lastType = nullptr;
        size_t typeHash = 0;
        for (const MapAnnotationView *view : order) {
            const MapPoint point = view->annotation()->mapPoint();
            // A marker at no place (an infinite or NaN coordinate) has nowhere to be drawn.
            if (view->isHidden() || view->alpha() <= 0 || !std::isfinite(point.x) || !std::isfinite(point.y))
                continue;
            const QPointF offset = view->centerOffset();
            const QSizeF size = view->size();
            const QRectF paint = view->paintBounds();
            if (const std::type_info &type = typeid(*view); &type != lastType) {
                lastType = &type;
                typeHash = type.hash_code();
            }
            const Placing placing{{offset.x(), offset.y(), size.width(), size.height(), paint.x(), paint.y(),
                                   paint.width(), paint.height()},
                                  typeHash};
            auto sitsAs = [&](size_t index) {
                return m_placings[index].type == placing.type &&
                       std::memcmp(m_placings[index].v, placing.v, sizeof placing.v) == 0;
            };
            // Most views sit like the one before them.
            size_t index = m_placed.empty() ? size_t(-1) : m_placed.back().placing;
            if (index == size_t(-1) || !sitsAs(index)) {
                size_t &slot =
                    recent[(qHashBits(placing.v, sizeof placing.v) ^ placing.type) % recent.size()];
                if (slot == size_t(-1) || !sitsAs(slot)) {
                    slot = m_placings.size();
                    m_placings.push_back(placing);
                }
                index = slot;
            }
            m_placed.push_back({point, view, index});
            drawPlaced(m_placed.back());
        }
        m_placedContent = &content;
        m_placedRevision = content.annotationRevision();
    } else if (options.placeMarker && options.placeMarkers) {
        // All placed at once first, as the placing allows.
        std::vector<MapPoint> points;
        points.reserve(m_placed.size());
        for (const PlacedView &p : m_placed)
            points.push_back(p.point);
        std::vector<std::optional<QPointF>> placed;
        options.placeMarkers(points, placed);
        for (size_t i = 0; i < m_placed.size() && i < placed.size(); ++i) {
            if (placed[i])
                drawPlacedAt(m_placed[i], *placed[i]);
        }
    } else {
        for (const PlacedView &p : m_placed)
            drawPlaced(p);
    }
    auto placeOf = [&](const MapPoint &point) -> std::optional<QPointF> {
        if (options.placeMarker)
            return options.placeMarker(point);
        return viewport.viewPointForMapPoint(point);
    };
    if (content.isUserLocationVisible()) {
        const MapAnnotationView &view = *content.viewFor(content.userLocation());
        const std::optional<QPointF> at = placeOf(view.annotation()->mapPoint());
        if (!view.isHidden() && view.alpha() > 0 && at) {
            const QRectF frame = view.frameAt(*at);
            drawView(view, view.paintBounds().translated(frame.topLeft()), typeid(view).hash_code());
        }
    }
    painter.restore();
    if (!options.markerImages)
        drawCallouts(painter, viewport, content, options);
}

void MapRenderer::drawCallouts(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                               const Options &options)
{
    for (MapAnnotation *selected : content.selectedAnnotations()) {
        const MapAnnotationView *view = content.viewFor(selected);
        if (view && view->canShowCallout() && !view->isHidden() && !selected->title().isEmpty()) {
            const std::optional<QPointF> at = options.placeMarker ? options.placeMarker(selected->mapPoint())
                                                                  : viewport.viewPointForMapPoint(selected->mapPoint());
            if (at)
                drawCallout(painter, *at, *view);
        }
    }
}

void MapRenderer::drawCallout(QPainter &painter, const QPointF &at, const MapAnnotationView &view)
{
    // The bubble above a selected annotation: its title, and its subtitle beneath in grey.
    const MapAnnotation &a = *view.annotation();
    const QRectF frame = view.frameAt(at);
    QFont titleFont = painter.font();
    titleFont.setPixelSize(12);
    titleFont.setBold(true);
    QFont subFont = titleFont;
    subFont.setBold(false);
    subFont.setPixelSize(11);
    const QFontMetricsF tm(titleFont), sm(subFont);
    const QString title = tm.elidedText(a.title(), Qt::ElideRight, 260);
    const QString subtitle = sm.elidedText(a.subtitle(), Qt::ElideRight, 260);
    const double width =
        std::max(tm.horizontalAdvance(title), subtitle.isEmpty() ? 0.0 : sm.horizontalAdvance(subtitle)) + 20;
    const double height = tm.height() + (subtitle.isEmpty() ? 0 : sm.height()) + 12;
    const QRectF bubble(frame.center().x() - width / 2, frame.top() - 8 - height, width, height);
    QPainterPath path;
    path.addRoundedRect(bubble, 8, 8);
    QPolygonF tip;
    tip << QPointF(frame.center().x() - 7, bubble.bottom() - 1)
        << QPointF(frame.center().x() + 7, bubble.bottom() - 1)
        << QPointF(frame.center().x(), frame.top() - 1);
    path.addPolygon(tip);
    path.setFillRule(Qt::WindingFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.setBrush(QColor(255, 255, 255, 245));
    painter.drawPath(path.simplified());
    painter.setPen(QColor(20, 20, 20));
    painter.setFont(titleFont);
    painter.drawText(QRectF(bubble.left() + 10, bubble.top() + 6, width - 20, tm.height()), Qt::AlignCenter,
                     title);
    if (!subtitle.isEmpty()) {
        painter.setPen(QColor(110, 110, 110));
        painter.setFont(subFont);
        painter.drawText(QRectF(bubble.left() + 10, bubble.top() + 6 + tm.height(), width - 20, sm.height()),
                         Qt::AlignCenter, subtitle);
    }
    painter.restore();
}

} // namespace fq
