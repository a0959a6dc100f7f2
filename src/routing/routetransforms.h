#pragma once

// Transforms of library routes that need no routing service: which routes a command means,
// routes turned into tracks for apps that only read tracks, forgetting road geometry, guessing the
// activity, distances along the line, reversing, and splitting into one route per day.
//
// Points are taken in ascending order (a stable sort); the road geometry of a leg is stored on the
// point where the leg starts. Only splitIntoDays saves; the others change models through their
// setters and leave saving to the caller.

#include "state/libraryitem.h"
#include "state/routeprofile.h"
#include "formats/gpxdocument.h"
#include "library/routepointtype.h"
#include "library/rptpointvalue.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace fq {

class ModelContext;
class Route;

namespace RouteTransforms {

// The routes a command acts on. Without `routeId`: the selected routes in library order. With
// one that names a selected route: all selected routes; one that names an unselected route: that
// route alone; one that names no route of `items`: none.
QList<Route *> selectedRoutes(std::optional<ObjectId> routeId, const QList<LibraryItem> &items,
                              const QSet<ObjectId> &selected);

// One track per route, in the given order, named after its route, with one segment along the
// route's drawn line; no waypoints and no routes.
GPXDocument trackDocument(const QList<Route *> &routes);

// "<name> (track).gpx" for one route (characters file systems refuse become "_", an empty name
// "Untitled"); "Tracks (<n> routes).gpx" for several.
QString trackExportFileName(const QList<Route *> &routes);

// Forgets every point's road geometry and the route's ascent and descent.
void clearRoutedGeometry(Route &route);

// The stored profile when it is one; else a guess from the transportation mode, hiking when none.
RouteProfile inferProfile(const Route &route);

// The distance along the route's line at each point, in metres: one value per point, the first 0.
QList<double> pointDistancesAlongRoute(const Route &route);

// Reverses the route in place: orders, each leg's geometry (now stored on the leg's new start
// point), straight-leg marks moved with their legs, and ascent swapped with descent.
void reverse(Route &route);

// How long a day is: kilometres, or hours at an average speed.
struct DayTarget
{
    enum class Kind { kilometers, hours };
    Kind kind = Kind::kilometers;
    double value = 0;    // kilometres or hours
    double speedKmh = 0; // for hours

    static DayTarget kilometers(double km) { return {Kind::kilometers, km, 0}; }
    static DayTarget hours(double h, double speedKmh) { return {Kind::hours, h, speedKmh}; }
    double meters() const;
    friend bool operator==(const DayTarget &, const DayTarget &) = default;
};

// One point of a route being split.
struct Node
{
    double lat = 0;
    double lon = 0;
    std::optional<double> ele;
    std::optional<QString> name;
    RoutePointType type = RoutePointType::via;
    QList<RptPointValue> rpt; // the leg's road geometry; empty when none
    std::optional<QByteArray> extensions;
};

// Most cuts a split makes; a day length that would need more gives none.
inline constexpr int maxDayCuts = 999;

// Cuts every `dayMeters` while below total − 0.1 × day, so a short last day joins the one before.
QList<double> dayCutDistances(double totalMeters, double dayMeters);
// Whether the route is longer than one day but would need more cuts than a split makes, so that
// it gets none for this day length.
bool tooManyDayCuts(double totalMeters, double dayMeters);

QList<Node> makeNodes(const Route &route);

struct CutNodes
{
    QList<Node> nodes;
    QList<int> cutIndexes; // of each new node in `nodes`
};

// Inserts a via node at every cut distance along the line, splitting the leg geometry there. A cut
// inside a straight leg carries the mark too, so both halves stay straight.
CutNodes insertCutNodes(const QList<Node> &nodes, const QList<double> &cuts);

// New routes "<name> – Day <k>", one per day, each placed right after the source in every list
// that holds it, saved once. Empty when the route fits in one day. The source is not changed.
QList<Route *> splitIntoDays(Route &route, const DayTarget &target, ModelContext &context);

} // namespace RouteTransforms

} // namespace fq
