#pragma once

// A route's display colour lives where Garmin keeps it in a GPX file: the text of a DisplayColor
// element inside a RouteExtension element in Garmin's GpxExtensions v3 namespace, among the
// route's stored extension elements. Kept there, it travels to and from files and devices as it
// is. The map draws the route's line in it and the inspector offers it as the route's colour.

#include "formats/gpxdocument.h"

#include <QList>
#include <QString>

#include <optional>

namespace fq {

class Route;

// The route's stored extension elements; empty when it has none or they cannot be decoded.
QList<GPXExtensionElement> routeExtensionElements(const Route &route);

// The DisplayColor text of the first RouteExtension in Garmin's namespace, or nothing.
std::optional<QString> routeDisplayColor(const QList<GPXExtensionElement> &elements);

// Sets the colour (stored exactly as given) or, with nothing, removes it, keeping every other
// extension element. Stored extension data that cannot be decoded is left as it was (false): it
// may be all a file carried, and replacing it would lose it without a word.
bool setRouteDisplayColor(Route &route, const std::optional<QString> &color);

} // namespace fq
