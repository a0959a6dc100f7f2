#include "state/appstate.h"

#include "state/undotoken.h"
#include "library/route.h"
#include "preferences/preferences.h"

#include <QUndoStack>
#include <algorithm>
#include <limits>

namespace fq {

AppState::AppState(QObject *parent) : QObject(parent), m_myLocation(new MyLocationModel(this))
{
    m_showOnlySelected = Preferences::boolean(QStringLiteral("showOnlySelected"), false);
    const QString profile = Preferences::text(QStringLiteral("LastRouteProfile"), QString());
    m_routeProfile = routeProfileFromRawValue(profile).value_or(RouteProfile::drivingCar);
}

void AppState::setWatchers(DeviceWatcher *devices, MTPDeviceWatcher *mtp)
{
    // A watcher given replaces the one held (tests put their own in place of the window's), which
    // goes if this state owns it; a null one leaves the held one as it is.
    if (devices && devices != m_deviceWatcher) {
        if (m_deviceWatcher && m_deviceWatcher->parent() == this)
            delete m_deviceWatcher;
        m_deviceWatcher = devices;
        devices->setParent(this);
    }
    if (mtp && mtp != m_mtpWatcher) {
        if (m_mtpWatcher && m_mtpWatcher->parent() == this)
            delete m_mtpWatcher;
        m_mtpWatcher = mtp;
        mtp->setParent(this);
    }
}

void AppState::setSelectedItems(const QSet<ObjectId> &items)
{
    store(m_selectedItems, items, &AppState::selectedItemsChanged);
    syncSelectionOrder();
}

void AppState::syncSelectionOrder()
{
    QList<ObjectId> order;
    order.reserve(m_selectedItems.size());
    QSet<ObjectId> kept;
    for (ObjectId id : std::as_const(m_selectionOrder)) {
        if (m_selectedItems.contains(id) && !kept.contains(id)) {
            order << id;
            kept.insert(id);
        }
    }
    QList<ObjectId> added;
    for (ObjectId id : std::as_const(m_selectedItems)) {
        if (!kept.contains(id))
            added << id;
    }
    if (!added.isEmpty()) {
        // Positions are needed only when something was added; build them in one pass.
        QHash<ObjectId, qsizetype> position;
        position.reserve(m_libraryItems.size());
        // QHash::insert overwrites: walk backwards so the first occurrence wins.
        for (qsizetype i = m_libraryItems.size() - 1; i >= 0; --i)
            position.insert(m_libraryItems.at(i).id(), i);
        const qsizetype unknown = std::numeric_limits<qsizetype>::max();
        std::stable_sort(added.begin(), added.end(), [&](ObjectId a, ObjectId b) {
            const qsizetype pa = position.value(a, unknown), pb = position.value(b, unknown);
            return pa != pb ? pa < pb : a < b;
        });
        order += added;
    }
    store(m_selectionOrder, order, &AppState::selectionOrderChanged);
}

void AppState::setShowOnlySelected(bool value)
{
    store(m_showOnlySelected, value, &AppState::showOnlySelectedChanged);
    Preferences::setBoolean(QStringLiteral("showOnlySelected"), m_showOnlySelected);
}

QSet<ObjectId> AppState::effectiveVisibleItems() const
{
    if (!m_showOnlySelected)
        return m_visibleItems;
    return showOnlySelectedMembers(m_selectedItems, m_libraryItems);
}

void AppState::selectFromMap(const QSet<ObjectId> &items)
{
    if (items == m_selectedItems)
        return;
    setSelectionFromMap(true);
    setSelectedItems(items);
}

void registerVisibilityUndo(AppState &state, const QString &actionName, QUndoStack *undoStack)
{
    if (!undoStack)
        return;
    const QSet<ObjectId> visible = state.visibleItems();
    const bool onlySelected = state.showOnlySelected();
    QPointer<AppState> target(&state);
    registerUndoToken(undoStack, actionName, [target, visible, onlySelected] {
        if (!target)
            return;
        target->setVisibleItems(visible);
        target->setShowOnlySelected(onlySelected);
    });
}

void AppState::toggleVisibility(ObjectId item, QUndoStack *undoStack)
{
    const bool shown = effectiveVisibleItems().contains(item);
    registerVisibilityUndo(*this, shown ? tr("Hide on Map") : tr("Show on Map"), undoStack);
    if (m_showOnlySelected) {
        // Keep drawing exactly what is drawn now, as explicit visibility.
        setVisibleItems(effectiveVisibleItems());
        setShowOnlySelected(false);
    }
    QSet<ObjectId> visible = m_visibleItems;
    if (shown)
        visible.remove(item);
    else
        visible.insert(item);
    setVisibleItems(visible);
}

void AppState::setItemsVisible(const QSet<ObjectId> &ids, bool visible)
{
    if (m_showOnlySelected) {
        // The selected identities alone would blank the items of a selected folder or list.
        setVisibleItems(effectiveVisibleItems());
        setShowOnlySelected(false);
    }
    QSet<ObjectId> items = m_visibleItems;
    if (visible)
        items.unite(ids);
    else
        items.subtract(ids);
    setVisibleItems(items);
}

void AppState::showAllOnMap()
{
    const QList<ObjectId> ids = libraryItemIds(m_libraryItems);
    setVisibleItems(QSet<ObjectId>(ids.begin(), ids.end()));
}

bool AppState::hasActiveRoute() const
{
    if (m_isCreatingRoute)
        return true;
    if (m_draftRouteID)
        return findRouteItem(*m_draftRouteID, m_libraryItems) != nullptr;
    if (m_selectedItems.size() == 1)
        return findRouteItem(*m_selectedItems.begin(), m_libraryItems) != nullptr;
    return false;
}

void AppState::sendMapCommand(const MapCommand &command)
{
    setMapCommand(command);
    setMapCommandToken(m_mapCommandToken + 1);
}

} // namespace fq
