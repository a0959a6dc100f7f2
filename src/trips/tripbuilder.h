#pragma once

// Turns trip data into other things: the route of a new trip between two places (routed when a
// service is given), one printable sheet per day for the itinerary, and one GPX document per day
// for export.

#include "formats/gpxdocument.h"
#include "state/routeoptions.h"
#include "state/routeprofile.h"
#include "trips/tripdays.h"
#include "trips/tripservices.h"
#include "trips/tripsheet.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>

#include <optional>

namespace fq {

class ModelContext;
class Route;
class Trip;

namespace TripBuilder {

using Place = TripPlace;

// The notice the last route building left for the user, or none (main thread only).
std::optional<QString> &lastNotice();
// Whether this run has told the user that the keyless router cannot avoid areas. Shared with the
// route recalculation, so the notice comes at most once per run, whichever comes first.
bool &avoidAreasNoticeShown();
QString avoidAreasNotice();

struct BuiltRoute
{
    Route *route = nullptr; // inserted in the context; null on failure
    QString errorText;      // the service's sentence on failure
};

// Inserts a route "<start> to <end>" of two via points and routes it through service (a straight
// line without one). A failed routing deletes the route and its points again, so no retry leaves
// an orphan behind, and gives the service's sentence.
QCoro::Task<BuiltRoute> buildRoute(Place start, Place end, RouteProfile profile,
                                   std::shared_ptr<TripRoutingService> service, QList<AvoidArea> avoidAreas,
                                   RouteOptions activityOptions, ModelContext &context);
// The routed line goes onto the first point as its road-snapped points; climb and descent from
// the line's elevations, else the service's figures.
void applyRoutedPath(const TripRoutedLine &path, Route &route);

// One sheet per day: the day's line, its duration, and two stops "<start> · leave <time>" and
// "<end> · arrive <time>".
QList<TripSheet> itinerarySheets(const Trip &trip, double speedKmh);

struct DayDocument
{
    QString fileName;
    GPXDocument document;
};
// One GPX document per day: one route "<trip> – Day n" of two via points, the first carrying the
// day's line.
QList<DayDocument> dayDocuments(const Trip &trip, double speedKmh);
DayDocument dayDocument(const TripDay &day, const QList<RptPointValue> &path, const QList<double> &along,
                        const Trip &trip);

// The day's title, "<trip> – Day n" (an en dash between spaces).
QString dayTitle(const QString &tripName, qint64 number);

} // namespace TripBuilder

} // namespace fq
