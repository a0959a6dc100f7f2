/*
 * Walks a route's points in sorted order and changes the route itself or builds new values from
 * it. A leg's stored line is taken to begin at its own point, and the next point closes it.
 * Splitting runs as a chain: dayCutDistances turns a length into cut distances, makeNodes copies
 * the points into plain nodes, insertCutNodes adds nodes at the cuts, and splitIntoDays builds a
 * route from each stretch. Since the chain works on copies, the source keeps its points and
 * geometry.
 */
#include "routing/routetransforms.h"

#include "import/exportname.h"
#include "import/librarytogpx.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/routepoint.h"
#include "library/routestatistics.h"
#include "routing/routelegs.h"

#include <algorithm>
#include <cmath>

namespace fq::RouteTransforms {

namespace {

// Library order comes from walking the items rather than the set, which has no order. A route
// listed twice counts at its first place only, so no caller handles it twice.
QList<Route *> selectedRoutesInOrder(const QList<LibraryItem> &items, const QSet<ObjectId> &selected)
{
    QList<Route *> routes;
    QSet<ObjectId> seen;
    for (const LibraryItem &item : items) {
        Route *route = item.route();
        if (route && selected.contains(item.id()) && !seen.contains(item.id())) {
            seen.insert(item.id());
            routes.append(route);
        }
    }
    return routes;
}

// pointDistancesAlongRoute and insertCutNodes both measure through this one formula, so their
// distances agree.
double haversineMetres(double lat1, double lon1, double lat2, double lon2)
{
    return greatCircleDistanceAsin(lat1, lon1, lat2, lon2);
}

// The line of a point: its road geometry when that holds a whole record, else the point itself.
QList<RptPointValue> pointLine(const RoutePoint &point)
{
    QList<RptPointValue> line;
    if (const std::optional<QByteArray> &data = point.roadSnappedPoints(); data && !data->isEmpty())
        line = RptPointValue::decode(*data);
    // The line is therefore never empty, which pointDistancesAlongRoute needs to give one value
    // for each point.
    if (line.isEmpty())
        line.append({point.latitude(), point.longitude(), OptionalDouble(point.elevation())});
    return line;
}

RptPointValue nodePosition(const Node &node)
{
    return {node.lat, node.lon, OptionalDouble(node.ele)};
}

// The whole extension data of a new cut node, which has no extensions of its own to keep.
std::optional<QByteArray> directMark()
{
    return GPXExtensionElement::encodeList(withDirectToNext({}, true));
}

// Extensions that can't be decoded are treated as an empty list, so a damaged value does not stop
// a split.
bool nodeIsDirect(const Node &node)
{
    if (!node.extensions || node.extensions->isEmpty())
        return false;
    return hasDirectToNextLeg(
        GPXExtensionElement::decodeList(*node.extensions).value_or(QList<GPXExtensionElement>()));
}

} // namespace

QList<Route *> selectedRoutes(std::optional<ObjectId> routeId, const QList<LibraryItem> &items,
                              const QSet<ObjectId> &selected)
{
    if (!routeId)
        return selectedRoutesInOrder(items, selected);
    // Looked up before the selection is tested, so an id that is still selected but no longer
    // among the items gives none, not the rest of the selection.
    Route *named = findRouteItem(*routeId, items);
    if (!named)
        return {};
    if (selected.contains(*routeId))
        return selectedRoutesInOrder(items, selected);
    return {named};
}

GPXDocument trackDocument(const QList<Route *> &routes)
{
    GPXDocument document;
    for (const Route *route : routes)
        document.tracks.append(routeAsGPXTrack(*route));
    return document;
}

// An empty list takes the plural form as well: "Tracks (0 routes).gpx".
QString trackExportFileName(const QList<Route *> &routes)
{
    if (routes.size() != 1)
        return QStringLiteral("Tracks (%1 routes).gpx").arg(QString::number(routes.size()));
    return safeFileName(routes.first()->name()) + QStringLiteral(" (track).gpx");
}

void clearRoutedGeometry(Route &route)
{
    for (RoutePoint *point : route.points())
        point->setRoadSnappedPoints(std::nullopt);
    route.setOrsAscentMeters(std::nullopt);
    route.setOrsDescentMeters(std::nullopt);
}

RouteProfile inferProfile(const Route &route)
{
    // A stored text that names no known profile is passed over, and the guess below decides.
    if (route.routingProfile()) {
        if (const std::optional<RouteProfile> stored = routeProfileFromRawValue(*route.routingProfile()))
            return *stored;
    }
    const QString mode = route.transportationMode().value_or(QString()).toLower();
    // Must come before the bicycle test: "motorcycling" also contains "cycl" and would otherwise
    // become cyclingRoad.
    if (mode.contains(u"motorcycl"))
        return RouteProfile::motorcycle;
    if (mode.contains(u"cycl") || mode.contains(u"bik"))
        return RouteProfile::cyclingRoad;
    if (mode.contains(u"auto") || mode.contains(u"car") || mode.contains(u"driv"))
        return RouteProfile::drivingCar;
    return RouteProfile::footHiking;
}

QList<double> pointDistancesAlongRoute(const Route &route)
{
    QList<double> distances;
    const QList<RoutePoint *> points = route.sortedPoints();
    distances.reserve(points.size());
    double sum = 0;
    std::optional<RptPointValue> previous;
    for (const RoutePoint *point : points) {
        const QList<RptPointValue> line = pointLine(*point);
        // The first vertex of each line is measured from the last vertex of the line before, so
        // the gap between two legs counts. The value is recorded at i == 0, before this point's
        // own geometry adds to the sum.
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (previous)
                sum += haversineMetres(previous->latitude, previous->longitude, line[i].latitude,
                                       line[i].longitude);
            if (i == 0)
                distances.append(sum);
            previous = line[i];
        }
    }
    return distances;
}

