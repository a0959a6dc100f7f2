#include "map/mapcanvas.h"

#include "map/mapzoom.h"
#include "map/scalebar.h"
#include "map/tilestore.h"
#include "preferences/appsettings.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {
constexpr double dragThreshold = 4.0; // view points before a press becomes a drag
constexpr int animationMs = 250;
constexpr int idleRepaintMs = 150;

double lerpAngle(double a, double b, double t)
{
    double d = std::fmod(b - a + 540.0, 360.0) - 180.0;
    return a + d * t;
}
} // namespace

MapCanvas::MapCanvas(QWidget *parent, TileStore *tiles)
    : QWidget(parent), m_content(new MapContent(this)), m_tiles(tiles ? tiles : &TileStore::shared()),
      m_renderer(m_tiles)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setMinimumSize(64, 64);
    m_viewport.setViewSize(size());
    m_lastInteraction.start();

    connect(m_content, &MapContent::changed, this, qOverload<>(&QWidget::update));
    connect(m_content, &MapContent::annotationRemoved, this, [this](MapAnnotation *annotation) {
        auto forget = [annotation](MapAnnotationView *&view) {
            if (view && view->annotation() == annotation)
                view = nullptr;
        };
        forget(m_pressView);
        forget(m_hoverView);
        if (m_dragView && m_dragView->annotation() == annotation) {
            m_dragView = nullptr;
            m_drag = DragMode::none;
        }
    });
    connect(m_tiles, &TileStore::tileReady, this, [this](const QString &sourceId) {
        if (drawsSource(sourceId))
            update();
    });
    // The scale speaks the user's units.
    m_measurement = AppSettings::shared().measurementSystem();
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this,
            [this] { setMeasurementSystem(AppSettings::shared().measurementSystem()); });
    connect(m_tiles, &TileStore::troubleChanged, this, [this](const QString &sourceId) {
        if (drawsSource(sourceId))
            checkTileTrouble();
        // A source out of trouble may fill its holes at once.
        if (!m_tiles->trouble(sourceId) && drawsSource(sourceId))
            update();
    });
    connect(m_content, &MapContent::changed, this, &MapCanvas::checkTileTrouble);
    connect(m_content, &MapContent::overlaysChanged, this, &MapCanvas::checkTileTrouble);
    connect(&m_probeTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

bool MapCanvas::drawsSource(const QString &sourceId) const
{
    const QList<TileSource> sources = m_content->tileSources();
    return std::any_of(sources.cbegin(), sources.cend(),
                       [&sourceId](const TileSource &source) { return source.id() == sourceId; });
}

std::optional<TileTrouble> MapCanvas::tileTrouble() const
{
    for (const TileSource &source : m_content->tileSources()) {
        if (std::optional<TileTrouble> trouble = m_tiles->trouble(source.id()))
            return trouble;
    }
    return std::nullopt;
}


void MapCanvas::checkTileTrouble()
{
    const std::optional<TileTrouble> trouble = tileTrouble();
    if (trouble) {
        m_probeTimer.setInterval(std::max(100, m_tiles->probeInterval()));
        if (!m_probeTimer.isActive())
            m_probeTimer.start();
    } else {
        m_probeTimer.stop();
    }
    const std::optional<TileTrouble> relief = reliefTrouble();
    if (trouble == m_tileTrouble && relief == m_shownReliefTrouble)
        return;
    m_tileTrouble = trouble;
    m_shownReliefTrouble = relief;
    Q_EMIT tileTroubleChanged();
}

MapCanvas::~MapCanvas() = default;

// Region -----------------------------------------------------------------------------------------

void MapCanvas::applyViewport(const MapViewport &viewport)
{
    m_viewport = viewport;
    m_viewport.setViewSize(size());
    update();
}

bool MapCanvas::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void MapCanvas::stopAnimation()
{
    if (!isAnimating())
        return;
    m_animation->stop();
    Q_EMIT regionChanged(true);
}

void MapCanvas::setViewport(const MapViewport &target, bool animated)
{
    m_pendingPlacement = nullptr;
    stopAnimation();
    MapViewport to = target;
    to.setViewSize(size());
    if (!animated || !isVisible()) {
        applyViewport(to);
        Q_EMIT regionChanged(false);
        return;
    }
    m_animationFrom = m_viewport;
    m_animationTo = to;
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(animationMs);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            const double t = value.toDouble();
            MapViewport v = m_animationTo;
            // Across the antimeridian the short way round.
            double dx = m_animationTo.center().x - m_animationFrom.center().x;
            if (dx > geo::worldSize / 2)
                dx -= geo::worldSize;
            else if (dx < -geo::worldSize / 2)
                dx += geo::worldSize;
            const double logScale = std::log(m_animationFrom.scale()) +
                                    (std::log(m_animationTo.scale()) - std::log(m_animationFrom.scale())) * t;
            v.setScale(std::exp(logScale));
            v.setCenter(
                {m_animationFrom.center().x + dx * t,
                 m_animationFrom.center().y + (m_animationTo.center().y - m_animationFrom.center().y) * t});
            v.setHeading(lerpAngle(m_animationFrom.heading(), m_animationTo.heading(), t));
            applyViewport(v);
            Q_EMIT regionChanging();
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this]() {
            applyViewport(m_animationTo);
            scheduleIdleRepaint();
            Q_EMIT regionChanged(true);
        });
    }
    m_interacting = true;
    m_animation->start();
}

void MapCanvas::setRegion(const CoordinateRegion &region, bool animated)
{
    MapViewport v = m_viewport;
    v.setRegion(region);
    setViewport(v, animated);
    // A map set up before its window is laid out shows this region at its final size.
    if (!isVisible())
        m_pendingPlacement = [region](MapViewport &view) { view.setRegion(region); };
}

void MapCanvas::setPlacement(std::function<void(MapViewport &)> place)
{
    if (!place)
        return;
    MapViewport v = m_viewport;
    v.setViewSize(size());
    place(v);
    setViewport(v, false);
    if (!isVisible())
        m_pendingPlacement = std::move(place);
}

void MapCanvas::setVisibleMapRect(const MapRect &rect, bool animated, double paddingPoints)
{
    MapViewport v = m_viewport;
    v.setVisibleMapRect(rect, paddingPoints);
    setViewport(v, animated);
}

