#pragma once

// Whether the computer is known to be offline, behind a small interface so that tests can say so.
// Qt 6 reports a missing network as plain connection errors (host not found, connection refused);
// a client asks here to tell "no internet" from a server that is down.

#include <QNetworkReply>

#include <functional>

namespace fq {

class NetworkReachability
{
public:
    virtual ~NetworkReachability() = default;
    // True only when the system says there is no network at all; unknown counts as online.
    virtual bool isOffline() const = 0;

    // The system's view (QNetworkInformation), or the one a test installed.
    static NetworkReachability &current();
    // Replaces the current one; nullptr goes back to the system's. The caller keeps ownership.
    static void setCurrent(NetworkReachability *reachability);
};

// Whether a request that got no answer failed for want of a network: the system says it is
// offline, or the error is one a missing network gives (the server's name cannot be looked up,
// the network is down). A server that refuses or drops the connection is not counted.
bool meansNoInternet(QNetworkReply::NetworkError error);

} // namespace fq
