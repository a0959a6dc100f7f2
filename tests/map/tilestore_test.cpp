#include "map/tilestore.h"

#include "platform/networkreachability.h"
#include "platform/proxylookup.h"
#include "testsupport/tiles.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QThread>

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include <gtest/gtest.h>

using namespace fq;
using namespace fq::test;

namespace {
constexpr char secretKey[] = "S3cr&tKey";

TileSource sourceFor(const FakeHttpServer &server, const QString &id = "fake")
{
    return TileSource(id, server.baseUrl().toString() + "/tiles/{z}/{x}/{y}.png?key={key}", secretKey);
}

bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    return QTest::qWaitFor(condition, ms);
}

QStringList filesUnder(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}
} // namespace

TEST(TileStore, LoadsFromTheServerThenFromMemoryThenFromDisk)
{
    FakeHttpServer server(serveTiles);
    QTemporaryDir dir;
    const TileSource source = sourceFor(server);
    {
        TileStore store(dir.path());
        QSignalSpy ready(&store, &TileStore::tileReady);
        store.request(source, {3, 4, 5});
        store.request(source, {3, 4, 5}); // a second ask while loading fetches nothing more
        ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
        ASSERT_NE(store.cachedTile(source, {3, 4, 5}), nullptr);
        EXPECT_EQ(store.cachedTile(source, {3, 4, 5})->pixel(128, 40), colourForZoom(3).rgb());
        store.request(source, {3, 4, 5});
        QTest::qWait(50);
        EXPECT_EQ(server.requestCount(), 1);

        const FakeHttpRequest request = server.requests().first();
        EXPECT_EQ(request.path(), "/tiles/3/4/5.png");
        EXPECT_TRUE(request.headers.value("user-agent").startsWith("Fernquarry/"));
        EXPECT_TRUE(request.headers.value("user-agent").endsWith("(Linux)"));
        EXPECT_TRUE(request.target.endsWith("key=S3cr%26tKey"));
        EXPECT_TRUE(QFile::exists(store.cacheFilePath(source, {3, 4, 5})));
    }
    // A new store (the next start) finds the tile on disk without asking the server.
    TileStore again(dir.path());
    QSignalSpy ready(&again, &TileStore::tileReady);
    again.request(source, {3, 4, 5});
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(again.networkRequestCount(), 0);
    // No file name in the cache holds the key.
    for (const QString &file : filesUnder(dir.path()))
        EXPECT_FALSE(file.contains("S3cr")) << file.toStdString();
}

TEST(TileStore, TilesOnDiskAreTheServersTheyCameFrom)
{
    FakeHttpServer first(serveTiles);
    FakeHttpServer second(serveTiles);
    QTemporaryDir dir;
    {
        TileStore store(dir.path());
        QSignalSpy ready(&store, &TileStore::tileReady);
        store.request(sourceFor(first), {3, 4, 5});
        ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    }
    // The next start, with the same source moved to another server: the tile comes from there.
    TileStore again(dir.path());
    QSignalSpy ready(&again, &TileStore::tileReady);
    again.request(sourceFor(second), {3, 4, 5});
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    EXPECT_EQ(second.requestCount(), 1);
    EXPECT_NE(again.cacheFilePath(sourceFor(first), {3, 4, 5}),
              again.cacheFilePath(sourceFor(second), {3, 4, 5}));
}

TEST(TileStore, RefusedAndBrokenTilesAreNotCachedAndNotRetriedAtOnce)
{
    FakeHttpServer server([](const FakeHttpRequest &request) -> FakeHttpResponse {
        if (request.path() == "/tiles/1/0/0.png")
            return {401, "application/json", "{\"message\":\"Invalid key\"}"};
        if (request.path() == "/tiles/1/1/0.png")
            return {200, "image/png", "not a png at all"};
        return serveTiles(request);
    });
    QTemporaryDir dir;
    const TileSource source = sourceFor(server);
    TileStore store(dir.path());
    QStringList logged;
    static QStringList *sink = nullptr;
    sink = &logged;
    const auto previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &msg) { sink->append(msg); });
    QLoggingCategory::setFilterRules("com.fernquarry.app.map.debug=true");

    QSignalSpy failed(&store, &TileStore::tileFailed);
    store.request(source, {1, 0, 0});
    store.request(source, {1, 1, 0});
    ASSERT_TRUE(waitFor([&] { return failed.count() == 2; }));
    QStringList messages;
    for (const auto &args : failed)
        messages << args.at(2).toString();
    EXPECT_TRUE(messages.join('\n').contains("HTTP 401"));
    EXPECT_EQ(store.cachedTile(source, {1, 0, 0}), nullptr);
    EXPECT_TRUE(filesUnder(dir.path()).isEmpty());

    store.request(source, {1, 0, 0}); // rests after the failure
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 2);

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    for (const QString &text : messages + logged)
        EXPECT_FALSE(text.contains("S3cr")) << text.toStdString();
}