void MapCanvas::fitMapRect(const MapRect &rect, bool animated)
{
    if (rect.isNull() || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height))
        return;
    const QSizeF view = m_viewport.viewSize();
    const QRectF free = mapzoom::freeRect(view, coveredAreas(), QSizeF(rect.size.width, rect.size.height),
                                          mapzoom::markerRoom);
    setViewport(
        mapzoom::viewportShowing(m_viewport, rect, mapzoom::paddingAround(view, free, mapzoom::markerRoom)),
        animated);
}

GeoCoordinate MapCanvas::centerCoordinate() const
{
    return m_viewport.coordinateForViewPoint(QPointF(width() / 2.0, height() / 2.0));
}

void MapCanvas::setCenterCoordinate(GeoCoordinate center, bool animated)
{
    MapViewport v = m_viewport;
    v.setCenter(geo::mapPointForCoordinate(center));
    setViewport(v, animated);
}

void MapCanvas::setCamera(const MapCamera &camera, bool animated)
{
    // The pitch is kept even though the map draws flat, so a tilted camera reads back as set.
    MapViewport v = m_viewport;
    v.setCamera(camera);
    setViewport(v, animated);
}

void MapCanvas::zoomBy(double factor, std::optional<QPointF> anchor, bool animated)
{
    MapViewport v = isAnimating() ? m_animationTo : m_viewport;
    v.zoomBy(factor, anchor.value_or(QPointF(width() / 2.0, height() / 2.0)));
    setViewport(v, animated);
}

QPointF MapCanvas::viewPointForCoordinate(GeoCoordinate c) const
{
    if (m_reliefShown && projection().isTilted()) {
        if (const auto raised = m_relief.place(geo::mapPointForCoordinate(c)))
            return raised->screen;
    }
    const QPointF flat = m_viewport.viewPointForCoordinate(c);
    const PitchProjection tilt = projection();
    return tilt.isTilted() ? tilt.screenPoint(flat) : flat;
}

GeoCoordinate MapCanvas::coordinateForViewPoint(QPointF p) const
{
    const auto flat = flatPoint(p);
    if (!flat)
        return GeoCoordinate{qQNaN(), qQNaN()};
    return m_viewport.coordinateForViewPoint(*flat);
}

std::optional<GeoCoordinate> MapCanvas::groundCoordinate(QPointF p) const
{
    const GeoCoordinate c = coordinateForViewPoint(p);
    if (!std::isfinite(c.latitude) || !std::isfinite(c.longitude))
        return std::nullopt;
    return c;
}

std::optional<QPointF> MapCanvas::flatPoint(QPointF point) const
{
    if (m_viewport.pitch() <= 0)
        return point;
    const PitchProjection tilt = projection();
    if (m_reliefShown && tilt.isTilted()) {
        // The ground drawn under the pointer; sky has none.
        return m_relief.flatPointAt(point);
    }
    return tilt.flatPoint(point);
}

std::optional<QPointF> MapCanvas::tiltedFlatPoint(QPointF point) const
{
    if (m_viewport.pitch() <= 0)
        return point;
    return projection().flatPoint(point);
}

MapAnnotationView *MapCanvas::annotationViewAt(QPointF point) const
{
    if (m_reliefShown && projection().isTilted()) {
        // Markers stand on the relief, where the last frame drew them.
        return m_content->viewAt([this](const MapPoint &p) { return m_relief.placeVisible(p); }, point);
    }
    const auto flat = flatPoint(point);
    return flat ? m_content->viewAt(m_viewport, *flat) : nullptr;
}

void MapCanvas::setReliefHeights(std::optional<ReliefSurface::Heights> heights)
{
    m_reliefHeights = std::move(heights);
    if (!m_reliefHeights)
        m_reliefShown = false;
    update();
    checkTileTrouble();
}

size_t MapCanvas::reliefBytesHeld() const
{
    return m_relief.bytesHeld() + size_t(m_reliefFrame.sizeInBytes());
}

void MapCanvas::setReliefTrouble(std::optional<TileTrouble> trouble, bool fromMapTiler)
{
    if (trouble == m_reliefTrouble && fromMapTiler == m_reliefFromMapTiler)
        return;
    m_reliefTrouble = trouble;
    m_reliefFromMapTiler = fromMapTiler;
    update();
    checkTileTrouble();
}

std::optional<TileTrouble> MapCanvas::reliefTrouble() const
{
    if (!m_reliefHeights || !m_reliefTrouble || m_reliefShown || !projection().isTilted())
        return std::nullopt;
    return m_reliefTrouble;
}

void MapCanvas::setToolBox(std::optional<QRectF> rect, const QColor &color)
{
    if (rect == m_toolBox && (!rect || color == m_toolBoxColor))
        return;
    m_toolBox = rect;
    if (color.isValid())
        m_toolBoxColor = color;
    update();
}

// Chrome -----------------------------------------------------------------------------------------

void MapCanvas::setMapCursor(Qt::CursorShape shape)
{
    m_mapCursor = shape;
    updateCursor();
}

void MapCanvas::setShowsScale(bool shows)
{
    m_showsScale = shows;
    update();
}

void MapCanvas::setMeasurementSystem(MeasurementSystem system)
{
    m_measurement = system;
    update();
}

double MapCanvas::metresPerPoint() const
{
    return 1.0 / (geo::mapPointsPerMetre(centerCoordinate().latitude) * m_viewport.scale());
}

void MapCanvas::setShowsAttribution(bool shows)
{
    m_showsAttribution = shows;
    update();
}

