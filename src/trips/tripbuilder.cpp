/*
 * Builds a trip's route in the library and turns a planned trip into printable sheets and GPX
 * documents. buildRoute inserts the route and its two end points first, then awaits the routing
 * service and either applies the routed line or deletes the route again. Sheets and documents
 * share one path: tripPath gives the line, alongDistances measures it, tripDays splits it and
 * dayLine cuts out each day's part. The notice for the user is static state that buildRoute resets
 * and may set before it waits.
 */
#include "trips/tripbuilder.h"

#include "library/modelcontext.h"
#include "library/route.h"
#include "routing/routeeditor.h"
#include "library/routepoint.h"
#include "library/routestatistics.h"
#include "import/exportname.h"
#include "library/trip.h"

#include <QPointer>

namespace fq {

namespace TripBuilder {

namespace {

// Gives null both when the context has no model for the id and when the model is of another kind;
// the kind check is what makes the static_cast valid.
template <class T> T *modelOf(const ModelContext &context, const PersistentIdentifier &id)
{
    LibraryModel *found = context.model(id);
    return found && found->kind() == T::staticKind ? static_cast<T *>(found) : nullptr;
}

QString couldNotPlan()
{
    return QStringLiteral("Could not plan the route.");
}

} // namespace

std::optional<QString> &lastNotice()
{
    static std::optional<QString> notice;
    return notice;
}

bool &avoidAreasNoticeShown()
{
    // One flag with the window's route recalculation: the notice comes once per run.
    return RouteEditor::avoidAreasWarningShown();
}

QString avoidAreasNotice()
{
    return QString::fromUtf8(RouteEditor::avoidAreasWarning);
}

// Places, service and options are taken by value, so they live in the coroutine while it waits.
// The context is held by reference and must outlive the whole run.
QCoro::Task<BuiltRoute> buildRoute(Place start, Place end, RouteProfile profile,
                                   std::shared_ptr<TripRoutingService> service, QList<AvoidArea> avoidAreas,
                                   RouteOptions activityOptions, ModelContext &context)
{
    // A place answer whose position is no place on earth (a search server's fault) makes no route:
    // nothing is inserted, so nothing the store cannot take waits for the next save.
    if (!GeoCoordinate{start.latitude, start.longitude}.isValid() ||
        !GeoCoordinate{end.latitude, end.longitude}.isValid())
        co_return BuiltRoute{nullptr, couldNotPlan()};
    auto *route = context.create<Route>(start.name + QStringLiteral(" to ") + end.name);
    route->setRoutingProfile(routeProfileRawValue(profile));
    auto *first = context.create<RoutePoint>(start.latitude, start.longitude, std::nullopt, start.name, 0,
                                             RoutePointType::via);
    route->addPoint(first);
    auto *last = context.create<RoutePoint>(end.latitude, end.longitude, std::nullopt, end.name, 1,
                                            RoutePointType::via);
    route->addPoint(last);
    // A notice from an earlier building must not be shown for this one.
    lastNotice().reset();
    // Without a service the route is finished here: two via points and no road-snapped line.
    if (!service)
        co_return BuiltRoute{route, {}};

    RouteOptions options = activityOptions;
    // The caller's areas replace those in the activity options; the other options stay as they
    // are.
    options.avoidAreas = avoidAreas;
    // The notice needs all three: areas were given, the router is not OpenRouteService, and this
    // run has not shown it yet. Routing goes on in any case.
    if (!avoidAreas.isEmpty() && !service->isOpenRouteService() && !avoidAreasNoticeShown()) {
        avoidAreasNoticeShown() = true;
        lastNotice() = avoidAreasNotice();
    }
    // The id is taken before the wait because the pointer may dangle afterwards; the route is
    // looked up again through it.
    const PersistentIdentifier routeID = route->persistentIdentifier();
    QList<GeoCoordinate> via;
    via.append(GeoCoordinate{start.latitude, start.longitude});
    via.append(GeoCoordinate{end.latitude, end.longitude});
    const TripRoutingOutcome outcome = co_await service->route(via, profile, options);
    // The route may have gone while the service worked.
    route = modelOf<Route>(context, routeID);
    if (!outcome.path) {
        // Nothing of a failed run stays behind: the next save would store an orphan route.
        if (route)
            context.deleteModel(route);
        // A stopped run carries no sentence, so the general one stands in and the caller still
        // gets a text.
        co_return BuiltRoute{nullptr, outcome.errorText.isEmpty() ? couldNotPlan() : outcome.errorText};
    }
    // Routing succeeded but the route was deleted meanwhile, so there is nothing to put the line
    // on.
    if (!route)
        co_return BuiltRoute{nullptr, couldNotPlan()};
    applyRoutedPath(*outcome.path, *route);
    co_return BuiltRoute{route, {}};
}

void applyRoutedPath(const TripRoutedLine &path, Route &route)
{
    // The line belongs on the point that comes first in route order. A route without points is
    // left untouched, its climb and descent included.
    const QList<RoutePoint *> points = route.sortedPoints();
    if (points.isEmpty())
        return;
    points.first()->setRoadSnappedPoints(RptPointValue::encode(path.coords));
    if (const std::optional<AscentDescent> stats = pathStatistics(path.coords)) {
        route.setOrsAscentMeters(stats->ascent);
        route.setOrsDescentMeters(stats->descent);
    } else {
        route.setOrsAscentMeters(path.ascentMeters);
        route.setOrsDescentMeters(path.descentMeters);
    }
}

QString dayTitle(const QString &tripName, qint64 number)
{
    return tripName + QStringLiteral(" – Day ") + QString::number(number);
}

QList<TripSheet> itinerarySheets(const Trip &trip, double speedKmh)
{
    // Path and distances are worked out once and shared by all days, as both cover the whole trip.
    const QList<RptPointValue> path = tripPath(trip);
    const QList<double> along = alongDistances(path);
    QList<TripSheet> sheets;
    for (const TripDay &day : tripDays(trip, speedKmh)) {
        TripSheet sheet =
            TripSheet::initWithPath(dayTitle(trip.name(), day.number),
                                    dayLine(path, along, day.startAlong, day.endAlong), day.durationSeconds);
        // Stop distances count from the day's own start: a day from 40000 to 95000 m along the
        // trip gets stops at 0 and 55000.
        sheet.stops = {
            {1, day.startName + QStringLiteral(" · leave ") + formatStopTime(day.departure), 0, false},
            {2, day.endName + QStringLiteral(" · arrive ") + formatStopTime(day.arrival),
             day.endAlong - day.startAlong, false},
        };
        sheets.append(sheet);
    }
    return sheets;
}

// along must be the result of alongDistances for this same path, since day.startAlong and
// day.endAlong are looked up in it. With an empty line the document still holds a route with its
// title, but without points.
DayDocument dayDocument(const TripDay &day, const QList<RptPointValue> &path, const QList<double> &along,
                        const Trip &trip)
{
    const QList<RptPointValue> line = dayLine(path, along, day.startAlong, day.endAlong);
    const QString title = dayTitle(trip.name(), day.number);
    GPXRoute route;
    route.name = title;
    if (!line.isEmpty()) {
        GPXRoutePoint first;
        first.latitude = line.first().latitude;
        first.longitude = line.first().longitude;
        first.name = day.startName;
        first.pointType = GPXRoutePointType::via;
        // The shape takes in both ends of the line, so its first and last points coincide with the
        // two via points.
        for (const RptPointValue &point : line) {
            GPXTrackPoint shape;
            shape.latitude = point.latitude;
            shape.longitude = point.longitude;
            shape.elevation = point.elevation.toOptional();
            first.roadSnappedPoints.append(shape);
        }
        GPXRoutePoint second;
        second.latitude = line.last().latitude;
        second.longitude = line.last().longitude;
        second.name = day.endName;
        second.pointType = GPXRoutePointType::via;
        route.points = {first, second};
    }
    GPXDocument document;
    document.routes.append(route);
    // The title holds the day number, which keeps the names of one trip's days apart; safeFileName
    // is applied before the extension is added.
    return {safeFileName(title) + QStringLiteral(".gpx"), document};
}

QList<DayDocument> dayDocuments(const Trip &trip, double speedKmh)
{
    const QList<RptPointValue> path = tripPath(trip);
    const QList<double> along = alongDistances(path);
    QList<DayDocument> documents;
    for (const TripDay &day : tripDays(trip, speedKmh))
        documents.append(dayDocument(day, path, along, trip));
    return documents;
}

} // namespace TripBuilder

} // namespace fq
