#pragma once

// Generated terrain-RGB tiles and a fake MapTiler tile server on 127.0.0.1 for the terrain tests.

#include "common/fakehttpserver.h"
#include "library/modelcontainer.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "map/terraintilecache.h"

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace fq::test {

// The height code of a pixel of a generated tile: distinct per tile and per pixel, so a read from
// the wrong tile or pixel shows. Height = code × 0.1 − 10000 m.
inline qint64 syntheticCode(const TerrainRGB::TileKey &key, qint64 px, qint64 py)
{
    return 100000 + (key.x % 10) * 20000 + (key.y % 10) * 2000 + px * 3 + py * 1;
}

inline float syntheticHeight(const TerrainRGB::TileKey &key, qint64 px, qint64 py)
{
    return static_cast<float>(double(syntheticCode(key, px, py)) * 0.1 - 10000.0);
}

// A tile of size × size pixels whose pixel (px, py) carries code(px, py), encoded losslessly.
// The height the fake server's tiles give for a coordinate (read at zoom 12 like every lookup).
inline double syntheticHeightAt(double latitude, double longitude)
{
    const auto at = TerrainRGB::tileAndPixel(12, 512, latitude, longitude);
    return double(syntheticHeight(at.key, at.px, at.py));
}

inline QByteArray encodeTile(int size, const std::function<qint64(int, int)> &code,
                             const char *format = "webp")
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const qint64 c = code(x, y);
            image.setPixel(x, y, qRgb(int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff)));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(100); // lossless WebP
    writer.write(image);
    return bytes;
}

inline QByteArray syntheticTile(const TerrainRGB::TileKey &key, int size = 512)
{
    return encodeTile(size, [&](int px, int py) { return syntheticCode(key, px, py); });
}

// Serves generated tiles at /tiles/terrain-rgb-v2/z/x/y.webp; answers set per tile take precedence.
class FakeTerrainServer
{
public:
    FakeTerrainServer() : server([this](const FakeHttpRequest &request) { return answer(request); }) {}

    QUrl baseUrl() const { return server.baseUrl(); }
    void setAnswer(const TerrainRGB::TileKey &key, FakeHttpResponse response)
    {
        QMutexLocker lock(&mutex);
        answers.insert(key, response);
    }
    void setTileSize(int size)
    {
        QMutexLocker lock(&mutex);
        tileSize = size;
    }
    int requestCount() const { return server.requestCount(); }
    QList<FakeHttpRequest> requests() const { return server.requests(); }

    FakeHttpServer server;

private:
    FakeHttpResponse answer(const FakeHttpRequest &request)
    {
        static const QRegularExpression pattern(
            QStringLiteral("^/tiles/terrain-rgb-v2/(\\d+)/(\\d+)/(\\d+)\\.webp$"));
        const auto match = pattern.match(QString::fromUtf8(request.path()));
        if (!match.hasMatch())
            return {404, "text/plain", "no such tile"};
        const TerrainRGB::TileKey key{match.captured(1).toLongLong(), match.captured(2).toLongLong(),
                                      match.captured(3).toLongLong()};
        QMutexLocker lock(&mutex);
        if (answers.contains(key))
            return answers.value(key);
        return {200, "image/webp", syntheticTile(key, tileSize)};
    }

    QMutex mutex;
    QHash<TerrainRGB::TileKey, FakeHttpResponse> answers;
    int tileSize = 512;
};

// Waits for a future while the GUI thread's event loop runs (downloads are sent from there).
template <typename T> T waitForResult(QFuture<T> future)
{
    [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000)); }();
    return future.isValid() && future.resultCount() > 0 ? future.result() : T{};
}

// Collects every message logged while it lives, from any thread.
class LogCapture
{
public:
    LogCapture()
    {
        instance() = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        instance() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return captured;
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (LogCapture *self = instance()) {
            QMutexLocker lock(&self->mutex);
            self->captured.append(QString::fromUtf8(context.category ? context.category : "") +
                                  QLatin1Char(' ') + message);
        }
    }

    mutable QMutex mutex;
    QStringList captured;
    QtMessageHandler previous = nullptr;
};

// An in-memory library beside the fake tile server and a cache that downloads from it. Tile
// 12/2137/1448 covers 46.50–46.56° N, 7.82–7.91° E; the tile east of it is 12/2138/1448.
class TerrainLibraryTest : public ::testing::Test
{
protected:
    static constexpr double lat = 46.52;
    static constexpr TerrainRGB::TileKey servedTile{12, 2137, 1448};
    static constexpr TerrainRGB::TileKey eastTile{12, 2138, 1448};

    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        LibraryStoreError error;
        container = ModelContainer::open(QStringLiteral(":memory:"), &error);
        ASSERT_TRUE(container);
    }

    ModelContext &context() { return container->mainContext(); }

    // A route of plain points at `lat`, one per longitude, in that order.
    Route *straightRoute(const QList<double> &longitudes)
    {
        auto *route = context().create<Route>(QStringLiteral("Route"));
        qint64 order = 0;
        for (double lon : longitudes)
            route->addPoint(context().create<RoutePoint>(lat, lon, std::nullopt, std::nullopt, order++,
                                                         RoutePointType::via));
        return route;
    }

    QTemporaryDir dir;
    FakeTerrainServer server;
    std::unique_ptr<ModelContainer> container;
    std::shared_ptr<TerrainTileCache> cache = std::make_shared<TerrainTileCache>(
        QStringLiteral("k1"), dir.path(), TerrainTileCache::defaultFetch, server.baseUrl());
};

} // namespace fq::test