QImage MapCanvas::renderImage(const MapViewport &viewport, double devicePixelRatio)
{
    const QSizeF size = viewport.viewSize();
    QImage image(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                 std::max(1, int(std::ceil(size.height() * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    MapRenderer::Options options;
    options.devicePixelRatio = devicePixelRatio;
    options.requestMissingTiles = false;
    options.cacheShapes = true; // the same squares the widget draws, all at once
    MapRenderer renderer(m_tiles);
    renderer.render(painter, viewport, *m_content, options);
    return image;
}

void MapCanvas::scheduleIdleRepaint()
{
    m_lastInteraction.restart();
    m_interacting = true;
    QTimer::singleShot(idleRepaintMs + 10, this, [this]() {
        if (m_lastInteraction.elapsed() >= idleRepaintMs && !isAnimating() && m_drag == DragMode::none) {
            m_interacting = false;
            update();
        }
    });
}

bool MapCanvas::isDrawingComplete() const
{
    return m_pendingSquares == 0;
}

void MapCanvas::paintEvent(QPaintEvent *)
{
    m_paintTimer.start();
    QPainter painter(this);
    MapRenderer::Options options;
    options.devicePixelRatio = devicePixelRatioF();
    // While the map moves, tiles between zoom levels are scaled the quick way; once it rests
    // they are drawn smooth.
    options.smoothTiles = !m_interacting;
    // Keep frames short while lines are drawn anew after a zoom: the rest follows next frame.
    options.cacheShapes = true;
    // A hidden widget is only painted to be grabbed: it gets everything at once.
    options.shapeBudgetMs = isVisible() ? 8 : -1;
    options.frameBudgetMs = 12;
    // While a pinch, the wheel or an animation changes the scale, lines are stretched like the
    // tiles; the idle repaint after the change draws them exactly.
    options.zooming = m_interacting;
    const PitchProjection tilt = projection();
    if (tilt.isTilted()) {
        m_pendingSquares = 0;
        const bool relief = paintRelief(painter, tilt, options);
        if (relief != m_reliefShown) {
            m_reliefShown = relief;
            QTimer::singleShot(0, this, &MapCanvas::checkTileTrouble);
        }
        if (!relief)
            paintPitched(painter, tilt, options);
    } else {
        m_reliefShown = false;
        m_renderer.render(painter, m_viewport, *m_content, options);
        m_pendingSquares = m_renderer.lastStats().shapeTilesPending;
    }
    if (m_pendingSquares > 0)
        QTimer::singleShot(0, this, qOverload<>(&QWidget::update));
    if (m_renewal.active && !m_renewal.whole() && !m_renewalQueued) {
        m_renewalQueued = true;
        QTimer::singleShot(0, this, &MapCanvas::renewGroundWhileIdle);
    }
    if (m_toolBox) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_toolBoxColor;
        fill.setAlphaF(0.12f);
        painter.setBrush(fill);
        painter.setPen(QPen(m_toolBoxColor, 1.5));
        painter.drawRect(*m_toolBox);
        painter.restore();
    }
    paintChrome(painter);
}

void MapCanvas::paintPitched(QPainter &painter, const PitchProjection &tilt, const MapRenderer::Options &options)
{
    // Sky above the horizon; the ground is the flat map that the camera sees, drawn into an image
    // and laid down through the perspective transform.
    const double horizon = tilt.horizonY();
    if (horizon > 0) {
        QLinearGradient sky(0, 0, 0, horizon);
        sky.setColorAt(0, QColor(0x9c, 0xc3, 0xe6));
        sky.setColorAt(1, QColor(0xdd, 0xea, 0xf4));
        painter.fillRect(QRectF(0, 0, width(), horizon + 1), sky);
    }
    const double top = std::max(0.0, std::ceil(horizon + 1));
    if (top >= height())
        return;
    const QRectF ground(0, top, width(), height() - top);
    if (m_content->tileSources().isEmpty()) {
        // No tiles: the ground in one image, all at full resolution.
        paintGround(painter, tilt, ground, options, QSizeF(1, 1), m_pitchImage, &m_keptGround);
        return;
    }
    // The tiles first, in bands: distant ground shows small, and squeezed more along the view
    // than across it, so its tiles are drawn at the lesser resolution it shows at (the same
    // tiles, scaled down further). A band ends where a row of the screen spans twice the ground
    // along the view that it spans at the band's front; across, each band keeps the resolution
    // its front needs.
    MapRenderer::Options tileOptions = options;
    tileOptions.layers = MapRenderer::Options::Layers::tiles;
    const double w = width();
    auto across = [&](double y) {
        const auto a = tilt.flatPoint(QPointF(0, y)), b = tilt.flatPoint(QPointF(w, y));
        return a && b ? w / std::max(1e-9, b->x() - a->x()) : 0.0;
    };
    auto along = [&](double y) {
        const auto a = tilt.flatPoint(QPointF(w / 2, y)), b = tilt.flatPoint(QPointF(w / 2, y + 1));
        return a && b ? 1 / std::max(1e-9, b->y() - a->y()) : 0.0;
    };
    // The resolution a band needs: the power of two at or above the ground's own, at most one.
    auto needed = [](double shown) {
        double r = 1;
        while (r / 2 >= shown && r > smallestGroundResolution)
            r /= 2;
        return r;
    };
    double bottom = height();
    size_t band = 0;
    while (bottom > top) {
        const double ry = needed(along(bottom - 1)), rx = needed(across(bottom - 1));
        double bandTop = top;
        if (ry > smallestGroundResolution && along(top) < ry / 2) {
            // The row where the ground shows at half this resolution along the view.
            double lo = top, hi = bottom - 1;
            for (int i = 0; i < 30 && hi - lo > 0.25; ++i) {
                const double mid = (lo + hi) / 2;
                (along(mid) < ry / 2 ? lo : hi) = mid;
            }
            bandTop = std::floor(hi);
        }
        if (m_groundTiles.size() <= band)
            m_groundTiles.resize(band + 1);
        paintGround(painter, tilt, QRectF(0, bandTop, w, bottom - bandTop), tileOptions, QSizeF(rx, ry),
                    m_groundTiles[band]);
        bottom = bandTop;
        ++band;
    }
    // Lines, areas and markers over them at full resolution, so that they stay as sharp as the
    // flat map draws them.
    MapRenderer::Options aboveOptions = options;
    aboveOptions.layers = MapRenderer::Options::Layers::aboveTiles;
    paintGround(painter, tilt, ground, aboveOptions, QSizeF(1, 1), m_pitchImage, &m_keptGround);
}

bool MapCanvas::paintRelief(QPainter &painter, const PitchProjection &tilt, const MapRenderer::Options &options)
{
    if (!m_reliefHeights)
        return false;
    const double w = width(), h = height();
    // The part of the tilted view the mesh covers: past the sides and the bottom, where raised
    // ground comes into view from, and up toward the horizon, where lower ground does.
    const double top = std::max(std::ceil(tilt.horizonY() + 2), std::floor(-0.15 * h));
    const QRectF band(std::floor(-0.05 * w), top, std::ceil(1.1 * w), std::ceil(1.15 * h - top));
    if (!m_relief.prepare(m_viewport, tilt, band, *m_reliefHeights))
        return false;
    const double ds = devicePixelRatioF();
    // The ground is coloured from the map's tiles, read where each pixel's ground lies, and from
    // the flat image of the lines, areas and grid over them (markers stand on the relief, drawn
    // below). That image covers the ground that shows, and is kept while the view pans.
    ReliefSurface::Ground ground;
    ground.background = m_content->backgroundColor().rgb();
    for (const MapRenderer::TileLayer &layer : MapRenderer::tileLayersOf(*m_content)) {
        if (!m_tiles || !layer.source.isValid() || layer.alpha <= 0)
            continue;
        ReliefSurface::Ground::Tiles tiles;
        tiles.cached = [store = m_tiles, source = layer.source](const TilePath &path) {
            return store->cachedTile(source, path);
        };
        if (options.requestMissingTiles)
            tiles.request = [store = m_tiles, source = layer.source](const TilePath &path) {
                store->request(source, path);
            };
        tiles.tileSize = layer.source.tileSize;
        tiles.minimumZ = layer.source.minimumZ;
        tiles.maximumZ = layer.source.maximumZ;
        tiles.alpha = layer.alpha;
        ground.tiles.push_back(std::move(tiles));
    }
    MapRenderer::Options aboveOptions = options;
    aboveOptions.layers = MapRenderer::Options::Layers::aboveTiles;
    aboveOptions.markers = false;
    FlatImage above;
    paintGround(painter, tilt, m_relief.neededBand(QRectF(0, 0, w, h)), aboveOptions, QSizeF(1, 1), m_pitchImage,
                &m_keptGround, &above);
    if (above.image) {
        ground.above = above.image;
        ground.aboveOrigin = above.origin;
        ground.aboveScale = above.rx;
        ground.aboveRevision = above.revision;
    }
    // The markers stand on the ground, where it shows them: not behind a ridge.
    MapRenderer::Options markerOptions = options;
    markerOptions.layers = MapRenderer::Options::Layers::markers;
    markerOptions.placeMarker = [this](const MapPoint &point) { return m_relief.placeVisible(point); };
    markerOptions.placeMarkers = [this](const std::vector<MapPoint> &points,
                                        std::vector<std::optional<QPointF>> &placed) {
        m_relief.placeVisible(points, placed);
    };
    const QSize framePixels(int(std::ceil(w * ds)), int(std::ceil(h * ds)));
    if (QImage pixels = pixelsPaintedOn(painter, framePixels); !pixels.isNull()) {
        m_reliefFrame = QImage();
        m_relief.draw(pixels, ground, ds);
        // Laid on the relief's threads, then the callouts over them.
        std::vector<PlacedImage> markers;
        markerOptions.markerImages = &markers;
        m_renderer.render(painter, m_viewport, *m_content, markerOptions);
        m_relief.lay(pixels, markers, ds);
        m_renderer.drawCallouts(painter, m_viewport, *m_content, markerOptions);
        return true;
    }
    if (m_reliefFrame.size() != framePixels)
        m_reliefFrame = QImage(framePixels, QImage::Format_RGB32);
    m_reliefFrame.setDevicePixelRatio(1);
    m_relief.draw(m_reliefFrame, ground, ds);
    m_reliefFrame.setDevicePixelRatio(ds);
    painter.drawImage(QPointF(0, 0), m_reliefFrame);
    m_renderer.render(painter, m_viewport, *m_content, markerOptions);
    return true;
}

QImage MapCanvas::pixelsPaintedOn(QPainter &painter, QSize pixels) const
{
    // The window's pixels (or those of an image the widget is rendered into), where the painter
    // paints this widget's pixels one for one: placed on whole pixels at its pixel ratio, with all
    // of the widget to be painted, and no clip of its own.
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || painter.hasClipping())
        return {};
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    const QTransform toDevice = painter.deviceTransform();
    const double ds = devicePixelRatioF();
    if (toDevice.type() > QTransform::TxScale || std::abs(toDevice.m11() - ds) > 1e-9 ||
        std::abs(toDevice.m22() - ds) > 1e-9)
        return {};
    const QPointF at = toDevice.map(QPointF(0, 0));
    const QRect area(QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), pixels);
    if (std::abs(at.x() - area.left()) > 1e-9 || std::abs(at.y() - area.top()) > 1e-9 ||
        !image->rect().contains(area))
        return {};
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty() && !clip.contains(area))
        return {};
    // The pixels in place: the image is the painter's own, not shared, so they are written as it
    // would write them.
    auto *bits = const_cast<uchar *>(image->constBits()) + qsizetype(area.top()) * image->bytesPerLine() +
                 qsizetype(area.left()) * 4;
    return QImage(bits, area.width(), area.height(), image->bytesPerLine(), image->format());
}

