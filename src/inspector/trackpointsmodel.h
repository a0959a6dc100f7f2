#pragma once

// The track points table's model: row i is computed from points i − 1 and i of the track's cache
// entry when the view asks for it, so a million points cost no row list. Four columns in the
// inspector, eight in the Track Points window.

#include "formats/coordinateformat.h"
#include "inspector/trackpointrows.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QItemSelection>

namespace fq {

class Track;

class TrackPointsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class Column { number, time, legDistance, legTime, legSpeed, elevation, course, position };

    explicit TrackPointsModel(bool compact, QObject *parent = nullptr);

    // Points of the track from its cache entry (empty for none); resets the model.
    void setTrack(const Track *track);
    void setPoints(const QList<TrackPointValue> &points);
    const QList<TrackPointValue> &points() const { return m_points; }
    bool isCompact() const { return m_compact; }
    Column columnKind(int column) const { return m_columns.at(column); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text of one cell.
    QString cellText(int row, Column column) const;

    // Between row selections and point indices, run by run.
    QSet<int> indicesOf(const QItemSelection &selection) const;
    QItemSelection selectionOf(const QSet<int> &indices) const;

private:
    CoordinateFormat currentCoordinateFormat() const;

    bool m_compact;
    mutable CoordinateFormat m_coordinateFormat;
    mutable QElapsedTimer m_coordinateFormatAge;
    QList<Column> m_columns;
    QList<TrackPointValue> m_points;
};

} // namespace fq
