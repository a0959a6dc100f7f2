/*
 * Keeps the trips as sidebar rows, each holding ids and texts copied from the store at the last
 * reload. A store change goes through storeChanged, which reloads when it concerns a trip or a
 * route on show. A change of the open trip needs no reload, because data compares the ids each
 * time it is asked. An empty m_rows still counts as one row, the offer to plan a trip, and
 * rowCount, rowKind, data and activate have to agree on that.
 */
#include "trips/tripssectionmodel.h"

#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "library/changeset.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/trip.h"
#include "trips/tripdays.h"
#include "trips/tripopening.h"

#include <QBrush>
#include <QFont>

namespace fq {

qint64 tripDayCount(const Trip &trip)
{
    const QList<double> along = alongDistances(tripPath(trip));
    if (along.isEmpty() || !(along.last() > 0))
        return 0;
    // Hubs strictly inside the line each add a day to the first. On a line of 90,000 m, hubs at 0,
    // 30,000 and 90,000 give 2 days, since those at the ends cut nothing off.
    qint64 days = 1;
    for (const TripHub &hub : trip.hubs()) {
        if (hub.alongMeters > 0 && hub.alongMeters < along.last())
            ++days;
    }
    return days;
}

QString tripSubtitle(const Trip &trip)
{
    return dayCountText(tripDayCount(trip)) + QStringLiteral(" · ") + routeProfileLabel(tripProfile(trip));
}

TripsSectionModel::TripsSectionModel(ModelContext &context, AppState &state, QObject *parent)
    : QAbstractListModel(parent), m_context(context), m_state(state)
{
    // Updated and deleted objects are put together because both are matched against existing rows;
    // an inserted trip has no row yet and must be looked up in the store.
    connect(&m_context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
        QSet<ObjectId> touched = changes.updated;
        touched.unite(changes.deleted);
        storeChanged(changes.inserted, touched);
    });
    connect(&m_state, &AppState::selectedTripIDChanged, this, [this] {
        // The row shown without trips does not depend on the open trip, so there is nothing to
        // redraw then.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    });
    reload();
}

void TripsSectionModel::storeChanged(const QSet<ObjectId> &inserted, const QSet<ObjectId> &touched)
{
    bool relevant = false;
    for (ObjectId id : inserted) {
        if (m_context.model<Trip>(id)) {
            relevant = true;
            break;
        }
    }
    for (qsizetype i = 0; !relevant && i < m_rows.size(); ++i)
        relevant = touched.contains(m_rows[i].objectId) || (m_rows[i].routeId && touched.contains(m_rows[i].routeId));
    if (relevant)
        reload();
}

void TripsSectionModel::reload()
{
    QList<Row> rows;
    for (const Trip *trip : tripsByOpenedAt(m_context)) {
        Row row;
        row.id = trip->persistentIdentifier();
        row.objectId = trip->objectId();
        row.routeId = trip->route() ? trip->route()->objectId() : 0;
        row.name = trip->name();
        row.subtitle = tripSubtitle(*trip);
        rows.append(row);
    }
    const int before = rowCount();
    // No trips and one trip both show one row, so going from one to the other is no reset, only
    // changed data; going from one trip to two is a reset.
    const bool sameCount = std::max<qsizetype>(rows.size(), 1) == before;
    // The reset has to be announced before m_rows is replaced, while rowCount still gives the
    // count the views know.
    if (!sameCount)
        beginResetModel();
    m_rows = rows;
    if (!sameCount)
        endResetModel();
    // The sidebar keeps its joined rows by position: tell it every row may read differently.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

int TripsSectionModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_rows.isEmpty() ? 1 : int(m_rows.size());
}

TripsSectionModel::RowKind TripsSectionModel::rowKind(int row) const
{
    Q_UNUSED(row);
    return m_rows.isEmpty() ? RowKind::planTrip : RowKind::trip;
}

Trip *TripsSectionModel::tripAt(int row) const
{
    if (m_rows.isEmpty() || row < 0 || row >= m_rows.size())
        return nullptr;
    // The row keeps an identifier and not a pointer, so the trip is looked up on each call. It can
    // be null for a trip deleted since the last reload, which activate checks for.
    return tripWithID(m_context, m_rows[row].id);
}

void TripsSectionModel::activate(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    if (rowKind(row) == RowKind::planTrip) {
        postNewTrip();
        return;
    }
    if (Trip *trip = tripAt(row))
        openTrip(*trip, m_state);
}

QVariant TripsSectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (m_rows.isEmpty()) {
        switch (role) {
        case Qt::DisplayRole:
            return tr("Plan a trip…");
        case Qt::ForegroundRole:
            return QBrush(AppColors::lime());
        case Qt::FontRole:
            return AppFonts::callout();
        case RowKindRole:
            return int(RowKind::planTrip);
        default:
            return {};
        }
    }
    const Row &row = m_rows[index.row()];
    const bool open = m_state.selectedTripID() == std::optional(row.id);
    switch (role) {
    case Qt::DisplayRole:
        return QString(row.name + QLatin1Char('\n') + row.subtitle);
    case Qt::ToolTipRole:
    case NameRole:
        return row.name;
    case SubtitleRole:
        return row.subtitle;
    case Qt::DecorationRole:
        return symbolIcon(QStringLiteral("calendar"));
    case Qt::BackgroundRole:
        return open ? QVariant(QBrush(AppColors::withOpacity(AppColors::lime(), 0.15))) : QVariant();
    case RowKindRole:
        return int(RowKind::trip);
    case TripIDRole:
        return QVariant::fromValue(row.id);
    case OpenRole:
        return open;
    default:
        return {};
    }
}

QStringList TripsSectionModel::texts() const
{
    QStringList texts;
    // The display text is the name, a line break and the subtitle, so the first section is the
    // name; a name with a line break of its own ends there.
    for (int row = 0; row < rowCount(); ++row)
        texts.append(data(index(row), Qt::DisplayRole).toString().section(QLatin1Char('\n'), 0, 0));
    return texts;
}

} // namespace fq
