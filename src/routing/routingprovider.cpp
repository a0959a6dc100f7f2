/*
 * Turns a route profile and an optional key into a routing client, or into a sentence saying why
 * there is none. The choice is made in backend(), which service() and unavailableNotice() both
 * consult, so the client and the notice follow the same rule. An installed factory replaces only
 * the making of the client, after the backend is chosen. That factory and the network manager are
 * statics shared by the whole process.
 */
#include "routing/routingprovider.h"

#include "routing/openrouteserviceclient.h"
#include "routing/osrmdirectionsclient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace fq {
namespace {

// Returns a reference so that setClientFactory can assign through it; until then the function is
// empty and tests false.
RoutingProvider::ClientFactory &installedFactory()
{
    static RoutingProvider::ClientFactory factory;
    return factory;
}

QNetworkAccessManager *networkManager()
{
    // The application object owns the manager. The QPointer turns null when the manager is
    // deleted, so a later call makes a new one instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

std::shared_ptr<RoutingService> httpClient(RoutingProvider::Backend backend, RouteProfile, const QString &key)
{
    if (backend == RoutingProvider::Backend::openRouteService) {
        OpenRouteServiceClient::Config config;
        config.manager = networkManager();
        return std::make_shared<OpenRouteServiceClient>(key, config);
    }
    OSRMDirectionsClient::Config config;
    config.manager = networkManager();
    return std::make_shared<OSRMDirectionsClient>(config);
}

bool keylessRouterServes(RouteProfile profile)
{
    // The transport is optional, so it is tested before it is dereferenced for its address.
    const auto transport = osrmTransport(profile);
    return transport && !osrmBaseURLText(*transport).isEmpty();
}

} // namespace

QString RoutingProvider::backendName(Backend backend)
{
    switch (backend) {
    case Backend::osrm:
        return QStringLiteral("osrm");
    case Backend::openRouteService:
        return QStringLiteral("openRouteService");
    case Backend::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

bool RoutingProvider::isKeyPresent(const std::optional<QString> &key)
{
    return key && !key->trimmed().isEmpty();
}

RoutingProvider::Backend RoutingProvider::backend(RouteProfile profile, const std::optional<QString> &key)
{
    // Comes before the key test, because a key does not make an unroutable profile routable.
    if (!isRoutable(profile))
        return Backend::unavailable;
    if (isKeyPresent(key))
        return Backend::openRouteService;
    if (keylessRouterServes(profile))
        return Backend::osrm;
    return Backend::unavailable;
}

std::shared_ptr<RoutingService> RoutingProvider::service(RouteProfile profile,
                                                         const std::optional<QString> &key)
{
    const Backend chosen = backend(profile, key);
    if (chosen == Backend::unavailable)
        return nullptr;
    // Dereferencing is sound here: backend() answers openRouteService only after isKeyPresent
    // found a value. A key of blanks alone leads to the other backend, which is given an empty
    // string.
    const QString passed = chosen == Backend::openRouteService ? *key : QString();
    if (const ClientFactory &factory = installedFactory())
        return factory(chosen, profile, passed);
    return httpClient(chosen, profile, passed);
}

std::optional<QString> RoutingProvider::unavailableNotice(RouteProfile profile,
                                                          const std::optional<QString> &key)
{
    if (profile == RouteProfile::direct)
        return std::nullopt;
    // Decided before backend() is asked, so an off-road profile is never told that adding a key
    // would help.
    if (isOffRoad(profile))
        return routeProfileLabel(profile) + QLatin1String(" draws straight lines between points. ") +
               QLatin1String(
                   "No routing service covers off-road tracks, so add points along the trail you want.");
    if (backend(profile, key) != Backend::unavailable)
        return std::nullopt;
    return routeProfileLabel(profile) + QLatin1String(" routes follow straight lines. ") +
           QLatin1String("Add an OpenRouteService key to snap them to roads.");
}

void RoutingProvider::setClientFactory(ClientFactory factory)
{
    installedFactory() = std::move(factory);
}

} // namespace fq
