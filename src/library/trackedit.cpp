#include "library/trackedit.h"

#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/simplifyplanar.h"
#include "library/track.h"
#include "library/tracksegment.h"
#include "library/undoregistrar.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fq {

namespace {

// Undo closures look models up by id: one deleted in the meantime is skipped, never touched.
template <class Action>
void registerStep(UndoRegistrar *undo, ModelContext &context, const char *name, Action action)
{
    if (!undo)
        return;
    QPointer<ModelContext> guard(&context);
    undo->registerUndo(QString::fromLatin1(name), [guard, action] {
        if (guard)
            action(*guard);
    });
}

void deleteIfLive(ModelContext &context, ObjectId id)
{
    if (LibraryModel *model = context.model(UndoIdentity::resolve(id)))
        context.deleteModel(model);
}

void restoreTrackById(ModelContext &context, ObjectId id, const QList<SegBlob> &snapshot)
{
    if (Track *track = context.model<Track>(UndoIdentity::resolve(id)))
        restoreSegments(*track, snapshot, context);
}

// The new item joins every list of the source, in order; the sortIndex left is the last list's count.
void addToListsOf(const Track &source, Track &item)
{
    for (GPXList *list : source.lists()) {
        item.setSortIndex(list->tracks().size());
        list->addTrack(&item);
    }
}

void addToListsOf(const Track &source, Route &item)
{
    for (GPXList *list : source.lists()) {
        item.setSortIndex(list->routes().size());
        list->addRoute(&item);
    }
}

void clearSegments(Track &track, ModelContext &context)
{
    for (TrackSegment *segment : QList<TrackSegment *>(track.segments())) {
        track.removeSegment(segment);
        context.deleteModel(segment);
    }
}

std::optional<double> firstTime(const Track &track)
{
    const QList<TrackSegment *> segments = track.sortedSegments();
    if (segments.isEmpty())
        return std::nullopt;
    const QList<TrackPointValue> points = TrackPointValue::decode(segments.first()->pointsData());
    if (points.isEmpty() || !points.first().time.has_value())
        return std::nullopt;
    return *points.first().time;
}

} // namespace

QList<SegBlob> snapshotSegments(const Track &track)
{
    QList<SegBlob> blobs;
    for (const TrackSegment *segment : track.sortedSegments())
        blobs.append({segment->order(), segment->pointsData()});
    return blobs;
}

void restoreSegments(Track &track, const QList<SegBlob> &segments, ModelContext &context)
{
    clearSegments(track, context);
    for (const SegBlob &blob : segments) {
        auto segment = std::make_unique<TrackSegment>(blob.order);
        segment->setPointsData(blob.data);
        track.addSegment(context.insert(std::move(segment)));
    }
}

void replaceSegments(Track &track, const QList<TrackPointValue> &points, ModelContext &context)
{
    clearSegments(track, context);
    auto segment = std::make_unique<TrackSegment>(0);
    segment->setPoints(points);
    track.addSegment(context.insert(std::move(segment)));
}

bool trackStartsBefore(const Track &a, const Track &b)
{
    const double lowest = -std::numeric_limits<double>::infinity();
    return firstTime(a).value_or(lowest) < firstTime(b).value_or(lowest);
}

Track *joinTracks(const QList<Track *> &tracks, ModelContext &context, UndoRegistrar *undo)
{
    if (tracks.size() < 2)
        return nullptr;
    QList<Track *> sorted = tracks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Track *a, const Track *b) { return trackStartsBefore(*a, *b); });
    QList<TrackPointValue> points;
    for (const Track *track : sorted)
        points += track->points();
    const Track &first = *sorted.first();
    Track *joined = context.insert(std::make_unique<Track>(first.name() + QStringLiteral(" (joined)"),
                                                           first.comment(), first.displayColor()));
    addToListsOf(first, *joined);
    replaceSegments(*joined, points, context);
    const ObjectId id = joined->objectId();
    registerStep(undo, context, "Join Tracks", [id](ModelContext &c) { deleteIfLive(c, id); });
    return joined;
}

void reverseTrack(Track &track, ModelContext &context, UndoRegistrar *undo)
{
    const QList<SegBlob> snapshot = snapshotSegments(track);
    QList<TrackPointValue> points = track.points();
    std::reverse(points.begin(), points.end());
    replaceSegments(track, points, context);
    const ObjectId id = track.objectId();
    registerStep(undo, context, "Reverse Track",
                 [id, snapshot](ModelContext &c) { restoreTrackById(c, id, snapshot); });
}

Track *splitTrack(Track &track, qsizetype index, ModelContext &context, UndoRegistrar *undo)
{
    const QList<TrackPointValue> points = track.points();
    if (index <= 0 || index >= points.size() - 1)
        return nullptr;
    const QList<SegBlob> snapshot = snapshotSegments(track);
    Track *second = context.insert(std::make_unique<Track>(track.name() + QStringLiteral(" (2)"),
                                                           track.comment(), track.displayColor()));
    addToListsOf(track, *second);
    replaceSegments(*second, points.mid(index), context);
    replaceSegments(track, points.first(index + 1), context);
    const ObjectId trackId = track.objectId();
    const ObjectId secondId = second->objectId();
    registerStep(undo, context, "Split Track", [trackId, secondId, snapshot](ModelContext &c) {
        deleteIfLive(c, secondId);
        restoreTrackById(c, trackId, snapshot);
    });
    return second;
}

void trimTrack(Track &track, qsizetype start, qsizetype end, ModelContext &context, UndoRegistrar *undo)
{
    const QList<TrackPointValue> points = track.points();
    if (start < 0 || end >= points.size() || start >= end)
        return;
    const QList<SegBlob> snapshot = snapshotSegments(track);
    replaceSegments(track, points.mid(start, end - start + 1), context);
    const ObjectId id = track.objectId();
    registerStep(undo, context, "Trim Track",
                 [id, snapshot](ModelContext &c) { restoreTrackById(c, id, snapshot); });
}

Route *convertTrackToRoute(Track &track, qsizetype maxPoints, ModelContext &context, UndoRegistrar *undo)
{
    QList<TrackPointValue> points = track.points();
    if (maxPoints < points.size())
        points = simplifyToCount(points, maxPoints);
    Route *route = context.insert(std::make_unique<Route>(track.name()));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const TrackPointValue &p = points[i];
        route->addPoint(context.insert(RoutePoint::make(p.latitude, p.longitude, p.elevation.toOptional(),
                                                        std::nullopt, i, RoutePointType::via)));
    }
    addToListsOf(track, *route);
    const ObjectId id = route->objectId();
    registerStep(undo, context, "Convert to Route", [id](ModelContext &c) { deleteIfLive(c, id); });
    return route;
}

double trackTotalDistance(const Track &track)
{
    const QList<TrackPointValue> points = track.points();
    double total = 0;
    constexpr double toRadians = M_PI / 180.0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const double phi1 = points[i - 1].latitude * toRadians;
        const double phi2 = points[i].latitude * toRadians;
        const double dPhi = phi2 - phi1;
        const double dLambda = (points[i].longitude - points[i - 1].longitude) * toRadians;
        const double h = std::pow(std::sin(dPhi / 2), 2) +
                         std::cos(phi1) * std::cos(phi2) * std::pow(std::sin(dLambda / 2), 2);
        total += 12742000.0 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
    }
    return total;
}

} // namespace fq
