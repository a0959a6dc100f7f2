#include "routing/routingservice.h"

namespace fq {

QString RoutingResult::failureText() const
{
    if (const RoutingError *e = error())
        return e->errorDescription();
    if (const RoutingTransportError *e = transportError())
        return e->text;
    return {};
}

} // namespace fq
