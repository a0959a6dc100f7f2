#include "map/elevationprobe.h"
#include "terrainfixture_test.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fq;

TEST(ElevationProbe, OnlyTheNewestRequestIsAnswered)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    test::FakeTerrainServer server;
    const GeoCoordinate slow{46.55, 7.98}, fast{-12.25, -77.5};
    const auto slowKey = TerrainRGB::tileAndPixel(12, 512, slow.latitude, slow.longitude).key;
    server.setAnswer(slowKey, {200, "image/webp", test::syntheticTile(slowKey), {}, 400});
    auto cache = std::make_shared<TerrainTileCache>(QStringLiteral("k"), dir.path(),
                                                    TerrainTileCache::defaultFetch, server.baseUrl());

    ElevationProbe probe;
    QSignalSpy spy(&probe, &ElevationProbe::elevationReady);
    probe.request(cache, slow);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount() == 1; }, 5000)); // the slow tile is on its way
    const quint64 newest = probe.request(cache, fast);
    ASSERT_TRUE(spy.wait(5000));
    QTest::qWait(800); // long enough for the slow tile to arrive as well
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<quint64>(), newest);
    const auto at = TerrainRGB::tileAndPixel(12, 512, fast.latitude, fast.longitude);
    EXPECT_EQ(spy.at(0).at(1).value<std::optional<double>>(),
              double(test::syntheticHeight(at.key, at.px, at.py)));

    // A cancelled request delivers nothing; no cache delivers "no height".
    spy.clear();
    probe.request(cache, {10, 10});
    probe.cancel();
    const quint64 keyless = probe.request(nullptr, fast);
    ASSERT_TRUE(spy.wait(2000));
    QTest::qWait(300);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<quint64>(), keyless);
    EXPECT_FALSE(spy.at(0).at(1).value<std::optional<double>>());
}
