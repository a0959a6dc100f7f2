#pragma once

// Off-screen pictures of a piece of map with a line drawn over it, for printed pages.
//
// The snapshotter frames the line (its bounding box, 1.3 times as large and at least 0.01° each
// way, kept inside the Web Mercator world), asks the tile store for every tile that picture
// needs, waits until each has loaded or failed (or until the time-out), draws the tiles through
// the map's own renderer and strokes the line over them. A picture without a single tile is no
// picture. The caller hears back exactly once, on the main thread, and not at all once the
// receiver it named is gone.

#include "map/tilesource.h"
#include "trips/tripsheet.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>

#include <functional>
#include <optional>

namespace fq {

class MapViewport;
class TileStore;

class MapSnapshotter : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<QImage>)>;
    static constexpr int defaultTimeoutMs = 20000;
    static inline const QColor lineColor{0xFF, 0x2D, 0x55}; // the system pink
    static constexpr double lineWidth = 4;

    // Uses the standard tile source when none is given.
    explicit MapSnapshotter(TileStore &tiles, std::optional<TileSource> source = std::nullopt,
                            QObject *parent = nullptr);
    ~MapSnapshotter() override;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // Starts one picture; a snapshotter makes one picture in its life. done is called once, later
    // (never inside start), with the picture or nothing, unless receiver is gone by then.
    void start(const QList<LatLon> &line, QSize size, QObject *receiver, Completion done);
    // Gives up: the caller is told "no picture" now.
    void cancel();

    // The region a line is shown in: centre of its bounding box, spans 1.3 times its extent and at
    // least 0.01°. Latitudes stay within the Web Mercator limits and the longitude span within
    // the world, so no line frames as an impossible region.
    static CoordinateRegion regionFor(const QList<LatLon> &line);
    // The viewport that shows that region in a picture of the size.
    static MapViewport viewportFor(const QList<LatLon> &line, QSize size);
    // The tiles a picture of that viewport draws.
    static QList<TilePath> tilesFor(const MapViewport &viewport, const TileSource &source);

private:
    void onTileReady(const QString &sourceId, fq::TilePath path);
    void onTileFailed(const QString &sourceId, fq::TilePath path);
    void settle();
    void finish(std::optional<QImage> image);
    std::optional<QImage> render() const;

    TileStore &m_tiles;
    TileSource m_source;
    QList<LatLon> m_line;
    QSize m_size;
    QPointer<QObject> m_receiver;
    bool m_hasReceiver = false;
    Completion m_done;
    QSet<TilePath> m_waiting;
    int m_loaded = 0;
    int m_timeoutMs = defaultTimeoutMs;
    QTimer m_timer;
    bool m_started = false;
    bool m_finished = false;
    bool m_settleQueued = false;
};

} // namespace fq
