#include "trips/tripsheetmap.h"

#include "map/tilestore.h"
#include "trips/mapsnapshotter.h"

#include <QPointer>

#include <coroutine>

namespace fq {

namespace {

// Suspends the caller until the snapshotter calls back, which it does once and never from inside
// start(), so resuming there is safe.
struct SnapshotAwaiter
{
    MapSnapshotter &snapshotter;
    QList<LatLon> line;
    QSize size;
    std::optional<QImage> result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller)
    {
        snapshotter.start(line, size, nullptr, [this, caller](std::optional<QImage> image) {
            result = std::move(image);
            caller.resume();
        });
    }
    std::optional<QImage> await_resume() { return std::move(result); }
};

} // namespace

QCoro::Task<std::optional<QImage>> mapImage(QList<LatLon> coords, QSize size, std::stop_token stop,
                                            MapImageOptions options)
{
    if (coords.size() < 2 || stop.stop_requested())
        co_return std::nullopt;
    TileStore &tiles = options.tiles ? *options.tiles : TileStore::shared();
    MapSnapshotter snapshotter(tiles,
                               options.source ? std::optional<TileSource>(*options.source) : std::nullopt);
    snapshotter.setTimeout(options.timeoutMs);
    // A stop asked for elsewhere ends the wait on the main thread, through the event loop.
    QPointer<MapSnapshotter> guard(&snapshotter);
    std::stop_callback onStop(stop, [guard] {
        if (MapSnapshotter *target = guard.data())
            QMetaObject::invokeMethod(
                target, [target] { target->cancel(); }, Qt::QueuedConnection);
    });
    // A named awaiter: GCC 12 may destroy a temporary in a co_await expression twice.
    SnapshotAwaiter awaiter{snapshotter, std::move(coords), size, {}};
    std::optional<QImage> image = co_await awaiter;
    if (stop.stop_requested())
        co_return std::nullopt;
    co_return image;
}

} // namespace fq
