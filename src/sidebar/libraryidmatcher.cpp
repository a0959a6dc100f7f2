#include "sidebar/libraryidmatcher.h"

#include "library/route.h"
#include "library/routepoint.h"
#include "library/track.h"
#include "library/waypoint.h"

#include <algorithm>

namespace fq {

std::optional<LibraryItem> LibraryIDMatcher::item(const PersistentIdentifier &id)
{
    for (const LibraryItem &candidate : m_library) {
        if (candidate.model()->persistentIdentifier() == id)
            return candidate;
    }
    if (!id.isValid())
        return std::nullopt;
    if (!m_byKey) {
        QHash<QByteArray, LibraryItem> byKey;
        byKey.reserve(m_library.size());
        for (const LibraryItem &candidate : m_library) {
            const PersistentIdentifier candidateId = candidate.model()->persistentIdentifier();
            // The first item with a key keeps it (a model listed under two lists stands twice).
            if (candidateId.isValid() && !byKey.contains(candidateId.toJson()))
                byKey.insert(candidateId.toJson(), candidate);
        }
        m_byKey = std::move(byKey);
    }
    const auto it = m_byKey->constFind(id.toJson());
    if (it == m_byKey->cend())
        return std::nullopt;
    return *it;
}

QList<GeoCoordinate> libraryItemCoordinates(const LibraryItem &item)
{
    QList<GeoCoordinate> coordinates;
    switch (item.kind()) {
    case LibraryItem::Kind::waypoint:
        coordinates.append(item.waypoint()->coordinate());
        break;
    case LibraryItem::Kind::track: {
        const QList<TrackPointValue> points = item.track()->points();
        coordinates.reserve(points.size());
        for (const TrackPointValue &point : points)
            coordinates.append({point.latitude, point.longitude});
        break;
    }
    case LibraryItem::Kind::route:
        for (const RoutePoint *point : item.route()->points())
            coordinates.append(point->coordinate());
        break;
    case LibraryItem::Kind::folder:
    case LibraryItem::Kind::list:
        break;
    }
    return coordinates;
}

std::optional<CoordinateBounds> coordinateBounds(const QList<GeoCoordinate> &coordinates)
{
    std::optional<CoordinateBounds> bounds;
    for (const GeoCoordinate &c : coordinates) {
        if (!c.isValid())
            continue;
        if (!bounds) {
            bounds = CoordinateBounds{c.latitude, c.latitude, c.longitude, c.longitude};
            continue;
        }
        bounds->minLatitude = std::min(bounds->minLatitude, c.latitude);
        bounds->maxLatitude = std::max(bounds->maxLatitude, c.latitude);
        bounds->minLongitude = std::min(bounds->minLongitude, c.longitude);
        bounds->maxLongitude = std::max(bounds->maxLongitude, c.longitude);
    }
    return bounds;
}

} // namespace fq
