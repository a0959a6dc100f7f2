/*
 * Turns the items of a GPXDocument into library objects and attaches them to one list. Both forms
 * of importDocument end in importChecked, which sets impossible positions aside, counts them and
 * lets importInto build the objects. Track points come either inside the document, to be packed
 * here, or already packed in segments the document refers to by index. Each new object is moved
 * into the context, and the pointer the context returns is what gets linked to its parent. Packed
 * points are moved out as they are used, so a PackedImportFile is good for one import.
 */
#include "import/gpximporter.h"

#include "formats/gpxcoordinatecheck.h"
#include "library/gpxlist.h"
#include "library/modelcontext.h"
#include "library/referencedate.h"
#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/trackpointvalue.h"
#include "library/tracksegment.h"
#include "library/waypoint.h"

#include <algorithm>
#include <utility>

namespace fq {
namespace {

QString itemName(const std::optional<QString> &own, const std::optional<QString> &defaultName,
                 const char *unnamed)
{
    // Just a missing name falls back; a name that is present but empty is kept as it is.
    if (own)
        return *own;
    if (defaultName)
        return *defaultName;
    return QLatin1String(unnamed);
}

std::optional<QByteArray> storedExtensions(const QList<GPXExtensionElement> &elements)
{
    // An item without extensions stores no value at all, rather than an encoded empty list.
    if (elements.isEmpty())
        return std::nullopt;
    return GPXExtensionElement::encodeList(elements);
}

// Packed a slice at a time through the library's own codec: each slice of values stays in the
// cache, and only the finished blob takes fresh memory, instead of a second list as long as the
// track. Instants go from milliseconds to the stored seconds directly, the same arithmetic as
// TrackPointValue::setDateTime without building a QDateTime per point.
QByteArray packedTrackPoints(const QList<GPXTrackPoint> &points)
{
    constexpr qsizetype sliceSize = 8192;
    QByteArray blob;
    QList<TrackPointValue> values;
    // 20000 points are encoded in slices of 8192, 8192 and 3616. An empty list skips the loop and
    // gives an empty blob, without even the format byte.
    for (qsizetype start = 0; start < points.size(); start += sliceSize) {
        const qsizetype count = std::min(sliceSize, points.size() - start);
        // The same list serves each slice, so the assignments below must overwrite what the slice
        // before left in it.
        values.resize(count);
        for (qsizetype i = 0; i < count; ++i) {
            const GPXTrackPoint &point = points[start + i];
            TrackPointValue &value = values[i];
            value.latitude = point.latitude;
            value.longitude = point.longitude;
            value.elevation = OptionalDouble(point.elevation);
            // The subtraction is done in whole milliseconds before the division: 1500 ms after the
            // reference date is stored as 1.5. A point without a time gets an empty value, since 0
            // would mean the reference date itself.
            value.time =
                point.time ? OptionalDouble(
                                 double(point.time.msecsSinceEpoch() - referencedate::epochOffsetMs) / 1000.0)
                           : OptionalDouble();
        }
        const QByteArray slice = TrackPointValue::encode(values);
        // A track that fits in one slice is returned as encoded, with no copy into a second
        // buffer.
        if (count == points.size())
            return slice;
        if (start == 0) {
            // The first slice brings its own bytes, so room is added for the remaining points
            // alone. The estimate takes a stored record to be as large as the struct; if it were
            // off, append would still grow the blob, at the cost of a reallocation.
            blob.reserve(slice.size() + (points.size() - count) * qsizetype(sizeof(TrackPointValue)));
            blob.append(slice.constData(), slice.size());
        } else {
            // Every slice starts with the blob's one format byte; the records follow it.
            blob.append(slice.constData() + 1, slice.size() - 1);
        }
    }
    return blob;
}

void importInto(const GPXDocument &document, GPXList &list, ModelContext &context,
                const std::optional<QString> &defaultName, PackedTrackSegments *packed)
{
    for (const GPXWaypoint &source : document.waypoints) {
        auto waypoint = Waypoint::make(itemName(source.name, defaultName, "Unnamed waypoint"),
                                       source.latitude, source.longitude);
        waypoint->setElevation(source.elevation);
        waypoint->setTimestamp(source.time);
        waypoint->setSymbol(source.symbol);
        waypoint->setComment(source.comment);
        waypoint->setDescription_(source.description_);
        waypoint->setPhotoLink(source.photoLink);
        waypoint->setExtensions(storedExtensions(source.extensions));
        Waypoint *inserted = context.insert(std::move(waypoint));
        // The size is read before the waypoint is added: in a list that holds 4 waypoints, this
        // one gets index 4 and the next gets 5. Tracks and routes below follow the same order of
        // steps.
        inserted->setSortIndex(list.waypoints().size());
        list.addWaypoint(inserted);
    }

    for (const GPXTrack &source : document.tracks) {
        auto track = std::make_unique<Track>(itemName(source.name, defaultName, "Unnamed track"),
                                             source.comment, source.displayColor);
        track->setExtensions(storedExtensions(source.extensions));
        for (qsizetype i = 0; i < source.segments.size(); ++i) {
            auto segment = std::make_unique<TrackSegment>(i);
            const GPXTrackSegment &sourceSegment = source.segments[i];
            // A sinkSegment of 0 or more is an index into packed; a negative one means the points
            // are in the document. With no packed segments given, the document's own points are
            // used whatever the index says.
            if (packed && sourceSegment.sinkSegment >= 0) {
                // An index past the end leaves the track segment without points instead of reading
                // outside the container.
                if (size_t(sourceSegment.sinkSegment) < packed->size()) {
                    QByteArray &points = (*packed)[size_t(sourceSegment.sinkSegment)].points;
                    if (!points.isEmpty())
                        segment->setPointsData(std::exchange(points, QByteArray()));
                }
            } else if (!sourceSegment.points.isEmpty()) {
                segment->setPointsData(packedTrackPoints(sourceSegment.points));
            }
            track->addSegment(context.insert(std::move(segment)));
        }
        // Inserted once its segments are linked; they entered the context one by one while the
        // track was still owned here.
        Track *inserted = context.insert(std::move(track));
        inserted->setSortIndex(list.tracks().size());
        list.addTrack(inserted);
    }

    for (const GPXRoute &source : document.routes) {
        auto route = std::make_unique<Route>(itemName(source.name, defaultName, "Unnamed route"),
                                             source.comment, source.transportationMode);
        route->setExtensions(storedExtensions(source.extensions));
        for (qsizetype i = 0; i < source.points.size(); ++i) {
            const GPXRoutePoint &sourcePoint = source.points[i];
            auto point = RoutePoint::make(
                sourcePoint.latitude, sourcePoint.longitude, sourcePoint.elevation, sourcePoint.name, i,
                sourcePoint.pointType == GPXRoutePointType::shaping ? RoutePointType::shaping
                                                                    : RoutePointType::via);
            // A point without snapped geometry keeps the field unset rather than holding an
            // encoded empty list.
            if (!sourcePoint.roadSnappedPoints.isEmpty())
                point->setRoadSnappedPoints(RptPointValue::encodeTrackPoints(sourcePoint.roadSnappedPoints));
            point->setExtensions(storedExtensions(sourcePoint.extensions));
            route->addPoint(context.insert(std::move(point)));
        }
        Route *inserted = context.insert(std::move(route));
        inserted->setSortIndex(list.routes().size());
        list.addRoute(inserted);
    }
}

// The impossible points the packer left out of the segments this document holds.
qsizetype packedImpossiblePoints(const GPXDocument &document, const PackedTrackSegments *packed)
{
    qsizetype n = 0;
    if (!packed)
        return n;
    for (const GPXTrack &track : document.tracks) {
        for (const GPXTrackSegment &segment : track.segments) {
            // The same index test as in importInto, so points are counted just for segments whose
            // packed data is taken over.
            if (segment.sinkSegment >= 0 && size_t(segment.sinkSegment) < packed->size())
                n += (*packed)[size_t(segment.sinkSegment)].impossiblePoints;
        }
    }
    return n;
}

ImportResult importChecked(const GPXDocument &document, GPXList &list, ModelContext &context,
                           const std::optional<QString> &defaultName, PackedTrackSegments *packed)
{
    ImportResult result;
    // Most files hold no impossible point; checking first spares copying a big document.
    const GPXDocument *clean = &document;
    // Declared outside the branch because clean may point into it until the end of the function.
    GPXCoordinateCheck::Cleaned cleaned;
    if (GPXCoordinateCheck::hasImpossiblePositions(document)) {
        cleaned = GPXCoordinateCheck::cleaned(document);
        clean = &cleaned.document;
    }
    // The two counts do not overlap: one covers points found in the document, the other points
    // that never got into it. With 2 removed here and 3 left out by the packer, the note speaks of
    // 5.
    const qsizetype n = cleaned.removedPoints + packedImpossiblePoints(*clean, packed);
    result.brokenPointsSkipped = n;
    if (n > 0)
        result.skipped.append(impossiblePositionsNote(n));
    importInto(*clean, list, context, defaultName, packed);
    // Counted on the document that was imported, so items the check took out are not included.
    result.waypoints = clean->waypoints.size();
    result.tracks = clean->tracks.size();
    result.routes = clean->routes.size();
    return result;
}

} // namespace

QString impossiblePositionsNote(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" point") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" with an impossible position");
}

ImportResult GPXImporter::importDocument(const GPXDocument &document, GPXList &list, ModelContext &context,
                                         const std::optional<QString> &defaultName)
{
    return importChecked(document, list, context, defaultName, nullptr);
}

ImportResult GPXImporter::importDocument(PackedImportFile &read, GPXList &list, ModelContext &context)
{
    // A file that gave no document yields a result of zeros and leaves list and context untouched.
    if (!read.file.document)
        return {};
    return importChecked(*read.file.document, list, context, read.file.defaultName, &read.segments);
}

} // namespace fq
