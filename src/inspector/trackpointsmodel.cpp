/*
 * Serves track points to a table view, formatting each cell when the view asks for it. The model
 * holds only the point list and the columns chosen at construction; data() passes valid cells to
 * cellText, which works out the row afresh from the points. setTrack takes its list from the track
 * cache and goes through setPoints, which resets the model. indicesOf and selectionOf convert
 * between the view's selection and a set of zero-based point indices.
 */
#include "inspector/trackpointsmodel.h"

#include "formats/coordinateformat.h"
#include "formats/unittext.h"
#include "library/track.h"
#include "library/trackpointcache.h"
#include "preferences/appsettings.h"

#include <algorithm>

namespace fq {

namespace {

const QString dash = QStringLiteral("\u2014");

QString joined(const UnitText &text)
{
    return text.first + QLatin1Char(' ') + text.second;
}

} // namespace

// m_columns maps a view column to its meaning, so the other methods look a column up there and
// never assume a fixed position.
TrackPointsModel::TrackPointsModel(bool compact, QObject *parent)
    : QAbstractTableModel(parent), m_compact(compact)
{
    if (compact)
        m_columns = {Column::number, Column::time, Column::legDistance, Column::elevation};
    else
        m_columns = {Column::number,   Column::time,      Column::legDistance, Column::legTime,
                     Column::legSpeed, Column::elevation, Column::course,      Column::position};
    // Cell text depends on the unit system, so a change announces every cell as changed. An empty
    // model is skipped because its last row would be -1, which gives no valid index. Passing this
    // as context ends the connection along with the model.
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, [this] {
        if (!m_points.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
}

// A null track empties the table.
void TrackPointsModel::setTrack(const Track *track)
{
    setPoints(track ? TrackPointCache::lookup(*track).points : QList<TrackPointValue>());
}

// The list may only change between the begin and end calls. A reset makes attached views drop
// their indexes and selection, so a selection to be kept has to be applied again afterwards.
void TrackPointsModel::setPoints(const QList<TrackPointValue> &points)
{
    beginResetModel();
    m_points = points; // shared, not copied
    endResetModel();
}

// A valid parent is a cell, and cells in a table have no children, so the count is 0 there.
int TrackPointsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_points.size());
}

int TrackPointsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TrackPointsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_columns.size())
        return {};
    switch (m_columns[section]) {
    case Column::number:
        return QStringLiteral("#");
    case Column::time:
        return QStringLiteral("Time");
    case Column::legDistance:
        return m_compact ? QStringLiteral("Leg") : QStringLiteral("Leg distance");
    case Column::legTime:
        return QStringLiteral("Leg time");
    case Column::legSpeed:
        return QStringLiteral("Leg speed");
    case Column::elevation:
        return QStringLiteral("Elevation");
    case Column::course:
        return QStringLiteral("Course");
    case Column::position:
        return QStringLiteral("Position");
    }
    return {};
}

// The timer is invalid until the first call, which therefore reads the setting. Calls within the
// next 100 ms reuse the result without restarting the timer, so steady redrawing cannot keep an
// old format alive.
CoordinateFormat TrackPointsModel::currentCoordinateFormat() const
{
    // The stored choice is read from the preferences file's cache, which costs far more than a
    // cell: a screen of rows reads it once, and a changed choice shows at the next redraw.
    if (!m_coordinateFormatAge.isValid() || m_coordinateFormatAge.elapsed() > 100) {
        m_coordinateFormat = CoordinateFormat::current();
        m_coordinateFormatAge.start();
    }
    return m_coordinateFormat;
}

// The row must be within the list; data() checks that before calling. Values that are absent, such
// as the leg of the first row, come out as a dash.
QString TrackPointsModel::cellText(int row, Column column) const
{
    const TrackPointRow r = trackPointRowAt(m_points, row);
    const MeasurementSystem system = AppSettings::shared().measurementSystem();
    auto timeText = [&](const TrackPointDateFormatter &formatter) {
        if (!r.time)
            return dash;
        // The row carries the time only as a number of seconds, so the date for the formatter is
        // taken from the point itself.
        return formatter.string(m_points[row].dateTime());
    };
    switch (column) {
    case Column::number:
        // Shown numbers start at 1, while selections and the point list count from 0.
        return QString::number(r.index + 1);
    case Column::time:
        return timeText(m_compact ? trackPointTimeFormatter() : trackPointDateTimeFormatter());
    case Column::legDistance:
        return r.legDistance ? joined(formatDistance(system, *r.legDistance)) : dash;
    case Column::legTime:
        return formatDuration(r.legTime);
    case Column::legSpeed:
        return formatSpeed(r.legSpeed, system == MeasurementSystem::imperial);
    case Column::elevation:
        return r.elevation ? joined(formatElevation(system, *r.elevation)) : dash;
    case Column::course:
        return courseText(r.course);
    case Column::position:
        return currentCoordinateFormat().format(r.latitude, r.longitude);
    }
    return {};
}

QVariant TrackPointsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_points.size() || index.column() >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), m_columns[index.column()]);
    // Numbers line up on the right so that their digits can be compared down the column; time and
    // position read as text and stay on the left.
    if (role == Qt::TextAlignmentRole) {
        const Column column = m_columns[index.column()];
        const bool numeric = column != Column::time && column != Column::position;
        return int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

// Columns are ignored, so one selected cell is enough to count its row, and ranges that share a
// row add it once.
QSet<int> TrackPointsModel::indicesOf(const QItemSelection &selection) const
{
    QSet<int> indices;
    for (const QItemSelectionRange &range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            indices.insert(row);
    }
    return indices;
}

// Indices outside the current list are dropped, for example those left from a longer one. The set
// has no order, so the rows are sorted before neighbours can be joined.
QItemSelection TrackPointsModel::selectionOf(const QSet<int> &indices) const
{
    QList<int> rows;
    rows.reserve(indices.size());
    for (int i : indices) {
        if (i >= 0 && i < m_points.size())
            rows.append(i);
    }
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = columnCount() - 1;
    // One range per run of consecutive rows.
    for (qsizetype i = 0; i < rows.size();) {
        // j moves to the last row of the run that starts at i: rows 2, 3, 4 and 7 give the ranges
        // 2–4 and 7–7. Each range spans all columns, so whole rows are selected.
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(index(rows[i], 0), index(rows[j], lastColumn)));
        i = j + 1;
    }
    return selection;
}

} // namespace fq