TEST(TileStore, NetworkErrorsNeverShowTheKey)
{
    // A port nobody listens on: the transfer fails, and Qt's error text quotes the address.
    quint16 port = 0;
    {
        FakeHttpServer probe;
        port = probe.port();
    }
    const TileSource source("gone", QString("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png?key={key}").arg(port),
                            secretKey);
    TileStore store(QString{});
    QSignalSpy failed(&store, &TileStore::tileFailed);
    store.request(source, {0, 0, 0});
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
    const QString message = failed.first().at(2).toString();
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains("S3cr")) << message.toStdString();
}

TEST(TileStore, FailuresInARowPutTheSourceInTroubleUntilATileLoads)
{
    std::atomic<int> status{503};
    FakeHttpServer server([&status](const FakeHttpRequest &request) -> FakeHttpResponse {
        if (status != 200)
            return {status, "text/plain", "over capacity"};
        return serveTiles(request);
    });
    const TileSource source = sourceFor(server);
    TileStore store(QString{});
    store.setProbeInterval(100);
    QSignalSpy failed(&store, &TileStore::tileFailed);
    QSignalSpy trouble(&store, &TileStore::troubleChanged);

    // Below the threshold a failure is only a missing tile.
    for (int x = 0; x < TileStore::troubleThreshold - 1; ++x)
        store.request(source, {2, x, 0});
    ASSERT_TRUE(waitFor([&] { return failed.count() == TileStore::troubleThreshold - 1; }));
    EXPECT_FALSE(store.trouble(source.id()));
    store.request(source, {2, 3, 0});
    ASSERT_TRUE(waitFor([&] { return trouble.count() == 1; }));
    EXPECT_EQ(store.trouble(source.id()), (TileTrouble{TileTrouble::Kind::refused, 503}));
    EXPECT_FALSE(store.trouble(QStringLiteral("other")));

    // While in trouble a resting tile goes out again only once the probe interval has passed.
    const int asked = server.requestCount();
    store.request(source, {2, 0, 0});
    QTest::qWait(30);
    EXPECT_EQ(server.requestCount(), asked);
    status = 200;
    QTest::qWait(120);
    QSignalSpy ready(&store, &TileStore::tileReady);
    store.request(source, {2, 0, 0});
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    // The tile that loaded ends the trouble, and the other resting tiles may load at once.
    ASSERT_TRUE(waitFor([&] { return !store.trouble(source.id()); }));
    EXPECT_EQ(trouble.count(), 2);
    store.request(source, {2, 1, 0});
    store.request(source, {2, 2, 0});
    ASSERT_TRUE(waitFor([&] { return ready.count() == 3; }));
}

TEST(TileStore, ASourceGivenAnotherServerLeavesTheOldOnesTilesAndTroubleBehind)
{
    FakeHttpServer refusing([](const FakeHttpRequest &) -> FakeHttpResponse {
        return {503, "text/plain", "over capacity"};
    });
    FakeHttpServer serving(serveTiles);
    TileStore store(QString{});
    QSignalSpy trouble(&store, &TileStore::troubleChanged);
    QSignalSpy ready(&store, &TileStore::tileReady);
    // A tile the source had from its server before.
    store.request(sourceFor(serving), {2, 3, 3});
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    // Moved to a server that refuses: the old server's tiles are gone, and the source gets into
    // trouble.
    for (int x = 0; x < TileStore::troubleThreshold; ++x)
        store.request(sourceFor(refusing), {2, x, 0});
    ASSERT_TRUE(waitFor([&] { return store.trouble("fake").has_value(); }));
    EXPECT_FALSE(store.cachedTile(sourceFor(refusing), {2, 3, 3}));

    // Back at a server that serves: no trouble, and the tiles that failed go out at once.
    store.request(sourceFor(serving), {2, 0, 0});
    EXPECT_FALSE(store.trouble("fake"));
    EXPECT_EQ(trouble.count(), 2);
    ASSERT_TRUE(waitFor([&] { return ready.count() == 2; }));
    EXPECT_EQ(serving.requestCount(), 2);
}