void reverse(Route &route)
{
    const QList<RoutePoint *> points = route.sortedPoints();
    const qsizetype n = points.size();
    if (n < 2)
        return;
    // Geometry and marks of all points are read before anything is written: step h needs those of
    // point h - 1, which the step before has already overwritten.
    QList<QList<RptPointValue>> geometry;
    QList<bool> marks;
    geometry.reserve(n);
    for (const RoutePoint *point : points) {
        const std::optional<QByteArray> &data = point->roadSnappedPoints();
        geometry.append(data ? RptPointValue::decode(*data) : QList<RptPointValue>());
        marks.append(isDirectToNext(*point));
    }
    for (qsizetype h = 0; h < n; ++h) {
        RoutePoint *point = points[h];
        // Orders become exactly 0 to n - 1, whatever gaps or repeats they had. With four points,
        // the first gets 3 and the last 0.
        point->setOrder(n - 1 - h);
        // The leg that ran from the previous point to this one now starts here, and so does its
        // straight mark; the old first point is the new last and starts no leg.
        const bool mark = h >= 1 && marks[h - 1];
        if (mark != marks[h])
            setDirectToNext(*point, mark);
        // The new last point starts no leg, and a leg without usable geometry stays without.
        // Clearing matters in both cases, because the point still holds the line of the leg that
        // used to start here.
        if (h == 0 || geometry[h - 1].isEmpty()) {
            point->setRoadSnappedPoints(std::nullopt);
            continue;
        }
        const QList<RptPointValue> &leg = geometry[h - 1];
        QList<RptPointValue> reversed;
        reversed.reserve(leg.size());
        // For a leg from A to B stored as [A, x, y], B gets [B, y, x]. The loop stops at k = 1
        // because A is now the next point and closes the leg itself.
        reversed.append({point->latitude(), point->longitude(), OptionalDouble(point->elevation())});
        for (qsizetype k = leg.size() - 1; k >= 1; --k)
            reversed.append(leg[k]);
        point->setRoadSnappedPoints(RptPointValue::encode(reversed));
    }
    // Kept aside first, since the next line overwrites it.
    const std::optional<double> ascent = route.orsAscentMeters();
    route.setOrsAscentMeters(route.orsDescentMeters());
    route.setOrsDescentMeters(ascent);
}

// 6 hours at 4 km/h give 24000 m, the same as 24 kilometres.
double DayTarget::meters() const
{
    return kind == Kind::kilometers ? value * 1000 : value * speedKmh * 1000;
}

