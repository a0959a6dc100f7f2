#pragma once

// A route's points as the rows of the route panel's point list: number, title, kind (start, end,
// via or shaping) and position, in route order; and whether a point is one of a route's ends.

#include <QList>
#include <QString>

#include <optional>

namespace fq {

class RoutePoint;

namespace RoutePointRows {

enum class Kind { start, end, via, shaping };

// "Start", "End", "Via", "Shaping".
QString kindRawValue(Kind kind);
// Exactly one of those four texts; anything else is none.
std::optional<Kind> kindFromRawValue(const QString &raw);

struct Row
{
    qint64 order = 0;
    int number = 0; // 1-based position in the route
    QString title;
    Kind kind = Kind::via;
    double latitude = 0;
    double longitude = 0;
    bool isEnd() const { return kind == Kind::start || kind == Kind::end; }
    friend bool operator==(const Row &, const Row &) = default;
};

// The points by order (a stable sort: equal orders keep the relation's order). Row i of rows()
// is made from point i of this list, so a row and its checkbox always mean the same point.
QList<RoutePoint *> sortedPoints(const QList<RoutePoint *> &points);
QList<Row> rows(const QList<RoutePoint *> &points);

// Whether the list starts open: between start and end lie 1 to 5 points.
bool isExpandedByDefault(qsizetype pointCount);

} // namespace RoutePointRows

// True when the point's order is the smallest or the largest among `points` (false for none).
bool isEndpoint(const RoutePoint &point, const QList<RoutePoint *> &points);

} // namespace fq