void MapCanvas::paintGround(QPainter &painter, const PitchProjection &tilt, const QRectF &band,
                            const MapRenderer::Options &options, QSizeF resolution, QImage &image,
                            KeptGround *kept, FlatImage *drawnAt)
{
    if (band.height() <= 0)
        return;
    // The flat rectangle behind this band of the screen.
    double x0 = qInf(), x1 = -qInf(), y0 = qInf(), y1 = -qInf();
    for (const QPointF &corner : {band.topLeft(), band.topRight(), band.bottomLeft(), band.bottomRight()}) {
        const auto flat = tilt.flatPoint(corner);
        if (!flat)
            return;
        x0 = std::min(x0, flat->x());
        x1 = std::max(x1, flat->x());
        y0 = std::min(y0, flat->y());
        y1 = std::max(y1, flat->y());
    }
    QRect bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1)).toAlignedRect().adjusted(-2, -2, 2, 2);
    // Image pixels per flat point, across and along.
    const double ds = options.devicePixelRatio;
    const double rx = ds * resolution.width(), ry = ds * resolution.height();
    // Where the image's top left lies on the flat map: that of this frame's rectangle, or of
    // the kept image's while it still covers the ground in view and shows the same.
    QPointF origin = bounds.topLeft();
    if (kept) {
        const MapRenderer::Look look = MapRenderer::lookOf(*m_content);
        const QRectF flat(bounds);
        if (m_renewal.active &&
            !groundStillShows(m_renewal.kept, look, options, flatRectOf(m_renewal.kept)))
            dropRenewal();
        if (kept->valid && groundStillShows(*kept, look, options, flat) && !image.isNull()) {
            if (m_renewal.active && flatRectOf(m_renewal.kept).contains(flat)) {
                // The kept image has run out before the next is whole: the rest of it now.
                if (!flatRectOf(*kept).contains(flat))
                    drawRenewalBands(-1);
                if (m_renewal.whole()) {
                    ++m_groundRevision;
                    std::swap(image, m_renewal.image); // the old pixels for the next
                    *kept = std::move(m_renewal.kept);
                    kept->valid = true;
                    kept->start = kept->last = flat.topLeft() - flatRectOf(*kept).topLeft();
                    dropRenewal();
                }
            }
            kept->held = true;
            if (flatRectOf(*kept).contains(flat)) {
                if (drawnAt)
                    *drawnAt = {&image, flatRectOf(*kept).topLeft(), rx, ry, m_groundRevision};
                else
                    layDown(painter, tilt, band, image, flatRectOf(*kept).topLeft(), ds, rx, ry);
                renewGroundAhead(bounds, options);
                return;
            }
        } else if (kept->valid && kept->pixelRatio == ds && kept->scale == m_viewport.scale() &&
                   kept->heading == m_viewport.heading() && kept->layers == options.layers &&
                   kept->markers == options.markers) {
            kept->held = false; // what the map shows changes from frame to frame
        }
        // The margin only pays while what is shown holds from frame to frame.
        if (kept->held)
            bounds.adjust(-keptMargin, -keptMargin, keptMargin, keptMargin);
        origin = bounds.topLeft();
        kept->valid = false;
        dropRenewal();
    }
    MapViewport ground = MapViewport::exact(QSizeF(bounds.size()),
                                            m_viewport.mapPointForViewPoint(QRectF(bounds).center()),
                                            m_viewport.scale());
    ground.setHeading(m_viewport.heading());
    const QSize pixels(std::max(1, int(std::ceil(bounds.width() * rx))),
                       std::max(1, int(std::ceil(bounds.height() * ry))));
    // Opaque ground needs no blending when laid down.
    const QImage::Format format = options.layers != MapRenderer::Options::Layers::aboveTiles
                                          && m_content->backgroundColor().alpha() == 255
                                      ? QImage::Format_RGB32
                                      : QImage::Format_ARGB32_Premultiplied;
    if (image.size() != pixels || image.format() != format)
        image = QImage(pixels, format);
    // Squeezed along the view, the image is drawn through a scale; tile edges snap to the
    // coarser of the two pixel grids, which the finer one shares.
    const bool squeezed = rx != ry;
    image.setDevicePixelRatio(squeezed ? 1 : rx);
    ++m_groundRevision;
    {
        QPainter groundPainter(&image);
        MapRenderer::Options groundOptions = options;
        if (squeezed)
            groundPainter.scale(rx, ry);
        groundOptions.devicePixelRatio = std::min(rx, ry);
        // New squares of lines (after a zoom) are drawn as the flat map draws them, over the
        // frames, those around the view's middle first, standing in meanwhile those of the
        // last scale if it is about the same; the image is kept once they are all drawn.
        groundOptions.firstAround = m_viewport.center();
        // Their time is not cut by what the markers and laying down take: the whole image is
        // drawn again every frame until they are done, and that would leave them next to none.
        groundOptions.frameBudgetMs = -1;
        m_renderer.render(groundPainter, ground, *m_content, groundOptions);
    }
    if (kept) {
        // Kept only when whole: not while squares are still to draw or stand in stretched.
        const MapRenderer::Stats &drawn = m_renderer.lastStats();
        m_pendingSquares = drawn.shapeTilesPending;
        kept->valid = drawn.shapeTilesPending == 0 && !drawn.shapesStretched;
        kept->start = kept->last = QPointF(keptMargin, keptMargin) * (kept->held ? 1 : 0);
        kept->origin = m_viewport.mapPointForViewPoint(origin);
        kept->flatSize = QSizeF(bounds.size());
        kept->scale = m_viewport.scale();
        kept->heading = m_viewport.heading();
        kept->pixelRatio = ds;
        kept->layers = options.layers;
        kept->markers = options.markers;
        kept->look = MapRenderer::lookOf(*m_content);
    }
    if (drawnAt)
        *drawnAt = {&image, origin, rx, ry, m_groundRevision};
    else
        layDown(painter, tilt, band, image, origin, ds, rx, ry);
}

