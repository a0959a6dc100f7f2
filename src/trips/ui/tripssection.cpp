/*
 * Joins the trip rows to the sidebar's tree and turns a click on one into an activation by row
 * number.
 */
#include "trips/ui/tripssection.h"

#include "sidebar/sidebartreemodel.h"
#include "sidebar/sidebarview.h"

namespace fq {

// The sidebar owns this object as its QObject parent, and this object owns the model.
TripsSection::TripsSection(SidebarView &sidebar, AppState &state, ModelContext &context)
    : QObject(&sidebar), m_sidebar(sidebar), m_model(new TripsSectionModel(context, state, this))
{
    SidebarTreeModel &tree = sidebar.model();
    tree.setTripsSource(m_model);
    connect(sidebar.tree(), &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.parent() == m_sidebar.model().tripsSectionIndex())
            m_model->activate(index.row());
    });
    // The trips are few and always in sight.
    sidebar.tree()->expand(tree.tripsSectionIndex());
    // Expansion is the view's state, so a model reset can lose it.
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this] { m_sidebar.tree()->expand(m_sidebar.model().tripsSectionIndex()); });
}

QModelIndex TripsSection::treeIndex(int row) const
{
    // The parent is looked up on each call, since a stored QModelIndex can go stale.
    return m_sidebar.model().index(row, 0, m_sidebar.model().tripsSectionIndex());
}

} // namespace fq
