#include "platform/qtlocationprovider.h"

#include "common/fakepositionsource.h"

#include <QGeoPositionInfoSource>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

using namespace fq;

namespace {

using test::FakePositionSource;

QGeoPositionInfo position(double lat, double lon, std::optional<double> accuracy)
{
    QGeoPositionInfo info(QGeoCoordinate(lat, lon), QDateTime::currentDateTimeUtc());
    if (accuracy)
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, *accuracy);
    return info;
}
} // namespace

TEST(QtLocationProvider, DeliversTheNewestUsableFixOfABatch)
{
    QtLocationProvider provider(new FakePositionSource);
    std::vector<LocationFix> fixes;
    provider.onUpdate = [&](const LocationFix &fix) { fixes.push_back(fix); };

    provider.handlePositions({position(46.0, 7.0, 10), position(46.1, 7.1, 10), position(46.2, 7.2, 8)});
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0], (LocationFix{46.2, 7.2, 8.0}));

    provider.handlePositions({position(47.0, 8.0, -1)}); // marked invalid by the source
    provider.handlePositions({});
    provider.handlePositions({position(200.0, 8.0, 5)});
    EXPECT_EQ(fixes.size(), 1u);

    // No accuracy at all is unknown accuracy, not a reason to drop the fix.
    provider.handlePositions({position(47.0, 8.0, std::nullopt)});
    ASSERT_EQ(fixes.size(), 2u);
    EXPECT_EQ(fixes[1], (LocationFix{47.0, 8.0, std::nullopt}));
    provider.handlePositions({position(48.0, 8.0, NAN)});
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_FALSE(fixes[2].accuracy);

    // Within 5 metres of the last fix nothing new is delivered.
    provider.handlePositions({position(48.00003, 8.0, 5)});
    EXPECT_EQ(fixes.size(), 3u);
}

TEST(QtLocationProvider, AuthorisationFollowsWhatTheSourceSays)
{
    QtLocationProvider provider(new FakePositionSource);
    EXPECT_TRUE(provider.servicesEnabled());
    EXPECT_EQ(provider.authorization(), LocationAuthorization::notDetermined);
    std::vector<LocationAuthorization> changes;
    provider.onAuthorizationChange = [&](LocationAuthorization a) { changes.push_back(a); };

    provider.handleError(QGeoPositionInfoSource::UpdateTimeoutError);
    EXPECT_TRUE(changes.empty());
    provider.handleError(QGeoPositionInfoSource::AccessError);
    provider.handlePositions({position(1, 2, 3)});
    provider.handleError(QGeoPositionInfoSource::ClosedError);
    EXPECT_EQ(changes, (std::vector<LocationAuthorization>{LocationAuthorization::denied,
                                                           LocationAuthorization::authorized,
                                                           LocationAuthorization::restricted}));

    // A refusal while the source is being set up (GeoClue without its daemon) is heard too.
    QtLocationProvider refused(new FakePositionSource(QGeoPositionInfoSource::AccessError));
    EXPECT_EQ(refused.authorization(), LocationAuthorization::denied);
}

TEST(QtLocationProvider, WithoutCallbacksNothingFails)
{
    QtLocationProvider provider(new FakePositionSource);
    provider.handlePositions({position(1, 2, 3)});
    provider.handleError(QGeoPositionInfoSource::AccessError);
    provider.requestAuthorization();
    provider.startUpdating();
    provider.stopUpdating();
    EXPECT_EQ(provider.authorization(), LocationAuthorization::denied);
}

// The real source: Qt Positioning's NMEA plugin replaying a small log. The first fix carries a
// dilution of precision (the plugin turns it into an accuracy only when told the receiver's
// error), the second none; then the log ends.
TEST(QtLocationProvider, ReplaysAnNmeaLogThroughQtPositioning)
{
    const QString log = QString::fromLocal8Bit(qgetenv("FQ_TEST_DATA")) + QStringLiteral("/location/walk.nmea");
    QVariantMap parameters{{QStringLiteral("nmea.source"), log}};
    QGeoPositionInfoSource *source = QGeoPositionInfoSource::createSource(QStringLiteral("nmea"), parameters, nullptr);
    if (!source)
        GTEST_SKIP() << "the NMEA positioning plugin is not installed";
    QtLocationProvider provider(source);
    std::vector<LocationFix> fixes;
    std::vector<LocationAuthorization> changes;
    provider.onUpdate = [&](const LocationFix &fix) { fixes.push_back(fix); };
    provider.onAuthorizationChange = [&](LocationAuthorization a) { changes.push_back(a); };
    provider.startUpdating();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixes.size() >= 2; }, 5000)) << fixes.size();
    EXPECT_NEAR(fixes[0].latitude, 46.5, 1e-9);
    EXPECT_NEAR(fixes[0].longitude, 7.25, 1e-9);
    EXPECT_NEAR(fixes[1].latitude, 46.5005, 1e-9);
    for (const LocationFix &fix : fixes) {
        if (fix.accuracy) {
            EXPECT_TRUE(std::isfinite(*fix.accuracy));
        }
    }
    // A position settles the permission.
    EXPECT_EQ(provider.authorization(), LocationAuthorization::authorized);
    EXPECT_EQ(changes.front(), LocationAuthorization::authorized);
    // The end of the log delivers nothing more and does not count as a refusal.
    QTest::qWait(1500);
    EXPECT_EQ(fixes.size(), 2u);
    EXPECT_EQ(provider.authorization(), LocationAuthorization::authorized);
    provider.stopUpdating();
}