// With days of 30 km, a route of 100 km has its limit at 97 km and is cut at 30, 60 and 90,
// leaving 10 km for the fourth day. At 92 km the limit is 89 km, so the cuts are 30 and 60 and the
// third day has 32 km.
QList<double> dayCutDistances(double totalMeters, double dayMeters)
{
    QList<double> cuts;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // lengths; the limit test below does the same.
    if (!(dayMeters > 0))
        return cuts;
    const double limit = totalMeters - 0.1 * dayMeters;
    if (!(limit > dayMeters))
        return cuts;
    // Decided before any list is built: a corrupted speed must not exhaust memory.
    if (limit / dayMeters > maxDayCuts + 1)
        return cuts;
    for (double c = dayMeters; c < limit; c += dayMeters) {
        // The ratio test lets a value of exactly maxDayCuts + 1 through, and rounding in the
        // repeated addition could then leave one more cut below the limit.
        if (cuts.size() == maxDayCuts)
            return {};
        cuts.append(c);
    }
    return cuts;
}

bool tooManyDayCuts(double totalMeters, double dayMeters)
{
    // These are the early exits of dayCutDistances for a bad day length or a route that fits in
    // one day. With them ruled out, an empty list can only mean too many cuts: 2000 km in days of
    // 1 km gives true.
    if (!(dayMeters > 0) || !(totalMeters - 0.1 * dayMeters > dayMeters))
        return false;
    return dayCutDistances(totalMeters, dayMeters).isEmpty();
}

// The list position replaces the point's order, and geometry that can't be decoded becomes an
// empty rpt, which means a straight line to the next node.
QList<Node> makeNodes(const Route &route)
{
    QList<Node> nodes;
    const QList<RoutePoint *> points = route.sortedPoints();
    nodes.reserve(points.size());
    for (const RoutePoint *point : points) {
        Node node;
        node.lat = point->latitude();
        node.lon = point->longitude();
        node.ele = point->elevation();
        node.name = point->name();
        node.type = point->pointType();
        if (const std::optional<QByteArray> &data = point->roadSnappedPoints())
            node.rpt = RptPointValue::decode(*data);
        node.extensions = point->extensions();
        nodes.append(std::move(node));
    }
    return nodes;
}

// Needs `cuts` in ascending order, because j only moves forward through the whole walk. Cuts
// beyond the end of the line are left out.
CutNodes insertCutNodes(const QList<Node> &nodes, const QList<double> &cuts)
{
    CutNodes result;
    const qsizetype n = nodes.size();
    if (n < 2) {
        result.nodes = nodes;
        return result;
    }
    QList<Node> &out = result.nodes;
    out.reserve(n + cuts.size());
    double walked = 0;
    qsizetype j = 0;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const Node &a = nodes[i];
        const Node &b = nodes[i + 1];
        const bool hasGeometry = !a.rpt.isEmpty();
        // Once all cuts are placed the mark no longer matters, so the extensions of the remaining
        // nodes are not decoded.
        const bool direct = j < cuts.size() && nodeIsDirect(a);
        QList<RptPointValue> line = hasGeometry ? a.rpt : QList<RptPointValue>{nodePosition(a)};
        line.append(nodePosition(b));

        // `pending` is the node whose leg is being walked and `piece` the geometry gathered for it
        // so far. It is appended only when the next cut or the end of the leg shows where its
        // piece stops.
        Node pending = a;
        QList<RptPointValue> piece{line.first()};
        const auto finish = [&] {
            // A leg without geometry yields nodes without geometry; the two-point line was made
            // only for measuring.
            pending.rpt = hasGeometry ? piece : QList<RptPointValue>();
            out.append(pending);
        };
        for (qsizetype s = 0; s + 1 < line.size(); ++s) {
            RptPointValue p = line[s];
            const RptPointValue &q = line[s + 1];
            double length = haversineMetres(p.latitude, p.longitude, q.latitude, q.longitude);
            // Several cuts can fall in one segment, so this repeats on what is left of it. The
            // test for length also keeps the division below from dividing by zero.
            while (j < cuts.size() && length > 0) {
                const double c = cuts[j];
                if (c > walked + length)
                    break;
                // With 25 km walked and a segment of 10 km, a cut at 30 km gives t = 0.5. Then
                // walked becomes 30 and the rest of the segment, about 5 km, is measured from the
                // cut.
                const double t = (c - walked) / length;
                RptPointValue cut;
                cut.latitude = p.latitude + t * (q.latitude - p.latitude);
                cut.longitude = p.longitude + t * (q.longitude - p.longitude);
                if (p.elevation && q.elevation)
                    cut.elevation = OptionalDouble(*p.elevation + t * (*q.elevation - *p.elevation));
                finish();
                // The cut node is not in the list yet; after finish() the size is the index it
                // will get.
                result.cutIndexes.append(int(out.size()));
                pending = Node{};
                pending.lat = cut.latitude;
                pending.lon = cut.longitude;
                pending.ele = cut.elevation.toOptional();
                pending.type = RoutePointType::via;
                if (direct)
                    pending.extensions = directMark();
                piece = {cut};
                ++j;
                walked = c;
                p = cut;
                length = haversineMetres(cut.latitude, cut.longitude, q.latitude, q.longitude);
            }
            // The last vertex is the next node's own position, so it stays out of the stored
            // piece.
            if (s + 2 < line.size())
                piece.append(q);
            walked += length;
        }
        finish();
    }
    out.append(nodes[n - 1]);
    return result;
}

