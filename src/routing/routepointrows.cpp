/*
 * Turns a route's points into display rows, sorted by order, numbered from 1 and labelled by their
 * place in the route. Position outranks the stored type: the first and last rows are start and
 * end, and only those between show via or shaping.
 */
#include "routing/routepointrows.h"

#include "library/routepath.h"
#include "library/routepoint.h"

#include <algorithm>

namespace fq {

QString RoutePointRows::kindRawValue(Kind kind)
{
    switch (kind) {
    case Kind::start:
        return QStringLiteral("Start");
    case Kind::end:
        return QStringLiteral("End");
    case Kind::via:
        return QStringLiteral("Via");
    case Kind::shaping:
        return QStringLiteral("Shaping");
    }
    return {};
}

// Searches through kindRawValue, so both directions share one set of texts; the match is
// case-sensitive.
std::optional<RoutePointRows::Kind> RoutePointRows::kindFromRawValue(const QString &raw)
{
    for (Kind kind : {Kind::start, Kind::end, Kind::via, Kind::shaping}) {
        if (kindRawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QList<RoutePoint *> RoutePointRows::sortedPoints(const QList<RoutePoint *> &points)
{
    QList<RoutePoint *> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(), routePointOrderPrecedes);
    return sorted;
}

QList<RoutePointRows::Row> RoutePointRows::rows(const QList<RoutePoint *> &points)
{
    const QList<RoutePoint *> sorted = sortedPoints(points);
    QList<Row> result;
    result.reserve(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const RoutePoint &p = *sorted[i];
        Row row;
        row.order = p.order();
        row.number = int(i + 1);
        row.title = p.name().value_or(QString()).trimmed();
        // A missing name and one of only spaces are treated alike: the third point becomes "Point
        // 3".
        if (row.title.isEmpty())
            row.title = QStringLiteral("Point %1").arg(row.number);
        // Tested before the end, so a route of one point shows a start.
        if (i == 0)
            row.kind = Kind::start;
        else if (i == sorted.size() - 1)
            row.kind = Kind::end;
        else
            row.kind = p.pointType() == RoutePointType::via ? Kind::via : Kind::shaping;
        row.latitude = p.latitude();
        row.longitude = p.longitude();
        result.append(row);
    }
    return result;
}

bool RoutePointRows::isExpandedByDefault(qsizetype pointCount)
{
    // Three to seven points expand; two have nothing between them and eight have six. The lower
    // bound keeps an empty list from going negative.
    const qsizetype between = std::max<qsizetype>(pointCount - 2, 0);
    return between >= 1 && between <= 5;
}

// Compares orders, not pointers or positions, so the list may be unsorted and a point sharing the
// lowest or highest order counts too. The empty check must come first, since there would be no
// element to dereference.
bool isEndpoint(const RoutePoint &point, const QList<RoutePoint *> &points)
{
    if (points.isEmpty())
        return false;
    const auto [lowest, highest] = std::minmax_element(
        points.cbegin(), points.cend(), [](const RoutePoint *a, const RoutePoint *b) { return a->order() < b->order(); });
    return point.order() == (*lowest)->order() || point.order() == (*highest)->order();
}

} // namespace fq
