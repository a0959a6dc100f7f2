#include "platform/networkreachability.h"

#include <QNetworkInformation>

namespace fq {
namespace {

class SystemReachability : public NetworkReachability
{
public:
    bool isOffline() const override
    {
        static const bool loaded = QNetworkInformation::loadDefaultBackend();
        const QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
        return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
    }
};

NetworkReachability *installed = nullptr;

} // namespace

NetworkReachability &NetworkReachability::current()
{
    static SystemReachability system;
    return installed ? *installed : system;
}

void NetworkReachability::setCurrent(NetworkReachability *reachability)
{
    installed = reachability;
}

bool meansNoInternet(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return NetworkReachability::current().isOffline();
    }
}

} // namespace fq
