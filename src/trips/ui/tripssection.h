#pragma once

// The sidebar's "Trips": the rows of TripsSectionModel joined under the tree's "Trips", and what
// a click on them does (open the trip, or ask for a new one).

#include "trips/tripssectionmodel.h"

#include <QObject>

namespace fq {

class AppState;
class ModelContext;
class SidebarView;

class TripsSection : public QObject
{
    Q_OBJECT
public:
    TripsSection(SidebarView &sidebar, AppState &state, ModelContext &context);

    TripsSectionModel &model() const { return *m_model; }
    // The tree index of a row of the model.
    QModelIndex treeIndex(int row) const;

private:
    SidebarView &m_sidebar;
    TripsSectionModel *m_model;
};

} // namespace fq