QRectF MapCanvas::flatRectOf(const KeptGround &kept) const
{
    return QRectF(m_viewport.viewPointForMapPoint(kept.origin), kept.flatSize);
}

bool MapCanvas::groundStillShows(const KeptGround &kept, const MapRenderer::Look &look,
                                 const MapRenderer::Options &options, const QRectF &flat) const
{
    if (kept.scale != m_viewport.scale() || kept.heading != m_viewport.heading() ||
        kept.pixelRatio != devicePixelRatioF() || kept.layers != options.layers || kept.markers != options.markers)
        return false;
    // That part of the map, grown by how far a line's ink reaches past its points.
    MapRect area = MapRect::null();
    for (const QPointF &corner : {flat.topLeft(), flat.topRight(), flat.bottomLeft(), flat.bottomRight()})
        area = area.united(MapRect{m_viewport.mapPointForViewPoint(corner), {0, 0}});
    const double reach = keptInkReach / m_viewport.scale();
    return MapRenderer::showSame(look, kept.look, area.insetBy(-reach, -reach));
}

void MapCanvas::renewGroundAhead(const QRect &bounds, const MapRenderer::Options &options)
{
    const QRectF kept = flatRectOf(m_keptGround);
    const QPointF at = QPointF(bounds.topLeft()) - kept.topLeft();
    // The pan's pace and way, over the last frames (a drag that goes to and fro moves on at
    // what is left of it).
    m_panVelocity = 0.8 * m_panVelocity + 0.2 * (at - m_keptGround.last);
    m_keptGround.last = at;
    if (!m_renewal.active) {
        // Begun once the view has moved a quarter of the margin into the kept image, with the
        // next image's ground ahead of the view along the way it moves.
        const QPointF moved = at - m_keptGround.start;
        if (std::max(std::abs(moved.x()), std::abs(moved.y())) < keptMargin / 4.0)
            return;
        auto ahead = [](double d) {
            return int(std::lround(std::clamp(d, -keptMargin / 2.0, keptMargin / 2.0)));
        };
        const QRect next = bounds.adjusted(-keptMargin, -keptMargin, keptMargin, keptMargin)
                               .translated(ahead(moved.x()), ahead(moved.y()));
        const double ds = options.devicePixelRatio;
        GroundRenewal &r = m_renewal;
        r.kept = m_keptGround;
        r.kept.origin = m_viewport.mapPointForViewPoint(next.topLeft());
        r.kept.flatSize = QSizeF(next.size());
        r.kept.look = MapRenderer::lookOf(*m_content);
        r.ground = MapViewport::exact(
            QSizeF(next.size()), m_viewport.mapPointForViewPoint(QRectF(next).center()), m_viewport.scale());
        r.ground.setHeading(m_viewport.heading());
        // Into the pixels of the image last put aside where they fit: memory touched for the
        // first time is dear (a fault every page), and so was most of drawing into a new image.
        const QSize pixels(std::max(1, int(std::ceil(next.width() * ds))),
                           std::max(1, int(std::ceil(next.height() * ds))));
        if (r.image.size() != pixels || r.image.format() != m_pitchImage.format())
            r.image = QImage(pixels, m_pitchImage.format());
        r.image.setDevicePixelRatio(ds);
        r.options = options;
        r.options.devicePixelRatio = ds;
        r.options.zooming = false;
        r.options.frameBudgetMs = -1;
        r.rowsDone = 0;
        r.active = true;
    }
    if (m_renewal.whole())
        return;
    // A little each frame, or more if the rest takes more spread over the frames left before
    // the view reaches the kept image's edge at the pace it pans.
    auto framesTo = [](double room, double back, double pace) {
        return pace > 0 ? room / pace : pace < 0 ? back / -pace : qInf();
    };
    const double framesLeft =
        std::clamp(std::min(framesTo(kept.width() - bounds.width() - at.x(), at.x(), m_panVelocity.x()),
                            framesTo(kept.height() - bounds.height() - at.y(), at.y(), m_panVelocity.y())) -
                       2,
                   1.0, 1000.0);
    const double restMs = (m_renewal.image.height() - m_renewal.rowsDone) * m_renewal.msPerRow;
    constexpr double leastMs = 2;
    drawRenewalBands(std::max(leastMs, 1.5 * restMs / framesLeft));
}

