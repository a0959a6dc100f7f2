#pragma once

// Turning persistent identifiers (from drag payloads and saved selections) back into the window's
// library items, and the positions of an item for zooming to it.

#include "state/libraryitem.h"
#include "library/persistentidentifier.h"
#include "platform/geo.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

namespace fq {

// Made for one resolution over a fixed array of items. A direct comparison is tried first; only
// when it fails is a table keyed by the identifiers' JSON form built (once), so that an identifier
// decoded from a payload still finds its item.
class LibraryIDMatcher
{
public:
    explicit LibraryIDMatcher(QList<LibraryItem> library) : m_library(std::move(library)) {}

    std::optional<LibraryItem> item(const PersistentIdentifier &id);
    // Whether the JSON table has been built (it is built at most once).
    bool hasKeyTable() const { return m_byKey.has_value(); }

private:
    QList<LibraryItem> m_library;
    std::optional<QHash<QByteArray, LibraryItem>> m_byKey;
};

// The positions of an item: a waypoint's own, a track's points, a route's points; none for
// folders and lists. Unordered: they serve for bounds.
QList<GeoCoordinate> libraryItemCoordinates(const LibraryItem &item);

// The box around the positions that are finite and within ±90 / ±180; none when no position is.
// Not taken across the 180° meridian.
struct CoordinateBounds
{
    double minLatitude;
    double maxLatitude;
    double minLongitude;
    double maxLongitude;
    friend bool operator==(const CoordinateBounds &, const CoordinateBounds &) = default;
};
std::optional<CoordinateBounds> coordinateBounds(const QList<GeoCoordinate> &coordinates);

} // namespace fq
