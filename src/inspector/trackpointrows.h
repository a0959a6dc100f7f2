#pragma once

// A track's points as table rows (each with the leg from the point before), the totals under
// the table, the track panel's statistics, and the ranges of the track editor. Rows are computed
// on demand from two neighbouring points, so a million points need no row list.

#include "library/librarymodel.h"
#include "library/trackpointvalue.h"
#include "preferences/measurementsystem.h"

#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace fq {

class Track;

struct TrackPointRow
{
    qsizetype index = 0;
    double latitude = 0;
    double longitude = 0;
    std::optional<double> elevation;
    std::optional<double> time; // seconds since the reference date
    std::optional<double> legDistance;
    std::optional<double> legTime;
    std::optional<double> legSpeed;
    std::optional<double> course;
    friend bool operator==(const TrackPointRow &, const TrackPointRow &) = default;
};

// Row i from points i − 1 and i.
TrackPointRow trackPointRowAt(const QList<TrackPointValue> &points, qsizetype index);
// Every row, in order: the reference the table's rows are checked against.
QList<TrackPointRow> buildTrackPointRows(const QList<TrackPointValue> &points);

struct TrackPointTotals
{
    qsizetype count = 0;
    double distance = 0;
    std::optional<double> duration;
    std::optional<double> averageSpeed;
    std::optional<double> minElevation;
    std::optional<double> maxElevation;
    friend bool operator==(const TrackPointTotals &, const TrackPointTotals &) = default;
};
TrackPointTotals trackPointTotals(const QList<TrackPointValue> &points);

// What a track's cache entry keeps beside its points: the totals, computed once per point list.
TrackPointTotals cachedTrackPointTotals(const Track &track);

// The selection's valid indices (0 ≤ i < count), ascending, the lowest 500 at most.
QList<int> sortedIndices(const QSet<int> &indices, qsizetype count);

// "%.0f°" of the course rounded half away from zero, then taken mod 360: 359.6 gives "0°".
QString courseText(std::optional<double> course);

// The footer: all items, then the three basic ones, then the first two; and the help text.
struct TotalsFooter
{
    QStringList basic; // points, distance, duration
    QStringList extra; // average speed, elevation range
    QList<QStringList> lines() const { return {basic + extra, basic, basic.mid(0, 2)}; }
    QString helpText() const;
};
TotalsFooter totalsFooter(const TrackPointTotals &totals, MeasurementSystem system);

// The track panel's statistics.
namespace TrackStatistics {
// "45m", "0m", "1h 0m", "2h 5m"; none without a start and a later end.
std::optional<QString> durationText(const QList<TrackPointValue> &points);
// The plain sum of drops between neighbours that both have a height.
double rawDescent(const QList<TrackPointValue> &points);
bool hasElevation(const QList<TrackPointValue> &points);
} // namespace TrackStatistics

// The track editor's steppers for a track of `count` points.
struct TrackEditorRanges
{
    qsizetype count = 0;
    qsizetype trimStart = 0;
    qsizetype trimEnd = 0;
    qsizetype splitAt = 1;

    static TrackEditorRanges initial(qsizetype count);
    // After an edit or a change of the point count from elsewhere.
    static TrackEditorRanges reset(qsizetype count);
    std::pair<qsizetype, qsizetype> trimStartRange() const
    {
        return {0, std::max<qsizetype>(trimEnd - 1, 0)};
    }
    std::pair<qsizetype, qsizetype> trimEndRange() const;
    std::pair<qsizetype, qsizetype> splitRange() const { return {1, count < 4 ? 1 : count - 2}; }
    bool canTrimOrSplit() const { return count >= 3; }
};

} // namespace fq

Q_DECLARE_METATYPE(fq::TrackPointTotals)
