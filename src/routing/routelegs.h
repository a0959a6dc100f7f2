#pragma once

// Straight legs and leg-wise routing. A leg the user wants drawn as a straight line (off road,
// across a ferry) is marked by one RouteLeg "DirectToNext" extension element on the point where
// the leg starts; kept among the point's GPX extension elements, the mark travels through GPX
// export and import. Routing a list of via points keeps marked legs straight and sends the rest to
// the routing service; with areas to avoid, each leg goes alone with only the areas near it.

#include "formats/gpxdocument.h"
#include "routing/routingservice.h"

#include <QList>

#include <memory>
#include <optional>

namespace fq {

class Route;
class RoutePoint;

// Never changes: files written with it are only recognised by a build that uses the same text.
inline constexpr char routeLegNamespace[] = "https://fernquarry.app/xmlschemas/RouteLeg/v1";
inline constexpr char directToNextName[] = "DirectToNext";

// Areas further than this from a leg's box do not go with the leg.
inline constexpr double avoidAreaLegMarginDegrees = 0.2;
// Longer legs are routed without areas to avoid, which the service only takes on shorter ones.
inline constexpr double avoidAreaLongLegMeters = 140000;

// The point's stored extension elements; empty when it has none or they cannot be decoded.
QList<GPXExtensionElement> routePointExtensionElements(const RoutePoint &point);

// The elements without any DirectToNext mark, with one new mark appended when `flag` is set.
QList<GPXExtensionElement> withDirectToNext(QList<GPXExtensionElement> elements, bool flag);

// Whether an element in exactly the RouteLeg namespace is named exactly "DirectToNext".
bool hasDirectToNextLeg(const QList<GPXExtensionElement> &elements);
bool isDirectToNext(const RoutePoint &point);

// Marks or unmarks the leg starting at the point, keeping its other elements in their order. A
// point left without elements stores no extension data at all.
void setDirectToNext(RoutePoint &point, bool flag);

// The straight flags of points already in route order, for routeRespectingDirectLegs.
QList<bool> directFlags(const QList<RoutePoint *> &sortedPoints);

// Routes via points in order, keeping the legs whose flag is set straight. Without areas to avoid
// consecutive ordinary legs go to the service as one request; with areas, leg by leg. The first
// result that is not a path ends the run and is returned as it is. Requests run one after another.
QCoro::Task<RoutingResult> routeRespectingDirectLegs(std::shared_ptr<RoutingService> service,
                                                     QList<GeoCoordinate> coordinates, QList<bool> direct,
                                                     RouteProfile profile, RouteOptions options,
                                                     RoutingRun run);

// Every ordinary leg a request of its own, each with the enabled areas near it; a leg longer than
// 140 km goes without them, and the path's note then says so.
QCoro::Task<RoutingResult> routeLegByLeg(std::shared_ptr<RoutingService> service,
                                         QList<GeoCoordinate> coordinates, QList<bool> direct,
                                         RouteProfile profile, RouteOptions options, RoutingRun run);

// The areas that go with the leg from a to b: those overlapping the leg's box widened by 0.2°.
QList<AvoidArea> avoidAreasNearLeg(const QList<AvoidArea> &areas, GeoCoordinate a, GeoCoordinate b);

// The note for legs routed without their areas; empty for none.
QString longLegsNote(int count);

// A route read from a file with road geometry and never routed here: no profile, and some point
// carries road data.
bool routeHasImportedRoads(const Route &route);

// The runs of consecutive points whose legs need routing: legs touching the changed order, and
// legs without road data that are not straight. Each run holds at least two points.
QList<QList<RoutePoint *>> routeRunsNeedingRouting(const QList<RoutePoint *> &points,
                                                   std::optional<qint64> changedOrder);

} // namespace fq