QList<Route *> splitIntoDays(Route &route, const DayTarget &target, ModelContext &context)
{
    const QList<double> cuts = dayCutDistances(pathLength(route), target.meters());
    if (cuts.isEmpty())
        return {};
    const CutNodes cut = insertCutNodes(makeNodes(route), cuts);
    // Each entry is the last node of one day, and the route's last node closes the final day.
    QList<int> ends = cut.cutIndexes;
    ends.append(int(cut.nodes.size()) - 1);

    QList<Route *> days;
    int start = 0;
    for (qsizetype k = 0; k < ends.size(); ++k) {
        const int end = ends[k];
        Route *day =
            context.create<Route>(route.name() + QStringLiteral(" \u2013 Day ") + QString::number(k + 1),
                                  route.comment(), route.transportationMode());
        day->setRoutingProfile(route.routingProfile());
        day->setExtensions(route.extensions());
        // Both ends are included, and start = end below makes the cut node the last point of one
        // day and the first of the next. With ends 2 and 4, the days take nodes 0 to 2 and 2 to 4.
        for (int x = start; x <= end; ++x) {
            const Node &node = cut.nodes[x];
            const int offset = x - start;
            const bool endsOrStarts = offset == 0 || x == end;
            auto *point = context.create<RoutePoint>(node.lat, node.lon, node.ele, node.name, offset,
                                                     endsOrStarts ? RoutePointType::via : node.type);
            // A day's last point starts no leg within that day; its geometry goes to the copy that
            // opens the next day.
            if (x != end && !node.rpt.isEmpty())
                point->setRoadSnappedPoints(RptPointValue::encode(node.rpt));
            point->setExtensions(node.extensions);
            day->addPoint(point);
        }
        if (const std::optional<AscentDescent> climb = pathStatistics(pathPoints(*day))) {
            day->setOrsAscentMeters(climb->ascent);
            day->setOrsDescentMeters(climb->descent);
        } else {
            day->setOrsAscentMeters(std::nullopt);
            day->setOrsDescentMeters(std::nullopt);
        }
        days.append(day);
        start = end;
    }

    // Later members move up before the days join the list, so the days themselves are not shifted.
    // With the source at 4 and three days, members above 4 rise by 3 and the days take 5, 6 and 7.
    const qint64 sourceIndex = route.sortIndex();
    const QList<GPXList *> lists = route.lists();
    for (GPXList *list : lists) {
        for (Route *member : list->routes()) {
            if (member->sortIndex() > sourceIndex)
                member->setSortIndex(member->sortIndex() + days.size());
        }
        for (qsizetype i = 0; i < days.size(); ++i) {
            days[i]->setSortIndex(sourceIndex + 1 + i);
            list->addRoute(days[i]);
        }
    }
    context.save();
    return days;
}

} // namespace fq::RouteTransforms