void MapCanvas::drawRenewalBands(double budgetMs)
{
    GroundRenewal &r = m_renewal;
    QElapsedTimer spent;
    spent.start();
    const double ds = r.image.devicePixelRatio();
    // As many rows a band as the time left has room for, going by what rows took lately; a band
    // has a least height, as each costs going through all the markers. Another band is begun
    // only when one of that height still fits.
    constexpr int leastRows = 48;
    for (bool first = true; !r.whole(); first = false) {
        const double left = budgetMs - spent.nsecsElapsed() / 1e6;
        if (budgetMs >= 0 && (left <= 0 || (!first && left < leastRows * r.msPerRow)))
            break;
        int rows = r.image.height() - r.rowsDone;
        if (budgetMs >= 0 && r.msPerRow > 0)
            rows =
                std::min(rows, int(std::max<double>(leastRows, std::min<double>(rows, left / r.msPerRow))));
        else if (budgetMs >= 0)
            rows = std::min(rows, leastRows);
        QElapsedTimer took;
        took.start();
        MapRenderer::Options options = r.options;
        options.area = QRectF(0, r.rowsDone / ds, r.ground.viewSize().width(), rows / ds);
        options.shapeBudgetMs = budgetMs < 0 ? -1 : std::max(MapRenderer::minimumShapeMs, left);
        {
            QPainter painter(&r.image);
            m_renderer.render(painter, r.ground, *m_content, options);
        }
        const MapRenderer::Stats &drawn = m_renderer.lastStats();
        if (drawn.shapeTilesPending > 0 || drawn.shapesStretched)
            break; // the band again once its squares are drawn: they are kept meanwhile
        const double ms = took.nsecsElapsed() / 1e6 / rows;
        r.msPerRow = r.msPerRow > 0 ? 0.5 * r.msPerRow + 0.5 * ms : ms;
        r.rowsDone += rows;
    }
}

void MapCanvas::dropRenewal()
{
    // What rows take and the pixels are kept for the next.
    GroundRenewal next;
    next.msPerRow = m_renewal.msPerRow;
    next.image = std::move(m_renewal.image);
    m_renewal = std::move(next);
}

void MapCanvas::renewGroundWhileIdle()
{
    m_renewalQueued = false;
    if (!m_renewal.active || m_renewal.whole() || !projection().isTilted())
        return;
    if (!groundStillShows(m_renewal.kept, MapRenderer::lookOf(*m_content), m_renewal.options,
                          flatRectOf(m_renewal.kept))) {
        dropRenewal();
        return;
    }
    constexpr double idleStepMs = 4;
    drawRenewalBands(idleStepMs);
    if (!m_renewal.whole()) {
        m_renewalQueued = true;
        QTimer::singleShot(0, this, &MapCanvas::renewGroundWhileIdle);
    }
}

