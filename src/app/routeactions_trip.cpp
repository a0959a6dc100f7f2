// The route actions that make new things from a route: the split into days and the trip sheet.

#include "app/routeactions.h"

#include "routing/routetransforms.h"

namespace fq {

void RouteActions::openSplitSheet() {}

void RouteActions::splitRoute(Route &, const DayTarget &) {}

void RouteActions::printTripSheet() {}

} // namespace fq
