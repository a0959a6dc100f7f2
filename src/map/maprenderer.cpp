#include "map/maprenderer.h"

#include "map/tilestore.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace fq {

namespace {

// Coordinates this far outside the view are cut before they reach QPainter.
constexpr double safeMargin = 2048;

bool clipSegment(QPointF &a, QPointF &b, const QRectF &r)
{
    // Liang–Barsky.
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF a0 = a;
    a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
    b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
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

// The world copies (east-west repetitions) that the view shows.
std::pair<int, int> worldCopies(const MapRect &visible)
{
    return {int(std::floor(visible.minX() / geo::worldSize)),
            int(std::floor(visible.maxX() / geo::worldSize))};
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

void MapRenderer::clearImageCache()
{
    m_ownImages.clear();
    m_sharedImages.clear();
}

void MapRenderer::render(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                         const Options &options)
{
    m_stats = {};
    const QRectF viewRect(QPointF(0, 0), viewport.viewSize());
    painter.save();
    painter.setClipRect(viewRect, Qt::IntersectClip);
    painter.fillRect(viewRect, content.backgroundColor());

    if (content.baseTileSource() && !content.isBaseReplaced())
        drawTiles(painter, viewport, *content.baseTileSource(), 1.0, options);

    painter.setRenderHint(QPainter::Antialiasing, true);
    for (OverlayLevel level : {OverlayLevel::aboveRoads, OverlayLevel::aboveLabels}) {
        for (const auto &overlay : content.overlays(level)) {
            if (auto *tiles = dynamic_cast<const MapTileOverlay *>(overlay.get())) {
                drawTiles(painter, viewport, tiles->source(), tiles->alpha(), options);
                painter.setRenderHint(QPainter::Antialiasing, true);
            } else if (auto *line = dynamic_cast<const MapPolyline *>(overlay.get())) {
                drawPolyline(painter, viewport, *line);
            } else if (auto *polygon = dynamic_cast<const MapPolygon *>(overlay.get())) {
                drawPolygon(painter, viewport, *polygon);
            }
        }
    }
    drawAccuracy(painter, viewport, content);
    drawAnnotations(painter, viewport, content, options);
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
            // Tile edges snapped to device pixels so that neighbours meet without seams.
            auto snap = [&](double v) { return turned ? v : std::round(v * dpr) / dpr; };
            const double x0 = snap((x * span - c.x) * s), x1 = snap(((x + 1) * span - c.x) * s);
            const double y0 = snap((y * span - c.y) * s), y1 = snap(((y + 1) * span - c.y) * s);
            const QRectF target(x0, y0, x1 - x0, y1 - y0);
            if (!turned && !target.translated(size.width() / 2, size.height() / 2).intersects(viewRect))
                continue;
            const TilePath path{z, TileMath::wrapColumn(x, z), y};
            if (const QImage *image = m_tiles->cachedTile(source, path)) {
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

    if (options.requestMissingTiles && !missing.empty()) {
        // The store serves the newest request first: ask for the tiles at the middle last.
        std::sort(missing.begin(), missing.end(),
                  [](const Job &a, const Job &b) { return a.distance > b.distance; });
        for (const Job &job : missing)
            m_tiles->request(source, job.path);
    }
}

void MapRenderer::drawPolyline(QPainter &painter, const MapViewport &viewport, const MapPolyline &line)
{
    const ShapeStyle &style = line.style();
    if (style.alpha <= 0 || line.points().empty())
        return;
    const std::vector<MapPoint> &pts = line.points();
    const PolylineLod::Level &level = line.lod().levelForScale(viewport.scale());
    const MapRect visible = viewport.visibleMapRect();
    const double margin = (style.lineWidth + 2) / viewport.scale();
    const QRectF safe =
        QRectF(QPointF(0, 0), viewport.viewSize()).adjusted(-safeMargin, -safeMargin, safeMargin, safeMargin);

    painter.save();
    painter.setOpacity(style.alpha);
    painter.setPen(penFor(style));
    painter.setBrush(Qt::NoBrush);

    auto flush = [&](QPolygonF &run) {
        if (run.size() >= 2) {
            bool allSafe = true;
            for (const QPointF &p : run) {
                if (!safe.contains(p)) {
                    allSafe = false;
                    break;
                }
            }
            if (allSafe) {
                painter.drawPolyline(run);
            } else {
                for (const QPolygonF &piece : clipPolyline(run, safe))
                    painter.drawPolyline(piece);
            }
            m_stats.linePointsDrawn += int(run.size());
        } else if (run.size() == 1 && pts.size() == 1) {
            painter.drawPoint(run.first());
        }
        run.clear();
    };

    const auto [k0, k1] = worldCopies(visible);
    for (int k = k0; k <= k1; ++k) {
        const double offset = k * geo::worldSize;
        const MapRect area =
            MapRect{{visible.minX() - offset, visible.minY()}, visible.size}.insetBy(-margin, -margin);
        const QTransform t = viewport.transform(offset);
        const double m11 = t.m11(), m12 = t.m12(), m21 = t.m21(), m22 = t.m22(), dx = t.dx(), dy = t.dy();
        QPolygonF run;
        long lastEnd = -1;
        for (const PolylineLod::Chunk &chunk : level.chunks) {
            if (!chunk.bounds.intersects(area)) {
                flush(run);
                lastEnd = -1;
                continue;
            }
            uint32_t i = chunk.begin;
            if (long(chunk.begin) == lastEnd)
                ++i; // joins the run drawn so far
            else
                flush(run);
            for (; i <= chunk.end; ++i) {
                const MapPoint &p = pts[level.indices[i]];
                run.append(QPointF(m11 * p.x + m21 * p.y + dx, m12 * p.x + m22 * p.y + dy));
            }
            lastEnd = chunk.end;
        }
        flush(run);
        if (line.decorator())
            line.decorator()(painter, viewport, line, offset);
    }
    if (pts.size() == 1) {
        painter.drawPoint(viewport.viewPointForMapPoint(pts.front()));
    }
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
    painter.setOpacity(style.alpha);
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

const QImage &MapRenderer::imageFor(const MapAnnotationView &view, double dpr)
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
        const quint64 full =
            qHashMulti(0, typeid(view).hash_code(), key, size.width(), size.height(), view.isSelected());
        auto it = m_sharedImages.find(full);
        if (it == m_sharedImages.end())
            it = m_sharedImages.emplace(full, paintImage()).first;
        return it->second;
    }
    OwnImage &own = m_ownImages[&view];
    if (own.revision != view.revision() || own.image.isNull()) {
        own.image = paintImage();
        own.revision = view.revision();
    }
    return own.image;
}

void MapRenderer::drawAnnotations(QPainter &painter, const MapViewport &viewport, const MapContent &content,
                                  const Options &options)
{
    const double dpr = options.devicePixelRatio > 0 ? options.devicePixelRatio : 1.0;
    const QRectF viewRect(QPointF(0, 0), viewport.viewSize());
    const auto &order = content.viewsInDrawOrder();
    if (m_ownImages.size() > 2 * order.size() + 64)
        m_ownImages.clear(); // views that left the map
    if (m_sharedImages.size() > 4096)
        m_sharedImages.clear();

    // Where many alike markers pile up (ten thousand waypoints seen from afar), drawing the same
    // image again at the same pixel changes nothing.
    QHash<quint64, const QImage *> lastAt;
    lastAt.reserve(int(std::min<size_t>(order.size(), 20000)));
    auto drawView = [&](const MapAnnotationView &view) {
        if (view.isHidden() || view.alpha() <= 0)
            return;
        const QPointF anchor = viewport.viewPointForMapPoint(view.annotation()->mapPoint());
        const QRectF frame = view.frameAt(anchor);
        const QRectF bounds = view.paintBounds().translated(frame.topLeft());
        if (!bounds.intersects(viewRect))
            return;
        const QImage &image = imageFor(view, dpr);
        const QPointF at(std::round(bounds.left() * dpr) / dpr, std::round(bounds.top() * dpr) / dpr);
        if (view.alpha() >= 1) {
            const quint64 key =
                (quint64(quint32(qint32(at.x() * dpr))) << 32) | quint32(qint32(at.y() * dpr));
            auto it = lastAt.find(key);
            if (it != lastAt.end() && it.value() == &image)
                return;
            lastAt.insert(key, &image);
            painter.setOpacity(1);
        } else {
            painter.setOpacity(view.alpha());
        }
        painter.drawImage(at, image);
        ++m_stats.annotationsDrawn;
    };
    painter.save();
    for (const MapAnnotationView *view : order)
        drawView(*view);
    if (content.isUserLocationVisible())
        drawView(*content.viewFor(content.userLocation()));
    painter.restore();
}

} // namespace fq