void MapCanvas::layDown(QPainter &painter, const PitchProjection &tilt, const QRectF &band, const QImage &image,
                        QPointF origin, double ds, double rx, double ry)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !m_interacting);
    painter.setWorldTransform(QTransform::fromScale(1 / ds, 1 / ds), true);
    const int rowTop = int(std::ceil(band.top() * ds)), rowBottom = int(std::ceil(band.bottom() * ds));
    const double left = band.left() - 2, right = band.right() + 2;
    // Laid down a device row at a time: each row of the screen shows one row of the flat ground,
    // scaled across. This is the perspective transform, at a fraction of the cost of drawing the
    // image through it.
    for (int yd = rowTop; yd < rowBottom; ++yd) {
        const double ys = (yd + 0.5) / ds;
        const auto a = tilt.flatPoint(QPointF(left, ys)), b = tilt.flatPoint(QPointF(right, ys));
        if (!a || !b)
            continue;
        const double sy = (a->y() - origin.y()) * ry;
        const double sx0 = (a->x() - origin.x()) * rx, sx1 = (b->x() - origin.x()) * rx;
        painter.drawImage(QRectF(left * ds, yd, (right - left) * ds, 1), image, QRectF(sx0, sy - 1, sx1 - sx0, 2));
    }
    painter.restore();
}

void MapCanvas::paintChrome(QPainter &painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(10);
    painter.setFont(font);
    const QFontMetricsF fm(font);

    if (m_showsScale)
        paintScaleBar(painter, QPointF(12, height() - 14),
                      scaleBarFor(metresPerPoint(), std::min(150.0, width() / 3.0), m_measurement));

    m_attributionLinks.clear();
    const QList<AttributionLink> links =
        m_showsAttribution ? m_content->attribution() : QList<AttributionLink>();
    if (!links.isEmpty()) {
        double total = 0;
        for (const AttributionLink &l : links)
            total += fm.horizontalAdvance(l.text) + 4;
        total -= 4;
        const QRectF back(width() - total - 12 - 6, height() - fm.height() - 6 - 6, total + 12,
                          fm.height() + 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 190));
        painter.drawRoundedRect(back, 4, 4);
        double x = back.left() + 6;
        for (const AttributionLink &l : links) {
            const QRectF r(x, back.top() + 3, fm.horizontalAdvance(l.text), fm.height());
            painter.setPen(l.url.isEmpty() ? QColor(90, 90, 90) : QColor(0, 90, 200));
            painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, l.text);
            if (!l.url.isEmpty())
                m_attributionLinks.append({r, l.url});
            x += r.width() + 4;
        }
    }
    painter.restore();
}

void MapCanvas::resizeEvent(QResizeEvent *)
{
    if (m_viewport.viewSize() == QSizeF(size()))
        return;
    const MapPoint centre = m_viewport.center();
    m_viewport.setViewSize(size());
    m_viewport.setCenter(centre);
    if (m_pendingPlacement) {
        m_pendingPlacement(m_viewport);
        if (isVisible())
            m_pendingPlacement = nullptr;
    }
    if (isAnimating())
        m_animationTo.setViewSize(size());
    Q_EMIT regionChanged(false);
}

// Input ------------------------------------------------------------------------------------------

void MapCanvas::mousePressEvent(QMouseEvent *event)
{
    stopAnimation();
    const QPointF p = event->position();
    for (const auto &link : std::as_const(m_attributionLinks)) {
        if (link.first.contains(p) && event->button() == Qt::LeftButton) {
            QDesktopServices::openUrl(link.second);
            return;
        }
    }
    m_pressButton = event->button();
    m_pressPoint = p;
    m_lastPoint = p;
    m_pressView = annotationViewAt(p);
    m_drag = event->button() == Qt::LeftButton ? DragMode::pending : DragMode::none;
    event->accept();
}

void MapCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    if (!(event->buttons() & Qt::LeftButton) || m_drag == DragMode::none) {
        updateHover(p);
        Q_EMIT pointerMoved(groundCoordinate(p));
        return;
    }
    if (m_drag == DragMode::pending) {
        if (QLineF(m_pressPoint, p).length() < dragThreshold)
            return;
        if (m_delegate && m_delegate->dragShouldBegin(*this, m_pressPoint)) {
            m_drag = DragMode::delegate;
            m_delegate->drag(*this, MapGestureState::began, m_pressPoint);
        } else if (m_pressView && m_pressView->isDraggable() && m_pressView->isEnabled()) {
            m_drag = DragMode::annotation;
            m_dragView = m_pressView;
            m_dragFrom = m_dragView->annotation()->coordinate();
            const QPointF anchor = viewPointForCoordinate(m_dragFrom);
            m_grabOffset = anchor - m_pressPoint;
            setAnnotationDragState(m_dragView, AnnotationDragState::starting);
        } else if (m_scrollEnabled) {
            m_drag = DragMode::pan;
        } else {
            m_drag = DragMode::none;
            return;
        }
        updateCursor();
    }
    switch (m_drag) {
    case DragMode::delegate:
        m_delegate->drag(*this, MapGestureState::changed, p);
        break;
    case DragMode::annotation:
        if (m_dragView) {
            if (m_dragView->dragState() != AnnotationDragState::dragging)
                setAnnotationDragState(m_dragView, AnnotationDragState::dragging);
            // Over the sky or beyond the relief the marker waits where it last had ground.
            if (const auto c = groundCoordinate(p + m_grabOffset))
                m_dragView->annotation()->setCoordinate(*c);
        }
        break;
    case DragMode::pan: {
        // Tilted, the ground under the pointer follows it.
        const auto from = tiltedFlatPoint(m_lastPoint), to = tiltedFlatPoint(p);
        if (from && to)
            m_viewport.panBy(*to - *from);
        m_interacting = true;
        update();
        Q_EMIT regionChanging();
        break;
    }
    default:
        break;
    }
    m_lastPoint = p;
    Q_EMIT pointerMoved(groundCoordinate(p));
}

void MapCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    const DragMode mode = m_drag;
    m_drag = DragMode::none;
    switch (mode) {
    case DragMode::pending:
    case DragMode::none:
        if (event->button() == Qt::LeftButton && m_pressButton == Qt::LeftButton) {
            // The platform's maps select the annotation under a click before the click is
            // handled, and a click on empty map clears the selection.
            MapAnnotationView *view = annotationViewAt(p);
            if (view && view->isEnabled())
                m_content->selectAnnotation(view->annotation());
            else if (!view)
                for (MapAnnotation *selected : m_content->selectedAnnotations())
                    m_content->deselectAnnotation(selected);
            Q_EMIT leftClicked(p, event->modifiers());
        } else if (event->button() == Qt::RightButton && m_pressButton == Qt::RightButton) {
            Q_EMIT rightClicked(p, event->globalPosition().toPoint());
        }
        break;
    case DragMode::delegate:
        m_delegate->drag(*this, MapGestureState::ended, p);
        break;
    case DragMode::annotation:
        if (m_dragView) {
            // Let go where the map shows no ground, the drag is cancelled: the marker goes back to
            // where it was and nobody hears of a move.
            const auto c = groundCoordinate(p + m_grabOffset);
            m_dragView->annotation()->setCoordinate(c.value_or(m_dragFrom));
            setAnnotationDragState(m_dragView,
                                   c ? AnnotationDragState::ending : AnnotationDragState::canceling);
            if (m_dragView)
                setAnnotationDragState(m_dragView, AnnotationDragState::none);
        }
        m_dragView = nullptr;
        break;
    case DragMode::pan:
        finishInteraction();
        Q_EMIT regionChanged(false);
        break;
    }
    m_pressButton = Qt::NoButton;
    m_pressView = nullptr;
    updateHover(p);
    updateCursor();
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_zoomEnabled && !annotationViewAt(event->position())) {
        zoomBy(2.0, event->position(), true);
        return;
    }
    mousePressEvent(event);
}

void MapCanvas::wheelEvent(QWheelEvent *event)
{
    event->accept();
    stopAnimation();
    const bool touchpadScroll = event->phase() != Qt::NoScrollPhase && !event->pixelDelta().isNull() &&
                                !(event->modifiers() & Qt::ControlModifier);
    if (touchpadScroll) {
        // Two fingers on a touchpad move the map; a pinch zooms it.
        if (!m_scrollEnabled)
            return;
        m_viewport.panBy(QPointF(event->pixelDelta()));
        update();
        finishInteraction();
        Q_EMIT regionChanged(false);
        return;
    }
    if (!m_zoomEnabled)
        return;
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    m_viewport.zoomBy(std::exp2(steps / 2), tiltedFlatPoint(event->position()).value_or(QPointF(width() / 2.0, height() / 2.0)));
    update();
    finishInteraction();
    Q_EMIT regionChanged(false);
}

bool MapCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::ZoomNativeGesture:
            if (m_zoomEnabled) {
                m_viewport.zoomBy(1.0 + gesture->value(), gesture->position());
                m_gestureActive = true;
                m_interacting = true;
                update();
                Q_EMIT regionChanging();
            }
            return true;
        case Qt::RotateNativeGesture:
            if (m_rotateEnabled) {
                m_viewport.setHeading(m_viewport.heading() - gesture->value());
                m_gestureActive = true;
                update();
                Q_EMIT regionChanging();
            }
            return true;
        case Qt::EndNativeGesture:
            if (m_gestureActive) {
                m_gestureActive = false;
                finishInteraction();
                Q_EMIT regionChanged(false);
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void MapCanvas::cancelDelegateDrag()
{
    if (m_drag != DragMode::delegate)
        return;
    m_drag = DragMode::none;
    m_pressButton = Qt::NoButton;
    if (m_delegate)
        m_delegate->drag(*this, MapGestureState::cancelled, m_lastPoint);
    updateCursor();
}

void MapCanvas::focusOutEvent(QFocusEvent *event)
{
    cancelDelegateDrag();
    QWidget::focusOutEvent(event);
}

void MapCanvas::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_drag == DragMode::delegate) {
            cancelDelegateDrag();
            return;
        }
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (m_zoomEnabled)
            zoomBy(2.0);
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        if (m_zoomEnabled)
            zoomBy(0.5);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_scrollEnabled &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            const double step = std::min(width(), height()) / 4.0;
            QPointF delta;
            switch (event->key()) {
            case Qt::Key_Left:
                delta = QPointF(step, 0);
                break;
            case Qt::Key_Right:
                delta = QPointF(-step, 0);
                break;
            case Qt::Key_Up:
                delta = QPointF(0, step);
                break;
            default:
                delta = QPointF(0, -step);
                break;
            }
            MapViewport v = m_viewport;
            v.panBy(delta);
            setViewport(v, true);
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void MapCanvas::leaveEvent(QEvent *)
{
    if (m_hoverView) {
        m_hoverView->setHovered(false);
        m_hoverView = nullptr;
        update();
    }
    Q_EMIT pointerMoved(std::nullopt);
}

void MapCanvas::contextMenuEvent(QContextMenuEvent *event)
{
    // Right clicks are reported on release through rightClicked; a menu key press opens the
    // same menu at the middle of the map.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QPointF centre(width() / 2.0, height() / 2.0);
        Q_EMIT rightClicked(centre, mapToGlobal(centre.toPoint()));
    }
    event->accept();
}

void MapCanvas::finishInteraction()
{
    scheduleIdleRepaint();
}

void MapCanvas::updateHover(QPointF point)
{
    MapAnnotationView *view = rect().contains(point.toPoint()) ? annotationViewAt(point) : nullptr;
    if (view != m_hoverView) {
        if (m_hoverView)
            m_hoverView->setHovered(false);
        m_hoverView = view;
        if (m_hoverView)
            m_hoverView->setHovered(true);
        update();
    }
    updateCursor();
}

void MapCanvas::updateCursor()
{
    if (m_drag == DragMode::pan || m_drag == DragMode::annotation) {
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (m_hoverView && m_hoverView->cursor()) {
        setCursor(*m_hoverView->cursor());
        return;
    }
    const QPointF p = mapFromGlobal(QCursor::pos());
    for (const auto &link : std::as_const(m_attributionLinks)) {
        if (link.first.contains(p)) {
            setCursor(Qt::PointingHandCursor);
            return;
        }
    }
    setCursor(m_mapCursor);
}

void MapCanvas::setAnnotationDragState(MapAnnotationView *view, AnnotationDragState state)
{
    const AnnotationDragState old = view->dragState();
    view->setDragState(state);
    Q_EMIT annotationDragStateChanged(view->annotation(), state, old);
}

} // namespace fq
