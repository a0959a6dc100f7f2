/*
 * Most edits copy a set or list out of AppState, change the copy and hand the whole value back
 * through a setter, so nothing is altered in place. Renaming differs: it leaves as a command on
 * the bus and does not touch AppState.
 */
#include "state/appstateundo.h"

#include "state/appstate.h"
#include "state/commandbus.h"

#include <QUuid>

namespace fq {

AppStateUndo::AppStateUndo(AppState &state, CommandBus *bus)
    : m_state(state), m_bus(bus ? *bus : CommandBus::shared())
{
}

bool AppStateUndo::isVisible(ObjectId id) const
{
    return m_state.visibleItems().contains(id);
}

void AppStateUndo::setVisible(const QSet<ObjectId> &ids, bool visible)
{
    QSet<ObjectId> items = m_state.visibleItems();
    if (visible)
        items.unite(ids);
    else
        items.subtract(ids);
    m_state.setVisibleItems(items);
}

void AppStateUndo::deselect(const QSet<ObjectId> &ids)
{
    // Stored even when none was selected: the setter also rebuilds the selection order.
    QSet<ObjectId> selected = m_state.selectedItems();
    selected.subtract(ids);
    m_state.setSelectedItems(selected);
}

void AppStateUndo::selectOnly(ObjectId id)
{
    m_state.setSelectedItems({id});
}

void AppStateUndo::addPendingHidden(const QSet<PersistentIdentifier> &ids)
{
    // The new ids join the ones already pending: with {A} stored, adding {B} stores {A, B}.
    // setPendingSelection() replaces the earlier set instead.
    m_state.setPendingHiddenModelIDs(m_state.pendingHiddenModelIDs() + ids);
}

void AppStateUndo::setPendingSelection(const QSet<PersistentIdentifier> &ids)
{
    m_state.setPendingSelectionModelIDs(ids);
}

void AppStateUndo::forceSync()
{
    // A fresh UUID differs from the token already stored, so two calls in a row still count as two
    // changes.
    m_state.setForceSyncToken(QUuid::createUuid());
}

void AppStateUndo::requestRename(ObjectId id)
{
    m_bus.post(QStringLiteral("FernquarryRenameLibraryItem"), {}, QVariant::fromValue(id));
}

void AppStateUndo::removeFromLibraryItems(ObjectId id)
{
    // The item list announces every store, so it is stored only when an entry really goes.
    QList<LibraryItem> items = m_state.libraryItems();
    if (items.removeIf([id](const LibraryItem &item) { return item.model()->objectId() == id; }) > 0)
        m_state.setLibraryItems(items);
}

ObjectId AppStateUndo::draftRouteId() const
{
    // Without a draft route the result is 0, so callers compare with 0 rather than test an
    // optional.
    return m_state.draftRouteID().value_or(0);
}

void AppStateUndo::stopDrawingRoute()
{
    m_state.setDraftRouteID(std::nullopt);
    m_state.setIsCreatingRoute(false);
    m_state.setIsExtendingRoute(false);
}

} // namespace fq