namespace {
struct Reachability : NetworkReachability
{
    bool offline = false;
    bool isOffline() const override { return offline; }
};

// A source on a port of this machine that nobody listens on.
TileSource sourceNobodyAnswers(const QString &id)
{
    quint16 port = 0;
    {
        FakeHttpServer probe;
        port = probe.port();
    }
    return TileSource(id, QString("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png").arg(port));
}
} // namespace

TEST(TileStore, AServerDownIsToldFromAComputerOffline)
{
    Reachability reachability;
    NetworkReachability::setCurrent(&reachability);
    for (const bool offline : {false, true}) {
        reachability.offline = offline;
        const QString id = offline ? QStringLiteral("offline") : QStringLiteral("down");
        const TileSource source = sourceNobodyAnswers(id);
        TileStore store(QString{});
        QSignalSpy trouble(&store, &TileStore::troubleChanged);
        for (int x = 0; x < TileStore::troubleThreshold; ++x)
            store.request(source, {2, x, 1});
        ASSERT_TRUE(waitFor([&] { return trouble.count() == 1; }));
        EXPECT_EQ(store.trouble(id)->kind,
                  offline ? TileTrouble::Kind::offline : TileTrouble::Kind::unreachable);
    }
    NetworkReachability::setCurrent(nullptr);
}

TEST(TileStore, NoNetworkStaysTheTroubleWhenLaterFailuresLookLikeAServerDown)
{
    Reachability reachability;
    NetworkReachability::setCurrent(&reachability);
    const TileSource source = sourceNobodyAnswers(QStringLiteral("offline"));
    TileStore store(QString{});
    QSignalSpy failed(&store, &TileStore::tileFailed);
    QSignalSpy trouble(&store, &TileStore::troubleChanged);
    reachability.offline = true;
    for (int x = 0; x < TileStore::troubleThreshold; ++x)
        store.request(source, {3, x, 1});
    ASSERT_TRUE(waitFor([&] { return trouble.count() == 1; }));
    ASSERT_EQ(store.trouble(source.id())->kind, TileTrouble::Kind::offline);
    // The same state, failures that read as a server that does not answer: the notice stays.
    reachability.offline = false;
    for (int x = 0; x < 2 * TileStore::troubleThreshold; ++x)
        store.request(source, {3, x, 2});
    ASSERT_TRUE(waitFor([&] { return failed.count() == 3 * TileStore::troubleThreshold; }));
    QTest::qWait(20);
    EXPECT_EQ(store.trouble(source.id())->kind, TileTrouble::Kind::offline);
    EXPECT_EQ(trouble.count(), 1);
    NetworkReachability::setCurrent(nullptr);
}

TEST(TileStore, TheFirstTilesWaitUntilTheirServersProxyIsKnown)
{
    // Only the proxy reaches the tile server's name; the system names the proxy a moment after it
    // is asked, as a desktop set to find its proxy by itself does.
    FakeHttpServer proxy([](const FakeHttpRequest &request) {
        const QUrl absolute(QString::fromLatin1(request.target));
        if (absolute.host() != QLatin1String("tiles.fernquarry.invalid"))
            return FakeHttpResponse{502};
        FakeHttpRequest onServer = request;
        onServer.target = absolute.path(QUrl::FullyEncoded).toLatin1();
        return serveTiles(onServer);
    });
    std::atomic<int> asked{0};
    ProxyLookup::setSource([&](const QNetworkProxyQuery &) {
        ++asked;
        QThread::msleep(200);
        return QList<QNetworkProxy>{
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port())};
    });
    const auto restore = qScopeGuard([] {
        ProxyLookup::setSource({});
        ProxyLookup::clear();
    });
    ProxyLookup::install();
    ProxyLookup::clear();

    const TileSource source(QStringLiteral("proxied"),
                            QStringLiteral("http://tiles.fernquarry.invalid/tiles/{z}/{x}/{y}.png"),
                            QString());
    TileStore store(QString{});
    QSignalSpy ready(&store, &TileStore::tileReady);
    QSignalSpy failed(&store, &TileStore::tileFailed);
    for (int x = 0; x < 6; ++x)
        store.request(source, {3, x, 5});
    ASSERT_TRUE(waitFor([&] { return ready.count() + failed.count() == 6; }));
    EXPECT_EQ(failed.count(), 0) << "tiles went out before their proxy was known";
    EXPECT_EQ(proxy.requestCount(), 6);
    EXPECT_EQ(asked.load(), 1);
    ASSERT_NE(store.cachedTile(source, {3, 2, 5}), nullptr);
    EXPECT_EQ(store.cachedTile(source, {3, 2, 5})->pixel(128, 40), colourForZoom(3).rgb());
}
