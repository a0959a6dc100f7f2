// The choice of backend per profile and key, and the notices for straight lines.
#include "routing/osrmdirectionsclient.h"
#include "routing/routingprovider.h"
#include "preferences/preferences.h"

#include <gtest/gtest.h>

using namespace fq;
using Backend = RoutingProvider::Backend;

namespace {

// Stands in for a real client and remembers which backend and key the factory was asked for.
// Routing itself answers with an error at once, so no request goes out.
struct FakeService : RoutingService
{
    Backend backend;
    QString key;
    FakeService(Backend b, QString k) : backend(b), key(std::move(k)) {}
    QCoro::Task<RoutingResult> route(QList<GeoCoordinate>, RouteProfile, RouteOptions, RoutingRun) override
    {
        co_return RoutingError::noAPIKey();
    }
};

// The client factory and the router addresses are shared by the whole process, not held by an
// object. They are therefore reset before and after each test, or one test's settings would reach
// the next.
struct RoutingProviderTest : ::testing::Test
{
    void SetUp() override
    {
        clearAddresses();
        RoutingProvider::setClientFactory([](Backend backend, RouteProfile, const QString &key) {
            return std::make_shared<FakeService>(backend, key);
        });
    }
    void TearDown() override
    {
        clearAddresses();
        // An empty function takes the fake factory out again.
        RoutingProvider::setClientFactory({});
    }
    // Removes the entries instead of storing empty text, because the two differ: a missing address
    // leaves the keyless router on, an empty one turns it off.
    static void clearAddresses()
    {
        Preferences::remove(QLatin1String(osrmDrivingBaseURLKey));
        Preferences::remove(QLatin1String(osrmWalkingBaseURLKey));
    }
    // Null when there is no service or it is not the fake. The pointer does not own anything, so
    // it is good just as long as the shared pointer passed in lives.
    static const FakeService *fake(const std::shared_ptr<RoutingService> &service)
    {
        return dynamic_cast<const FakeService *>(service.get());
    }
};

} // namespace

TEST_F(RoutingProviderTest, BackendPerProfileAndKey)
{
    const std::optional<QString> none;
    // A key of nothing but white space counts as no key.
    const std::optional<QString> blank = QStringLiteral(" \n\t ");
    const std::optional<QString> key = QStringLiteral("  abc123  ");
    for (RouteProfile p : allRouteProfiles()) {
        const int i = int(p);
        SCOPED_TRACE(i);
        // One bit per profile, by its enum value: 0xCFF has bits 0 to 7, 10 and 11 set, so values
        // 8 and 9 have no backend even with a key. Reordering the profiles means changing this
        // mask and the limit of 4 below.
        const bool routable = (0xCFF >> i) & 1;
        const Backend keyless = i <= 4 ? Backend::osrm : Backend::unavailable;
        EXPECT_EQ(RoutingProvider::backend(p, none), keyless);
        EXPECT_EQ(RoutingProvider::backend(p, blank), keyless);
        EXPECT_EQ(RoutingProvider::backend(p, key),
                  routable ? Backend::openRouteService : Backend::unavailable);
        // The service is null exactly when the backend is unavailable, so callers may test either
        // one.
        EXPECT_EQ(RoutingProvider::service(p, none) != nullptr, keyless != Backend::unavailable);
    }
    // The OpenRouteService client holds the key as passed, spaces and all.
    const auto ors = RoutingProvider::service(RouteProfile::walking, key);
    ASSERT_TRUE(fake(ors));
    EXPECT_EQ(fake(ors)->backend, Backend::openRouteService);
    EXPECT_EQ(fake(ors)->key, *key);
    EXPECT_EQ(fake(RoutingProvider::service(RouteProfile::walking, blank))->backend, Backend::osrm);
    EXPECT_FALSE(RoutingProvider::service(RouteProfile::atv, key));
    EXPECT_EQ(RoutingProvider::backendName(Backend::osrm), QStringLiteral("osrm"));
}

TEST_F(RoutingProviderTest, Notices)
{
    const std::optional<QString> none;
    EXPECT_EQ(
        RoutingProvider::unavailableNotice(RouteProfile::bicycling, none),
        QStringLiteral(
            "Bicycling routes follow straight lines. Add an OpenRouteService key to snap them to roads."));
    // Any key that is not blank settles this notice, since the profile can then be routed.
    EXPECT_FALSE(RoutingProvider::unavailableNotice(RouteProfile::bicycling, QStringLiteral("k")));
    // Walking has a router without a key, so there is nothing to announce.
    EXPECT_FALSE(RoutingProvider::unavailableNotice(RouteProfile::walking, none));
    // A key does not help here, so the text asks for more points instead of a key.
    EXPECT_EQ(
        RoutingProvider::unavailableNotice(RouteProfile::atv, QStringLiteral("k")),
        QStringLiteral(
            "ATV draws straight lines between points. No routing service covers off-road tracks, so add "
            "points along the trail you want."));
    // Straight lines are what this profile stands for, so they are not reported, with or without a
    // key.
    EXPECT_FALSE(RoutingProvider::unavailableNotice(RouteProfile::direct, none));
    EXPECT_FALSE(RoutingProvider::unavailableNotice(RouteProfile::direct, QStringLiteral("k")));
    EXPECT_TRUE(RoutingProvider::unavailableNotice(RouteProfile::rv, none)
                    ->startsWith(QLatin1String("RV routes follow")));
}

TEST_F(RoutingProviderTest, EmptyRouterAddressTurnsTheKeylessRouterOff)
{
    Preferences::setText(QLatin1String(osrmWalkingBaseURLKey), QString());
    // These three share the walking address, so emptying that one setting affects them all.
    for (RouteProfile p : {RouteProfile::walking, RouteProfile::footHiking, RouteProfile::mountaineering}) {
        EXPECT_EQ(RoutingProvider::backend(p, std::nullopt), Backend::unavailable);
        EXPECT_FALSE(RoutingProvider::service(p, std::nullopt));
        // With its router off, a walking profile gets the same text as one that has no keyless
        // router at all, opening with its own label.
        EXPECT_EQ(
            RoutingProvider::unavailableNotice(p, std::nullopt),
            routeProfileLabel(p) +
                QStringLiteral(
                    " routes follow straight lines. Add an OpenRouteService key to snap them to roads."));
        // A key still works, because the address concerns the keyless router alone.
        EXPECT_EQ(RoutingProvider::backend(p, QStringLiteral("k")), Backend::openRouteService);
    }
    // Driving has its own address, which was not touched.
    EXPECT_EQ(RoutingProvider::backend(RouteProfile::drivingCar, std::nullopt), Backend::osrm);
}
