#pragma once

// The rows under the sidebar's "Trips": one per trip, the most recently opened first, each with
// the trip's name over "<days> days · <activity>" ("1 day" for one), tinted while it is the
// window's open trip; or, with no trip at all, the one row "Plan a trip…". The rows follow the
// store and the open trip.

#include "library/persistentidentifier.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace fq {

class AppState;
class ModelContext;
class Trip;

class TripsSectionModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum class RowKind { planTrip, trip };
    enum Role {
        RowKindRole = Qt::UserRole + 200, // RowKind as int
        TripIDRole,                       // the trip's PersistentIdentifier
        NameRole,                         // the trip's name as stored
        SubtitleRole,                     // "3 days · Cycling"
        OpenRole,                         // bool: the window's open trip
    };

    TripsSectionModel(ModelContext &context, AppState &state, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    RowKind rowKind(int row) const;
    // The trip of a row, while it lives.
    Trip *tripAt(int row) const;
    // A click: opens the row's trip, or asks for a new one.
    void activate(int row);
    // The rows' first lines, for tests and logs.
    QStringList texts() const;

    // Reads the trips again (the store's change notices do this by themselves).
    void reload();

private:
    struct Row
    {
        PersistentIdentifier id;
        ObjectId objectId = 0;
        ObjectId routeId = 0;
        QString name;
        QString subtitle;
    };
    void storeChanged(const QSet<ObjectId> &inserted, const QSet<ObjectId> &touched);

    ModelContext &m_context;
    AppState &m_state;
    QList<Row> m_rows; // empty: the "Plan a trip…" row
};

// How many days the trip's hubs cut its route into (0 without a route line).
qint64 tripDayCount(const Trip &trip);
// "<days> days · <activity>", "1 day · <activity>" for a one-day trip.
QString tripSubtitle(const Trip &trip);

} // namespace fq
