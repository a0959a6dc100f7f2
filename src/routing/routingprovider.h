#pragma once

// Which backend routes a profile: OpenRouteService for every routable profile when the user has a
// key; without one, the keyless router (OSRM) for driving, motorcycling, walking, hiking and
// mountaineering while its server address is set; otherwise none, and the caller draws straight
// lines, telling the user why with unavailableNotice.

#include "state/routeprofile.h"
#include "routing/routingservice.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>


namespace fq {

class RoutingProvider
{
public:
    enum class Backend { osrm, openRouteService, unavailable };

    // "osrm", "openRouteService", "unavailable" (for the log).
    static QString backendName(Backend backend);

    // The key counts when something remains after trimming white space and line breaks.
    static bool isKeyPresent(const std::optional<QString> &key);

    static Backend backend(RouteProfile profile, const std::optional<QString> &key);
    // The client for the profile, or none for straight lines. An OpenRouteService client holds
    // the key exactly as passed.
    static std::shared_ptr<RoutingService> service(RouteProfile profile, const std::optional<QString> &key);
    static std::optional<QString> unavailableNotice(RouteProfile profile, const std::optional<QString> &key);

    // Makes the client of a chosen backend (never called for `unavailable`).
    using ClientFactory = std::function<std::shared_ptr<RoutingService>(Backend backend, RouteProfile profile,
                                                                        const QString &key)>;
    // Installs the factory; an empty one goes back to the HTTP clients.
    static void setClientFactory(ClientFactory factory);
};

} // namespace fq
